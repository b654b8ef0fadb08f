// The five passes of a thinning step as fast in-place sweeps.
//
// The encoding and thinning sweeps keep the window's nine object flags as a rolling 9-bit
// code (see thinning_rules.h) and look each window up in a table; they pass over runs of
// centres whose result is known without looking (background beside background, windows
// all object, codes that the thinning never deletes) up to eight at a time. The two scans
// work on sixteen cells at once. The windows of the last two rows go through a bounded path that
// reads cells past the end of the grid as 0.
#include "distpeel/thinning_passes.h"

#include <algorithm>
#include <bit>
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

uint32_t flag(uint8_t code) {
  return code != 0 ? 1u : 0u;
}

// The 9-bit window code of the centre at `centre`, read from the grid as it is now.
uint32_t window_code_at(ConstGridCells grid, int32_t centre) {
  auto bit = [&](int32_t offset, int position) {
    return flag(read_cell(grid, centre + offset)) << position;
  };
  return bit(north_west, 0) | bit(west, 1) | bit(south_west, 2) | bit(north, 3) | bit(0, 4) |
         bit(south, 5) | bit(north_east, 6) | bit(east, 7) | bit(south_east, 8);
}

// The right-hand column of the window of `centre`, in place for the top of the code.
uint32_t right_column(ConstGridCells grid, int32_t centre) {
  return (flag(grid[centre + north_east]) | flag(grid[centre + east]) << 1 |
          flag(grid[centre + south_east]) << 2)
         << 6;
}

uint64_t word_at(ConstGridCells grid, int32_t index) {
  uint64_t word;
  std::memcpy(&word, grid.data() + index, sizeof word);
  return word;
}

constexpr uint64_t every_byte(uint8_t value) {
  return 0x0101010101010101u * value;
}

// The high bit of each byte of `word` that is 0; no borrow runs from byte to byte.
constexpr uint64_t zero_bytes(uint64_t word) {
  constexpr uint64_t low_bits = every_byte(0x7f);
  return ~(((word & low_bits) + low_bits) | word | low_bits);
}

bool object_word(ConstGridCells grid, int32_t index) {
  return zero_bytes(word_at(grid, index)) == 0;
}

// The number of leading bytes of `word` that are 0, up to 8.
int leading_zero_bytes(uint64_t word) {
  return word == 0 ? skip_length : std::countr_zero(word) / 8;
}

// How many background centres follow from `centre` on, up to `skip_length`; 0 where the
// look-ahead would leave the fast part of the grid.
int background_centres(ConstGridCells grid, int32_t centre) {
  if (centre + skip_length >= fast_end) return 0;
  return leading_zero_bytes(word_at(grid, centre));
}

// True when the next `skip_length` right-hand columns after `centre` are object: the
// centres up to there are all inside a region.
bool object_ahead(ConstGridCells grid, int32_t centre) {
  const int32_t next = centre + 1;
  return next + skip_length < fast_end && object_word(grid, next + north_east) &&
         object_word(grid, next + east) && object_word(grid, next + south_east);
}

// How many centres from `centre` on, up to `skip_length`, are coded 0 or 4, which the
// thinning never deletes; 0 where the look-ahead would leave the fast part of the grid.
int kept_centres(ConstGridCells grid, int32_t centre) {
  if (centre + skip_length >= fast_end) return 0;
  return leading_zero_bytes(word_at(grid, centre) & ~every_byte(4));
}

// A jump reads the new window whole: worth it only past a few centres.
constexpr int32_t shortest_jump = 4;
// A background centre beside another one in its row lacks an object edge neighbour, so the
// encoding leaves every centre of a run of two or more background: only such runs are
// jumped.
static_assert(shortest_jump >= 2);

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
  std::array<uint8_t, thinning_table_size> table{};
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

// The scans work on sixteen cells at once, in the compiler's portable vector type: a
// comparison gives a lane of all ones where it holds, so every step is a mask.
using Lanes = uint8_t __attribute__((vector_size(16)));
using Halves = uint64_t __attribute__((vector_size(16)));  // the same bytes, as two words
constexpr int32_t lanes = sizeof(Lanes);
static_assert(std::endian::native == std::endian::little,
              "shifted_on() moves cells to higher lanes with left shifts of the words");

// Sixteen cells that start `count` cells before `block` (1 or 2), the first of them taken
// from the end of `before`. Word shifts move cells on within each half; the cells that
// cross into a half come from the end of the half before it.
template <int count>
[[gnu::always_inline]] inline Lanes shifted_on(Lanes before, Lanes block) {
  const auto words = reinterpret_cast<Halves>(block);
  const Halves previous_halves =
      __builtin_shufflevector(reinterpret_cast<Halves>(before), words, 1, 2);
  return reinterpret_cast<Lanes>((words << (8 * count)) | (previous_halves >> (64 - 8 * count)));
}

[[gnu::always_inline]] inline Lanes load(const uint8_t* cells) {
  Lanes loaded;
  std::memcpy(&loaded, cells, sizeof loaded);
  return loaded;
}

[[gnu::always_inline]] inline void store(uint8_t* cells, Lanes values) {
  std::memcpy(cells, &values, sizeof values);
}

[[gnu::always_inline]] inline Lanes object_mask(Lanes codes) {
  return reinterpret_cast<Lanes>(codes != 0);
}

// Adding the all-ones mask subtracts 1 where the code is not 0.
[[gnu::always_inline]] inline Lanes lowered(Lanes codes) {
  return codes + object_mask(codes);
}

[[gnu::always_inline]] inline Lanes larger(Lanes a, Lanes b) {
  const Lanes a_larger = reinterpret_cast<Lanes>(a > b);
  return (a & a_larger) | (b & ~a_larger);
}

// One scan window: an object centre rises to one less than its highest neighbour.
[[gnu::always_inline]] inline Lanes raised(Lanes centre, Lanes a, Lanes b, Lanes c, Lanes d) {
  const Lanes highest =
      larger(larger(centre, lowered(a)), larger(larger(lowered(b), lowered(c)), lowered(d)));
  return highest & object_mask(centre);
}

uint8_t raised(uint8_t centre, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  auto lower = [](uint8_t code) { return code != 0 ? code - 1 : 0; };
  const int highest = std::max({int{centre}, lower(a), lower(b), lower(c), lower(d)});
  return centre != 0 ? static_cast<uint8_t>(highest) : 0;
}

}  // namespace

void initialise_pass(GridCells grid) {
  // Codes are signed: a byte of 128 or more is a negative code and becomes background.
  for (uint8_t& cell : grid) cell = static_cast<int8_t>(cell) > 0 ? 1 : 0;
}

void encoding_pass(GridCells grid) {
  int32_t centre = first_centre;
  uint32_t window = window_code_at(grid, centre);
  constexpr uint32_t all_object = window_code_size - 1;
  while (centre < fast_end) {
    int32_t background_run = 0;
    int background;
    do {
      background = background_centres(grid, centre + background_run);
      background_run += background;
    } while (background == skip_length);
    if (background_run >= shortest_jump) {
      centre += background_run;
      window = window_code_at(grid, centre);
      continue;
    }
    // A window all object is coded 4.
    if (window == all_object) {
      while (object_ahead(grid, centre)) {
        std::memset(grid.data() + centre, 4, skip_length);
        centre += skip_length;
      }
    }
    grid[centre] = encoding_table[window];
    window = encoding_shift[window] | right_column(grid, centre + 1);
    ++centre;
  }
  for (; centre < grid_cells; ++centre) {
    grid[centre] = encoding_table[window_code_at(grid, centre)];
  }
}

// Scans go sixteen centres at a time: a block reads everything it needs before it writes.

void forward_scan(GridCells grid) {
  // The result at a centre depends on the result at W just before it, but no further back
  // than two cells: codes are at most 4, so a code falls to one below an object centre's
  // own within three cells. Each centre first takes its value from NW, SW and S ("near"),
  // then the two cells before it bring theirs in: the last two results of the previous
  // block, or the near values of this one. NW lies 257 cells back, before the block.
  int32_t centre = first_centre;
  // The results of the previous block; its last two lanes are the two cells before this one.
  Lanes previous{};
  previous[lanes - 2] = grid[centre - 2];
  previous[lanes - 1] = grid[centre - 1];
  const Lanes none{};
  for (; centre + lanes <= fast_end; centre += lanes) {
    const uint8_t* cells = grid.data() + centre;
    const Lanes near = raised(load(cells), load(cells + north_west), load(cells + south_west),
                              load(cells + south), none);
    const Lanes one_back = shifted_on<1>(previous, near);
    const Lanes two_back = shifted_on<2>(previous, near);
    // Lowered once here and once more by raised(): two cells away, through an object W.
    const Lanes through_west = lowered(two_back) & object_mask(one_back);
    previous = raised(near, one_back, through_west, none, none);
    store(grid.data() + centre, previous);
  }
  for (; centre < grid_cells; ++centre) {
    grid[centre] = raised(grid[centre], grid[centre + north_west], grid[centre + west],
                          read_cell(grid, centre + south_west), read_cell(grid, centre + south));
  }
}

void backward_scan(GridCells grid) {
  // N and NE lie at least 255 cells back, so a block of sixteen centres depends on no
  // result of its own.
  int32_t centre = first_centre;
  for (; centre + lanes <= fast_end; centre += lanes) {
    const uint8_t* cells = grid.data() + centre;
    store(grid.data() + centre, raised(load(cells), load(cells + north), load(cells + north_east),
                                       load(cells + east), load(cells + south_east)));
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
  while (centre < fast_end) {
    int32_t kept_run = 0;
    int kept;
    do {
      kept = kept_centres(grid, centre + kept_run);
      kept_run += kept;
    } while (kept == skip_length);
    if (kept_run >= shortest_jump) {
      centre += kept_run;
      window = window_code_at(grid, centre);
      continue;
    }
    const uint8_t code = grid[centre];
    const uint32_t index = thinning_row(code) + window;
    const uint32_t deletes = thinning_table[index];
    grid[centre] = deletes != 0 ? 0 : code;
    deleted |= deletes;
    window = thinning_shift[index] | right_column(grid, centre + 1);
    ++centre;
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
