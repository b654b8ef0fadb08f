// The five passes of a distance-coded peeling step as fast in-place sweeps.
//
// The sweeps go sixteen centres at a time where the rows are longer than that, passing
// over blocks whose result is known without looking (background, which stays background;
// for the thinning, codes 0 and 4, which it never deletes) four blocks at a time. The
// encoding and the scans work out a block's sixteen results at once; the thinning looks
// each deletable centre up in a table by its 9-bit window code (see
// distance_coding_rules.h), the block's windows made at once. Where a result depends on
// one written just before it in the same row, the code says how that is kept. The
// centres near the end of the block of cells go through a bounded path that reads cells
// past the end as 0. Where the processor has AVX-512 and the rows are longer than
// sixty-four cells, core/distance_coding_wide.cpp sweeps the centres first, sixty-four at
// a time, and these passes do only what it leaves near the end of the block of cells.
#include "core/distance_coding_passes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "core/distance_coding_rules.h"
#include "core/distance_coding_wide.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace thinlab::distance_coding {
namespace {

constexpr int32_t lanes = 16;

// A block with its neighbour offsets, and the centre up to which every neighbour, and
// every look-ahead of the fast paths, lies inside the block.
struct Sweep {
  uint8_t* cells;
  int64_t size;
  int64_t east, north_east, north, north_west, west, south_west, south, south_east;
  int64_t first;
  int64_t end;
  int64_t fast_end;

  Sweep(CodedCells grid, Centres centres)
      : cells(grid.cells.data()),
        size(static_cast<int64_t>(grid.cells.size())),
        east(1),
        north_east(1 - grid.stride),
        north(-grid.stride),
        north_west(-grid.stride - 1),
        west(-1),
        south_west(grid.stride - 1),
        south(grid.stride),
        south_east(grid.stride + 1),
        first(centres.first),
        end(centres.end),
        // The furthest look-ahead reads a block at SE, and the cell after it.
        fast_end(std::clamp(size - grid.stride - 2 * lanes, centres.first, centres.end)) {}

  uint8_t read_cell(int64_t index) const { return index < size ? cells[index] : 0; }
};

uint32_t flag(uint8_t code) {
  return code != 0 ? 1u : 0u;
}

// The 9-bit window code of the centre at `centre`, read from the block as it is now.
uint32_t window_code_at(const Sweep& grid, int64_t centre) {
  auto bit = [&](int64_t offset, int position) {
    return flag(grid.read_cell(centre + offset)) << position;
  };
  return bit(grid.north_west, 0) | bit(grid.west, 1) | bit(grid.south_west, 2) |
         bit(grid.north, 3) | bit(0, 4) | bit(grid.south, 5) | bit(grid.north_east, 6) |
         bit(grid.east, 7) | bit(grid.south_east, 8);
}

// The same for a centre whose neighbours all lie inside the block.
[[gnu::always_inline]] inline uint32_t window_code_inside(const Sweep& grid, int64_t centre) {
  const uint8_t* cell = grid.cells + centre;
  auto column = [cell, &grid](int64_t offset) {
    return flag(cell[offset + grid.north]) | flag(cell[offset]) << 1 |
           flag(cell[offset + grid.south]) << 2;
  };
  return column(-1) | column(0) << 3 | column(1) << 6;
}

// The first entry of a code's row in the thinning tables.
uint32_t thinning_row(uint8_t code) {
  return std::min<uint32_t>(code, thinning_codes - 1) * window_code_size;
}

// The scans work on sixteen cells at once, in the compiler's portable vector type: a
// comparison gives a lane of all ones where it holds, so every step is a mask.
using Lanes = uint8_t __attribute__((vector_size(lanes)));
using Halves = uint64_t __attribute__((vector_size(lanes)));  // the same bytes, as two words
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

[[gnu::always_inline]] inline bool all_background(Lanes codes) {
#if defined(__SSE2__)
  // A byte comparison and its mask: through the two halves as words, the block would go
  // to memory and back first.
  const auto block = reinterpret_cast<__m128i>(codes);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_setzero_si128())) == 0xffff;
#else
  const auto words = reinterpret_cast<Halves>(codes);
  return (words[0] | words[1]) == 0;
#endif
}

// A bit for each lane whose code is not 0, lane 0 the lowest.
[[gnu::always_inline]] inline uint32_t object_lanes(Lanes codes) {
#if defined(__SSE2__)
  const auto block = reinterpret_cast<__m128i>(codes);
  return ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_setzero_si128()))) &
         0xffffu;
#else
  uint32_t bits = 0;
  for (int lane = 0; lane < lanes; ++lane) bits |= uint32_t{codes[lane] != 0} << lane;
  return bits;
#endif
}

// The first block from `centre` on, in steps of sixteen cells up to `limit`, with a code
// that is not 0 once the bits outside `kept` are taken out of it; four blocks at a time
// while they fit. Past the last block (centre + lanes > limit) when there is none.
[[gnu::always_inline]] inline int64_t next_busy_block(const uint8_t* cells, int64_t centre,
                                                      int64_t limit, Lanes kept) {
  constexpr int64_t stretch = 4 * lanes;
  for (; centre + stretch <= limit; centre += stretch) {
    const uint8_t* cell = cells + centre;
    const Lanes first = load(cell) & kept, second = load(cell + lanes) & kept;
    const Lanes third = load(cell + 2 * lanes) & kept, fourth = load(cell + 3 * lanes) & kept;
    if (all_background(first | second | third | fourth)) continue;
    // Which of the four, from their lanes together.
    const uint64_t busy = object_lanes(first) | object_lanes(second) << 16 |
                          uint64_t{object_lanes(third)} << 32 |
                          uint64_t{object_lanes(fourth)} << 48;
    return centre + std::countr_zero(busy) / lanes * lanes;
  }
  while (centre + lanes <= limit && all_background(load(cells + centre) & kept)) centre += lanes;
  return centre;
}

constexpr Lanes every_lane = ~Lanes{};

[[gnu::always_inline]] inline Lanes background_mask(Lanes codes) {
  return reinterpret_cast<Lanes>(codes == 0);
}

#if defined(__SSE2__)
// The unsigned byte operations that SSE2 has: with the portable forms, the compiler builds
// an unsigned comparison from a signed one and a blend from three masks.
[[gnu::always_inline]] inline Lanes lowered(Lanes codes) {
  const auto one = _mm_set1_epi8(1);
  return reinterpret_cast<Lanes>(_mm_subs_epu8(reinterpret_cast<__m128i>(codes), one));
}

[[gnu::always_inline]] inline Lanes larger(Lanes a, Lanes b) {
  return reinterpret_cast<Lanes>(
      _mm_max_epu8(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b)));
}
#else
// Adding the all-ones mask subtracts 1 where the code is not 0.
[[gnu::always_inline]] inline Lanes lowered(Lanes codes) {
  return codes + ~background_mask(codes);
}

[[gnu::always_inline]] inline Lanes larger(Lanes a, Lanes b) {
  const Lanes a_larger = reinterpret_cast<Lanes>(a > b);
  return (a & a_larger) | (b & ~a_larger);
}
#endif

// One scan window: an object centre rises to one less than its highest neighbour.
[[gnu::always_inline]] inline Lanes raised(Lanes centre, Lanes a, Lanes b, Lanes c, Lanes d) {
  const Lanes highest =
      larger(larger(centre, lowered(a)), larger(larger(lowered(b), lowered(c)), lowered(d)));
  return highest & ~background_mask(centre);
}

// A forward scan block: the near values raised by the two cells before each centre, the
// first two of them the last results of the block before.
[[gnu::always_inline]] inline Lanes with_west(Lanes near, Lanes before) {
  const Lanes one_back = shifted_on<1>(before, near);
  const Lanes two_back = shifted_on<2>(before, near);
  // Lowered once here and once more by raised(): two cells away, through an object W.
  const Lanes through_west = lowered(two_back) & ~background_mask(one_back);
  return raised(near, one_back, through_west, Lanes{}, Lanes{});
}

// A bit for each of the sixteen lanes coded 1 to 3, lane 0 the lowest.
[[gnu::always_inline]] inline uint32_t deletable_lanes(Lanes codes) {
  const Lanes in_range = background_mask(codes & 0xfc) & ~background_mask(codes);
#if defined(__SSE2__)
  return static_cast<uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(in_range)));
#else
  uint32_t bits = 0;
  for (int lane = 0; lane < lanes; ++lane) bits |= uint32_t{in_range[lane] != 0} << lane;
  return bits;
#endif
}

// The 9-bit window codes of sixteen centres, made from the block at once: the low eight
// bits in one set of lanes, SE's flag (the top bit) in another.
class Windows {
 public:
  [[gnu::always_inline]] Windows(const Sweep& grid, const uint8_t* cell) {
    auto flags = [cell](int64_t offset) { return ~background_mask(load(cell + offset)) & 1; };
    // Flags are 0 or 1, so adding a lane to itself shifts it left by one.
    Lanes low = flags(grid.east);
    low += low + flags(grid.north_east);
    low += low + flags(grid.south);
    low += low + flags(0);
    low += low + flags(grid.north);
    low += low + flags(grid.south_west);
    low += low + flags(grid.west);
    low += low + flags(grid.north_west);
    store(low_, low);
    store(south_east_, flags(grid.south_east));
  }

  uint32_t code(int lane) const { return low_[lane] | uint32_t{south_east_[lane]} << 8; }

 private:
  uint8_t low_[lanes];
  uint8_t south_east_[lanes];
};

// The W flag's place in a window code.
constexpr uint32_t west_bit = centre_bit >> 3;

// Marks the stretches from the first to the last lane of a block that differ.
[[gnu::always_inline]] inline void mark_lanes(ChangeMarks& changes, int64_t centre,
                                              Lanes difference) {
  const auto halves = reinterpret_cast<Halves>(difference);
  if ((halves[0] | halves[1]) == 0) return;
  const int first =
      halves[0] != 0 ? std::countr_zero(halves[0]) / 8 : 8 + std::countr_zero(halves[1]) / 8;
  const int last =
      halves[1] != 0 ? 15 - std::countl_zero(halves[1]) / 8 : 7 - std::countl_zero(halves[0]) / 8;
  changes.mark(centre + first, centre + last);
}

// Sixteen encoded centres from their neighbours' background masks (all ones for
// background). A mask is -1 as a byte, so a sum of masks is minus the number of
// background cells.
[[gnu::always_inline]] inline Lanes encoded(Lanes north_west, Lanes north, Lanes north_east,
                                            Lanes west, Lanes centre, Lanes east, Lanes south_west,
                                            Lanes south, Lanes south_east) {
  const Lanes minus_edges = north + west + east + south;
  const Lanes minus_all = minus_edges + north_west + north_east + south_west + south_east;
  // cp <= 1 (seven or eight background neighbours) takes an object centre away; four
  // object edge neighbours fill a background one (and then cp >= 4, so the first rule
  // cannot have applied).
  const Lanes two_or_more = reinterpret_cast<Lanes>((minus_all != 0xf9) & (minus_all != 0xf8));
  const Lanes filled = reinterpret_cast<Lanes>(minus_edges == 0);
  const Lanes object = (two_or_more & ~centre) | filled;
  const Lanes surrounded = reinterpret_cast<Lanes>(minus_all == 0);
  return object & ((surrounded & 3) + 1);
}

// Sixteen bytes from 15 - k on: lanes 0 to k all ones, the others 0.
constexpr std::array<uint8_t, 2 * lanes> first_lanes = [] {
  std::array<uint8_t, 2 * lanes> bytes{};
  for (int at = 0; at < lanes; ++at) bytes[at] = 0xff;
  return bytes;
}();

// Lanes 0 to `last` all ones, the others 0; none when `last` is -1.
[[gnu::always_inline]] inline Lanes lanes_up_to(int last) {
  return load(first_lanes.data() + (lanes - 1 - last));
}

// The first lane of a mask that is all ones there.
[[gnu::always_inline]] inline int first_lane(Lanes mask) {
  const auto halves = reinterpret_cast<Halves>(mask);
  return halves[0] != 0 ? std::countr_zero(halves[0]) / 8 : 8 + std::countr_zero(halves[1]) / 8;
}

// The encoding of `count` centres (1 to 16) from `centre` on, or of as many of them as it
// can be sure of; returns how many it wrote. The cells of the other lanes are read as
// neighbours only. Their windows are read before any of them is
// written: right for the rows above and below, which the pass has finished or not yet
// reached (rows more than sixteen cells apart), and for W of the first lane, done before
// the block. Within the block a lane reads W as it was, which is what the sweep reads as
// long as that cell kept its object flag. When a lane (but the last) gains or loses its
// flag, the lanes up to it are right and written; the next block starts after it and
// reads it as its W.
int encode_block(const Sweep& grid, int64_t centre, int count, ChangeMarks& changes) {
  const uint8_t* cell = grid.cells + centre;
  const Lanes centre_codes = load(cell);
  const Lanes centre_mask = background_mask(centre_codes);
  const Lanes codes = encoded(
      background_mask(load(cell + grid.north_west)), background_mask(load(cell + grid.north)),
      background_mask(load(cell + grid.north_east)), background_mask(load(cell + grid.west)),
      centre_mask, background_mask(load(cell + grid.east)),
      background_mask(load(cell + grid.south_west)), background_mask(load(cell + grid.south)),
      background_mask(load(cell + grid.south_east)));
  // Lanes that are background now and were not, or the other way round.
  const Lanes flips = (background_mask(codes) ^ centre_mask) & lanes_up_to(count - 2);
  const Lanes changed = codes ^ (~centre_mask & 1);
  if (count == lanes && all_background(flips)) [[likely]] {
    store(grid.cells + centre, codes);
    mark_lanes(changes, centre, changed);
    return lanes;
  }
  const int last = all_background(flips) ? count - 1 : first_lane(flips);
  const Lanes kept = lanes_up_to(last);
  const Lanes written = (codes & kept) | (centre_codes & ~kept);
  // Only the block's own lanes: the cells past them may belong to a sweep on another
  // thread, which a store of their older codes would undo.
  if (count == lanes)
    store(grid.cells + centre, written);
  else
    std::memcpy(grid.cells + centre, &written, static_cast<size_t>(count));
  mark_lanes(changes, centre, changed & kept);
  return last + 1;
}

uint8_t raised(uint8_t centre, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  auto lower = [](uint8_t code) { return code != 0 ? code - 1 : 0; };
  const int highest = std::max({int{centre}, lower(a), lower(b), lower(c), lower(d)});
  return centre != 0 ? static_cast<uint8_t>(highest) : 0;
}

}  // namespace

int64_t initialise_pass(std::span<uint8_t> cells) {
  // Codes are signed: a byte of 128 or more is a negative code and becomes background.
  int64_t objects = 0;
  for (uint8_t& cell : cells) {
    cell = static_cast<int8_t>(cell) > 0 ? 1 : 0;
    objects += cell;
  }
  return objects;
}

namespace {

// Whether the row's blocks go sixty-four at a time first.
bool wide(CodedCells cells) {
  return cells.wide_blocks && wide_rows(cells) && have_wide_passes();
}

void encode_sixteen_at_a_time(CodedCells cells, Centres centres, ChangeMarks& changes) {
  const Sweep grid(cells, centres);
  int64_t centre = grid.first;
  if (centre >= grid.end) return;
  // Sixteen centres at a time where rows are longer than a block (see encode_block).
  // A block of background has no object W or E in its row but at its ends, where the
  // block's own cells are background: it stays background and is passed over.
  if (cells.stride > lanes) {
    // The last centres before fast_end, fewer than a block, as a block with lanes left
    // unwritten: the reads still lie inside the block of cells.
    for (;;) {
      centre = next_busy_block(grid.cells, centre, grid.fast_end, every_lane);
      if (centre >= grid.fast_end) break;
      const auto count = static_cast<int>(std::min<int64_t>(lanes, grid.fast_end - centre));
      centre += encode_block(grid, centre, count, changes);
    }
  }
  for (; centre < grid.end; ++centre) {
    const uint32_t at = window_code_at(grid, centre);
    const uint8_t code = encoding_table[at];
    grid.cells[centre] = code;
    if (code != ((at & centre_bit) != 0 ? 1 : 0)) changes.mark(centre);
  }
}

}  // namespace

void encoding_pass(CodedCells cells, Centres centres, ChangeMarks changes) {
  if (wide(cells)) {
    centres.first = encoding_pass_wide(cells, centres, changes);
    // Most calls end here: the wide blocks leave only the centres near the block's end.
    if (centres.first >= centres.end) return;
  }
  encode_sixteen_at_a_time(cells, centres, changes);
}

// Scans go sixteen centres at a time: a block reads everything it needs before it writes.

void forward_scan(CodedCells cells, Centres centres, ChangeMarks changes) {
  // The result at a centre depends on the result at W just before it, but no further back
  // than two cells: codes are at most 4, so a code falls to one below an object centre's
  // own within three cells. Each centre first takes its value from NW, SW and S ("near"),
  // then the two cells before it bring theirs in: the last two results of the previous
  // block, or the near values of this one. NW lies a row back, before the block.
  if (wide(cells)) {
    centres.first = forward_scan_wide(cells, centres, changes);
    if (centres.first >= centres.end) return;
  }
  const Sweep grid(cells, centres);
  int64_t centre = grid.first;
  if (centre >= grid.end) return;
  uint8_t* const data = grid.cells;
  // The results of the previous block; its last two lanes are the two cells before this one.
  Lanes previous{};
  previous[lanes - 2] = data[centre - 2];
  previous[lanes - 1] = data[centre - 1];
  const Lanes none{};
  // NW must lie before the block, done by this pass, as it does when rows are longer than
  // a block; shorter rows go one cell at a time.
  const int64_t blocks_end = cells.stride > lanes ? grid.fast_end : grid.first;
  for (;; centre += lanes) {
    // Background stays background, whatever lies around it.
    const int64_t busy = next_busy_block(data, centre, blocks_end, every_lane);
    if (busy != centre) {
      previous = none;
      centre = busy;
    }
    if (centre + lanes > blocks_end) break;
    const uint8_t* cell = data + centre;
    const Lanes codes = load(cell);
    const Lanes near = raised(codes, load(cell + grid.north_west), load(cell + grid.south_west),
                              load(cell + grid.south), none);
    const Lanes result = with_west(near, previous);
    store(data + centre, result);
    mark_lanes(changes, centre, result ^ codes);
    // The last two results need nothing from before the block: carried on alone, they
    // keep a block from waiting for the one before it.
    previous = with_west(near, none);
  }
  for (; centre < grid.end; ++centre) {
    const uint8_t code =
        raised(data[centre], data[centre + grid.north_west], data[centre + grid.west],
               grid.read_cell(centre + grid.south_west), grid.read_cell(centre + grid.south));
    if (code != data[centre]) changes.mark(centre);
    data[centre] = code;
  }
}

void backward_scan(CodedCells cells, Centres centres, ChangeMarks changes) {
  // N and NE lie at least a row less one cell back, so a block of sixteen centres depends
  // on no result of its own while the rows are at least sixteen cells apart.
  if (wide(cells)) {
    centres.first = backward_scan_wide(cells, centres, changes);
    if (centres.first >= centres.end) return;
  }
  const Sweep grid(cells, centres);
  int64_t centre = grid.first;
  uint8_t* const data = grid.cells;
  if (cells.stride > lanes) {
    for (;; centre += lanes) {
      centre = next_busy_block(data, centre, grid.fast_end, every_lane);
      if (centre + lanes > grid.fast_end) break;
      const uint8_t* cell = data + centre;
      const Lanes codes = load(cell);
      const Lanes result = raised(codes, load(cell + grid.north), load(cell + grid.north_east),
                                  load(cell + grid.east), load(cell + grid.south_east));
      store(data + centre, result);
      mark_lanes(changes, centre, result ^ codes);
    }
  }
  for (; centre < grid.end; ++centre) {
    const uint8_t code =
        raised(data[centre], data[centre + grid.north], data[centre + grid.north_east],
               grid.read_cell(centre + grid.east), grid.read_cell(centre + grid.south_east));
    if (code != data[centre]) changes.mark(centre);
    data[centre] = code;
  }
}

namespace {

bool thin_sixteen_at_a_time(CodedCells cells, Centres centres, ChangeMarks& changes) {
  // Only codes 1 to 3 are ever deleted. Blocks of sixteen centres coded 0 or 4 are passed
  // over, and in the others each centre coded 1 to 3 is looked up with its window as the
  // block holds it then: a deletion changes only its own cell, which the centres after it
  // read from the block.
  const Sweep grid(cells, centres);
  uint32_t deleted = 0;
  int64_t centre = grid.first;
  const Lanes not_four = every_lane ^ 4;
  // Where rows are longer than a block, the windows of a block's centres are made at once
  // from the block as it is before the first lookup: the rows above are done, the rows
  // below not reached, and in the centre row only W can have changed since, when the
  // centre before was deleted.
  const bool whole_windows = cells.stride > lanes;
  for (int64_t count = 0;; centre += count) {
    centre = next_busy_block(grid.cells, centre, grid.fast_end, not_four);
    if (centre >= grid.fast_end) break;
    // The last centres before fast_end, fewer than a block, as a block of fewer lanes.
    const uint8_t* const cell = grid.cells + centre;
    count = std::min<int64_t>(lanes, grid.fast_end - centre);
    uint32_t candidates = deletable_lanes(load(cell)) & ((1u << count) - 1);
    if (whole_windows) {
      const Windows windows(grid, cell);
      uint32_t deleted_lanes = 0;
      for (; candidates != 0; candidates &= candidates - 1) {
        const int lane = std::countr_zero(candidates);
        uint32_t window = windows.code(lane);
        if ((deleted_lanes << 1 >> lane & 1) != 0) window &= ~west_bit;
        if (thinning_table[thinning_row(cell[lane]) + window] != 0) {
          grid.cells[centre + lane] = 0;
          deleted_lanes |= 1u << lane;
        }
      }
      if (deleted_lanes != 0) {
        deleted = 1;
        changes.mark(centre + std::countr_zero(deleted_lanes),
                     centre + 31 - std::countl_zero(deleted_lanes));
      }
      continue;
    }
    for (; candidates != 0; candidates &= candidates - 1) {
      const int64_t at = centre + std::countr_zero(candidates);
      const uint32_t index = thinning_row(grid.cells[at]) + window_code_inside(grid, at);
      if (thinning_table[index] != 0) {
        grid.cells[at] = 0;
        deleted = 1;
        changes.mark(at);
      }
    }
  }
  for (; centre < grid.end; ++centre) {
    const uint8_t code = grid.cells[centre];
    const uint32_t index = thinning_row(code) + window_code_at(grid, centre);
    if (thinning_table[index] != 0) {
      grid.cells[centre] = 0;
      deleted = 1;
      changes.mark(centre);
    }
  }
  return deleted != 0;
}

}  // namespace

bool thinning_pass(CodedCells cells, Centres centres, ChangeMarks changes) {
  bool deleted = false;
  if (wide(cells)) {
    centres.first = thinning_pass_wide(cells, centres, changes, deleted);
    if (centres.first >= centres.end) return deleted;
  }
  if (thin_sixteen_at_a_time(cells, centres, changes)) deleted = true;
  return deleted;
}

}  // namespace thinlab::distance_coding
