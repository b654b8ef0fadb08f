#pragma once
// A plain implementation of the thinning passes, one window at a time exactly as the
// rules read: the yardstick that the fast passes are checked and timed against. By
// default on distpeel's work grid; a Layout gives another row length and other centres.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "distpeel/thinning_passes.h"

namespace work_grid_reference {

using Cells = std::vector<uint8_t>;
using distpeel::get_max;
using distpeel::grid_cells;

// The row length of a grid and the centres that passes 2 to 5 visit, first to end - 1.
struct Layout {
  int64_t stride;
  int64_t first;
  int64_t end;

  std::array<int64_t, 9> offsets() const {
    return {0, 1, 1 - stride, -stride, -stride - 1, -1, stride - 1, stride, stride + 1};
  }
};

// The work grid: windows with top-left cell 0 to 65,278, centres 257 to 65,535.
constexpr Layout work_grid_layout{256, 257, 65278 + 257 + 1};

inline int reference_code(const Cells& grid, int64_t index) {
  return index < static_cast<int64_t>(grid.size()) ? static_cast<int8_t>(grid[index]) : 0;
}

inline void reference_initialise(Cells& grid) {
  for (uint8_t& cell : grid) cell = static_cast<int8_t>(cell) > 0 ? 1 : 0;
}

inline std::array<int, 9> reference_flags(const Cells& grid, int64_t centre, const Layout& layout) {
  const std::array<int64_t, 9> offsets = layout.offsets();
  std::array<int, 9> vector{};
  for (int k = 0; k < 9; ++k) vector[k] = reference_code(grid, centre + offsets[k]) > 0;
  return vector;
}

inline void reference_encoding(Cells& grid, const Layout& layout) {
  for (int64_t centre = layout.first; centre < layout.end; ++centre) {
    std::array<int, 9> vector = reference_flags(grid, centre, layout);
    const int cp = vector[1] + vector[2] + vector[3] + vector[4] + vector[5] + vector[6] +
                   vector[7] + vector[8];
    const int cp_even = vector[1] + vector[3] + vector[5] + vector[7];
    if (cp <= 1 && vector[0] == 1) {
      grid[centre] = 0;
      vector[0] = 0;
    }
    if (cp_even == 4 && vector[0] == 0) {
      grid[centre] = 1;
      vector[0] = 1;
    }
    if (vector[0] == 1) grid[centre] = cp == 8 ? 4 : 1;
  }
}

// Raises each object centre by the neighbours at `scanned`, indices into Layout::offsets.
inline void reference_scan(Cells& grid, const std::array<int, 4>& scanned, const Layout& layout) {
  const std::array<int64_t, 9> offsets = layout.offsets();
  for (int64_t centre = layout.first; centre < layout.end; ++centre) {
    if (reference_code(grid, centre) == 0) continue;
    std::array<int, 5> values{reference_code(grid, centre)};
    for (int k = 0; k < 4; ++k) {
      values[k + 1] = std::max(reference_code(grid, centre + offsets[scanned[k]]) - 1, 0);
    }
    grid[centre] = static_cast<uint8_t>(get_max(values));
  }
}

// NW, W, SW, S.
inline void reference_forward(Cells& grid, const Layout& layout) {
  reference_scan(grid, {4, 5, 6, 7}, layout);
}
// N, NE, E, SE.
inline void reference_backward(Cells& grid, const Layout& layout) {
  reference_scan(grid, {3, 2, 1, 8}, layout);
}

inline bool reference_remains_by_count(int cp, int cp_even, int cp_odd, bool east_west,
                                       bool north_south) {
  switch (cp) {
    case 2:
      return east_west || north_south || cp_odd >= 1;
    case 3:
      return east_west || north_south || cp_odd == 2;
    case 4:
      return cp_odd > 2 || (cp_odd == 2 && (east_west || north_south));
    case 5:
      return cp_odd == 3;
    case 6:
      return cp_odd == 4 || cp_even == 4;
    default:
      return true;
  }
}

inline bool reference_thinning(Cells& grid, const Layout& layout) {
  bool stop_flag = false;
  for (int64_t centre = layout.first; centre < layout.end; ++centre) {
    std::array<int, 9> vector = reference_flags(grid, centre, layout);
    vector[0] = reference_code(grid, centre);
    const int cp_even = vector[1] + vector[3] + vector[5] + vector[7];
    const int cp_odd = vector[2] + vector[4] + vector[6] + vector[8];
    const int cp = cp_even + cp_odd;
    int cn = vector[1] != vector[8];
    for (int k = 1; k <= 7; ++k) cn += vector[k + 1] != vector[k];
    bool deleted = false;
    if (vector[0] == 1) {
      deleted = cn == 2 && cp_even == 2 && cp_odd == 2;
    } else if (vector[0] == 2 || vector[0] == 3) {
      if (cn == 2) deleted = cp != 1;
      if (cn == 4) {
        deleted = !reference_remains_by_count(cp, cp_even, cp_odd, vector[1] && vector[5],
                                              vector[3] && vector[7]) ||
                  cp_even == 3;
      }
      if (cn == 6) deleted = cp_even == 3;
    }
    if (deleted) {
      grid[centre] = 0;
      stop_flag = true;
    }
  }
  return stop_flag;
}

inline bool reference_step(Cells& grid, const Layout& layout) {
  reference_initialise(grid);
  reference_encoding(grid, layout);
  reference_forward(grid, layout);
  reference_backward(grid, layout);
  return reference_thinning(grid, layout);
}

// On the work grid; overloads rather than default arguments, so that the passes can be
// taken as plain function pointers.
inline void reference_encoding(Cells& grid) {
  reference_encoding(grid, work_grid_layout);
}
inline void reference_forward(Cells& grid) {
  reference_forward(grid, work_grid_layout);
}
inline void reference_backward(Cells& grid) {
  reference_backward(grid, work_grid_layout);
}
inline bool reference_thinning(Cells& grid) {
  return reference_thinning(grid, work_grid_layout);
}
inline bool reference_step(Cells& grid) {
  return reference_step(grid, work_grid_layout);
}

}  // namespace work_grid_reference
