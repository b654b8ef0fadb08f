// The sub-iteration driver of the established thinnings. The image is packed 64 pixels
// to a word, so that background goes by a word at a time and the pixels a sub-iteration
// looks at are found bit by bit; each pixel's 8-neighbour code is cut from its three rows
// with one shift a row and looked up in the sub-iteration's table. After the first look
// at every word, a sub-iteration looks only at the words next to a pixel deleted since
// it last ran: no other pixel's neighbours have changed, so neither has its verdict.
#include "core/subiteration_thinning.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/parallel.h"

namespace thinlab {
namespace {

static_assert(std::endian::native == std::endian::little,
              "a packed row's bits are read as bytes in memory order");

constexpr int64_t word_bits = 64;

// A 3 x 3 window as nine bits, row by row from the top left: bit 4 is the centre, and
// dropping it leaves the 8-neighbour code of NeighbourCode.
constexpr NeighbourCode neighbour_code(unsigned window) {
  return static_cast<NeighbourCode>((window & 0x0Fu) | ((window >> 1) & 0xF0u));
}

// The image's rows, pixel x of a row at bit x % 64 of its word x / 64 + 1: word 0 and a
// last word of every row are background, so that the pixels left and right of any inner
// pixel can be read without a bounds check.
class PackedRows {
 public:
  PackedRows(int64_t width, int64_t height)
      : width_(width), words_per_row_((width + word_bits - 1) / word_bits + 2),
        words_(std::make_unique_for_overwrite<uint64_t[]>(
            static_cast<size_t>(words_per_row_ * height))) {}

  int64_t words_per_row() const { return words_per_row_; }
  uint64_t* row(int64_t y) { return words_.get() + y * words_per_row_; }
  const uint64_t* row(int64_t y) const { return words_.get() + y * words_per_row_; }

  // Pixels x - 1, x and x + 1 of row y as bits 0, 1 and 2; x from 0 to width - 1.
  unsigned three(int64_t y, int64_t x) const {
    const int64_t bit = x - 1 + word_bits;
    uint64_t eight_bytes;
    std::memcpy(&eight_bytes, reinterpret_cast<const uint8_t*>(row(y)) + (bit >> 3),
                sizeof eight_bytes);
    return static_cast<unsigned>(eight_bytes >> (bit & 7)) & 7u;
  }

  // Of word k of row y, the pixels whose eight neighbours are all ink: no rule deletes those.
  uint64_t surrounded(int64_t y, int64_t k) const {
    uint64_t all = ~uint64_t{0};
    for (int64_t near = y - 1; near <= y + 1; ++near) {
      const uint64_t* words = row(near);
      const uint64_t west = words[k] << 1 | words[k - 1] >> 63;
      const uint64_t east = words[k] >> 1 | words[k + 1] << 63;
      all &= west & east & (near == y ? ~uint64_t{0} : words[k]);
    }
    return all;
  }

  // Rows are packed and unpacked band by band.
  void pack(ConstImageView ink, ThreadTeam& team);
  void unpack(ImageView skeleton, ThreadTeam& team) const;

 private:
  int64_t width_;
  int64_t words_per_row_;
  // Left unset until pack sets every word, on the threads, rather than zeroed first by one.
  std::unique_ptr<uint64_t[]> words_;
};

void PackedRows::pack(ConstImageView ink, ThreadTeam& team) {
  constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr uint64_t lowest = 0x0101010101010101ull;
  team.for_each_band(ink.height(), [&](int64_t first, int64_t end) {
    for (int64_t y = first; y < end; ++y) {
      std::fill(row(y), row(y) + words_per_row_, 0);
      const uint8_t* pixels = ink.row(y);
      uint8_t* bytes = reinterpret_cast<uint8_t*>(row(y) + 1);
      int64_t x = 0;
      for (; x + 8 <= width_; x += 8) {
        uint64_t eight;
        std::memcpy(&eight, pixels + x, sizeof eight);
        // Each byte to 1 when nonzero, then the eight bytes' lowest bits into one byte.
        const uint64_t ones = ((((eight & low7) + low7) | eight) >> 7) & lowest;
        bytes[x / 8] = static_cast<uint8_t>((ones * 0x0102040810204080ull) >> 56);
      }
      for (; x < width_; ++x)
        if (pixels[x] != 0) bytes[x / 8] |= static_cast<uint8_t>(1u << (x % 8));
    }
  });
}

void PackedRows::unpack(ImageView skeleton, ThreadTeam& team) const {
  // Each byte of bits as eight bytes of 0 and 255.
  static constexpr auto spread = [] {
    std::array<uint64_t, 256> table{};
    for (int bits = 0; bits < 256; ++bits)
      for (int n = 0; n < 8; ++n)
        if ((bits >> n) & 1) table[bits] |= uint64_t{0xFF} << (8 * n);
    return table;
  }();
  team.for_each_band(skeleton.height(), [&](int64_t first, int64_t end) {
    for (int64_t y = first; y < end; ++y) {
      uint8_t* pixels = skeleton.row(y);
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(row(y) + 1);
      int64_t x = 0;
      for (; x + 8 <= width_; x += 8) std::memcpy(pixels + x, &spread[bytes[x / 8]], 8);
      for (; x < width_; ++x) pixels[x] = ((bytes[x / 8] >> (x % 8)) & 1) ? 255 : 0;
    }
  });
}

// The rows are cut into bands (core/parallel.h) and a sub-iteration runs in two steps,
// each over all bands at once: every band finds its deletions on the image as it stood
// when the sub-iteration began, keeping them in its own list; then, once all bands are
// done, every band clears its own rows' pixels and marks its own rows' words to look at
// next, taking the deletions just outside it from its neighbours' lists. No band writes
// what another band reads in the same step, and the image's state after a sub-iteration
// is the same whatever the bands, so the result is the same for every thread count.
class Thinning {
 public:
  Thinning(PackedRows& rows, int64_t width, int64_t height, const SubiterationTables& tables,
           ThreadTeam& team)
      : rows_(rows), height_(height), tables_(tables), team_(team),
        words_(rows.words_per_row()),
        inner_columns_(static_cast<size_t>(words_), 0),
        pending_(static_cast<size_t>(height * words_), both),
        pending_rows_(static_cast<size_t>(height), both),
        band_rows_(band_height(height, min_band_rows)),
        found_(static_cast<size_t>(band_count(height, min_band_rows))) {
    // Only pixels 1 to width - 2 are ever deleted.
    for (int64_t x = 1; x + 1 < width; ++x)
      inner_columns_[static_cast<size_t>(x / word_bits + 1)] |= uint64_t{1} << (x % word_bits);
  }

  void run() {
    for (;;) {
      const bool first = subiteration(0);
      const bool second = subiteration(1);
      if (!first && !second) return;
    }
  }

 private:
  // Few enough bands that a band's rows outweigh the cost of handing it out.
  static constexpr int64_t min_band_rows = 8;
  static constexpr int64_t min_parallel_rows = 256;
  // The pending flags: bit 0 for the first sub-iteration, bit 1 for the second.
  static constexpr uint8_t both = 3;

  struct Deletion {
    int64_t row;
    int64_t word;
    uint64_t pixels;
  };
  // A band's deletions, row by row, a cache line to itself, as bands on different
  // threads add to their lists side by side.
  struct alignas(64) BandDeletions {
    std::vector<Deletion> list;
  };

  // Decides every pending pixel on the image as it stood before, then deletes; returns
  // whether anything was deleted.
  bool subiteration(int which) {
    const uint8_t flag = static_cast<uint8_t>(1u << which);
    const DeletionTable& table = tables_[which];
    // Late sub-iterations look at a few rows only, too little work to hand to threads.
    const int64_t rows_to_look_at =
        std::count_if(pending_rows_.begin(), pending_rows_.end(),
                      [flag](uint8_t flags) { return (flags & flag) != 0; });
    ThreadTeam& team = rows_to_look_at < min_parallel_rows ? alone_ : team_;
    team.for_each_band(height_, [&](int64_t first, int64_t end) {
      std::vector<Deletion>& found = band_deletions(first);
      found.clear();
      for (int64_t y = first; y < end; ++y) {
        uint8_t& row_flags = pending_rows_[static_cast<size_t>(y)];
        if ((row_flags & flag) == 0) continue;
        row_flags &= static_cast<uint8_t>(~flag);
        look_at_row(y, flag, table, found);
      }
    }, min_band_rows);
    const bool deleted = std::any_of(found_.begin(), found_.end(),
                                     [](const BandDeletions& band) { return !band.list.empty(); });
    if (deleted) team.for_each_band(height_, [&](int64_t first, int64_t end) {
      delete_pixels(first, end);
    }, min_band_rows);
    return deleted;
  }

  std::vector<Deletion>& band_deletions(int64_t first_row) {
    return found_[static_cast<size_t>(first_row / band_rows_)].list;
  }

  // Looks at the row's pending words, clearing their flag; the outer rows are never
  // deleted, so only cleared.
  void look_at_row(int64_t y, uint8_t flag, const DeletionTable& table,
                   std::vector<Deletion>& found) {
    const uint64_t* words = rows_.row(y);
    uint8_t* pending = &pending_[static_cast<size_t>(y * words_)];
    const bool outer = y == 0 || y == height_ - 1;
    for (int64_t k = 0; k < words_; ++k) {
      if ((pending[k] & flag) == 0) continue;
      pending[k] &= static_cast<uint8_t>(~flag);
      if (outer || k == 0 || k + 1 == words_) continue;
      uint64_t candidates = words[k] & inner_columns_[static_cast<size_t>(k)];
      if (candidates == 0) continue;
      candidates &= ~rows_.surrounded(y, k);
      uint64_t deletions = 0;
      while (candidates != 0) {
        const int bit = std::countr_zero(candidates);
        candidates &= candidates - 1;
        const int64_t x = (k - 1) * word_bits + bit;
        const unsigned window =
            rows_.three(y - 1, x) | rows_.three(y, x) << 3 | rows_.three(y + 1, x) << 6;
        deletions |= uint64_t{table[neighbour_code(window)]} << bit;
      }
      if (deletions != 0) found.push_back({y, k, deletions});
    }
  }

  // Clears the band's pixels found deleted, and marks for both sub-iterations the band's
  // words next to a deleted pixel: its own and those in the rows just above and below it.
  void delete_pixels(int64_t first, int64_t end) {
    for (const Deletion& deletion : band_deletions(first)) {
      rows_.row(deletion.row)[deletion.word] &= ~deletion.pixels;
      mark_around(deletion, first, end);
    }
    if (first > 0) {
      const std::vector<Deletion>& above = band_deletions(first - 1);
      for (auto it = above.rbegin(); it != above.rend() && it->row == first - 1; ++it)
        mark_around(*it, first, end);
    }
    if (end < height_) {
      for (const Deletion& deletion : band_deletions(end)) {
        if (deletion.row != end) break;
        mark_around(deletion, first, end);
      }
    }
  }

  // Marks the words next to a deletion's pixels in the rows of [first, end).
  void mark_around(const Deletion& deletion, int64_t first, int64_t end) {
    const int64_t from_word = deletion.word - ((deletion.pixels & 1) != 0 ? 1 : 0);
    const int64_t to_word = deletion.word + ((deletion.pixels >> 63) != 0 ? 1 : 0);
    const int64_t from_row = std::max(first, deletion.row - 1);
    const int64_t to_row = std::min(end - 1, deletion.row + 1);
    for (int64_t near = from_row; near <= to_row; ++near) {
      pending_rows_[static_cast<size_t>(near)] = both;
      for (int64_t k = from_word; k <= to_word; ++k)
        pending_[static_cast<size_t>(near * words_ + k)] = both;
    }
  }

  PackedRows& rows_;
  int64_t height_;
  const SubiterationTables& tables_;
  ThreadTeam& team_;
  ThreadTeam alone_{1};
  int64_t words_;                         // per row, the two background words included
  std::vector<uint64_t> inner_columns_;   // by word: the pixels that may be deleted
  std::vector<uint8_t> pending_;          // by word: the sub-iterations to look at it
  std::vector<uint8_t> pending_rows_;     // by row: the sub-iterations with such a word
  int64_t band_rows_;                     // rows of a band (the last may have fewer)
  std::vector<BandDeletions> found_;      // by band
};

}  // namespace

namespace {

// Thins the mask `ink` into `skeleton` (the same view, or one of its size): the thinning
// works on its packed copy of the mask, so the mask is read only before the first write.
void thin_into(ConstImageView ink, ImageView skeleton, const SubiterationTables& tables,
               int threads) {
  ThreadTeam team(threads);
  PackedRows rows(ink.width(), ink.height());
  rows.pack(ink, team);
  // An image without inner pixels has nothing to delete.
  if (ink.width() >= 3 && ink.height() >= 3)
    Thinning(rows, ink.width(), ink.height(), tables, team).run();
  rows.unpack(skeleton, team);
}

}  // namespace

Image thin_by_subiterations(ConstImageView ink, const SubiterationTables& tables, int threads) {
  Image skeleton = Image::for_overwrite(ink.width(), ink.height());
  thin_into(ink, skeleton.view(), tables, threads);
  return skeleton;
}

Image thin_by_subiterations(Image&& ink, const SubiterationTables& tables, int threads) {
  thin_into(ink.view(), ink.view(), tables, threads);
  return std::move(ink);
}

}  // namespace thinlab
