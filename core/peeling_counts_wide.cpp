// The peeling grid's chunk counts eight chunks at a time: each lane goes through the
// multiplies and shifts of the chunk-at-a-time hash, so the shares are the same bits.
#include "core/peeling_counts_wide.h"

#include <immintrin.h>

#include <bit>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq,avx512vl,avx512vpopcntdq"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512vl,avx512vpopcntdq")
#endif

namespace thinlab::peeling {

bool have_wide_counts() {
  static const bool supported = __builtin_cpu_supports("avx512f") &&
                                __builtin_cpu_supports("avx512dq") &&
                                __builtin_cpu_supports("avx512vl") &&
                                __builtin_cpu_supports("avx512vpopcntdq");
  return supported;
}

namespace {

// The value with its bits `shift` places down mixed in. The shift under an all-lanes mask:
// GCC 12's unmasked form warns of its own undefined operand.
template <unsigned shift>
inline __m512i shifted_in(__m512i value) {
  return _mm512_xor_si512(value, _mm512_maskz_srli_epi64(0xff, value, shift));
}

}  // namespace

CountChange count_chunks_wide(const ChunkShares& shares, const uint64_t* chunks, int64_t count) {
  const __m512i lane_numbers = _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7);
  // A chunk's two plane words fill a register, their object planes at qwords 0 and 4.
  // Three rounds of pairing bring the first words of eight chunks into one register and
  // the second words into another, in chunk order.
  const __m512i pair_chunks = _mm512_setr_epi64(0, 8, 4, 12, 0, 0, 0, 0);
  const __m512i pair_twos = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
  const __m512i first_halves = _mm512_setr_epi64(0, 1, 2, 3, 8, 9, 10, 11);
  const __m512i second_halves = _mm512_setr_epi64(4, 5, 6, 7, 12, 13, 14, 15);
  const __m512i step = _mm512_set1_epi64(static_cast<long long>(0x9e3779b97f4a7c15u));
  const __m512i first_mix = _mm512_set1_epi64(static_cast<long long>(0xff51afd7ed558ccdu));
  const __m512i second_mix = _mm512_set1_epi64(static_cast<long long>(0xc4ceb9fe1a85ec53u));
  __m512i hash_change = _mm512_setzero_si512();
  __m512i object_change = _mm512_setzero_si512();
  for (int64_t chunk = 0; chunk < count; chunk += 8) {
    const int shift = static_cast<int>(chunk % 64);
    auto lanes = static_cast<__mmask8>(count - chunk >= 8 ? 0xff : (1u << (count - chunk)) - 1);
    if (chunks) lanes &= static_cast<__mmask8>(chunks[chunk / 64] >> shift);
    if (lanes == 0) continue;
    // Chunks that are not counted are not read: past the row's last they may not exist.
    const distance_coding::PlaneWord* words = shares.words + 2 * chunk;
    __m512i pairs[4];
    for (int pair = 0; pair < 4; ++pair) {
      const auto load = [&](int at) {
        return _mm512_maskz_loadu_epi64(static_cast<__mmask8>(lanes >> at & 1 ? 0xff : 0),
                                        words + 2 * at);
      };
      pairs[pair] = _mm512_permutex2var_epi64(load(2 * pair), pair_chunks, load(2 * pair + 1));
    }
    const __m512i low = _mm512_permutex2var_epi64(pairs[0], pair_twos, pairs[1]);
    const __m512i high = _mm512_permutex2var_epi64(pairs[2], pair_twos, pairs[3]);
    const __m512i first = _mm512_permutex2var_epi64(low, first_halves, high);
    const __m512i second = _mm512_permutex2var_epi64(low, second_halves, high);
    __m512i hash = _mm512_add_epi64(
        lane_numbers, _mm512_set1_epi64(static_cast<long long>(shares.first_index + chunk + 1)));
    hash = shifted_in<29>(_mm512_mullo_epi64(_mm512_xor_si512(hash, first), step));
    hash = shifted_in<29>(_mm512_mullo_epi64(_mm512_xor_si512(hash, second), step));
    hash = _mm512_mullo_epi64(shifted_in<33>(hash), first_mix);
    hash = shifted_in<33>(_mm512_mullo_epi64(shifted_in<33>(hash), second_mix));
    const __m512i objects = _mm512_add_epi64(_mm512_popcnt_epi64(first), _mm512_popcnt_epi64(second));
    uint64_t* const hashes = shares.hashes + chunk;
    uint32_t* const counts = shares.objects + chunk;
    const __m512i old_hash = _mm512_maskz_loadu_epi64(lanes, hashes);
    const __m512i old_objects = _mm512_maskz_cvtepu32_epi64(lanes, _mm256_maskz_loadu_epi32(lanes, counts));
    hash_change = _mm512_mask_add_epi64(hash_change, lanes, hash_change,
                                        _mm512_sub_epi64(hash, old_hash));
    object_change = _mm512_mask_add_epi64(object_change, lanes, object_change,
                                          _mm512_sub_epi64(objects, old_objects));
    _mm512_mask_storeu_epi64(hashes, lanes, hash);
    _mm512_mask_cvtepi64_storeu_epi32(counts, lanes, objects);
    const uint64_t empty = _mm512_mask_testn_epi64_mask(lanes, objects, objects);
    uint64_t& paper = shares.paper[chunk / 64];
    paper = (paper & ~(uint64_t{lanes} << shift)) | empty << shift;
  }
  alignas(64) uint64_t hash_lanes[8];
  alignas(64) int64_t object_lanes[8];
  _mm512_store_si512(hash_lanes, hash_change);
  _mm512_store_si512(object_lanes, object_change);
  CountChange change;
  for (int lane = 0; lane < 8; ++lane) {
    change.hash += hash_lanes[lane];
    change.objects += object_lanes[lane];
  }
  return change;
}

}  // namespace thinlab::peeling

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
