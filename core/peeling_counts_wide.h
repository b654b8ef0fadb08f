#pragma once
// The peeling grid's shares of the state hash and of the object count for a row's chunks
// of 128 columns, eight chunks at a time with AVX-512: the same values as the grid's
// chunk-at-a-time count, which the first steps make for nearly every chunk.
#include <cstdint>

#include "core/distance_coding_planes.h"

namespace thinlab::peeling {

// Whether the processor has what count_chunks_wide uses (AVX-512 with 64-bit multiplies, 256-bit
// lanes and population counts).
bool have_wide_counts();

// How much a row's chunks' shares of the hash and of the object count changed.
struct CountChange {
  uint64_t hash = 0;
  int64_t objects = 0;
  CountChange& operator+=(const CountChange& other) {
    hash += other.hash;
    objects += other.objects;
    return *this;
  }
};

// The chunks of a row that the count reads and writes, chunk k at element k of the arrays
// and at bit k of the sets, 128 columns from plane word 2k.
struct ChunkShares {
  const distance_coding::PlaneWord* words;  // the row's plane words from column 0
  uint64_t first_index;  // the first chunk's number in the grid, the seed of its hash
  uint64_t* hashes;
  uint32_t* objects;
  uint64_t* paper;  // set where a chunk counted holds no object cell, cleared where it does
};

// Counts chunks 0 to count - 1 that are in `chunks` (every one when it is null), each
// hashed as PeelingGrid::count_chunk hashes a chunk of 128 columns, and stores their new
// shares. Only where have_wide_counts().
CountChange count_chunks_wide(const ChunkShares& shares, const uint64_t* chunks, int64_t count);

}  // namespace thinlab::peeling
