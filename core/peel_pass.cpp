// The in-place peel pass shared by the any-size rawpeel and gridpeel thinnings.
//
// The pass runs as a wavefront (ThreadTeam::for_each_tile_behind): a window reads its
// three rows, columns x - 1 to x + 1, and clears only its centre, so with the row above
// done through column x + 1 and the row below untouched from column x - 1 on it reads
// what it reads in one raster scan: the result is the raster scan's for every thread
// count.
//
// Within a row, of the nine cells a window reads only its left neighbour may have been
// changed by the pass since the row's pass began: the row above is done, the row below
// and the centre and its right neighbour are not yet reached. So the other eight cells
// give a static code, made sixteen windows at a time by vector code, and the table tells
// for it the centre's value after the pass both for a cleared and for a set left
// neighbour. What is left in order is one shift a set centre: the value after the pass
// of each picks that of the next. With a PeelHistory, pieces of rows whose windows read
// what they read when the same table last ran there and cleared nothing are left out.
//
// Passes one after another (peel_passes) work on the cells as bits (CellBits), made from
// the first pass's cells and written out after the last: each centre's static code is
// then three shifts and masks of the rows' words, a word of background is one test, and
// the wavefront's tiles fetch and hand on an eighth of the cache lines.
#include "core/peel_pass.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "core/cell_bits.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace thinlab {
namespace {

// Cells a group: the vector code works on this many windows at once.
constexpr int64_t group = 16;

// A window's static code: its cells but the left neighbour, by these bits.
enum StaticBit : unsigned {
  above_left = 1,
  above = 2,
  above_right = 4,
  centre_bit = 8,
  right = 16,
  below_left = 32,
  below = 64,
  below_right = 128,
};

// By static code, the centre's value after the pass (0 or 1): bit 0 when its left
// neighbour ends the pass clear, bit 1 when set. A clear centre stays clear.
using Outcomes = std::array<uint8_t, 256>;

Outcomes outcomes_of(const PeelTable& table) {
  Outcomes outcomes{};
  for (unsigned code = 0; code < 256; ++code) {
    if ((code & centre_bit) == 0) continue;
    const auto at = [code](unsigned bit, int dx, int dy) {
      return (code & bit) != 0 ? 1u << window_bit(dx, dy) : 0u;
    };
    const unsigned window = at(above_left, -1, -1) | at(above, 0, -1) | at(above_right, 1, -1) |
                            at(centre_bit, 0, 0) | at(right, 1, 0) | at(below_left, -1, 1) |
                            at(below, 0, 1) | at(below_right, 1, 1);
    const unsigned with_left = window | 1u << window_bit(-1, 0);
    outcomes[code] = static_cast<uint8_t>((table[window] ? 0 : 1) | (table[with_left] ? 0 : 2));
  }
  return outcomes;
}

// A group of sixteen windows: their static codes and, bit i for centre i, which centres
// are set.
struct Group {
  alignas(16) uint8_t codes[group];
  unsigned set;
};

#if defined(__SSE2__)
// 0xFF where the sixteen cells from `cells` on are set.
inline __m128i set_cells(const uint8_t* cells) {
  const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells));
  return _mm_xor_si128(_mm_cmpeq_epi8(loaded, _mm_setzero_si128()), _mm_set1_epi8(-1));
}
#endif

// The group whose centres are centre[0..15]; reads the three rows from column -1 to 16.
// Writes the centres to `out` as 255 and 0.
inline Group group_of(const uint8_t* up, const uint8_t* centre, const uint8_t* down, uint8_t* out) {
  Group result;
#if defined(__SSE2__)
  const auto bit = [](const uint8_t* cells, unsigned value) {
    return _mm_and_si128(set_cells(cells), _mm_set1_epi8(static_cast<char>(value)));
  };
  const __m128i centres = set_cells(centre);
  const __m128i codes =
      _mm_or_si128(_mm_or_si128(_mm_or_si128(bit(up - 1, above_left), bit(up, above)),
                                _mm_or_si128(bit(up + 1, above_right), bit(centre + 1, right))),
                   _mm_or_si128(_mm_or_si128(bit(down - 1, below_left), bit(down, below)),
                                _mm_or_si128(bit(down + 1, below_right),
                                             _mm_and_si128(centres, _mm_set1_epi8(centre_bit)))));
  _mm_store_si128(reinterpret_cast<__m128i*>(result.codes), codes);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), centres);
  result.set = static_cast<unsigned>(_mm_movemask_epi8(centres));
#else
  result.set = 0;
  for (int64_t i = 0; i < group; ++i) {
    const auto bit = [](uint8_t cell, unsigned value) { return cell != 0 ? value : 0u; };
    result.codes[i] = static_cast<uint8_t>(
        bit(up[i - 1], above_left) | bit(up[i], above) | bit(up[i + 1], above_right) |
        bit(centre[i], centre_bit) | bit(centre[i + 1], right) | bit(down[i - 1], below_left) |
        bit(down[i], below) | bit(down[i + 1], below_right));
    result.set |= (centre[i] != 0 ? 1u : 0u) << i;
    out[i] = centre[i] != 0 ? 255 : 0;
  }
#endif
  return result;
}

// Whether the `count` cells from `cells` on are all 0; count a multiple of 16.
inline bool all_clear(const uint8_t* cells, int64_t count) {
  uint64_t any = 0;
  for (int64_t i = 0; i < count; i += 8) {
    uint64_t eight;
    std::memcpy(&eight, cells + i, sizeof eight);
    any |= eight;
  }
  return any == 0;
}

}  // namespace

// One pass's part of the history: where it clears, and whether it may leave pieces out.
struct PeelPassState {
  PeelHistory* history = nullptr;
  int64_t rows = 0, chunks = 1;
  uint8_t* now = nullptr;  // by row * chunks + chunk: this pass cleared a cell there
  const uint8_t* last = nullptr;
  const uint8_t* before_last = nullptr;
  bool may_leave_out = false;

  // Counts the pass as begun: the states of passes that run overlapped are made one
  // after another before any of them runs. A pass's flags take the place of those of the
  // pass three before, which only the two passes after that one read; a pass writes a
  // piece's flags only once the pass before it (and so the one before that) is done with
  // every piece that reads them.
  PeelPassState(PeelHistory* kept, const PeelTable& table, bool in_place, int64_t rows_,
                int64_t chunks_)
      : history(kept), rows(rows_), chunks(chunks_) {
    if (history == nullptr) return;
    PeelHistory& h = *history;
    if (h.rows_ != rows || h.chunks_ != chunks) h = PeelHistory{};  // another image or team
    h.rows_ = rows;
    h.chunks_ = chunks;
    const int pass = h.passes_++;
    std::vector<uint8_t>& flags = h.cleared_[pass % PeelHistory::kept];
    flags.resize(static_cast<size_t>(rows * chunks));
    now = flags.data();
    if (pass >= 2) {
      last = h.cleared_[(pass - 1) % PeelHistory::kept].data();
      before_last = h.cleared_[(pass - 2) % PeelHistory::kept].data();
      may_leave_out = in_place && h.tables_[(pass - 2) % PeelHistory::kept] == &table;
    }
    h.tables_[pass % PeelHistory::kept] = &table;
  }

  static uint8_t at(const uint8_t* flags, int64_t rows, int64_t chunks, int64_t y, int64_t k) {
    return y >= 0 && y < rows && k >= 0 && k < chunks ? flags[y * chunks + k] : 0;
  }
  // Whether the piece of row y in tile column k reads what it read in the pass before
  // the last, which cleared nothing there: the rows y - 1 to y + 1 in tile columns k - 1
  // to k + 1 (which hold every cell the piece's windows read) were not cleared in either
  // pass since, and in this pass not where it already ran: the row above in tile columns
  // k - 1 and k, and its own row in k - 1. The other cells the windows read are the row
  // below and the centres from the piece on, which this pass has not reached.
  bool quiet(int64_t y, int64_t k) const {
    if (!may_leave_out) return false;
    for (int64_t row = y - 1; row <= y + 1; ++row)
      for (int64_t chunk = k - 1; chunk <= k + 1; ++chunk)
        if (at(last, rows, chunks, row, chunk) | at(before_last, rows, chunks, row, chunk))
          return false;
    return !(at(now, rows, chunks, y - 1, k - 1) | at(now, rows, chunks, y - 1, k) |
             at(now, rows, chunks, y, k - 1));
  }
  void mark(int64_t y, int64_t k, bool cleared) const {
    if (now != nullptr) now[y * chunks + k] = cleared ? 1 : 0;
  }
};

namespace {

// The pass's rows: `before` the cells as the pass finds them, `after` where it leaves
// them (the same pixels for a pass in place).
struct PassRows {
  ConstImageView before;
  ImageView after;
  Outcomes outcomes;
  bool in_place;
  const PeelPassState& state;

  // The pass over the cells [first, end) of row y; returns whether it cleared any.
  bool run(int64_t y, int64_t first, int64_t end) const {
    const int64_t width = before.width();
    const bool top = y == 0, bottom = y + 1 == before.height();
    const uint8_t* up = top ? nullptr : after.row(y - 1);
    const uint8_t* centre = before.row(y);
    const uint8_t* down = bottom ? nullptr : before.row(y + 1);
    uint8_t* out = after.row(y);
    // The value after the pass of the cell before x.
    unsigned left = first > 0 && out[first - 1] != 0 ? 1 : 0;
    unsigned cleared = 0;
    const bool inner_row = !top && !bottom;
    for (int64_t x = first; x < end;) {
      // Background: nothing to clear (a pass into other pixels still writes it).
      if (end - x >= 4 * group && all_clear(centre + x, 4 * group)) {
        if (!in_place) std::memset(out + x, 0, 4 * group);
        left = 0;
        x += 4 * group;
        continue;
      }
      const int64_t count = std::min(group, end - x);
      Group cells;
      if (count == group && x >= 1 && x + group < width && inner_row) {
        cells = group_of(up + x, centre + x, down + x, out + x);
      } else {
        // At an edge of the image or of the piece: the same on copies of exactly the
        // cells the windows read, background outside the image.
        uint8_t rows[3][group + 2] = {};
        uint8_t written[group];
        for (int64_t i = -1; i <= count; ++i) {
          if (x + i < 0 || x + i >= width) continue;
          rows[0][i + 1] = top ? 0 : up[x + i];
          rows[1][i + 1] = i >= 0 ? centre[x + i] : 0;
          rows[2][i + 1] = bottom ? 0 : down[x + i];
        }
        cells = group_of(rows[0] + 1, rows[1] + 1, rows[2] + 1, written);
        cells.set &= (1u << count) - 1;
        std::memcpy(out + x, written, static_cast<size_t>(count));
      }
      // In order through the set centres: a centre's left neighbour is the cell before,
      // whose value after is `left` if it was just decided, else background.
      int64_t next = 0;  // the centre whose left neighbour `left` is
      for (unsigned set = cells.set; set != 0; set &= set - 1) {
        const int i = std::countr_zero(set);
        const unsigned left_value = i == next ? left : 0;
        const unsigned value = (outcomes[cells.codes[i]] >> left_value) & 1;
        cleared |= value ^ 1;
        out[x + i] = static_cast<uint8_t>(0 - value);
        left = value;
        next = i + 1;
      }
      if (next != count) left = 0;
      x += count;
    }
    return cleared != 0;
  }

  // A tile of a wavefront, row by row. Its pieces of rows are short and a row apart, where
  // the memory's own prefetch, which follows rows, does not look: the tile asks for the
  // rows its windows will read and write a few rows ahead.
  bool run(const ThreadTeam::Tile& tile) const {
    if (tile.at_left && tile.at_right) {
      bool cleared = false;
      for (int64_t y = tile.first_row; y < tile.end_row; ++y) cleared |= run_piece(tile, y);
      return cleared;
    }
    constexpr int64_t lead = 8;  // rows
    for (int64_t y = tile.first_row; y < tile.first_row + lead; ++y) ask_for(tile, y);
    bool cleared = false;
    for (int64_t y = tile.first_row; y < tile.end_row; ++y) {
      ask_for(tile, y + lead);
      cleared |= run_piece(tile, y);
    }
    return cleared;
  }

  // The tile's piece of row y, unless it can only clear nothing.
  bool run_piece(const ThreadTeam::Tile& tile, int64_t y) const {
    const bool cleared =
        !state.quiet(y, tile.chunk) && run(y, tile.piece_first(y), tile.piece_end(y));
    state.mark(y, tile.chunk, cleared);
    return cleared;
  }

  // Asks for the cache lines of the cells the tile's row y reads and writes. Always inlined:
  // as a function of its own, with no effect the language sees, the compiler drops it.
  [[gnu::always_inline]] void ask_for(const ThreadTeam::Tile& tile, int64_t y) const {
    if (y >= tile.end_row || y >= before.height()) return;
    const int64_t first = std::max<int64_t>(0, tile.piece_first(y) - 1);
    const int64_t end = std::min(before.width(), tile.piece_end(y) + 1);
    for (int64_t x = first; x < end; x += 64) __builtin_prefetch(before.row(y) + x);
    __builtin_prefetch(before.row(y) + end - 1);
    if (!in_place) {
      for (int64_t x = first; x < end; x += 64) __builtin_prefetch(after.row(y) + x, 1);
      __builtin_prefetch(after.row(y) + end - 1, 1);
    }
  }
};

// Fresh pages come in on first touch, a large one in one fault that may take
// milliseconds: within the wavefront that would hold up every row below, so the threads
// take them in first, side by side.
void touch_pages(ImageView image, ThreadTeam& team) {
  if (team.size() == 1) return;
  team.for_each_band(image.height(), [&](int64_t first, int64_t end) {
    for (int64_t y = first; y < end; ++y)
      for (int64_t x = 0; x < image.width(); x += 4096) image.row(y)[x] = 0;
  });
}

// One pass's work on the bits: a piece of a row at a time, as PassRows does on bytes.
struct BitPass {
  const CellBits& cells;
  Outcomes outcomes;
  const PeelPassState& state;

  // The pass over the cells [first, end) of row y; returns whether it cleared any. A
  // window's cells are three columns of the row above, the centre and its right
  // neighbour, and three of the row below: as three runs of bits from the columns left
  // of the centres, each centre's static code is three shifts and masks.
  bool run(int64_t y, int64_t first, int64_t end) const {
    uint64_t* up = cells.row(y - 1);
    uint64_t* centre = cells.row(y);
    uint64_t* down = cells.row(y + 1);
    // The value after the pass of the cell before the next one looked at.
    unsigned left = CellBits::window(centre, first - 1) & 1;
    bool cleared = false;
    for (int64_t word = first >> 6; word <= (end - 1) >> 6; ++word) {
      const int64_t base = word * 64;
      uint64_t mask = ~uint64_t{0};
      if (first > base) mask &= ~uint64_t{0} << (first - base);
      if (end < base + 64) mask &= (uint64_t{1} << (end - base)) - 1;
      const uint64_t set = CellBits::load(centre[word]) & mask;
      if (set == 0) {
        left = 0;
        continue;
      }
      uint64_t clears = 0;
      int next = static_cast<int>(
          std::max<int64_t>(first - base, 0));  // the cell whose left neighbour `left` is
      for (int half = 0; half < 2; ++half) {
        uint32_t centres = static_cast<uint32_t>(set >> (32 * half));
        if (centres == 0) continue;
        const int64_t column = base + 32 * half;
        const uint64_t above = CellBits::window(up, column - 1);
        const uint64_t here = CellBits::window(centre, column);
        const uint64_t below = CellBits::window(down, column - 1);
        for (; centres != 0; centres &= centres - 1) {
          const int i = std::countr_zero(centres);
          const int cell = 32 * half + i;
          const unsigned left_value = cell == next ? left : 0;
          const unsigned code = static_cast<unsigned>((above >> i & 7) | (here >> i & 3) << 3 |
                                                      (below >> i & 7) << 5);
          const unsigned value = (outcomes[code] >> left_value) & 1;
          clears |= static_cast<uint64_t>(value ^ 1) << cell;
          left = value;
          next = cell + 1;
        }
      }
      if (next != 64) left = 0;
      if (clears != 0) {
        CellBits::clear(centre[word], clears);
        cleared = true;
      }
    }
    return cleared;
  }

  // A tile's pieces are a few words each and a row apart, where the memory's own prefetch
  // does not look: the tile asks for the words of the row below a few rows ahead.
  bool run(const ThreadTeam::Tile& tile) const {
    bool cleared = false;
    constexpr int64_t lead = 6;  // rows
    const bool whole_rows = tile.at_left && tile.at_right;
    for (int64_t y = tile.first_row; y < tile.end_row; ++y) {
      if (!whole_rows && y + lead + 1 < tile.end_row) {
        const uint64_t* ahead = cells.row(y + lead + 1);
        __builtin_prefetch(ahead + ((tile.piece_first(y + lead + 1) - 1) >> 6));
        __builtin_prefetch(ahead + (tile.piece_end(y + lead + 1) >> 6));
      }
      const bool piece_cleared =
          !state.quiet(y, tile.chunk) && run(y, tile.piece_first(y), tile.piece_end(y));
      state.mark(y, tile.chunk, piece_cleared);
      cleared |= piece_cleared;
    }
    return cleared;
  }
};

}  // namespace

bool peel_pass(ConstImageView before, ImageView after, const PeelTable& table, ThreadTeam& team,
               PeelHistory* history) {
  if (before.empty()) return false;
  const bool in_place = before.data() == after.data();
  if (!in_place) touch_pages(after, team);
  const PeelPassState state(history, table, in_place, before.height(),
                            team.tiles_across(before.height(), before.width()));
  const PassRows rows{before, after, outcomes_of(table), in_place, state};
  std::atomic<bool> cleared{false};
  team.for_each_tile_behind(before.height(), before.width(), [&](const ThreadTeam::Tile& tile) {
    // Set once only: a flag that every thread writes would pass its cache line from core
    // to core.
    if (rows.run(tile) && !cleared.load(std::memory_order_relaxed))
      cleared.store(true, std::memory_order_relaxed);
  });
  return cleared.load();
}

// Pass p + 1's windows at a cell's row read rows up to the next one through the next
// column, which pass p has done when the wavefront lets pass p + 1 there, and pass p is
// then done with every window that reads the cell, so the cells pass p + 1 clears are
// never read by pass p: each pass reads exactly what it reads after the one before.
void peel_passes(ConstImageView before, ImageView after, std::span<const PeelTable* const> tables,
                 ThreadTeam& team, PeelHistory* history) {
  if (before.empty() || tables.empty()) return;
  // The passes work on the cells as bits, packed from the first pass's cells and written
  // out after the last, a block of rows at a time beside the passes' tiles.
  const bool first_in_place = before.data() == after.data();
  const int scans = static_cast<int>(tables.size());
  const int64_t chunks = team.tiles_across(before.height(), before.width(), scans);
  CellBits cells(before.width(), before.height());
  std::vector<PeelPassState> states;
  std::vector<BitPass> passes;
  states.reserve(tables.size());  // the passes refer to their states
  passes.reserve(tables.size());
  for (size_t pass = 0; pass < tables.size(); ++pass) {
    states.emplace_back(history, *tables[pass], pass > 0 || first_in_place, before.height(),
                        chunks);
    passes.push_back(BitPass{cells, outcomes_of(*tables[pass]), states.back()});
  }
  team.for_each_tile_behind(
      scans, before.height(), before.width(),
      [&](int pass, const ThreadTeam::Tile& tile) { passes[static_cast<size_t>(pass)].run(tile); },
      [&](int64_t first_row, int64_t end_row) {
        for (int64_t y = first_row; y < end_row; ++y) cells.pack(before, y);
      },
      [&](int64_t first_row, int64_t end_row) {
        for (int64_t y = first_row; y < end_row; ++y) cells.unpack(after, y);
      });
}

}  // namespace thinlab
