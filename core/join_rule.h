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
#include <cstdint>

namespace thinlab {

// The rows and columns a pass examines, both ends included.
struct JoinArea {
  int64_t first_column, last_column, first_row, last_row;
};

namespace join_detail {

constexpr int set_level = 255;
constexpr int clear_level = 0;

// The rules of bridge_gaps at one set pixel (column, row); whether it wrote anything.
// The values read are held in plain locals, named by column (e: +1, f: +2, g: +3) and
// row (s: below, n: above), and summed as written: an array summed in a loop is
// vectorised by the compiler into wide loads of narrow stores just made, which stall.
template <class Pixels>
bool bridge_at(Pixels& pixels, int64_t column, int64_t row) {
  const auto at = [&](int dx, int dy) { return pixels.get(column + dx, row + dy); };
  // Every rule needs the three pixels beside it in the next column to be 0 (a sum of up
  // to seventeen values of -1, 0 and 255 is 0 only when each is 0), so the rest need not
  // be read where one is not.
  if (at(1, 0) != 0 || at(1, 1) != 0 || at(1, -1) != 0) return false;
  const int e_s2 = at(1, 2), e_n2 = at(1, -2), e_s3 = at(1, 3), e_n3 = at(1, -3);
  const int f_0 = at(2, 0), f_s1 = at(2, 1), f_n1 = at(2, -1), f_s2 = at(2, 2), f_n2 = at(2, -2);
  const int g_0 = at(3, 0), g_s1 = at(3, 1), g_n1 = at(3, -1), g_s2 = at(3, 2), g_n2 = at(3, -2);
  bool wrote = false;
  const auto set = [&](int dx, int dy, int level) {
    pixels.set(column + dx, row + dy, level);
    wrote = true;
  };

  // Rule 1: nothing beside the pixel in the next column. A pixel found two or three rows
  // away there is moved next to the line rather than bridged to.
  if (e_s2 > 0) {
    set(1, 1, set_level);
    set(1, 2, clear_level);
  } else if (e_n2 > 0) {
    set(1, -1, set_level);
    set(1, -2, clear_level);
  } else if (e_s3 > 0) {
    set(1, 1, set_level);
    set(1, 3, clear_level);
  }
  // Rules 2 to 4 each need every value read before theirs (in the order above) to sum to
  // 0, the values as read before any of these writes.
  int tested = e_s2 + e_n2 + e_s3;
  if (tested == 0) {
    if (e_n3 > 0) {
      set(1, -1, set_level);
      set(1, -3, clear_level);
    } else if (f_0 + f_s1 + f_n1 > 0) {
      set(1, 0, set_level);
    } else if (f_s2 > 0) {
      set(1, 1, set_level);
    }
  }
  tested += e_n3 + f_0 + f_s1 + f_n1 + f_s2;
  if (tested == 0) {
    if (f_n2 > 0) {
      set(1, -1, set_level);
    } else if (g_0 + g_s1 + g_n1 > 0) {
      set(1, 0, set_level);
      set(2, 0, set_level);
    }
  }
  tested += f_n2 + g_0 + g_s1 + g_n1;
  if (tested == 0) {
    if (g_s2 > 0) {
      set(1, 1, set_level);
      set(2, 1, set_level);
    } else if (g_n2 > 0) {
      set(1, -1, set_level);
      set(2, -1, set_level);
    }
  }
  return wrote;
}

// The rule of remove_side_isolated at one set pixel; whether it cleared it.
template <class Pixels>
bool remove_side_isolated_at(Pixels& pixels, int64_t column, int64_t row) {
  const int left = pixels.get(column - 1, row) + pixels.get(column - 1, row + 1) +
                   pixels.get(column - 1, row - 1);
  const int right = pixels.get(column + 1, row) + pixels.get(column + 1, row + 1) +
                    pixels.get(column + 1, row - 1);
  if (left + right != 0) return false;
  pixels.set(column, row, clear_level);
  return true;
}

// The rule of connect_interrupted_points at one set pixel; whether it set anything.
template <class Pixels>
bool connect_at(Pixels& pixels, int64_t column, int64_t row) {
  if (pixels.get(column + 1, row) + pixels.get(column + 1, row + 1) +
          pixels.get(column + 1, row - 1) !=
      0)
    return false;
  const int level = pixels.get(column + 2, row) + pixels.get(column + 2, row + 1) +
                    pixels.get(column + 2, row - 1);
  if (level > 0) {
    pixels.set(column + 1, row, set_level);
  } else if (pixels.get(column + 2, row + 2) > 0) {
    pixels.set(column + 1, row + 1, set_level);
  } else if (pixels.get(column + 2, row - 2) > 0) {
    pixels.set(column + 1, row - 1, set_level);
  } else {
    return false;
  }
  return true;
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
  for (int64_t row = area.first_row; row <= area.last_row; ++row) {
    for (int64_t column = pixels.next_set_in_row(area.first_column, row, area.last_column);
         column <= area.last_column;
         column = pixels.next_set_in_row(column + 1, row, area.last_column))
      join_detail::remove_side_isolated_at(pixels, column, row);
  }
}

// Columns first to last (outer), rows from last up to first (inner): where a set pixel
// has nothing beside it in the next column but something two columns on (level with it,
// or up to two rows off), sets the pixel between them in the next column.
template <class Pixels>
void connect_interrupted_points(Pixels& pixels, const JoinArea& area) {
  for (int64_t column = area.first_column; column <= area.last_column; ++column) {
    for (int64_t row = pixels.next_set_up_column(column, area.last_row, area.first_row);
         row >= area.first_row; row = pixels.next_set_up_column(column, row - 1, area.first_row))
      join_detail::connect_at(pixels, column, row);
  }
}

}  // namespace thinlab
