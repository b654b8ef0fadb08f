#pragma once
// The neighbourhood rules of distance-coded peeling's encoding and thinning passes,
// written as the rules read, and the lookup tables that the passes use, generated from
// them at compile time. distpeel's work grid and the any-size peeling both use them.
//
// Neighbour flags are one byte, bit k - 1 for neighbour k of the ring that runs
// counter-clockwise from east: 1 E, 2 NE, 3 N, 4 NW, 5 W, 6 SW, 7 S, 8 SE. The odd
// neighbours are the edge neighbours, the even ones the diagonals.
#include <array>
#include <bit>
#include <cstdint>

namespace thinlab::distance_coding {

constexpr uint8_t edge_neighbours = 0b0101'0101;      // E, N, W, S
constexpr uint8_t diagonal_neighbours = 0b1010'1010;  // NE, NW, SW, SE

// The counts of one window.
struct WindowCounts {
  int cp;       // object neighbours
  int cp_even;  // object edge neighbours
  int cp_odd;   // object diagonal neighbours
  int cn;       // flag changes once around the ring
};

constexpr WindowCounts window_counts(uint8_t neighbours) {
  const auto rotated = static_cast<uint8_t>((neighbours >> 1) | (neighbours << 7));
  return {std::popcount(neighbours), std::popcount<uint8_t>(neighbours & edge_neighbours),
          std::popcount<uint8_t>(neighbours & diagonal_neighbours),
          std::popcount<uint8_t>(neighbours ^ rotated)};
}

// Encoding: end cells and isolated cells go, a cell enclosed by its four edge neighbours
// is filled, and every object cell becomes 4 when all eight neighbours are object, else 1.
constexpr uint8_t encoded_centre(bool centre, uint8_t neighbours) {
  const WindowCounts counts = window_counts(neighbours);
  if (counts.cp <= 1 && centre) centre = false;
  if (counts.cp_even == 4 && !centre) centre = true;
  if (!centre) return 0;
  return counts.cp == 8 ? 4 : 1;
}

// The cp rule for a centre coded 2 or 3 with four flag changes around it.
constexpr bool deleted_by_neighbour_count(const WindowCounts& counts, uint8_t neighbours) {
  constexpr uint8_t east_west = 0b0001'0001;
  constexpr uint8_t north_south = 0b0100'0100;
  const bool line_through =
      (neighbours & east_west) == east_west || (neighbours & north_south) == north_south;
  switch (counts.cp) {
    case 2:
      return !(line_through || counts.cp_odd >= 1);
    case 3:
      return !(line_through || counts.cp_odd == 2);
    case 4:
      return !(counts.cp_odd > 2 || (counts.cp_odd == 2 && line_through));
    case 5:
      return counts.cp_odd != 3;
    case 6:
      return !(counts.cp_odd == 4 || counts.cp_even == 4);
    default:
      return false;
  }
}

// Thinning: whether a centre with `code` (0 to 4) and these neighbours is deleted. Code-4
// cells are the cores of thick parts and never go; code-1 cells only in a plain corner.
constexpr bool thinning_deletes(int code, uint8_t neighbours) {
  const WindowCounts counts = window_counts(neighbours);
  if (code == 1) return counts.cn == 2 && counts.cp_even == 2 && counts.cp_odd == 2;
  if (code != 2 && code != 3) return false;
  switch (counts.cn) {
    case 2:
      return counts.cp != 1;
    // The three-edge test comes after the cp rule and overrides a "remains".
    case 4:
      return deleted_by_neighbour_count(counts, neighbours) || counts.cp_even == 3;
    case 6:
      return counts.cp_even == 3;
    default:
      return false;
  }
}

// ---- Tables for the sweeps ---------------------------------------------------------
//
// The sweeps carry the nine object flags of a window as a 9-bit code, three bits a
// column from the left: bit 0 NW, 1 W, 2 SW, 3 N, 4 centre, 5 S, 6 NE, 7 E, 8 SE. Moving
// one cell on shifts the code right by three and brings the new right column in at the
// top, so a lookup per window replaces the nine tests.

constexpr int window_code_size = 512;
constexpr uint16_t centre_bit = 1u << 4;

constexpr uint8_t neighbours_of_window(uint16_t window) {
  auto bit = [window](int position) { return static_cast<uint8_t>((window >> position) & 1); };
  return static_cast<uint8_t>(bit(7) | bit(6) << 1 | bit(3) << 2 | bit(0) << 3 | bit(1) << 4 |
                              bit(2) << 5 | bit(5) << 6 | bit(8) << 7);
}

// The encoded centre for every window code.
constexpr std::array<uint8_t, window_code_size> encoding_table = [] {
  std::array<uint8_t, window_code_size> table{};
  for (int window = 0; window < window_code_size; ++window) {
    table[window] = encoded_centre((window & centre_bit) != 0,
                                   neighbours_of_window(static_cast<uint16_t>(window)));
  }
  return table;
}();

// 1 where a centre with this code and window code is deleted. Rows 5 to 7 stand for any
// code above 4, which the passes never leave, and delete nothing.
constexpr int thinning_codes = 8;
constexpr int thinning_table_size = thinning_codes * window_code_size;
constexpr std::array<uint8_t, thinning_table_size> thinning_table = [] {
  std::array<uint8_t, thinning_table_size> table{};
  for (int code = 0; code < thinning_codes; ++code) {
    for (int window = 0; window < window_code_size; ++window) {
      table[code * window_code_size + window] =
          thinning_deletes(code, neighbours_of_window(static_cast<uint16_t>(window))) ? 1 : 0;
    }
  }
  return table;
}();
// Codes 2 and 3 delete alike, so the wide passes keep one table for both.
static_assert([] {
  for (int window = 0; window < window_code_size; ++window)
    if (thinning_table[2 * window_code_size + window] !=
        thinning_table[3 * window_code_size + window])
      return false;
  return true;
}());

}  // namespace thinlab::distance_coding
