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
// neighbour. What is left in order is one shift a cell: the value after the pass of each
// cell picks that of the next.
#include "core/peel_pass.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

namespace thinlab {
namespace {

// Cells a group: the vector code works on this many windows at once.
constexpr int64_t group = 16;

// A window's static code: its cells but the left neighbour, by these bits.
enum StaticBit : unsigned {
  above_left = 1, above = 2, above_right = 4,
  centre_bit = 8, right = 16,
  below_left = 32, below = 64, below_right = 128,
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

// The static codes of the sixteen windows whose centres are centre[0..15]; reads the
// three rows from column -1 to 16. A loop of locals only, so that it becomes vector code.
void static_codes(const uint8_t* up, const uint8_t* centre, const uint8_t* down, uint8_t* codes) {
  for (int64_t i = 0; i < group; ++i) {
    const auto set = [](uint8_t cell, unsigned bit) { return static_cast<uint8_t>(cell != 0 ? bit : 0); };
    codes[i] = static_cast<uint8_t>(
        set(up[i - 1], above_left) | set(up[i], above) | set(up[i + 1], above_right) |
        set(centre[i], centre_bit) | set(centre[i + 1], right) | set(down[i - 1], below_left) |
        set(down[i], below) | set(down[i + 1], below_right));
  }
}

// The pass's rows: `before` the cells as the pass finds them, `after` where it leaves
// them (the same pixels for a pass in place).
struct PassRows {
  ConstImageView before;
  ImageView after;
  Outcomes outcomes;
  bool in_place;

  // The pass over the cells [first, end) of row y; returns whether it cleared any.
  bool run(int64_t y, int64_t first, int64_t end) const {
    const int64_t width = before.width();
    const bool top = y == 0, bottom = y + 1 == before.height();
    const uint8_t* up = top ? nullptr : after.row(y - 1);
    const uint8_t* centre = before.row(y);
    const uint8_t* down = bottom ? nullptr : before.row(y + 1);
    uint8_t* out = after.row(y);
    unsigned left = first > 0 && out[first - 1] != 0 ? 1 : 0;
    unsigned cleared = 0;
    for (int64_t x = first; x < end; x += group) {
      const int64_t count = std::min(group, end - x);
      if (count == group && sixteen_clear(centre + x)) {
        // Nothing to clear; a pass into other pixels still writes the background.
        if (!in_place) std::memset(out + x, 0, group);
        left = 0;
        continue;
      }
      uint8_t codes[group];
      if (count == group && x >= 1 && x + group < width && !top && !bottom) {
        static_codes(up + x, centre + x, down + x, codes);
      } else {
        // At an edge of the image or of the piece: the same code on copies of exactly the
        // cells the windows read, background outside the image.
        uint8_t rows[3][group + 2] = {};
        for (int64_t i = -1; i <= count; ++i) {
          if (x + i < 0 || x + i >= width) continue;
          rows[0][i + 1] = top ? 0 : up[x + i];
          rows[1][i + 1] = i >= 0 ? centre[x + i] : 0;
          rows[2][i + 1] = bottom ? 0 : down[x + i];
        }
        static_codes(rows[0] + 1, rows[1] + 1, rows[2] + 1, codes);
      }
      for (int64_t i = 0; i < count; ++i) {
        const unsigned value = (outcomes[codes[i]] >> left) & 1;
        cleared |= (codes[i] >> 3) & (value ^ 1);  // a set centre (bit 3) left clear
        out[x + i] = static_cast<uint8_t>(0 - value);
        left = value;
      }
    }
    return cleared != 0;
  }

  // A tile of a wavefront, row by row. Its pieces of rows are short and a row apart, where
  // the memory's own prefetch, which follows rows, does not look: the tile asks for the
  // rows its windows will read and write a few rows ahead.
  bool run(const ThreadTeam::Tile& tile) const {
    if (tile.at_left && tile.at_right) {
      bool cleared = false;
      for (int64_t y = tile.first_row; y < tile.end_row; ++y) cleared |= run(y, 0, tile.columns);
      return cleared;
    }
    constexpr int64_t lead = 8;  // rows
    for (int64_t y = tile.first_row; y < tile.first_row + lead; ++y) ask_for(tile, y);
    bool cleared = false;
    for (int64_t y = tile.first_row; y < tile.end_row; ++y) {
      ask_for(tile, y + lead);
      cleared |= run(y, tile.piece_first(y), tile.piece_end(y));
    }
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

  // Whether the sixteen cells from `cells` on are all 0.
  static bool sixteen_clear(const uint8_t* cells) {
    uint64_t low, high;
    std::memcpy(&low, cells, sizeof low);
    std::memcpy(&high, cells + 8, sizeof high);
    return (low | high) == 0;
  }
};

}  // namespace

bool peel_pass(ConstImageView before, ImageView after, const PeelTable& table, ThreadTeam& team) {
  if (before.empty()) return false;
  const bool in_place = before.data() == after.data();
  // Fresh pages come in on first touch, a large one in one fault that may take
  // milliseconds: within the wavefront that would hold up every row below, so the
  // threads take them in first, side by side.
  if (!in_place && team.size() > 1)
    team.for_each_band(after.height(), [&](int64_t first, int64_t end) {
      for (int64_t y = first; y < end; ++y)
        for (int64_t x = 0; x < after.width(); x += 4096) after.row(y)[x] = 0;
    });
  const PassRows rows{before, after, outcomes_of(table), in_place};
  std::atomic<bool> cleared{false};
  team.for_each_tile_behind(before.height(), before.width(), [&](const ThreadTeam::Tile& tile) {
    // Set once only: a flag that every thread writes would pass its cache line from core
    // to core.
    if (rows.run(tile) && !cleared.load(std::memory_order_relaxed))
      cleared.store(true, std::memory_order_relaxed);
  });
  return cleared.load();
}

}  // namespace thinlab
