// The in-place peel pass shared by the any-size rawpeel and gridpeel thinnings.
//
// The pass runs as a wavefront (ThreadTeam::for_each_row_behind): a window reads its
// three rows, columns x - 1 to x + 1, and clears only its centre, so with the row above
// done through column x + 1 and the row below untouched from column x - 1 on it reads
// what it reads in one raster scan: the result is the raster scan's for every thread
// count.
#include "core/peel_pass.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace thinlab {
namespace {

// Whether the eight cells from `cells` on are all 0.
bool eight_clear(const uint8_t* cells) {
  uint64_t eight;
  std::memcpy(&eight, cells, sizeof eight);
  return eight == 0;
}

// The pass over columns [first, end) of the row at `centre`; returns whether it cleared any.
// A piece of a row (a wavefront's tile) first asks for the row below the next piece's:
// the tile's next row piece starts a row's stride away, where the memory's own prefetch
// does not look.
bool peel_row(uint8_t* centre, int64_t stride, int64_t first, int64_t end,
              const PeelTable& table, const uint8_t* ahead) {
  const uint8_t* above = centre - stride;
  const uint8_t* below = centre + stride;
  // Column x's three cells as the three bits of one column of a window code.
  const auto column = [&](int64_t x) {
    return unsigned{above[x]} | unsigned{centre[x]} << 1 | unsigned{below[x]} << 2;
  };
  if (ahead != nullptr)
    for (int64_t x = first - 1; x <= end; x += 64) __builtin_prefetch(ahead + x);
  bool cleared = false;
  for (int64_t start = first; start < end; start += 8) {
    const int64_t stop = std::min(start + 8, end);
    // Eight background centres in a row: clearing them would change nothing.
    if (stop - start == 8 && eight_clear(centre + start)) continue;
    unsigned code = column(start - 1) | column(start) << 3;
    for (int64_t x = start; x < stop; ++x) {
      code |= column(x + 1) << 6;
      if (centre[x] != 0 && table[code]) {
        centre[x] = 0;
        code &= ~(1u << window_bit(0, 0));
        cleared = true;
      }
      code >>= 3;
    }
  }
  return cleared;
}

// Each of `count` cells to `set` when nonzero, else 0; a loop of locals only, so that the
// compiler makes it vector code.
void set_where_nonzero(const uint8_t* from, uint8_t* to, int64_t count, uint8_t set) {
  for (int64_t x = 0; x < count; ++x) to[x] = from[x] != 0 ? set : 0;
}

}  // namespace

Image peel_cells(ConstImageView ink, ThreadTeam& team) {
  const int64_t width = ink.width(), height = ink.height();
  Image cells = Image::for_overwrite(width, height, 1);
  const ImageView padded = cells.padded_view();
  std::memset(padded.row(0), 0, static_cast<size_t>(padded.width()));
  std::memset(padded.row(height + 1), 0, static_cast<size_t>(padded.width()));
  team.for_each_band(height, [&](int64_t first, int64_t end) {
    for (int64_t y = first; y < end; ++y) {
      uint8_t* row = padded.row(y + 1);
      row[0] = 0;
      row[width + 1] = 0;
      set_where_nonzero(ink.row(y), row + 1, width, 1);
    }
  });
  return cells;
}

bool peel_pass(ImageView cells, const PeelTable& table, ThreadTeam& team) {
  std::atomic<bool> cleared{false};
  team.for_each_row_behind(cells.height(), cells.width(), [&](int64_t y, int64_t first, int64_t end) {
    // The row the next piece reads below it, for a piece of a row with a next row.
    const bool piece = first > 0 || end < cells.width();
    const uint8_t* ahead = piece && y + 2 < cells.height() ? cells.row(y + 2) : nullptr;
    // Set once only: a flag that every thread writes would pass its cache line from core
    // to core.
    if (peel_row(cells.row(y), cells.stride(), first, end, table, ahead) &&
        !cleared.load(std::memory_order_relaxed))
      cleared.store(true, std::memory_order_relaxed);
  });
  return cleared.load();
}

Image skeleton_of(ConstImageView cells, ThreadTeam& team) {
  Image skeleton = Image::for_overwrite(cells.width(), cells.height());
  team.for_each_band(cells.height(), [&](int64_t first, int64_t end) {
    for (int64_t y = first; y < end; ++y)
      set_where_nonzero(cells.row(y), skeleton.row(y), cells.width(), 255);
  });
  return skeleton;
}

}  // namespace thinlab
