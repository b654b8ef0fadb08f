// The join passes over the result of the two-direction thinning.
#include "colrun/join_passes.h"

#include <array>

namespace {

constexpr int set_level = 255;
constexpr int clear_level = 0;

// The values read around the pixel under examination; the passes use elements 0-17.
using Neighbours = std::array<int, 18>;

struct Offset {
  int dx, dy;
};

// Where bridge_gaps reads x[1] to x[17]: columns +1, +2, +3, each at rows 0, +1, -1,
// +2, -2 (and +3, -3 for the next column).
constexpr std::array<Offset, 18> bridge_offsets{{
    {0, 0},
    {1, 0}, {1, 1}, {1, -1}, {1, 2}, {1, -2}, {1, 3}, {1, -3},
    {2, 0}, {2, 1}, {2, -1}, {2, 2}, {2, -2},
    {3, 0}, {3, 1}, {3, -1}, {3, 2}, {3, -2},
}};

int sum(const Neighbours& x, int first, int last) {
  int total = 0;
  for (int i = first; i <= last; ++i) total += x[i];
  return total;
}

}  // namespace

void bridge_gaps(imgdes& img) {
  Neighbours x{};
  for (int row = 0; row <= 238; ++row) {
    for (int column = 0; column <= 238; ++column) {
      x[0] = getpixelgray(img, column, row);
      if (!(x[0] > 0)) continue;
      for (int i = 1; i <= 17; ++i)
        x[i] = getpixelgray(img, column + bridge_offsets[i].dx, row + bridge_offsets[i].dy);
      const auto set = [&](int dx, int dy, int level) {
        setpixelgray(img, column + dx, row + dy, level);
      };

      // Rule 1: nothing beside the pixel in the next column. A pixel found two or
      // three rows away there is moved next to the line rather than bridged to.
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
  }
}

void remove_side_isolated(imgdes& img) {
  Neighbours x{};
  for (int row = 1; row <= 238; ++row) {
    for (int column = 1; column <= 238; ++column) {
      x[0] = getpixelgray(img, column, row);
      if (!(x[0] > 0)) continue;
      // The pixels straight above and below are not looked at: a one-pixel-wide
      // vertical line with nothing beside it goes entirely.
      x[1] = getpixelgray(img, column - 1, row);
      x[2] = getpixelgray(img, column - 1, row + 1);
      x[3] = getpixelgray(img, column - 1, row - 1);
      x[4] = getpixelgray(img, column + 1, row);
      x[5] = getpixelgray(img, column + 1, row + 1);
      x[6] = getpixelgray(img, column + 1, row - 1);
      if (sum(x, 1, 6) == 0) setpixelgray(img, column, row, clear_level);
    }
  }
}

void connect_interrupted_points(imgdes& img) {
  Neighbours x{};
  for (int column = 0; column <= 238; ++column) {
    // From the bottom up, and rows 3 to 0 are not examined.
    for (int row = 239; row >= 4; --row) {
      x[0] = getpixelgray(img, column, row);
      if (!(x[0] > 0)) continue;
      x[1] = getpixelgray(img, column + 1, row);
      x[2] = getpixelgray(img, column + 1, row + 1);
      x[3] = getpixelgray(img, column + 1, row - 1);
      x[4] = getpixelgray(img, column + 2, row);
      x[5] = getpixelgray(img, column + 2, row + 1);
      x[6] = getpixelgray(img, column + 2, row - 1);
      x[7] = getpixelgray(img, column + 2, row + 2);
      x[8] = getpixelgray(img, column + 2, row - 2);
      if (sum(x, 1, 3) != 0) continue;
      if (sum(x, 4, 6) > 0) {
        setpixelgray(img, column + 1, row, set_level);
      } else if (x[7] > 0) {
        setpixelgray(img, column + 1, row + 1, set_level);
      } else if (x[8] > 0) {
        setpixelgray(img, column + 1, row - 1, set_level);
      }
    }
  }
}
