// The sub-iteration driver of the established thinnings. The image is packed 64 pixels
// to a word, and a sub-iteration decides a word's 64 pixels at once by its rule's logic
// on the eight neighbour planes cut from three rows. After the first look at every word,
// a sub-iteration looks only at the words next to a pixel deleted by one of the two
// before it: no other pixel's neighbours have changed since the last sub-iteration of
// its kind, so neither has its verdict.
#include "core/subiteration_thinning.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/established_rules.h"
#include "core/parallel.h"
#include "core/subiteration_phases.h"
#include "core/subiteration_words.h"

namespace thinlab {
namespace {

static_assert(std::endian::native == std::endian::little,
              "a packed row's bits are read as bytes in memory order");

constexpr int64_t word_bits = 64;

// The image as two planes of packed rows, pixel x of a row at bit x % 64 of its word
// x / 64 + 1: word 0 and a last word of every row are background, so that the pixels left
// and right of any inner pixel are read without a bounds check. Narrow images have more
// background words, so that every row has the eight words the rule decides at once
// between its first and last.
//
// A sub-iteration reads one plane, as it stood when the sub-iteration began, and writes
// the other, so no thread ever writes a word that another may be reading. The plane
// written is the one from the sub-iteration before, which differs from the plane read
// only in the words where that sub-iteration deleted; those are looked at again, and so
// written again, in every case (see Thinning).
class PackedPlanes {
 public:
  PackedPlanes(int64_t width, int64_t height)
      : width_(width),
        words_per_row_(std::max<int64_t>((width + word_bits - 1) / word_bits + 2, 8 + 2)),
        words_(static_cast<size_t>(words_per_row_ * height)),
        planes_{std::make_unique_for_overwrite<uint64_t[]>(words_),
                std::make_unique_for_overwrite<uint64_t[]>(words_)} {}

  int64_t words_per_row() const { return words_per_row_; }
  uint64_t* row(int plane, int64_t y) { return planes_[plane].get() + y * words_per_row_; }
  const uint64_t* row(int plane, int64_t y) const {
    return planes_[plane].get() + y * words_per_row_;
  }

  // Row y of the mask packed into words_per_row() words, the background words set; and
  // rows [first, end) unpacked from a plane. With AVX-512 when `wide` (see
  // have_avx512_bytes); streamed past the caches when `stream`.
  void pack(ConstImageView ink, int64_t y, uint64_t* words, bool wide) const;
  void unpack(int plane, ImageView skeleton, int64_t first, int64_t end, bool wide,
              bool stream) const;

 private:
  int64_t width_;
  int64_t words_per_row_;
  size_t words_;
  // Left unset until the first phase sets every word read, on the threads, rather than
  // zeroed first by one.
  std::array<std::unique_ptr<uint64_t[]>, 2> planes_;
};

// Pixels x to x + 63 of a row of bytes as the bits of a word, 1 for nonzero.
inline uint64_t pack_64(const uint8_t* pixels) {
#if defined(__SSE2__)
  // A compare and a byte mask take 16 pixels at once.
  const __m128i zero = _mm_setzero_si128();
  uint64_t background = 0;
  for (int n = 0; n < 4; ++n) {
    const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * n));
    background |= static_cast<uint64_t>(
                      static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(sixteen, zero))))
                  << (16 * n);
  }
  return ~background;
#else
  constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr uint64_t lowest = 0x0101010101010101ull;
  uint64_t word = 0;
  for (int n = 0; n < 8; ++n) {
    uint64_t eight;
    std::memcpy(&eight, pixels + 8 * n, sizeof eight);
    // Each byte to 1 when nonzero, then the eight bytes' lowest bits into one byte.
    const uint64_t ones = ((((eight & low7) + low7) | eight) >> 7) & lowest;
    word |= ((ones * 0x0102040810204080ull) >> 56) << (8 * n);
  }
  return word;
#endif
}

// A row of pixels into words, pixel x at bit x % 64 of words[x / 64], the words past
// the last pixel left as they are.
void pack_row(const uint8_t* pixels, int64_t width, uint64_t* words) {
  int64_t x = 0;
  for (; x + word_bits <= width; x += word_bits) words[x / word_bits] = pack_64(pixels + x);
  for (; x < width; ++x)
    if (pixels[x] != 0) words[x / word_bits] |= uint64_t{1} << (x % word_bits);
}

// The same with AVX-512, a test of 64 bytes a word.
[[gnu::target("avx512f,avx512bw")]] void pack_row_avx512(const uint8_t* pixels, int64_t width,
                                                         uint64_t* words) {
  int64_t x = 0;
  for (; x + word_bits <= width; x += word_bits) {
    const __m512i bytes = _mm512_loadu_si512(pixels + x);
    words[x / word_bits] = _mm512_test_epi8_mask(bytes, bytes);
  }
  for (; x < width; ++x)
    if (pixels[x] != 0) words[x / word_bits] |= uint64_t{1} << (x % word_bits);
}

// Whether the processor has the AVX-512 byte instructions that pack_row_avx512 and
// unpack_row_avx512 take.
bool have_avx512_bytes() {
  static const bool supported =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return supported;
}

void PackedPlanes::pack(ConstImageView ink, int64_t y, uint64_t* words, bool wide) const {
  std::fill(words, words + words_per_row_, 0);
  (wide ? pack_row_avx512 : pack_row)(ink.row(y), width_, words + 1);
}

#if defined(__SSE2__)
// 16 bits as 16 bytes of 0 and 255, bit n to byte n.
inline __m128i unpack_16(uint32_t bits) {
  __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(bits));
  bytes = _mm_unpacklo_epi8(bytes, bytes);
  bytes = _mm_unpacklo_epi16(bytes, bytes);
  bytes = _mm_unpacklo_epi32(bytes, bytes);  // the low byte eight times, then the high one
  const __m128i select = _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
  return _mm_cmpeq_epi8(_mm_and_si128(bytes, select), select);
}
#endif

inline uint8_t unpack_pixel(const uint64_t* words, int64_t x) {
  return ((words[x / word_bits] >> (x % word_bits)) & 1) != 0 ? 255 : 0;
}

// Words into a row of pixels, 255 for a bit set and 0 for one clear, written through
// to memory when `stream` says so. The words hold one past the last pixel's.
void unpack_row(const uint64_t* words, int64_t width, uint8_t* pixels, bool stream) {
  int64_t x = 0;
#if defined(__SSE2__)
  // Pixels x to x + 15 from the bits at x, four bytes from x / 8 always in the words.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(words);
  const auto bits_16 = [bytes](int64_t at) {
    uint32_t four;
    std::memcpy(&four, bytes + at / 8, sizeof four);
    return (four >> (at % 8)) & 0xFFFFu;
  };
  if (stream) {
    const int64_t to_aligned = (16 - reinterpret_cast<uintptr_t>(pixels) % 16) % 16;
    for (; x < std::min(to_aligned, width); ++x) pixels[x] = unpack_pixel(words, x);
    for (; x + 16 <= width; x += 16)
      _mm_stream_si128(reinterpret_cast<__m128i*>(pixels + x), unpack_16(bits_16(x)));
  } else {
    for (; x + 16 <= width; x += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + x), unpack_16(bits_16(x)));
  }
#endif
  for (; x < width; ++x) pixels[x] = unpack_pixel(words, x);
}

// The same with AVX-512, a mask of 64 bytes a word.
[[gnu::target("avx512f,avx512bw")]] void unpack_row_avx512(const uint64_t* words, int64_t width,
                                                           uint8_t* pixels, bool stream) {
  int64_t x = 0;
  const auto bits_64 = [words](int64_t at) {
    const int64_t shift = at % word_bits;
    const uint64_t low = words[at / word_bits] >> shift;
    return shift == 0 ? low : low | words[at / word_bits + 1] << (word_bits - shift);
  };
  if (stream) {
    const int64_t to_aligned = (64 - reinterpret_cast<uintptr_t>(pixels) % 64) % 64;
    for (; x < std::min(to_aligned, width); ++x) pixels[x] = unpack_pixel(words, x);
    for (; x + 64 <= width; x += 64)
      _mm512_stream_si512(reinterpret_cast<__m512i*>(pixels + x), _mm512_movm_epi8(bits_64(x)));
  } else {
    for (; x + 64 <= width; x += 64) _mm512_storeu_si512(pixels + x, _mm512_movm_epi8(bits_64(x)));
  }
  for (; x < width; ++x) pixels[x] = unpack_pixel(words, x);
}

void PackedPlanes::unpack(int plane, ImageView skeleton, int64_t first, int64_t end, bool wide,
                          bool stream) const {
  const auto unpack = wide ? unpack_row_avx512 : unpack_row;
  for (int64_t y = first; y < end; ++y) unpack(row(plane, y) + 1, width_, skeleton.row(y), stream);
  // Streamed stores are made visible before the rows are reported done.
  if (stream) _mm_sfence();
}

// decide_words for each instruction set: the default one, and AVX2 and AVX-512 for the
// processors that have them, which decide four and eight words a step. The result is
// the same bit for bit, the logic being the same.
using WordDecider = bool (*)(const RowWords& row, int64_t from, int64_t to, uint64_t* marks);

template <class Rule, Subiteration which>
bool decide_words_default(const RowWords& row, int64_t from, int64_t to, uint64_t* marks) {
  return decide_words<Rule, which, near_deletions>(row, from, to, marks);
}

template <class Rule, Subiteration which>
[[gnu::target("avx2")]] bool decide_words_avx2(const RowWords& row, int64_t from, int64_t to,
                                               uint64_t* marks) {
  return decide_words<Rule, which, near_deletions_avx2>(row, from, to, marks);
}

template <class Rule, Subiteration which>
[[gnu::target("avx512f")]] bool decide_words_avx512(const RowWords& row, int64_t from, int64_t to,
                                                    uint64_t* marks) {
  return decide_words<Rule, which, near_deletions_avx512>(row, from, to, marks);
}

// The instruction set that `best` stands for on this processor.
WordInstructions best_word_instructions() {
  return have_word_instructions(WordInstructions::avx512) ? WordInstructions::avx512
         : have_word_instructions(WordInstructions::avx2) ? WordInstructions::avx2
                                                          : WordInstructions::plain;
}

template <class Rule>
std::array<WordDecider, 2> word_deciders(WordInstructions instructions) {
  switch (instructions) {
    case WordInstructions::avx512:
      return {decide_words_avx512<Rule, Subiteration::first>,
              decide_words_avx512<Rule, Subiteration::second>};
    case WordInstructions::avx2:
      return {decide_words_avx2<Rule, Subiteration::first>,
              decide_words_avx2<Rule, Subiteration::second>};
    default:
      return {decide_words_default<Rule, Subiteration::first>,
              decide_words_default<Rule, Subiteration::second>};
  }
}

// Which words to look at. Sub-iteration s marks, row by row, the words within a pixel
// (across) of a pixel it deleted: a bit a word, in words of marks. Sub-iteration s then
// looks in row y at the words marked by s - 1 or s - 2 in rows y - 1 to y + 1, which are
// all words whose pixels' neighbours have changed since sub-iteration s - 2, the last of
// its kind. The marks of the last three sub-iterations take turns in three buffers;
// before the first sub-iteration the two earlier ones stand marked everywhere.
//
// The thinning runs as phases on a team of threads gathered once (run_phases): the
// packing, the sub-iterations and the unpacking, each phase over the bands of rows at
// once. A sub-iteration's band reads the plane and the marks of earlier sub-iterations
// and writes only its own rows of the other plane and of its marks, and every band of a
// phase is done before any of the next starts. What a sub-iteration leaves is so the
// same whichever threads run its bands, and the result is the same for every thread
// count; the rows deleted are summed as whole numbers, in any order.
template <class Rule>
class Thinning {
 public:
  Thinning(ConstImageView ink, ImageView skeleton, PackedPlanes& planes, bool wide,
           WordInstructions instructions, int threads)
      : threads_(threads),
        ink_(ink),
        skeleton_(skeleton),
        planes_(planes),
        wide_(wide),
        // A large skeleton goes straight to memory: it is written once and read later,
        // and a store that misses the cache would first read the line it writes.
        stream_(ink.width() * ink.height() >= (int64_t{1} << 22)),
        width_(ink.width()),
        height_(ink.height()),
        words_(planes.words_per_row()),
        mask_words_((words_ + word_bits - 1) / word_bits),
        inner_columns_(static_cast<size_t>(words_), 0),
        inner_words_(static_cast<size_t>(mask_words_), 0),
        band_rows_(band_height(height_, min_band_rows)),
        bands_(static_cast<size_t>(band_count(height_, min_band_rows))),
        deciders_(word_deciders<Rule>(instructions)) {
    // Only pixels 1 to width - 2 are ever deleted, and only words 1 to words - 2 hold them.
    for (int64_t x = 1; x + 1 < width_; ++x)
      inner_columns_[static_cast<size_t>(x / word_bits + 1)] |= uint64_t{1} << (x % word_bits);
    for (int64_t k = 1; k + 1 < words_; ++k)
      inner_words_[static_cast<size_t>(k / word_bits)] |= uint64_t{1} << (k % word_bits);
    // Set band by band as the rows are packed (and left unset when there is no thinning).
    const size_t marks = static_cast<size_t>(height_ * mask_words_);
    for (auto& buffer : marks_) buffer = std::make_unique_for_overwrite<uint64_t[]>(marks);
    for (Band& band : bands_) band.deleted = {false, true, true};
  }

  // The phases: the packing with the first sub-iteration, the others until two in a row
  // delete nothing, the unpacking.
  PhasePlan first_phase() const { return team_phase(); }

  int64_t run_item(int64_t phase, int64_t band) {
    const int64_t first = band * band_rows_, end = std::min(height_, first + band_rows_);
    switch (stage_) {
      case Stage::pack:
        for (int64_t y = first; y < end; ++y) planes_.pack(ink_, y, planes_.row(0, y), wide_);
        return 0;
      case Stage::thin: {
        // Sub-iteration s is phase s.
        const int64_t s = phase;
        if (s == 0) return pack_and_run_first_band(first, end);
        return s % 2 == 0 ? run_band<Subiteration::first>(static_cast<int>(s % 3), first, end)
                          : run_band<Subiteration::second>(static_cast<int>(s % 3), first, end);
      }
      case Stage::unpack:
        planes_.unpack(read_plane_, skeleton_, first, end, wide_, stream_);
        return 0;
    }
    return 0;
  }

  std::optional<PhasePlan> next_phase(int64_t phase, int64_t rows_deleted) {
    switch (stage_) {
      case Stage::pack:
        stage_ = Stage::unpack;
        return team_phase();
      case Stage::thin: {
        read_plane_ ^= 1;
        const int64_t s = phase;
        rows_deleted_[1] = rows_deleted_[0];
        rows_deleted_[0] = rows_deleted;
        if (s >= 1 && rows_deleted_[0] == 0 && rows_deleted_[1] == 0) {
          stage_ = Stage::unpack;
          return team_phase();
        }
        // Late sub-iterations look at a few rows only: the threads gain from sharing them
        // the more, the more they are.
        const bool share =
            3 * (rows_deleted_[0] + rows_deleted_[1]) * (threads_ - 1) >= min_shared_rows || s < 1;
        return PhasePlan{.items = static_cast<int64_t>(bands_.size()), .alone = !share};
      }
      case Stage::unpack:
        break;
    }
    return std::nullopt;
  }

 private:
  // Few enough bands that a band's rows outweigh the cost of handing it out.
  static constexpr int64_t min_band_rows = 8;
  // Rows looked at, times the threads beside the first, that are worth a phase for the
  // team: below that the waits for the threads cost more than they save.
  static constexpr int64_t min_shared_rows = 64;
  // Unmarked words between two runs of marked ones that cost less to decide than to skip.
  static constexpr int64_t max_gap = 8;

  enum class Stage { pack, thin, unpack };

  PhasePlan team_phase() const {
    return PhasePlan{.items = static_cast<int64_t>(bands_.size()), .alone = false};
  }

  // A band's record of its last three sub-iterations, a cache line to itself, as bands
  // on different threads write theirs side by side.
  struct alignas(64) Band {
    std::array<bool, 3> deleted;  // by buffer of marks: whether that sub-iteration deleted
  };

  // The band's rows packed, and the first sub-iteration run over them on the spot, while
  // they are in the cache: it looks at every word, all being marked. The rows just
  // outside the band, which another thread may be packing, are packed again here. Of the
  // plane written only the background words and the outer rows are copied, as the
  // sub-iteration writes every other word.
  int64_t pack_and_run_first_band(int64_t first, int64_t end) {
    for (int64_t y = first; y < end; ++y) {
      uint64_t* packed = planes_.row(0, y);
      planes_.pack(ink_, y, packed, wide_);
      uint64_t* written = planes_.row(1, y);
      if (y == 0 || y == height_ - 1) {
        std::copy(packed, packed + words_, written);
      } else {
        written[0] = packed[0];
        written[words_ - 1] = packed[words_ - 1];
      }
    }
    std::vector<uint64_t> outside(static_cast<size_t>(2 * words_));
    uint64_t* const above_band = outside.data();
    uint64_t* const below_band = outside.data() + words_;
    if (first > 0) planes_.pack(ink_, first - 1, above_band, wide_);
    if (end < height_) planes_.pack(ink_, end, below_band, wide_);
    std::fill(mark_row(1, first), mark_row(1, end), ~uint64_t{0});
    std::fill(mark_row(2, first), mark_row(2, end), ~uint64_t{0});
    int64_t rows_deleted = 0;
    for (int64_t y = first; y < end; ++y) {
      uint64_t* marks = mark_row(0, y);
      std::fill(marks, marks + mask_words_, 0);
      if (y == 0 || y == height_ - 1) continue;
      const RowWords row{.above = y == first ? above_band : planes_.row(0, y - 1),
                         .here = planes_.row(0, y),
                         .below = y + 1 == end ? below_band : planes_.row(0, y + 1),
                         .inner = inner_columns_.data(),
                         .written = planes_.row(1, y)};
      rows_deleted += deciders_[0](row, 1, words_ - 1, marks) ? 1 : 0;
    }
    bands_[static_cast<size_t>(first / band_rows_)].deleted[0] = rows_deleted != 0;
    return rows_deleted;
  }

  // Runs the sub-iteration over one band, deciding every marked word on the plane as it
  // stood before and writing the result into the other plane; returns the number of its
  // rows with a deletion.
  template <Subiteration which>
  int64_t run_band(int now, int64_t first, int64_t end) {
    const int last = (now + 2) % 3, before = (now + 1) % 3;
    const int64_t index = first / band_rows_;
    Band& band = bands_[static_cast<size_t>(index)];
    // A band none of whose words are marked, nor the rows just outside it, keeps its
    // rows as they are in both planes; its marks of three sub-iterations ago are cleared.
    const auto marked = [&](int64_t near) {
      if (near < 0 || near >= static_cast<int64_t>(bands_.size())) return false;
      const Band& other = bands_[static_cast<size_t>(near)];
      return other.deleted[static_cast<size_t>(last)] || other.deleted[static_cast<size_t>(before)];
    };
    if (!marked(index - 1) && !marked(index) && !marked(index + 1)) {
      if (band.deleted[static_cast<size_t>(now)]) {
        std::fill(mark_row(now, first), mark_row(now, end), 0);
        band.deleted[static_cast<size_t>(now)] = false;
      }
      return 0;
    }
    int64_t rows_deleted = 0;
    for (int64_t y = first; y < end; ++y) {
      uint64_t* marks = mark_row(now, y);
      std::fill(marks, marks + mask_words_, 0);
      // The outer rows are never deleted.
      if (y == 0 || y == height_ - 1) continue;
      rows_deleted += look_at_row<which>(y, last, before, marks) ? 1 : 0;
    }
    band.deleted[static_cast<size_t>(now)] = rows_deleted != 0;
    return rows_deleted;
  }

  // Decides row y's words marked by the two sub-iterations before, writes them into the
  // other plane and marks the words next to its deletions; returns whether it deleted.
  // Marked words go to the rule in runs, a few unmarked words between them included:
  // an unmarked word's verdict has not changed since it deleted nothing, so deciding it
  // again deletes nothing and writes the word as it is.
  template <Subiteration which>
  bool look_at_row(int64_t y, int last, int before, uint64_t* marks) {
    const RowWords row{.above = planes_.row(read_plane_, y - 1),
                       .here = planes_.row(read_plane_, y),
                       .below = planes_.row(read_plane_, y + 1),
                       .inner = inner_columns_.data(),
                       .written = planes_.row(read_plane_ ^ 1, y)};
    const WordDecider decide = deciders_[which == Subiteration::first ? 0 : 1];
    bool deleted = false;
    // A run is widened to eight words, which every row has (see PackedPlanes).
    const auto decide_run = [&](int64_t from, int64_t to) {
      if (to - from < 8) {
        from = std::min(from, words_ - 9);
        to = from + 8;
      }
      deleted |= decide(row, from, to, marks);
    };
    int64_t run_first = 0, run_end = 0;  // the run so far, none yet
    for (int64_t m = 0; m < mask_words_; ++m) {
      uint64_t look = 0;
      for (int64_t near = y - 1; near <= y + 1; ++near)
        look |= mark_row(last, near)[m] | mark_row(before, near)[m];
      look &= inner_words_[static_cast<size_t>(m)];
      while (look != 0) {
        // The next run of marked words within this word of marks.
        const int bit = std::countr_zero(look);
        const int length = std::countr_one(look >> bit);
        look = length + bit >= 64 ? 0 : look & (~uint64_t{0} << (bit + length));
        const int64_t first = m * word_bits + bit, end = first + length;
        if (run_end != 0 && first - run_end <= max_gap) {
          run_end = end;
          continue;
        }
        if (run_end != 0) decide_run(run_first, run_end);
        run_first = first;
        run_end = end;
      }
    }
    if (run_end != 0) decide_run(run_first, run_end);
    return deleted;
  }

  uint64_t* mark_row(int buffer, int64_t y) {
    return marks_[static_cast<size_t>(buffer)].get() + y * mask_words_;
  }

  int64_t threads_;  // of the team
  ConstImageView ink_;
  ImageView skeleton_;
  PackedPlanes& planes_;
  bool wide_;    // bytes packed and unpacked with AVX-512
  bool stream_;  // the skeleton written past the caches
  int64_t width_, height_;
  int64_t words_;                                     // per row, the background words included
  int64_t mask_words_;                                // words of marks per row
  std::vector<uint64_t> inner_columns_;               // by word: the pixels that may be deleted
  std::vector<uint64_t> inner_words_;                 // marks of the words that hold such pixels
  std::array<std::unique_ptr<uint64_t[]>, 3> marks_;  // by sub-iteration, modulo 3
  int64_t band_rows_;                                 // rows of a band (the last may have fewer)
  std::vector<Band> bands_;
  std::array<WordDecider, 2> deciders_;  // by sub-iteration
  // Set between phases, on one thread, and read by the next phase's bands. An image
  // without inner pixels has nothing to delete: it is packed and unpacked as it is.
  Stage stage_ = width_ >= 3 && height_ >= 3 ? Stage::thin : Stage::pack;
  int read_plane_ = 0;
  std::array<int64_t, 2> rows_deleted_{};  // by the last sub-iteration and the one before
};

// Thins the mask `ink` into `skeleton` (the same view, or one of its size): the thinning
// works on its packed copy of the mask, so the mask is read only before the first write.
template <class Rule>
void thin_into(ConstImageView ink, ImageView skeleton, ThreadTeam& team,
               WordInstructions instructions) {
  if (instructions == WordInstructions::best) instructions = best_word_instructions();
  const bool wide = instructions == WordInstructions::avx512 && have_avx512_bytes();
  PackedPlanes planes(ink.width(), ink.height());
  Thinning<Rule> thinning(ink, skeleton, planes, wide, instructions, team.size());
  run_phases(team, thinning, thinning.first_phase());
}

}  // namespace

bool have_word_instructions(WordInstructions instructions) {
  static const bool avx512 = __builtin_cpu_supports("avx512f");
  static const bool avx2 = __builtin_cpu_supports("avx2");
  switch (instructions) {
    case WordInstructions::avx512:
      return avx512;
    case WordInstructions::avx2:
      return avx2;
    default:
      return true;
  }
}

template <class Rule>
Image thin_by_subiterations(ConstImageView ink, ThreadTeam& team, WordInstructions instructions) {
  Image skeleton = Image::for_overwrite(ink.width(), ink.height());
  thin_into<Rule>(ink, skeleton.view(), team, instructions);
  return skeleton;
}

template <class Rule>
Image thin_by_subiterations(ConstImageView ink, ThreadTeam& team) {
  return thin_by_subiterations<Rule>(ink, team, WordInstructions::best);
}

template <class Rule>
Image thin_by_subiterations(Image&& ink, ThreadTeam& team) {
  thin_into<Rule>(ink.view(), ink.view(), team, WordInstructions::best);
  return std::move(ink);
}

template Image thin_by_subiterations<ZhangSuenRule>(ConstImageView, ThreadTeam&);
template Image thin_by_subiterations<ZhangSuenRule>(Image&&, ThreadTeam&);
template Image thin_by_subiterations<ZhangSuenRule>(ConstImageView, ThreadTeam&, WordInstructions);
template Image thin_by_subiterations<GuoHallRule>(ConstImageView, ThreadTeam&);
template Image thin_by_subiterations<GuoHallRule>(Image&&, ThreadTeam&);
template Image thin_by_subiterations<GuoHallRule>(ConstImageView, ThreadTeam&, WordInstructions);

}  // namespace thinlab
