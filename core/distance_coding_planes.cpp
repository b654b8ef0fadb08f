// The distance-coded passes on bit planes, a word of sixty-four centres at a time.
//
// In the planes, the flag "at least n" of one less than a neighbour's code is that
// neighbour's flag "at least n + 1", so a scan raises an object centre to "at least n"
// where any of its neighbours is at least n + 1: an OR of the neighbours' next plane,
// moved by a bit for W and E. Each pass leaves the bits of its word outside its columns
// as they are and works them out as they are, so that a row may be swept in runs.
#include "core/distance_coding_planes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/distance_coding_rules.h"
#include "core/distance_coding_wide.h"

namespace thinlab::distance_coding {
namespace {

// The W and E neighbours' flags of a word's cells, from the words either side.
inline uint64_t from_west(uint64_t before, uint64_t word) {
  return word << 1 | before >> 63;
}
inline uint64_t from_east(uint64_t word, uint64_t after) {
  return word >> 1 | after << 63;
}

// The bits of word `word` that lie in the columns.
inline uint64_t columns_in_word(Columns columns, int64_t word) {
  const int64_t first = word * 64;
  uint64_t bits = ~uint64_t{0};
  if (columns.first > first) bits <<= columns.first - first;
  if (columns.end < first + 64) bits &= (uint64_t{1} << (columns.end - first)) - 1;
  return bits;
}

inline void mark_bits(ChangeMarks& changes, int64_t word, uint64_t bits) {
  if (bits != 0)
    changes.mark(word * 64 + std::countr_zero(bits), word * 64 + 63 - std::countl_zero(bits));
}

// The words of the columns.
inline int64_t first_word(Columns columns) {
  return columns.first >> 6;
}
inline int64_t end_word(Columns columns) {
  return (columns.end + 63) >> 6;
}

// Calls `body(word, in)` on each word of the columns in turn, `in` the word's bits in
// them: the words between the first and the last lie in them whole, and their calls get a
// constant that the compiler folds into the body.
template <typename Body>
[[gnu::always_inline]] inline void for_each_word(Columns columns, Body&& body) {
  const int64_t first = first_word(columns), last = end_word(columns) - 1;
  body(first, columns_in_word(columns, first));
  for (int64_t word = first + 1; word < last; ++word) body(word, ~uint64_t{0});
  if (last > first) body(last, columns_in_word(columns, last));
}

// The thinning's deletions by window, a bit each, for code 1 and for codes 2 and 3 (which
// delete alike): the window's flags in rows, bits 0 to 2 NW, N, NE, 3 to 5 W, centre, E,
// 6 to 8 SW, S, SE.
constexpr int table_words = window_code_size / 64;
constexpr std::array<std::array<uint64_t, table_words>, 2> deletions = [] {
  std::array<std::array<uint64_t, table_words>, 2> bits{};
  for (int window = 0; window < window_code_size; ++window) {
    auto flag = [window](int position) { return static_cast<uint8_t>((window >> position) & 1); };
    const auto neighbours =
        static_cast<uint8_t>(flag(5) | flag(2) << 1 | flag(1) << 2 | flag(0) << 3 | flag(3) << 4 |
                             flag(6) << 5 | flag(7) << 6 | flag(8) << 7);
    for (int row = 0; row < 2; ++row)
      if (thinning_deletes(row + 1, neighbours))
        bits[row][window / 64] |= uint64_t{1} << (window % 64);
  }
  return bits;
}();

// A word's flags with its neighbours' next to them: bit x + 1 is column x of the word,
// so that columns x - 1 to x + 1 are bits x to x + 2.
using Widened = unsigned __int128;
inline Widened widened(uint64_t before, uint64_t word, uint64_t after) {
  return Widened{after & 1} << 65 | Widened{word} << 1 | before >> 63;
}
inline uint32_t three_at(Widened flags, int x) {
  return static_cast<uint32_t>(flags >> x) & 7;
}

}  // namespace

// A cell's new flag depends on W's new flag only: with W an object it is `with_west`, an
// object with another object neighbour or with N, E and S; without, `alone`, an object
// with two others. As `alone` lies within `with_west`, the flags from the left are a
// carry chain, flag = alone | with_west & (flag of W), that an addition resolves for the
// whole word (see the note in the loop).
void encoding_pass(PlaneRows rows, Columns columns, ChangeMarks& changes) {
  if (columns.first >= columns.end) return;
  const PlaneWord* above = rows.above;
  PlaneWord* row = rows.row;
  const PlaneWord* below = rows.below;
  // W of the next word's first cell as this pass left it (or as it is, outside the
  // columns): kept from the word before rather than read back from the store just made,
  // which would hold each word up until the one before is written.
  uint64_t west_of_next = row[first_word(columns) - 1].at_least[0] >> 63;
  for_each_word(
      columns, [&](int64_t word, uint64_t in) __attribute__((always_inline)) {
        // Background with background above and below stays so: no cell of it has N or S.
        // Its flags need no writing, and it reads as W of the next word as it is.
        if ((above[word].at_least[0] | row[word].at_least[0] | below[word].at_least[0]) == 0) {
          west_of_next = 0;
          return;
        }
        const uint64_t north = above[word].at_least[0];
        const uint64_t north_west = from_west(above[word - 1].at_least[0], north);
        const uint64_t north_east = from_east(north, above[word + 1].at_least[0]);
        const uint64_t south = below[word].at_least[0];
        const uint64_t south_west = from_west(below[word - 1].at_least[0], south);
        const uint64_t south_east = from_east(south, below[word + 1].at_least[0]);
        const uint64_t here = row[word].at_least[0];
        const uint64_t east = from_east(here, row[word + 1].at_least[0]);
        const uint64_t west_of_first = west_of_next;
        uint64_t seen = 0, two = 0;
        for (const uint64_t flags :
             {north_west, north, north_east, east, south_west, south, south_east}) {
          two |= seen & flags;
          seen |= flags;
        }
        const uint64_t edges_but_west = north & east & south;
        // Outside the columns a cell keeps its flag, whatever W.
        const uint64_t with_west = (((here & seen) | edges_but_west) & in) | (here & ~in);
        const uint64_t alone = (here & two & in) | (here & ~in);
        // In a run of `with_west` bits, every bit from the first `alone` one (or from the
        // run's start when W of the first is an object) on is an object: adding the starts
        // to the run carries through it and flips those bits.
        const uint64_t starts = alone | (with_west & west_of_first);
        const uint64_t object = (((with_west + starts) ^ with_west) | starts) & with_west;
        west_of_next = object >> 63;
        const uint64_t west = object << 1 | west_of_first;
        const uint64_t surrounded =
            edges_but_west & west & north_west & north_east & south_west & south_east & in;
        PlaneWord& cells = row[word];
        cells.at_least[0] = object;
        for (int plane = 1; plane < 4; ++plane)
          cells.at_least[plane] = surrounded | (cells.at_least[plane] & ~in);
        // Against the flags, as the sixteen-lane pass counts.
        mark_bits(changes, word, ((object ^ here) | surrounded) & in);
      });
}

// Raised by NW, W, SW and S: W is this pass's result, the rest as they are. Code 4 comes
// only from the encoding, so "at least 4" stays as it is, "at least 3" needs none of the
// word's own results, and "at least 2" needs "at least 3" of W, worked out just before.
void forward_scan(PlaneRows rows, Columns columns, ChangeMarks& changes) {
  if (columns.first >= columns.end) return;
  const PlaneWord* above = rows.above;
  PlaneWord* row = rows.row;
  const PlaneWord* below = rows.below;
  for_each_word(
      columns, [&](int64_t word, uint64_t in) __attribute__((always_inline)) {
        PlaneWord& cells = row[word];
        const uint64_t object = cells.at_least[0];
        // Only object cells rise.
        if (object == 0) return;
        const auto around = [&](int plane, uint64_t west_of_here) {
          return from_west(above[word - 1].at_least[plane], above[word].at_least[plane]) |
                 west_of_here |
                 from_west(below[word - 1].at_least[plane], below[word].at_least[plane]) |
                 below[word].at_least[plane];
        };
        const uint64_t three = cells.at_least[2];
        uint64_t raised_three =
            three | (object & around(3, from_west(row[word - 1].at_least[3], cells.at_least[3])));
        raised_three = (raised_three & in) | (three & ~in);
        const uint64_t two = cells.at_least[1];
        uint64_t raised_two =
            two | (object & around(2, from_west(row[word - 1].at_least[2], raised_three)));
        raised_two = (raised_two & in) | (two & ~in);
        cells.at_least[1] = raised_two;
        cells.at_least[2] = raised_three;
        mark_bits(changes, word, (raised_two ^ two) | (raised_three ^ three));
      });
}

// Raised by N, NE, E and SE: N and NE are this pass's results in the row above, E and SE
// as they are, so a word needs none of its own results.
void backward_scan(PlaneRows rows, Columns columns, ChangeMarks& changes) {
  if (columns.first >= columns.end) return;
  const PlaneWord* above = rows.above;
  PlaneWord* row = rows.row;
  const PlaneWord* below = rows.below;
  for_each_word(
      columns, [&](int64_t word, uint64_t in) __attribute__((always_inline)) {
        PlaneWord& cells = row[word];
        const uint64_t object = cells.at_least[0];
        if (object == 0) return;
        const auto around = [&](int plane) {
          const uint64_t north = above[word].at_least[plane];
          return north | from_east(north, above[word + 1].at_least[plane]) |
                 from_east(cells.at_least[plane], row[word + 1].at_least[plane]) |
                 from_east(below[word].at_least[plane], below[word + 1].at_least[plane]);
        };
        const uint64_t two = cells.at_least[1];
        const uint64_t three = cells.at_least[2];
        const uint64_t raised_three = three | (object & around(3) & in);
        const uint64_t raised_two = two | (object & around(2) & in);
        cells.at_least[1] = raised_two;
        cells.at_least[2] = raised_three;
        mark_bits(changes, word, (raised_two ^ two) | (raised_three ^ three));
      });
}

// Codes 1 to 3 may go, each looked up by its window as the row holds it then: a deletion
// clears the centre's flag in the word, which the next centre reads as its W.
bool thinning_pass(PlaneRows rows, Columns columns, ChangeMarks& changes, bool wide) {
  if (columns.first >= columns.end) return false;
  if (wide && have_wide_passes()) return thinning_pass_wide(rows, columns, changes);
  const PlaneWord* above = rows.above;
  PlaneWord* row = rows.row;
  const PlaneWord* below = rows.below;
  uint64_t any = 0;
  for (int64_t word = first_word(columns); word < end_word(columns); ++word) {
    PlaneWord& cells = row[word];
    uint64_t candidates = cells.at_least[0] & ~cells.at_least[3];
    if (candidates == 0) continue;
    candidates &= columns_in_word(columns, word);
    const uint64_t code_one = cells.at_least[0] & ~cells.at_least[1];
    const Widened north =
        widened(above[word - 1].at_least[0], above[word].at_least[0], above[word + 1].at_least[0]);
    const Widened south =
        widened(below[word - 1].at_least[0], below[word].at_least[0], below[word + 1].at_least[0]);
    Widened here = widened(row[word - 1].at_least[0], cells.at_least[0], row[word + 1].at_least[0]);
    uint64_t gone = 0;
    // Without a branch on the outcome, which no predictor guesses.
    const uint64_t* const tables = deletions[0].data();
    for (; candidates != 0; candidates &= candidates - 1) {
      const int x = std::countr_zero(candidates);
      const uint32_t window = three_at(north, x) | three_at(here, x) << 3 | three_at(south, x) << 6;
      const auto table = static_cast<uint32_t>(~code_one >> x & 1) * table_words;
      const uint64_t deleted = tables[table + (window >> 6)] >> (window & 63) & 1;
      here &= ~(Widened{deleted} << (x + 1));
      gone |= deleted << x;
    }
    if (gone == 0) continue;
    for (uint64_t& plane : cells.at_least) plane &= ~gone;
    mark_bits(changes, word, gone);
    any |= gone;
  }
  return any != 0;
}

namespace {

// Eight bytes, byte k set to `value` where bit k of the index is set.
constexpr std::array<uint64_t, 256> spread(uint8_t value) {
  std::array<uint64_t, 256> bytes{};
  for (int bits = 0; bits < 256; ++bits)
    for (int bit = 0; bit < 8; ++bit)
      if ((bits >> bit & 1) != 0) bytes[bits] |= uint64_t{value} << (8 * bit);
  return bytes;
}
constexpr std::array<uint64_t, 256> spread_ones = spread(1);
constexpr std::array<uint64_t, 256> spread_ink = spread(255);

// Byte k of each eight cells from `word`'s bits, `count` of them, as `spread_bytes`
// spreads them, added up for several words.
template <size_t planes>
void spread_words(const std::array<uint64_t, planes>& words, int64_t count, uint8_t* bytes,
                  const std::array<uint64_t, 256>& spread_bytes) {
  for (int64_t cell = 0; cell < count; cell += 8) {
    uint64_t eight = 0;
    for (const uint64_t word : words) eight += spread_bytes[word >> cell & 0xff];
    if (cell + 8 <= count)
      std::memcpy(bytes + cell, &eight, sizeof eight);
    else
      std::memcpy(bytes + cell, &eight, static_cast<size_t>(count - cell));
  }
}

}  // namespace

void codes_to_planes(const uint8_t* codes, int64_t count, PlaneWord* words, bool wide) {
  if (wide && have_wide_passes()) {
    codes_to_planes_wide(codes, count, words);
    return;
  }
  // Sixteen cells a comparison: codes are 0 to 4, so signed comparisons will do.
  for (int64_t word = 0; word * 64 < count; ++word) {
    PlaneWord planes{};
    const int64_t first = word * 64;
    const int64_t cells = std::min<int64_t>(64, count - first);
    int64_t cell = 0;
#if defined(__SSE2__)
    for (; cell + 16 <= cells; cell += 16) {
      const __m128i sixteen =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + first + cell));
      for (int plane = 0; plane < 4; ++plane)
        planes.at_least[plane] |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(
                                      sixteen, _mm_set1_epi8(static_cast<char>(plane)))))}
                                  << cell;
    }
#endif
    for (; cell < cells; ++cell) {
      const uint8_t code = codes[first + cell];
      for (int plane = 0; plane < 4; ++plane)
        planes.at_least[plane] |= uint64_t{code > plane} << cell;
    }
    words[word] = planes;
  }
}

void planes_to_codes(const PlaneWord* words, int64_t count, uint8_t* codes, bool wide) {
  if (wide && have_wide_passes()) {
    planes_to_codes_wide(words, count, codes);
    return;
  }
  // A code is the number of its planes that hold it.
  for (int64_t word = 0; word * 64 < count; ++word) {
    const PlaneWord& planes = words[word];
    const std::array<uint64_t, 4> all{planes.at_least[0], planes.at_least[1], planes.at_least[2],
                                      planes.at_least[3]};
    spread_words(all, std::min<int64_t>(64, count - word * 64), codes + word * 64, spread_ones);
  }
}

void planes_to_skeleton(const PlaneWord* words, int64_t count, uint8_t* pixels) {
  if (have_wide_passes()) {
    planes_to_skeleton_wide(words, count, pixels);
    return;
  }
  for (int64_t word = 0; word * 64 < count; ++word) {
    const PlaneWord& planes = words[word];
    const std::array<uint64_t, 1> odd{(planes.at_least[0] & ~planes.at_least[1]) |
                                      (planes.at_least[2] & ~planes.at_least[3])};
    spread_words(odd, std::min<int64_t>(64, count - word * 64), pixels + word * 64, spread_ink);
  }
}

}  // namespace thinlab::distance_coding
