// bridge_gaps on bit planes: row bands on threads, each swept from a guess of the rows
// above it, then checked and, where the guess was wrong, swept again in rounds.
#include "core/bridging.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "core/join_rule.h"

namespace thinlab {
namespace {

constexpr int64_t pad = BitPlane::pad;
// The rule at a pixel of row y reads and writes rows y - 3 to y + 3 alone.
constexpr int64_t reach = 3;
// So once the sweep is through row y - 1, what it does from row y on depends only on rows
// y - 3 to y + 2 as they stand then (the window at y), the rows below holding the plane as
// it was: no pixel above row y wrote below row y + 2.
constexpr int64_t window = 2 * reach;
// A band keeps its window every so many rows, where a sweep again may find that it has
// come to what the band's last sweep had, and stop.
constexpr int64_t checkpoint_rows = 16;

// Lines of rows first_row on, each wherever it is kept: in the plane or in a band's own
// rows.
struct RowLines {
  std::vector<uint64_t*> lines;
  int64_t first_row = 0;
  uint64_t* line(int64_t y) const { return lines[static_cast<size_t>(y - first_row)]; }
};

// The rule's pixel access on such lines; everything outside the image background.
struct LinePixels {
  const RowLines& rows;
  int get(int64_t x, int64_t y) const {
    const auto b = static_cast<uint64_t>(x + pad);
    return (rows.line(y)[b / 64] >> (b % 64)) & 1 ? 255 : 0;
  }
  void set(int64_t x, int64_t y, int level) const {
    const auto b = static_cast<uint64_t>(x + pad);
    uint64_t& word = rows.line(y)[b / 64];
    const uint64_t mask = uint64_t{1} << (b % 64);
    word = level > 0 ? word | mask : word & ~mask;
  }
};

// Where the rule may act in word w of row y, on the bits as they stand, into masks[w]
// for every word of row y: set, nothing in the three pixels beside it in the next column,
// and something in columns +1 to +3, rows -3 to +3, which the rule reads further. At every
// other pixel it does nothing. The neighbours of a word's pixels are the words of the rows
// around it, shifted by a column or more, with the bits of the words after shifted in.
// Without branches, so that the compiler does several words at once.
void bridge_candidates(const RowLines& rows, int64_t y, int64_t last_word,
                       uint64_t* __restrict masks) {
  const uint64_t* __restrict r0 = rows.line(y - 3);
  const uint64_t* __restrict r1 = rows.line(y - 2);
  const uint64_t* __restrict r2 = rows.line(y - 1);
  const uint64_t* __restrict r3 = rows.line(y);
  const uint64_t* __restrict r4 = rows.line(y + 1);
  const uint64_t* __restrict r5 = rows.line(y + 2);
  const uint64_t* __restrict r6 = rows.line(y + 3);
  for (int64_t w = BitPlane::first_word; w <= last_word; ++w) {
    // The rows' words and the words after them, or-ed: beside the pixels, and around.
    const uint64_t near = r2[w] | r3[w] | r4[w], near_next = r2[w + 1] | r3[w + 1] | r4[w + 1];
    const uint64_t all = near | r0[w] | r1[w] | r5[w] | r6[w];
    const uint64_t all_next = near_next | r0[w + 1] | r1[w + 1] | r5[w + 1] | r6[w + 1];
    masks[w] = r3[w] & ~((near >> 1) | (near_next << 63)) &
               ((all >> 1) | (all_next << 63) | (all >> 2) | (all_next << 62) | (all >> 3) |
                (all_next << 61));
  }
}

// bridge_gaps over rows first to end - 1, in place: the rule at the pixels where it may
// act, row by row, each left to right; before each row, at_row(y), which may stop the
// sweep by returning false. A row's pixels are worked out when the sweep comes to it,
// and the pass's writes from a pixel (x, y) cannot bring a later pixel of row y to act:
// they lie in columns x + 1 and x + 2, which only pixels up to x + 2 read; the pixels set
// at (x + 1, y) or (x + 2, y) come each with a pixel beside it in the next column (what
// the rule found there, or the other pixel it sets), and so does (x + 1, y) whenever
// column x + 2 gains a pixel. A pixel that stops acting is left to the rule to find. Rows
// below have their words worked out when the sweep gets there, so each pixel that acts in
// the pass is visited.
template <class AtRow>
void sweep_rows(const RowLines& rows, int64_t first, int64_t end, int64_t last_word,
                const AtRow& at_row) {
  const LinePixels pixels{rows};
  std::vector<uint64_t> masks(static_cast<size_t>(last_word + 2));
  for (int64_t y = first; y < end; ++y) {
    if (!at_row(y)) return;
    bridge_candidates(rows, y, last_word, masks.data());
    for (int64_t w = BitPlane::first_word; w <= last_word; ++w) {
      for (uint64_t todo = masks[static_cast<size_t>(w)]; todo != 0; todo &= todo - 1)
        join_detail::bridge_at(pixels, 64 * w + std::countr_zero(todo) - pad, y);
    }
  }
}

// Lines of rows first to first + count - 1 held one after another in `rows`.
RowLines lines_in(std::vector<uint64_t>& rows, int64_t first, int64_t count, int64_t words) {
  RowLines lines{std::vector<uint64_t*>(static_cast<size_t>(count)), first};
  for (int64_t r = 0; r < count; ++r) lines.lines[static_cast<size_t>(r)] = &rows[r * words];
  return lines;
}

void copy_lines(const RowLines& to, const BitPlane& from, int64_t first, int64_t end) {
  for (int64_t y = first; y < end; ++y)
    std::memcpy(to.line(y), from.line(y + pad), static_cast<size_t>(from.words()) * 8);
}

// A band of rows [top, end), six or more, swept in its own lines where a band beside it
// writes too: its first window and the window of the band below it.
struct Band {
  int64_t top, end;
  std::vector<uint64_t> entry;   // rows top - 3 to top + 2: guessed, then as swept
  std::vector<uint64_t> exit;    // rows end - 3 to end + 2, as swept
  std::vector<uint64_t> states;  // the window at row top + k checkpoint_rows, by k, as
                                 // the band's last sweep came to it (k = 0: its entry)
  std::vector<uint64_t> taken;   // a new entry, from the band above's last sweep
  // Rows top - 3 to end + 2: the windows in the band's lines, the rows between in the plane.
  RowLines lines(BitPlane& plane) {
    const int64_t words = plane.words();
    RowLines rows{std::vector<uint64_t*>(static_cast<size_t>(end - top + window)), top - reach};
    for (int64_t y = top - reach; y < end + reach; ++y)
      rows.lines[static_cast<size_t>(y - (top - reach))] =
          y < top + reach    ? &entry[(y - (top - reach)) * words]
          : y >= end - reach ? &exit[(y - (end - reach)) * words]
                             : plane.line(y + pad);
    return rows;
  }
};

bool same_words(const uint64_t* a, const uint64_t* b, int64_t count) {
  return std::memcmp(a, b, static_cast<size_t>(count) * 8) == 0;
}

void save_window(const RowLines& rows, int64_t y, uint64_t* to, int64_t words) {
  for (int64_t d = 0; d < window; ++d)
    std::memcpy(to + d * words, rows.line(y - reach + d), static_cast<size_t>(words) * 8);
}

bool window_is(const RowLines& rows, int64_t y, const uint64_t* state, int64_t words) {
  for (int64_t d = 0; d < window; ++d)
    if (!same_words(rows.line(y - reach + d), state + d * words, words)) return false;
  return true;
}

// The band's own sweep: its first window guessed by sweeping lead rows above it from the
// plane as it was (exact for the first band and for any lead that reaches row 0), its
// other rows taken from the plane as it was.
void sweep_band(Band& band, const BitPlane& before, BitPlane& bridged, int64_t lead) {
  const int64_t words = before.words(), last_word = before.last_word();
  const int64_t top = band.top, end = band.end;
  band.entry.resize(static_cast<size_t>(window * words));
  band.exit.resize(static_cast<size_t>(window * words));
  band.states.resize(static_cast<size_t>(((end - top - 1) / checkpoint_rows + 1) * window * words));
  const int64_t start = std::max<int64_t>(0, top - lead);
  std::vector<uint64_t> lead_rows(static_cast<size_t>((top - start + window) * words));
  const RowLines ahead = lines_in(lead_rows, start - reach, top - start + window, words);
  copy_lines(ahead, before, start - reach, top + reach);
  sweep_rows(ahead, start, top, last_word, [](int64_t) { return true; });
  std::memcpy(band.entry.data(), ahead.line(top - reach), band.entry.size() * 8);
  const RowLines rows = band.lines(bridged);
  copy_lines(rows, before, top + reach, end + reach);
  sweep_rows(rows, top, end, last_word, [&](int64_t y) {
    if ((y - top) % checkpoint_rows == 0)
      save_window(rows, y, &band.states[(y - top) / checkpoint_rows * window * words], words);
    return true;
  });
}

// The band swept again from a new first window, band.taken: in lines of its own, each
// taken from the plane as it was when the sweep comes within reach, until at a checkpoint
// its window is the band's last sweep's there. From there on the last sweep is right,
// rows and all; above it, the rows swept again replace the band's, and the windows at the
// checkpoints passed replace those kept, which so stay the last sweep's.
void sweep_again(Band& band, const BitPlane& before, BitPlane& bridged) {
  const int64_t words = before.words(), last_word = before.last_word();
  const int64_t top = band.top, end = band.end;
  std::vector<uint64_t> own(static_cast<size_t>((end - top + window) * words));
  const RowLines rows = lines_in(own, top - reach, end - top + window, words);
  std::memcpy(own.data(), band.taken.data(), band.taken.size() * 8);
  std::memcpy(band.states.data(), band.taken.data(), band.taken.size() * 8);
  int64_t loaded = top + reach;  // rows before it are in `own`
  int64_t settled = end + reach;
  sweep_rows(rows, top, end, last_word, [&](int64_t y) {
    if (y > top && (y - top) % checkpoint_rows == 0) {
      uint64_t* state = &band.states[(y - top) / checkpoint_rows * window * words];
      if (window_is(rows, y, state, words)) {
        settled = y - reach;
        return false;
      }
      save_window(rows, y, state, words);
    }
    copy_lines(rows, before, loaded, y + reach + 1);
    loaded = y + reach + 1;
    return true;
  });
  const RowLines kept = band.lines(bridged);
  for (int64_t y = top - reach; y < settled; ++y)
    std::memcpy(kept.line(y), rows.line(y), static_cast<size_t>(words) * 8);
}

// Bands of many rows share the lead's cost among many, and fewer cuts leave fewer bands
// to sweep again; two a thread even out the rows with more bridges.
BridgeBands chosen(BridgeBands bands, int64_t height, int threads) {
  if (bands.band_rows == 0)
    bands.band_rows =
        threads == 1 ? height : std::max<int64_t>(64, (height + 2 * threads - 1) / (2 * threads));
  if (bands.lead_rows < 0) bands.lead_rows = 16;
  // A band's first window and the one below it must not meet.
  bands.band_rows = std::max(bands.band_rows, window);
  return bands;
}

}  // namespace

// Why the bands give the one sweep's result. Each band's sweep from its top on is the one
// sweep's, writes and all, when its first window stands as the band above leaves it at its
// end: that is the one sweep's window when it comes to the band, the band above being right
// (the first band's is the plane as it was). The guess from the rows above is mostly right,
// as a bridge's writes reach three rows and so seldom decide what is done many rows further
// down; where it is not, the band is swept again from the window the band above left. No band
// writes above its row top - 3 or below end + 2, and of those rows the band's first window is final
// once it is swept and the band below's window once that band is: the band's window at the bottom
// passes to the band below as its entry.
void bridge_gaps_on_plane(const BitPlane& before, BitPlane& bridged, ThreadTeam& team,
                          BridgeBands bands) {
  const int64_t height = before.height();
  if (height == 0) return;
  bands = chosen(bands, height, team.size());
  const int64_t count = (height + bands.band_rows - 1) / bands.band_rows;
  std::vector<Band> all(static_cast<size_t>(count));
  for (int64_t b = 0; b < count; ++b) {
    all[static_cast<size_t>(b)].top = b * bands.band_rows;
    all[static_cast<size_t>(b)].end = std::min(height, (b + 1) * bands.band_rows);
  }
  // The last band may be short: it joins the one above rather than let the windows meet.
  if (count > 1 && all.back().end - all.back().top < window) {
    all[all.size() - 2].end = height;
    all.pop_back();
  }
  team.for_each_band(static_cast<int64_t>(all.size()), [&](int64_t first, int64_t end) {
    for (int64_t b = first; b < end; ++b)
      sweep_band(all[static_cast<size_t>(b)], before, bridged, bands.lead_rows);
  });
  // Rounds: every band whose entry is not what the band above's last sweep left is swept
  // again from that, all at once. The first band is right, and a band swept from the
  // window a right band left is right, so after round r the first r + 1 bands are; when
  // no entry differs, each band's follows from the one above's, and all are right.
  const int64_t window_words = window * before.words();
  std::vector<int64_t> again;
  for (;;) {
    again.clear();
    for (size_t b = 1; b < all.size(); ++b) {
      if (same_words(all[b - 1].exit.data(), all[b].states.data(), window_words)) continue;
      all[b].taken = all[b - 1].exit;
      again.push_back(static_cast<int64_t>(b));
    }
    if (again.empty()) break;
    team.for_each_band(static_cast<int64_t>(again.size()), [&](int64_t first, int64_t end) {
      for (int64_t i = first; i < end; ++i)
        sweep_again(all[static_cast<size_t>(again[static_cast<size_t>(i)])], before, bridged);
    });
  }
  // The windows into the plane: each band's first, and the last band's bottom one.
  team.for_each_band(static_cast<int64_t>(all.size()), [&](int64_t first, int64_t end) {
    for (int64_t b = first; b < end; ++b) {
      Band& band = all[static_cast<size_t>(b)];
      const RowLines rows = band.lines(bridged);
      const auto put = [&](int64_t from, int64_t to) {
        for (int64_t y = std::max<int64_t>(0, from); y < std::min(height, to); ++y)
          std::memcpy(bridged.line(y + pad), rows.line(y), static_cast<size_t>(before.words()) * 8);
      };
      put(band.top - reach, band.top + reach);
      if (b + 1 == static_cast<int64_t>(all.size())) put(band.end - reach, band.end + reach);
    }
  });
}

}  // namespace thinlab
