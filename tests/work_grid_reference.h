#pragma once
// A plain implementation of the thinning passes, one window at a time exactly as the
// rules read: the yardstick that the fast passes are checked and timed against.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "distpeel/thinning_passes.h"

namespace work_grid_reference {

using Cells = std::vector<uint8_t>;
using distpeel::get_max;
using distpeel::grid_cells;

constexpr std::array<int32_t, 9> offsets = {0, 1, -255, -256, -257, -1, 255, 256, 257};

inline int reference_code(const Cells& grid, int32_t index) {
  return index < grid_cells ? static_cast<int8_t>(grid[index]) : 0;
}

inline void reference_initialise(Cells& grid) {
  for (uint8_t& cell : grid) cell = static_cast<int8_t>(cell) > 0 ? 1 : 0;
}

inline std::array<int, 9> reference_flags(const Cells& grid, int32_t centre) {
  std::array<int, 9> vector{};
  for (int k = 0; k < 9; ++k) vector[k] = reference_code(grid, centre + offsets[k]) > 0;
  return vector;
}

inline void reference_encoding(Cells& grid) {
  for (int32_t offset_addr = 0; offset_addr <= 65278; ++offset_addr) {
    const int32_t centre = offset_addr + 257;
    std::array<int, 9> vector = reference_flags(grid, centre);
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

inline void reference_scan(Cells& grid, const std::array<int32_t, 4>& scanned) {
  for (int32_t offset_addr = 0; offset_addr <= 65278; ++offset_addr) {
    const int32_t centre = offset_addr + 257;
    if (reference_code(grid, centre) == 0) continue;
    std::array<int, 5> values{reference_code(grid, centre)};
    for (int k = 0; k < 4; ++k) {
      values[k + 1] = std::max(reference_code(grid, centre + scanned[k]) - 1, 0);
    }
    grid[centre] = static_cast<uint8_t>(get_max(values));
  }
}

inline void reference_forward(Cells& grid) {
  reference_scan(grid, {-257, -1, 255, 256});
}
inline void reference_backward(Cells& grid) {
  reference_scan(grid, {-256, -255, 1, 257});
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

inline bool reference_thinning(Cells& grid) {
  bool stop_flag = false;
  for (int32_t offset_addr = 0; offset_addr <= 65278; ++offset_addr) {
    const int32_t centre = offset_addr + 257;
    std::array<int, 9> vector = reference_flags(grid, centre);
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

inline bool reference_step(Cells& grid) {
  reference_initialise(grid);
  reference_encoding(grid);
  reference_forward(grid);
  reference_backward(grid);
  return reference_thinning(grid);
}

}  // namespace work_grid_reference
