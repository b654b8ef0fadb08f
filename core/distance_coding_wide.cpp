// The distance-coded passes sixty-four centres at a time with AVX-512: a block's codes in
// one register, its object flags and the passes' conditions as 64-bit masks, a bit a lane.
//
// Each pass keeps to what its sixteen-lane form in core/distance_coding_passes.cpp does
// (the notes there say why each block may be worked out at once), but for the encoding,
// which settles a lane that changes its flag within the block (see encoding_pass_wide);
// only the block is wider, the search for the next block goes 256 cells a step and starts the block
// at the first cell that needs one, not at a multiple of the block, and a run's last cells go as a
// block whose lanes past the run are read but not written. The thinning looks its candidates up all
// at once in bit tables (see thinning_pass_wide).
#include "core/distance_coding_wide.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "core/distance_coding_rules.h"
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,popcnt"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,popcnt")
#endif
// Inside the region, so that the shared lookup is built for the same instructions.
#include "core/distance_coding_lookup_wide.h"

namespace thinlab::distance_coding {
namespace {

using Mask = uint64_t;

struct Block {
  uint8_t* cells;
  int64_t stride;
  int64_t end;  // of the centres
  // The last start of a block whose furthest read (SE of its last lane) lies inside the
  // cells; a block may run past `end`, its lanes there read but not written.
  int64_t last;

  Block(CodedCells grid, Centres centres)
      : cells(grid.cells.data()),
        stride(grid.stride),
        end(centres.end),
        last(static_cast<int64_t>(grid.cells.size()) - grid.stride - wide_lanes - 1) {}

  // The lanes of a block at `centre` that are centres.
  Mask lanes(int64_t centre) const {
    return end - centre >= wide_lanes ? ~Mask{0} : (Mask{1} << (end - centre)) - 1;
  }

  __m512i load(int64_t at) const { return _mm512_loadu_si512(cells + at); }
  // A bit for each lane that is not background.
  Mask objects(int64_t at) const {
    const __m512i codes = load(at);
    return _mm512_test_epi8_mask(codes, codes);
  }
};

// The first cell from `centre` on before `limit` whose code has a bit of `kept`, or
// `limit` if there is none; reads no cell from `limit` on.
int64_t next_kept(const uint8_t* cells, int64_t centre, int64_t limit, __m512i kept) {
  for (; centre + 4 * wide_lanes <= limit; centre += 4 * wide_lanes) {
    const uint8_t* cell = cells + centre;
    const __m512i any = _mm512_or_si512(
        _mm512_or_si512(_mm512_loadu_si512(cell), _mm512_loadu_si512(cell + wide_lanes)),
        _mm512_or_si512(_mm512_loadu_si512(cell + 2 * wide_lanes),
                        _mm512_loadu_si512(cell + 3 * wide_lanes)));
    if (_mm512_test_epi8_mask(any, kept) != 0) break;
  }
  for (; centre < limit; centre += wide_lanes) {
    const Mask in_limit =
        limit - centre >= wide_lanes ? ~Mask{0} : (Mask{1} << (limit - centre)) - 1;
    const Mask found =
        _mm512_test_epi8_mask(_mm512_maskz_loadu_epi8(in_limit, cells + centre), kept);
    if (found != 0) return centre + std::countr_zero(found);
  }
  return limit;
}

[[gnu::always_inline]] inline void mark(ChangeMarks& changes, int64_t centre, Mask lanes) {
  if (lanes != 0)
    changes.mark(centre + std::countr_zero(lanes), centre + 63 - std::countl_zero(lanes));
}

// A function, not a constant: a constant would be made with AVX-512 as the program starts.
__m512i ones() {
  return _mm512_set1_epi8(1);
}

__m512i lowered(__m512i codes) {
  return _mm512_subs_epu8(codes, ones());
}

// An object centre rises to one less than the highest of the others.
__m512i raised(__m512i centre, __m512i a, __m512i b, __m512i c, __m512i d) {
  const __m512i highest =
      _mm512_max_epu8(_mm512_max_epu8(centre, lowered(a)),
                      _mm512_max_epu8(_mm512_max_epu8(lowered(b), lowered(c)), lowered(d)));
  return _mm512_maskz_mov_epi8(_mm512_test_epi8_mask(centre, centre), highest);
}

// The block moved on by `count` lanes (1 or 2), the first of them from the end of `before`:
// whole 128-bit lanes move by one, then bytes within each from the lane before it.
template <int count>
__m512i shifted_on(__m512i before, __m512i block) {
  const __m512i lanes_on = _mm512_maskz_alignr_epi64(0xff, block, before, 6);
  return _mm512_alignr_epi8(block, lanes_on, 16 - count);
}

using wide_lookup::deletion_bits;
using wide_lookup::Table;

}  // namespace

bool have_wide_passes() {
  static const bool supported =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return supported;
}

int64_t encoding_pass_wide(CodedCells grid, Centres centres, ChangeMarks& changes) {
  const Block block(grid, centres);
  const __m512i every = _mm512_set1_epi8(-1);
  int64_t centre = centres.first;
  // The cell after the last one written, and the object flag written just before it: W
  // of a block that starts there, not read back through the store just made, which the
  // processor cannot hand on to a load.
  int64_t written_end = -1;
  Mask written_flag = 0;
  for (;;) {
    // Background cells passed over keep a background E, so none of them is filled: the
    // block starts one cell before the first object cell (or before the cell at the end,
    // which may be one).
    const int64_t found = next_kept(block.cells, centre, block.end, every);
    centre = std::max(centre, found - 1);
    if (centre >= block.end || centre > block.last) return centre;
    const Mask lanes = block.lanes(centre);
    const int64_t s = block.stride;
    const auto objects = [&](int64_t offset) { return block.objects(centre + offset); };
    const Mask north_west = objects(-s - 1), north = objects(-s), north_east = objects(-s + 1),
               here = objects(0), south_west = objects(s - 1), south = objects(s),
               south_east = objects(s + 1);
    // W and E within the block from the block's own flags; W of the first lane as this
    // pass left it.
    const Mask west_of_first =
        centre == written_end ? written_flag : Mask{block.cells[centre - 1] != 0};
    Mask west = here << 1 | west_of_first;
    const Mask east = here >> 1 | Mask{block.cells[centre + wide_lanes] != 0} << 63;
    // Two or more object neighbours: each flag seen while one was seen before, W's apart.
    Mask seen = 0, two = 0;
    for (const Mask flags : {north_west, north, north_east, east, south_west, south, south_east}) {
      two |= seen & flags;
      seen |= flags;
    }
    const Mask edges_but_west = north & east & south;
    // A lane's W is the lane before as this pass leaves it. Where a lane gains or loses its
    // flag, the lanes after it are worked out again with the W that it leaves, until a
    // round leaves W as it found it; each round settles at least one more lane from the
    // first, and a block without such a lane takes one round.
    Mask object;
    for (;;) {
      object = (here & (two | (seen & west))) | (edges_but_west & west);
      const Mask settled_west = object << 1 | west_of_first;
      if (settled_west == west) break;
      west = settled_west;
    }
    const Mask surrounded =
        edges_but_west & west & north_west & north_east & south_west & south_east;
    const __m512i codes = _mm512_mask_mov_epi8(_mm512_maskz_mov_epi8(object, ones()), surrounded,
                                               _mm512_set1_epi8(4));
    _mm512_mask_storeu_epi8(block.cells + centre, lanes, codes);
    mark(changes, centre, ((object ^ here) | surrounded) & lanes);
    const int written = std::popcount(lanes);
    centre += written;
    written_end = centre;
    written_flag = object >> (written - 1) & 1;
  }
}

int64_t forward_scan_wide(CodedCells grid, Centres centres, ChangeMarks& changes) {
  const Block block(grid, centres);
  const __m512i every = _mm512_set1_epi8(-1);
  int64_t centre = centres.first;
  // The results before the block: its last two lanes hold the two cells before it.
  auto results_before = [&block](int64_t at) {
    uint16_t two;
    std::memcpy(&two, block.cells + at - 2, sizeof two);
    return _mm512_inserti32x4(_mm512_setzero_si512(), _mm_insert_epi16(_mm_setzero_si128(), two, 7),
                              3);
  };
  __m512i previous = results_before(centre);
  for (;;) {
    const int64_t found = next_kept(block.cells, centre, block.end, every);
    if (found != centre) {
      centre = found;
      previous = results_before(centre);
    }
    if (centre >= block.end || centre > block.last) return centre;
    const Mask lanes = block.lanes(centre);
    const int64_t s = block.stride;
    const __m512i codes = block.load(centre);
    const __m512i near = raised(codes, block.load(centre - s - 1), block.load(centre + s - 1),
                                block.load(centre + s), _mm512_setzero_si512());
    const __m512i one_back = shifted_on<1>(previous, near);
    const __m512i two_back = shifted_on<2>(previous, near);
    const __m512i through_west =
        _mm512_maskz_mov_epi8(_mm512_test_epi8_mask(one_back, one_back), lowered(two_back));
    const __m512i result =
        raised(near, one_back, through_west, _mm512_setzero_si512(), _mm512_setzero_si512());
    _mm512_mask_storeu_epi8(block.cells + centre, lanes, result);
    mark(changes, centre, _mm512_cmpneq_epi8_mask(result, codes) & lanes);
    previous = result;
    centre += wide_lanes;
  }
}

int64_t backward_scan_wide(CodedCells grid, Centres centres, ChangeMarks& changes) {
  const Block block(grid, centres);
  const __m512i every = _mm512_set1_epi8(-1);
  int64_t centre = centres.first;
  for (;;) {
    centre = next_kept(block.cells, centre, block.end, every);
    if (centre >= block.end || centre > block.last) return centre;
    const Mask lanes = block.lanes(centre);
    const int64_t s = block.stride;
    const __m512i codes = block.load(centre);
    const __m512i result = raised(codes, block.load(centre - s), block.load(centre - s + 1),
                                  block.load(centre + 1), block.load(centre + s + 1));
    _mm512_mask_storeu_epi8(block.cells + centre, lanes, result);
    mark(changes, centre, _mm512_cmpneq_epi8_mask(result, codes) & lanes);
    centre += wide_lanes;
  }
}

int64_t thinning_pass_wide(CodedCells grid, Centres centres, ChangeMarks& changes, bool& deleted) {
  const Block block(grid, centres);
  // Codes 0 and 4 are never deleted; with the codes 0 to 4 that the passes leave, a code
  // with a bit outside 4 is a candidate.
  const __m512i candidate_bits = _mm512_set1_epi8(static_cast<char>(0xfb));
  const __m512i above_three = _mm512_set1_epi8(static_cast<char>(0xfc));
  const Table code_one_table(deletion_bits[0].data());
  const Table code_two_table(deletion_bits[1].data());
  // 1 << k in byte k of every 128-bit lane, for the bit of a window's byte in a table.
  const __m512i bit_of = _mm512_maskz_broadcast_i32x4(
      0xffff, _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0));
  const __m512i seven = _mm512_set1_epi8(7);
  const __m512i no_west = _mm512_set1_epi8(static_cast<char>(7 & ~(centre_bit >> 3)));
  int64_t centre = centres.first;
  for (;;) {
    centre = next_kept(block.cells, centre, block.end, candidate_bits);
    if (centre >= block.end || centre > block.last) return centre;
    const int64_t s = block.stride;
    const __m512i codes = block.load(centre);
    const Mask candidates = _mm512_test_epi8_mask(codes, codes) &
                            _mm512_testn_epi8_mask(codes, above_three) & block.lanes(centre);
    if (candidates == 0) {
      centre += wide_lanes;
      continue;
    }
    const Mask code_one = _mm512_cmpeq_epi8_mask(codes, ones()) & candidates;
    // The windows of the block's centres as the block is before the first deletion (see
    // thinning_pass): the low eight bits of each in a byte, SE's flag apart.
    const auto objects = [&](int64_t offset) { return block.objects(centre + offset); };
    const auto flag_lanes = [&](int64_t offset) {
      return _mm512_maskz_mov_epi8(objects(offset), ones());
    };
    __m512i low = flag_lanes(1);
    for (const int64_t offset : {1 - s, s, int64_t{0}, -s, s - 1, int64_t{-1}, -s - 1})
      low = _mm512_add_epi8(_mm512_add_epi8(low, low), flag_lanes(offset));
    // A window's byte in the tables: its top six bits (SE's flag the highest); the bit
    // in that byte: its low three, one set with W's flag and one without.
    const __m512i top_five = _mm512_and_si512(_mm512_srli_epi16(low, 3), _mm512_set1_epi8(0x1f));
    const __m512i byte_of = _mm512_mask_mov_epi8(top_five, objects(s + 1),
                                                 _mm512_or_si512(top_five, _mm512_set1_epi8(0x20)));
    const __m512i with_west = _mm512_shuffle_epi8(bit_of, _mm512_and_si512(low, seven));
    const __m512i without_west = _mm512_shuffle_epi8(bit_of, _mm512_and_si512(low, no_west));
    const Mask fifth_bit = _mm512_test_epi8_mask(byte_of, _mm512_set1_epi8(0x10));
    const Mask sixth_bit = _mm512_test_epi8_mask(byte_of, _mm512_set1_epi8(0x20));
    const __m512i one_bytes = code_one_table.bytes(byte_of, fifth_bit, sixth_bit);
    const __m512i two_bytes = code_two_table.bytes(byte_of, fifth_bit, sixth_bit);
    const Mask as_read = (_mm512_test_epi8_mask(one_bytes, with_west) & code_one) |
                         (_mm512_test_epi8_mask(two_bytes, with_west) & candidates & ~code_one);
    const Mask west_gone =
        (_mm512_test_epi8_mask(one_bytes, without_west) & code_one) |
        (_mm512_test_epi8_mask(two_bytes, without_west) & candidates & ~code_one);
    // A lane goes by its window with W's flag as read, or without it where the lane before
    // went. Each round settles at least one more lane from the first; the answer is the
    // one that a round leaves as it is.
    Mask gone = as_read;
    for (;;) {
      const Mask next = (as_read & ~(gone << 1)) | (west_gone & (gone << 1));
      if (next == gone) break;
      gone = next;
    }
    if (gone != 0) {
      _mm512_mask_storeu_epi8(block.cells + centre, gone, _mm512_setzero_si512());
      deleted = true;
      mark(changes, centre, gone);
    }
    centre += wide_lanes;
  }
}

uint64_t object_flags_wide(const uint8_t* cells, int64_t count) {
  const Mask lanes = count == wide_lanes ? ~Mask{0} : (Mask{1} << count) - 1;
  const __m512i codes = _mm512_maskz_loadu_epi8(lanes, cells);
  return _mm512_test_epi8_mask(codes, codes);
}

}  // namespace thinlab::distance_coding

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
