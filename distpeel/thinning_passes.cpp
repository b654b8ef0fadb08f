// The five passes of a thinning step as fast in-place sweeps.
//
// The sweeps keep the window's nine object flags as a rolling 9-bit code (see
// thinning_rules.h) and look each window up in a table. Runs of background are skipped a
// word at a time where every window in them is all background, since no rule fires there.
// The windows of the last two rows go through a bounded path that reads cells past the
// end of the grid as 0.
#include "distpeel/thinning_passes.h"

#include <algorithm>
#include <cstring>

#include "distpeel/thinning_rules.h"

namespace distpeel {
namespace {

// Centres before this have every neighbour, and every skip's look-ahead, inside the grid.
constexpr int32_t fast_end = grid_cells - 2 * grid_side;
constexpr int skip_length = 8;

// Offsets of the neighbours from the centre.
constexpr int32_t east = 1, north_east = -255, north = -256, north_west = -257;
constexpr int32_t west = -1, south_west = 255, south = 256, south_east = 257;

uint8_t read_cell(ConstGridCells grid, int32_t index) {
  return index < grid_cells ? grid[index] : 0;
}

uint32_t flag(uint8_t code) { return code != 0 ? 1u : 0u; }

// The 9-bit window code of the centre at `centre`, read from the grid as it is now.
uint32_t window_code_at(ConstGridCells grid, int32_t centre) {
  auto bit = [&](int32_t offset, int position) {
    return flag(read_cell(grid, centre + offset)) << position;
  };
  return bit(north_west, 0) | bit(west, 1) | bit(south_west, 2) | bit(north, 3) |
         bit(0, 4) | bit(south, 5) | bit(north_east, 6) | bit(east, 7) | bit(south_east, 8);
}

// The right-hand column of the window of `centre`, in place for the top of the code.
uint32_t right_column(ConstGridCells grid, int32_t centre) {
  return (flag(grid[centre + north_east]) | flag(grid[centre + east]) << 1 |
          flag(grid[centre + south_east]) << 2)
         << 6;
}

bool zero_word(ConstGridCells grid, int32_t index) {
  uint64_t word;
  std::memcpy(&word, grid.data() + index, sizeof word);
  return word == 0;
}

// True when the next `skip_length` right-hand columns after `centre` are background.
bool background_ahead(ConstGridCells grid, int32_t centre) {
  const int32_t next = centre + 1;
  return next + skip_length < fast_end && zero_word(grid, next + north_east) &&
         zero_word(grid, next + east) && zero_word(grid, next + south_east);
}

// The code of the window after this one, from the current code and the centre's new flag.
constexpr uint32_t shifted(uint32_t window, bool centre_object) {
  return ((window & ~uint32_t{centre_bit}) | (centre_object ? centre_bit : 0u)) >> 3;
}

constexpr auto encoding_shift = [] {
  std::array<uint8_t, window_code_size> table{};
  for (uint32_t window = 0; window < window_code_size; ++window) {
    table[window] = static_cast<uint8_t>(shifted(window, encoding_table[window] != 0));
  }
  return table;
}();

// Indexed by code * 512 + window code, like thinning_table.
constexpr auto thinning_shift = [] {
  std::array<uint8_t, thinning_codes * window_code_size> table{};
  for (uint32_t index = 0; index < table.size(); ++index) {
    const uint32_t window = index % window_code_size;
    const bool stays = (window & centre_bit) != 0 && thinning_table[index] == 0;
    table[index] = static_cast<uint8_t>(shifted(window, stays));
  }
  return table;
}();

// The first entry of a code's row in the thinning tables.
uint32_t thinning_row(uint8_t code) {
  return std::min<uint32_t>(code, thinning_codes - 1) * window_code_size;
}

uint8_t lowered(uint8_t code) { return code != 0 ? code - 1 : 0; }

// One scan window: an object centre rises to one less than its highest neighbour.
uint8_t raised(uint8_t centre, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint8_t highest =
      std::max({centre, lowered(a), lowered(b), lowered(c), lowered(d)});
  return centre != 0 ? highest : 0;
}

}  // namespace

void initialise_pass(GridCells grid) {
  // Codes are signed: a byte of 128 or more is a negative code and becomes background.
  for (uint8_t& cell : grid) cell = static_cast<int8_t>(cell) > 0 ? 1 : 0;
}

void encoding_pass(GridCells grid) {
  int32_t centre = first_centre;
  uint32_t window = window_code_at(grid, centre);
  for (; centre < fast_end; ++centre) {
    if (window == 0) {
      while (background_ahead(grid, centre)) centre += skip_length;
    }
    grid[centre] = encoding_table[window];
    window = encoding_shift[window] | right_column(grid, centre + 1);
  }
  for (; centre < grid_cells; ++centre) {
    grid[centre] = encoding_table[window_code_at(grid, centre)];
  }
}

void forward_scan(GridCells grid) {
  int32_t centre = first_centre;
  uint8_t west_code = grid[centre + west];
  for (; centre < fast_end; ++centre) {
    const uint8_t code = grid[centre];
    const uint8_t result = raised(code, grid[centre + north_west], west_code,
                                  grid[centre + south_west], grid[centre + south]);
    grid[centre] = result;
    west_code = result;
  }
  for (; centre < grid_cells; ++centre) {
    grid[centre] = raised(grid[centre], grid[centre + north_west], grid[centre + west],
                          read_cell(grid, centre + south_west), read_cell(grid, centre + south));
  }
}

void backward_scan(GridCells grid) {
  // N and NE lie at least 255 cells back, so a block of up to 255 centres depends on no
  // result of its own: read the whole block first, then write it.
  constexpr int32_t block = 128;
  int32_t centre = first_centre;
  for (; centre + block <= fast_end; centre += block) {
    std::array<uint8_t, block> results;
    const uint8_t* cells = grid.data() + centre;
    for (int32_t i = 0; i < block; ++i) {
      results[i] = raised(cells[i], cells[i + north], cells[i + north_east], cells[i + east],
                          cells[i + south_east]);
    }
    std::memcpy(grid.data() + centre, results.data(), block);
  }
  for (; centre < grid_cells; ++centre) {
    grid[centre] = raised(grid[centre], grid[centre + north], grid[centre + north_east],
                          read_cell(grid, centre + east), read_cell(grid, centre + south_east));
  }
}

bool thinning_pass(GridCells grid) {
  uint32_t deleted = 0;
  int32_t centre = first_centre;
  uint32_t window = window_code_at(grid, centre);
  for (; centre < fast_end; ++centre) {
    if (window == 0) {
      while (background_ahead(grid, centre)) centre += skip_length;
    }
    const uint8_t code = grid[centre];
    const uint32_t index = thinning_row(code) + window;
    const uint32_t deletes = thinning_table[index];
    grid[centre] = deletes != 0 ? 0 : code;
    deleted |= deletes;
    window = thinning_shift[index] | right_column(grid, centre + 1);
  }
  for (; centre < grid_cells; ++centre) {
    const uint8_t code = grid[centre];
    const uint32_t index = thinning_row(code) + window_code_at(grid, centre);
    if (thinning_table[index] != 0) {
      grid[centre] = 0;
      deleted = 1;
    }
  }
  return deleted != 0;
}

int get_max(std::span<const int, 5> maximum) {
  int largest = maximum[0];
  for (int value : maximum.subspan<1>()) {
    if (value > largest) largest = value;
  }
  return largest;
}

}  // namespace distpeel
