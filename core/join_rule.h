#pragma once
// The three passes that join thinned lines across short gaps, in place, over any pixel
// access: bridge_gaps, remove_side_isolated and connect_interrupted_points.
//
// Each pass is one sweep over its scan area. At each pixel it reads every value it uses
// before it writes, and every write takes effect at once, so later positions of the same
// sweep see it. The passes test the values as read: a pixel is set when its value is
// above 0, and a sum of values is 0 only when every value in it is 0, so an accessor that
// reads a negative value somewhere (off its buffer, say) blocks the rules that look there.
//
// Pixels is any type with
//   int get(int64_t x, int64_t y)            the value at (x, y), x the column
//   void set(int64_t x, int64_t y, int level)
//   int64_t next_set_in_row(int64_t x, int64_t y, int64_t last)
//       the first column from x to last whose value is above 0, or last + 1
//   int64_t next_set_up_column(int64_t x, int64_t y, int64_t first)
//       the first row from y up to first whose value is above 0, or first - 1
// The two searches only skip what the passes would look at and pass over.
#include <array>
#include <cstdint>

namespace thinlab {

// The rows and columns a pass examines, both ends included.
struct JoinArea {
  int64_t first_column, last_column, first_row, last_row;
};

namespace join_detail {

constexpr int set_level = 255;
constexpr int clear_level = 0;

// The values read around the pixel under examination; the passes use elements 0-17.
using Neighbours = std::array<int, 18>;

struct Offset {
  int dx, dy;
};

// Where bridge_gaps reads x[1] to x[17]: columns +1, +2, +3, each at rows 0, +1, -1,
// +2, -2 (and +3, -3 for the next column).
// clang-format off
constexpr std::array<Offset, 18> bridge_offsets{{
    {0, 0},
    {1, 0}, {1, 1}, {1, -1}, {1, 2}, {1, -2}, {1, 3}, {1, -3},
    {2, 0}, {2, 1}, {2, -1}, {2, 2}, {2, -2},
    {3, 0}, {3, 1}, {3, -1}, {3, 2}, {3, -2},
}};
// clang-format on

inline int sum(const Neighbours& x, int first, int last) {
  int total = 0;
  for (int i = first; i <= last; ++i) total += x[i];
  return total;
}

// The rules of bridge_gaps at one set pixel (column, row).
template <class Pixels>
void bridge_at(Pixels& pixels, int64_t column, int64_t row) {
  Neighbours x{};
  for (int i = 1; i <= 3; ++i)
    x[i] = pixels.get(column + bridge_offsets[i].dx, row + bridge_offsets[i].dy);
  // Every rule needs x[1] to x[3] to be 0 (a sum of up to seventeen values of -1, 0 and
  // 255 is 0 only when each is 0), so the rest need not be read where one is not.
  if (x[1] != 0 || x[2] != 0 || x[3] != 0) return;
  for (int i = 4; i <= 17; ++i)
    x[i] = pixels.get(column + bridge_offsets[i].dx, row + bridge_offsets[i].dy);
  const auto set = [&](int dx, int dy, int level) { pixels.set(column + dx, row + dy, level); };

  // Rule 1: nothing beside the pixel in the next column. A pixel found two or three rows
  // away there is moved next to the line rather than bridged to.
  if (sum(x, 1, 3) == 0) {
    if (x[4] > 0) {
      set(1, 1, set_level);
      set(1, 2, clear_level);
    } else if (x[5] > 0) {
      set(1, -1, set_level);
      set(1, -2, clear_level);
    } else if (x[6] > 0) {
      set(1, 1, set_level);
      set(1, 3, clear_level);
    }
  }
  // Rules 2 to 4 each need every element tested before them to be 0.
  int a = sum(x, 1, 6);
  if (a == 0) {
    if (x[7] > 0) {
      set(1, -1, set_level);
      set(1, -3, clear_level);
    } else if (sum(x, 8, 10) > 0) {
      set(1, 0, set_level);
    } else if (x[11] > 0) {
      set(1, 1, set_level);
    }
  }
  a += sum(x, 7, 11);
  if (a == 0) {
    if (x[12] > 0) {
      set(1, -1, set_level);
    } else if (sum(x, 13, 15) > 0) {
      set(1, 0, set_level);
      set(2, 0, set_level);
    }
  }
  a += sum(x, 12, 15);
  if (a == 0) {
    if (x[16] > 0) {
      set(1, 1, set_level);
      set(2, 1, set_level);
    } else if (x[17] > 0) {
      set(1, -1, set_level);
      set(2, -1, set_level);
    }
  }
}

}  // namespace join_detail

// Rows first to last (outer), columns first to last (inner): from each set pixel looks up
// to three columns to the right; where the next column beside it is empty, sets one or two
// bridging pixels towards the nearest set pixel found, or moves that pixel one or two rows
// towards the line. A pixel set in the row being scanned is examined when the scan gets
// there; one set in a row above is not.
template <class Pixels>
void bridge_gaps(Pixels& pixels, const JoinArea& area) {
  for (int64_t row = area.first_row; row <= area.last_row; ++row) {
    for (int64_t column = pixels.next_set_in_row(area.first_column, row, area.last_column);
         column <= area.last_column;
         column = pixels.next_set_in_row(column + 1, row, area.last_column))
      join_detail::bridge_at(pixels, column, row);
  }
}

// Rows first to last (outer), columns first to last (inner): clears each set pixel that
// has nothing set in the three neighbours of the column to its left and the three of the
// column to its right. The pixels straight above and below are not looked at: a
// one-pixel-wide vertical line with nothing beside it goes entirely.
template <class Pixels>
void remove_side_isolated(Pixels& pixels, const JoinArea& area) {
  join_detail::Neighbours x{};
  for (int64_t row = area.first_row; row <= area.last_row; ++row) {
    for (int64_t column = pixels.next_set_in_row(area.first_column, row, area.last_column);
         column <= area.last_column;
         column = pixels.next_set_in_row(column + 1, row, area.last_column)) {
      x[1] = pixels.get(column - 1, row);
      x[2] = pixels.get(column - 1, row + 1);
      x[3] = pixels.get(column - 1, row - 1);
      x[4] = pixels.get(column + 1, row);
      x[5] = pixels.get(column + 1, row + 1);
      x[6] = pixels.get(column + 1, row - 1);
      if (join_detail::sum(x, 1, 6) == 0) pixels.set(column, row, join_detail::clear_level);
    }
  }
}

// Columns first to last (outer), rows from last up to first (inner): where a set pixel
// has nothing beside it in the next column but something two columns on (level with it,
// or up to two rows off), sets the pixel between them in the next column.
template <class Pixels>
void connect_interrupted_points(Pixels& pixels, const JoinArea& area) {
  join_detail::Neighbours x{};
  for (int64_t column = area.first_column; column <= area.last_column; ++column) {
    for (int64_t row = pixels.next_set_up_column(column, area.last_row, area.first_row);
         row >= area.first_row; row = pixels.next_set_up_column(column, row - 1, area.first_row)) {
      x[1] = pixels.get(column + 1, row);
      x[2] = pixels.get(column + 1, row + 1);
      x[3] = pixels.get(column + 1, row - 1);
      if (join_detail::sum(x, 1, 3) != 0) continue;
      x[4] = pixels.get(column + 2, row);
      x[5] = pixels.get(column + 2, row + 1);
      x[6] = pixels.get(column + 2, row - 1);
      x[7] = pixels.get(column + 2, row + 2);
      x[8] = pixels.get(column + 2, row - 2);
      if (join_detail::sum(x, 4, 6) > 0) {
        pixels.set(column + 1, row, join_detail::set_level);
      } else if (x[7] > 0) {
        pixels.set(column + 1, row + 1, join_detail::set_level);
      } else if (x[8] > 0) {
        pixels.set(column + 1, row - 1, join_detail::set_level);
      }
    }
  }
}

}  // namespace thinlab
