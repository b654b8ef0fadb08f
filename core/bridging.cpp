// bridge_gaps on bit planes: one sweep a word of candidates at a time, and row bands on
// threads, each swept from some rows above it and checked against the band above.
#include "core/bridging.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include "core/join_rule.h"

namespace thinlab {
namespace {

constexpr int64_t pad = BitPlane::pad;
// The rule at a pixel of row y reads and writes rows y - 3 to y + 3 alone.
constexpr int64_t reach = 3;

// Where the rule may act in word w of row y, on the bits as they stand, into masks[w]
// for every word of row y: set, nothing in the three pixels beside it in the next column,
// and something in columns +1 to +3, rows -3 to +3, which the rule reads further. At every
// other pixel it does nothing. The neighbours of a word's pixels are the words of the rows
// around it, shifted by a column or more, with the bits of the words after shifted in.
// Without branches, so that the compiler does several words at once.
void bridge_candidates(const BitPlane& plane, int64_t y, uint64_t* __restrict masks) {
  const int64_t l = y + pad;
  const uint64_t* __restrict r0 = plane.line(l - 3);
  const uint64_t* __restrict r1 = plane.line(l - 2);
  const uint64_t* __restrict r2 = plane.line(l - 1);
  const uint64_t* __restrict r3 = plane.line(l);
  const uint64_t* __restrict r4 = plane.line(l + 1);
  const uint64_t* __restrict r5 = plane.line(l + 2);
  const uint64_t* __restrict r6 = plane.line(l + 3);
  for (int64_t w = BitPlane::first_word; w <= plane.last_word(); ++w) {
    // The rows' words and the words after them, or-ed: beside the pixels, and around.
    const uint64_t near = r2[w] | r3[w] | r4[w], near_next = r2[w + 1] | r3[w + 1] | r4[w + 1];
    const uint64_t all = near | r0[w] | r1[w] | r5[w] | r6[w];
    const uint64_t all_next = near_next | r0[w + 1] | r1[w + 1] | r5[w + 1] | r6[w + 1];
    masks[w] = r3[w] & ~((near >> 1) | (near_next << 63)) &
               ((all >> 1) | (all_next << 63) | (all >> 2) | (all_next << 62) | (all >> 3) |
                (all_next << 61));
  }
}

// bridge_gaps over rows first to end - 1 of the plane, in place: the rule at the pixels
// where it may act, row by row, each left to right. A row's pixels are worked out when
// the sweep comes to it, and the pass's writes from a pixel (x, y) cannot bring a later
// pixel of row y to act: they lie in columns x + 1 and x + 2, which only pixels up to
// x + 2 read; the pixels set at (x + 1, y) or (x + 2, y) come each with a pixel beside it
// in the next column (what the rule found there, or the other pixel it sets), and so does
// (x + 1, y) whenever column x + 2 gains a pixel. A pixel that stops acting is left to
// the rule to find. Rows below have their words worked out when the sweep gets there, so
// each pixel that acts in the pass is visited.
//
//
// With a log, where the rule wrote and what, row by row.
struct BridgeLog {
  struct Write {
    int64_t x;
    int64_t rows_down;  // from the row of the pixel that wrote
    bool value;
  };
  std::vector<int64_t> columns;  // of the pixels that wrote
  std::vector<size_t> rows;      // where each row's pixels begin in columns, and the end
  std::vector<size_t> actions;   // where each pixel's writes begin in writes, and the end
  std::vector<Write> writes;
};

// The plane's pixel access, each write put in the log.
struct LoggedPixels {
  BitPlane& plane;
  BridgeLog& log;
  int64_t row;
  int get(int64_t x, int64_t y) const { return plane.bit(x, y) ? 255 : 0; }
  void set(int64_t x, int64_t y, int level) const {
    plane.set_bit(x, y, level > 0);
    log.writes.push_back({x, y - row, level > 0});
  }
};

template <class Act>
void for_each_candidate(BitPlane& plane, int64_t first, int64_t end, const Act& act) {
  std::vector<uint64_t> masks(static_cast<size_t>(plane.words()));
  for (int64_t y = first; y < end; ++y) {
    bridge_candidates(plane, y, masks.data());
    for (int64_t w = BitPlane::first_word; w <= plane.last_word(); ++w) {
      for (uint64_t todo = masks[static_cast<size_t>(w)]; todo != 0; todo &= todo - 1)
        act(64 * w + std::countr_zero(todo) - pad, y);
    }
  }
}

void bridge_rows(BitPlane& plane, int64_t first, int64_t end) {
  const BitPixels pixels{plane};
  for_each_candidate(plane, first, end,
                     [&](int64_t x, int64_t y) { join_detail::bridge_at(pixels, x, y); });
}

void bridge_rows(BitPlane& plane, int64_t first, int64_t end, BridgeLog& log) {
  int64_t row = first;
  log.rows.push_back(0);
  log.actions.push_back(0);
  for_each_candidate(plane, first, end, [&](int64_t x, int64_t y) {
    for (; row < y; ++row) log.rows.push_back(log.columns.size());
    const LoggedPixels pixels{plane, log, y};
    if (!join_detail::bridge_at(pixels, x, y)) return;
    log.columns.push_back(x);
    log.actions.push_back(log.writes.size());
  });
  for (; row < end; ++row) log.rows.push_back(log.columns.size());
}

// `rows` image rows of `to` from row to_first on: those of `from` from row from_first on.
void copy_rows(BitPlane& to, int64_t to_first, const BitPlane& from, int64_t from_first,
               int64_t rows) {
  std::memcpy(to.line(to_first + pad), from.line(from_first + pad),
              static_cast<size_t>(rows * from.words()) * sizeof(uint64_t));
}

std::vector<uint64_t> words_of_rows(const BitPlane& plane, int64_t first, int64_t rows) {
  const uint64_t* words = plane.line(first + pad);
  return std::vector<uint64_t>(words, words + rows * plane.words());
}

// Where the one sweep's rows differ from a band's own sweep, in words first_word to
// end_word - 1 of its lines, from row top - 3 to row `settled`: bits' word w + 1 holds those
// of word first_word + w.
struct Flips {
  int64_t first_word, end_word;
  int64_t settled = 0;
  std::optional<BitPlane> bits;
};

// A band of rows [top, end): its rows and the ones its sweep reads, from `origin` on.
struct Band {
  int64_t top, end;
  int64_t origin = 0;
  std::optional<BitPlane> rows;
  std::vector<uint64_t> entry;   // rows top - 3 to top + 2 as the sweep found them at top
  BridgeLog log;                 // where the sweep wrote from top on
  std::vector<Flips> flips;      // what the band's own sweep got wrong, if anything
  std::vector<uint8_t> differs;  // the words where entry differs from the rows above
};

// Word w of row y as the one sweep leaves it, from the band's own sweep.
uint64_t final_word(const Band& band, int64_t y, int64_t w) {
  uint64_t word = band.rows->line(y - band.origin + pad)[w];
  for (const Flips& part : band.flips)
    if (w >= part.first_word && w < part.end_word && y < part.settled)
      word ^= part.bits->line(y - (band.top - reach) + pad)[w - part.first_word + 1];
  return word;
}

// Two states of a band's rows at once: `now` as the one sweep has it, and the band's own
// sweep (`now` with the bits of `apart` flipped); whether they came to differ outside the
// columns low to high.
struct TwoStates {
  BitPlane& now;
  BitPlane& apart;
  int64_t low, high;  // the columns the states may differ in
  bool escaped = false;

  void flip(int64_t x, int64_t y) {
    if (x < low || x > high) escaped = true;
    apart.set_bit(x, y, !apart.bit(x, y));
  }
  // Whether the states differ anywhere the rule at (x, y) reads.
  bool differ_around(int64_t x, int64_t y) const {
    const auto b = static_cast<uint64_t>(x + pad);
    const uint64_t word = b / 64, shift = b % 64;
    uint64_t any = 0;
    for (int64_t l = y + pad - reach; l <= y + pad + reach; ++l) {
      const uint64_t* line = apart.line(l);
      any |= line[word] >> shift | (shift == 0 ? 0 : line[word + 1] << (64 - shift));
    }
    return (any & 0xF) != 0;
  }
};

// The band's own sweep, read and written through `apart`.
struct OwnSweepPixels {
  TwoStates& states;
  int get(int64_t x, int64_t y) const {
    return states.now.bit(x, y) != states.apart.bit(x, y) ? 255 : 0;
  }
  void set(int64_t x, int64_t y, int level) const {
    if (get(x, y) != (level > 0 ? 255 : 0)) states.flip(x, y);
  }
};

// The one sweep's state, `apart` kept so that the band's own stays as it was.
struct OneSweepPixels {
  TwoStates& states;
  int get(int64_t x, int64_t y) const { return states.now.bit(x, y) ? 255 : 0; }
  void set(int64_t x, int64_t y, int level) const {
    if (states.now.bit(x, y) == (level > 0)) return;
    states.now.set_bit(x, y, level > 0);
    states.flip(x, y);
  }
};

// The band swept again from its top on, rows top - 3 to top + 2 as `above` left them
// (which differ from band.entry), beside the band's own sweep, which its log replays. At
// a pixel where the two states agree in every bit the rule reads, the one sweep does what
// the band's own did there; elsewhere it is worked out. The pixels to look at in a row:
// where the band's own sweep wrote, and the set pixels whose rule reads a bit where the
// states differ (the bit's column and the three before it), or a column written in the row
// since (the two after a pixel that wrote). Once the states agree in every row the rest
// of the sweep reads, the rest is the band's own sweep, whose rows are kept from there.
//
// In words first_word to end_word - 1 of the lines alone (the rows above, as `above`
// leaves them, differing only there): `flips` gets where the one sweep's rows differ from the
// band's own there. False, with nothing got, where the states come to differ within three columns
// of a side of the part that is no side of the image: the rule at a pixel there reads columns the
// part does not hold.
bool sweep_again(const Band& band, const Band& above, const BitPlane& before, int64_t height,
                 Flips& flips) {
  const int64_t first_word = flips.first_word, end_word = flips.end_word;
  const int64_t first = band.top - reach, end = std::min(height, band.end + reach);
  const int64_t entry = std::min(height, band.top + reach) - first;
  const int64_t shift = 64 * (first_word - 1);  // the plane's columns from the image's
  const int64_t columns = 64 * (end_word - first_word);
  BitPlane now = BitPlane::unset(columns, end - first);
  BitPlane apart = BitPlane::unset(columns, end - first);
  const int64_t words = now.words();
  // The rows below the entry, as `before` has them, when the sweep comes within reach.
  int64_t filled = entry;
  const auto fill_to = [&](int64_t rows) {
    for (; filled < std::min(rows, end - first); ++filled) {
      uint64_t* line = now.line(filled + pad);
      line[0] = line[words - 1] = 0;
      std::memcpy(line + 1, before.line(first + filled + pad) + first_word,
                  static_cast<size_t>(words - 2) * sizeof(uint64_t));
      std::fill(apart.line(filled + pad), apart.line(filled + pad) + words, 0);
    }
  };
  // The rule at a column reads the three after it: the states may differ only three
  // columns inside each side of the part that is no side of the image.
  const int64_t low = first_word == BitPlane::first_word ? 0 : reach;
  const int64_t high = end_word == before.last_word() + 1 ? columns - 1 : columns - 1 - reach;
  for (int64_t r = 0; r < entry; ++r) {
    const uint64_t* was = band.entry.data() + r * before.words();
    now.line(r + pad)[0] = now.line(r + pad)[words - 1] = 0;
    apart.line(r + pad)[0] = apart.line(r + pad)[words - 1] = 0;
    for (int64_t w = first_word; w < end_word; ++w) {
      const uint64_t is = final_word(above, first + r, w), d = was[w] ^ is;
      now.line(r + pad)[w - first_word + 1] = is;
      apart.line(r + pad)[w - first_word + 1] = d;
      if (d == 0) continue;
      const int64_t x = 64 * (w - first_word);
      if (x + std::countr_zero(d) < low || x + 63 - std::countl_zero(d) > high) return false;
    }
  }
  TwoStates states{now, apart, low, high};
  const OwnSweepPixels own_sweep{states};
  const OneSweepPixels one_sweep{states};
  const BridgeLog& log = band.log;
  std::vector<uint64_t> near(static_cast<size_t>(words));
  int64_t settled = end;  // the rows from here on as the band's own sweep left them
  for (int64_t y = band.top; y < band.end; ++y) {
    const int64_t r = y - first;  // the row in the two states
    fill_to(r + reach + 1);
    const size_t row = static_cast<size_t>(y - band.top);
    // The pixels of the row that wrote in the part or two columns left of it.
    size_t action = log.rows[row];
    size_t actions_end = log.rows[row + 1];
    while (action < actions_end && log.columns[action] - shift < -2) ++action;
    while (actions_end > action && log.columns[actions_end - 1] - shift >= columns) --actions_end;
    // The columns whose rule reads a bit where the states differ: the bit's own and the
    // three before it.
    for (int64_t w = 0; w < words; ++w) {
      uint64_t bits = 0;
      for (int64_t d = r - reach; d <= r + reach; ++d) bits |= apart.line(d + pad)[w];
      near[static_cast<size_t>(w)] |= bits | bits >> 1 | bits >> 2 | bits >> 3;
      if (w > 0) near[static_cast<size_t>(w - 1)] |= bits << 61 | bits << 62 | bits << 63;
    }
    uint64_t carried = 0;  // columns of the next word written in the row
    for (int64_t w = 0; w < words; ++w) {
      uint64_t own = 0;  // where the band's own sweep wrote
      const size_t own_first = action;
      for (; action < actions_end && (log.columns[action] - shift + pad) / 64 == w; ++action)
        own |= uint64_t{1} << ((log.columns[action] - shift + pad) % 64);
      uint64_t todo = own | (near[static_cast<size_t>(w)] & now.line(r + pad)[w]) | carried;
      carried = 0;
      for (size_t a = own_first; todo != 0;) {
        const int i = std::countr_zero(todo);
        todo &= todo - 1;
        const int64_t x = 64 * w + i - pad;
        const bool owned = (own >> i) & 1;
        if (owned)
          while (log.columns[a] - shift != x) ++a;
        bool wrote = false;
        if (states.differ_around(x, r)) {
          if (owned) wrote = join_detail::bridge_at(own_sweep, x, r);
          if (now.bit(x, r)) wrote |= join_detail::bridge_at(one_sweep, x, r);
        } else if (owned) {
          // Both states as the band's own sweep had them around: its writes, in both.
          for (size_t k = log.actions[a]; k < log.actions[a + 1]; ++k) {
            const BridgeLog::Write& write = log.writes[k];
            const int64_t at = write.x - shift;
            if (at >= 0 && at < columns) now.set_bit(at, r + write.rows_down, write.value);
          }
          wrote = true;
        }
        if (states.escaped) return false;  // before any pixel reads outside the part
        if (!wrote) continue;
        // The writes lie in columns x + 1 and x + 2, which the rule reads at those columns.
        for (const int j : {i + 1, i + 2}) {
          if (j < 64)
            todo |= uint64_t{1} << j;
          else
            carried |= uint64_t{1} << (j - 64);
        }
      }
    }
    std::fill(near.begin(), near.end(), 0);
    // Once the states agree in every row that the rest reads, the rest is the band's own.
    uint64_t differ = 0;
    for (int64_t d = r - reach + 1; d <= r + reach; ++d)
      for (int64_t w = 0; w < words; ++w) differ |= apart.line(d + pad)[w];
    const bool agree = differ == 0;
    if (agree) {
      settled = y - reach + 1;
      break;
    }
  }
  flips.settled = settled;
  flips.bits.emplace(std::move(apart));
  return true;
}

// The band swept again where the rows above differ from what its own sweep found: in
// parts of a few words around each stretch of words that differ, where the parts are far
// enough apart that no pixel's rule reads two of them, else over whole lines.
void sweep_again(Band& band, const Band& above, const std::vector<uint8_t>& differs,
                 const BitPlane& before, int64_t height) {
  const int64_t words = before.words(), last = before.last_word();
  // Parts of one word more on either side first, then of four, then the whole lines.
  std::vector<Flips> parts;
  for (const int64_t margin : {int64_t{1}, int64_t{4}, words}) {
    parts.clear();
    for (int64_t w = BitPlane::first_word; w <= last; ++w) {
      if (!differs[static_cast<size_t>(w)]) continue;
      const int64_t from = std::max(BitPlane::first_word, w - margin);
      const int64_t to = std::min(last, w + margin) + 1;
      if (!parts.empty() && parts.back().end_word >= from)
        parts.back().end_word = to;
      else
        parts.push_back({from, to, 0, std::nullopt});
    }
    bool kept_within = true;
    for (Flips& part : parts)
      kept_within = kept_within && sweep_again(band, above, before, height, part);
    if (kept_within) break;  // as it must for whole lines, which have no other side
  }
  band.flips = std::move(parts);
}

// Bands of many rows share the lead's cost among many; bands enough for each thread to
// take a few even out the rows with more bridges.
BridgeBands chosen(BridgeBands bands, int64_t height, int threads) {
  if (bands.band_rows == 0)
    bands.band_rows = threads == 1 ? height : (height + 4 * threads - 1) / (4 * threads);
  if (bands.lead_rows < 0) bands.lead_rows = 16;
  // A band's bottom rows are written by the band below and its top rows by the one above:
  // neither reaches the other's rows in a band of six rows or more.
  bands.band_rows = std::max(bands.band_rows, 2 * reach);
  return bands;
}

}  // namespace

// Why the bands give the one sweep's result. The sweep at row y reads and writes only rows
// y - 3 to y + 3, so once it is through row y - 1, what it does from row y on depends only
// on rows y - 3 to y + 2 as they stand then, the rows below them still holding `before`.
// Each band [top, end) is swept in a copy of its rows, from lead rows above top, the rows
// above those taken as `before` has them. Where rows top - 3 to top + 2 then stand as the
// band above leaves them at its end, which is the one sweep's state when it reaches top
// (that band being right), the band's sweep from top on is the one sweep's, writes and
// all. The lead mostly puts right what the band could not see above it, as a bridge's
// writes reach three rows and so seldom decide what is done many rows further down; where
// it does not, the band is swept again from the rows the band above left, after that band
// is right. No band after a band writes above its row end - 3, and none before below
// top + 3, so a band's rows top - 3 to end - 4 are final in its copy.
void bridge_gaps_on_plane(const BitPlane& before, BitPlane& bridged, ThreadTeam& team,
                          BridgeBands bands) {
  const int64_t height = before.height();
  bands = chosen(bands, height, team.size());
  const int64_t count = height == 0 ? 0 : (height + bands.band_rows - 1) / bands.band_rows;
  if (count <= 1) {
    team.for_each_band(
        height,
        [&](int64_t first, int64_t end) { copy_rows(bridged, first, before, first, end - first); },
        std::max<int64_t>(1, 65536 / before.width()));
    bridge_rows(bridged, 0, height);
    return;
  }
  std::vector<Band> all;
  for (int64_t b = 0; b < count; ++b) {
    const int64_t top = b * bands.band_rows;
    all.push_back({top, std::min(height, top + bands.band_rows), 0, std::nullopt, {}, {}, {}, {}});
  }
  const auto entry_rows = [&](const Band& band) {
    return std::min(height, band.top + reach) - (band.top - reach);
  };
  team.for_each_band(count, [&](int64_t first, int64_t end) {
    for (int64_t b = first; b < end; ++b) {
      Band& band = all[static_cast<size_t>(b)];
      const int64_t start = std::max<int64_t>(0, band.top - bands.lead_rows);
      band.origin = std::max<int64_t>(0, start - reach);
      BitPlane& rows = band.rows.emplace(
          BitPlane::rows_of(before, band.origin, std::min(height, band.end + reach)));
      bridge_rows(rows, start - band.origin, band.top - band.origin);
      if (b > 0) band.entry = words_of_rows(rows, band.top - reach - band.origin, entry_rows(band));
      bridge_rows(rows, band.top - band.origin, band.end - band.origin, band.log);
    }
  });
  // The words where each band's rows above differ from what the band above left, as far
  // as the bands' own sweeps go: on the threads that have those rows at hand.
  const int64_t words = before.words();
  team.for_each_band(count, [&](int64_t first, int64_t end) {
    for (int64_t b = std::max<int64_t>(1, first); b < end; ++b) {
      Band& band = all[static_cast<size_t>(b)];
      const Band& above = all[static_cast<size_t>(b - 1)];
      band.differs.assign(static_cast<size_t>(words), 0);
      const uint64_t* is = above.rows->line(band.top - reach - above.origin + pad);
      for (int64_t i = 0; i < entry_rows(band) * words; ++i)
        if (is[i] != band.entry[static_cast<size_t>(i)])
          band.differs[static_cast<size_t>(i % words)] = 1;
    }
  });
  // In order, each band right once the one above is: where the one above was swept again,
  // its words there are looked at anew.
  for (size_t b = 1; b < all.size(); ++b) {
    const Band& above = all[b - 1];
    Band& band = all[b];
    const int64_t first = band.top - reach, rows = entry_rows(band);
    for (const Flips& part : above.flips) {
      if (part.settled <= first) continue;
      for (int64_t w = part.first_word; w < part.end_word; ++w) {
        bool differ = false;
        for (int64_t r = 0; r < rows; ++r)
          differ = differ || final_word(above, first + r, w) !=
                                 band.entry[static_cast<size_t>(r * words + w)];
        band.differs[static_cast<size_t>(w)] = differ;
      }
    }
    if (std::find(band.differs.begin(), band.differs.end(), 1) != band.differs.end())
      sweep_again(band, above, band.differs, before, height);
  }
  team.for_each_band(count, [&](int64_t first, int64_t end) {
    for (int64_t b = first; b < end; ++b) {
      const Band& band = all[static_cast<size_t>(b)];
      const int64_t from = b == 0 ? 0 : band.top - reach;
      const int64_t to = b == count - 1 ? height : band.end - reach;
      copy_rows(bridged, from, *band.rows, from - band.origin, to - from);
      for (const Flips& part : band.flips) {
        for (int64_t r = from; r < std::min(to, part.settled); ++r) {
          const uint64_t* bits = part.bits->line(r - (band.top - reach) + pad) + 1;
          uint64_t* line = bridged.line(r + pad) + part.first_word;
          for (int64_t w = 0; w < part.end_word - part.first_word; ++w) line[w] ^= bits[w];
        }
      }
    }
  });
}

}  // namespace thinlab
