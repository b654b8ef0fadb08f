#pragma once
// The deletion rules of the two established thinnings, written as their papers state
// them; the tables made from them; and the same rules on 64 pixels at once, as bit-sliced
// logic over the neighbour planes, which the zhang-suen and guo-hall schemes run on.
#include <algorithm>
#include <cstdint>

#include "core/subiteration_thinning.h"

namespace thinlab {

// Zhang and Suen (1984): an ink pixel goes when it has 2 to 6 ink neighbours, exactly
// one background-to-ink step walking p2, p3, ..., p9 and back to p2, and
//   first sub-iteration:  p2 p4 p6 = 0 and p4 p6 p8 = 0 (not on a south or east edge
//                         or a north-west corner),
//   second sub-iteration: p2 p4 p8 = 0 and p2 p6 p8 = 0 (the opposite sides).
constexpr bool zhang_suen_deletes(const Neighbours& p, Subiteration subiteration) {
  const int ring[9] = {p.p2, p.p3, p.p4, p.p5, p.p6, p.p7, p.p8, p.p9, p.p2};
  int steps_up = 0;
  for (int k = 0; k < 8; ++k) steps_up += ring[k] == 0 && ring[k + 1] == 1;
  const int ink = p.p2 + p.p3 + p.p4 + p.p5 + p.p6 + p.p7 + p.p8 + p.p9;
  const bool sides_clear = subiteration == Subiteration::first
                               ? p.p2 * p.p4 * p.p6 == 0 && p.p4 * p.p6 * p.p8 == 0
                               : p.p2 * p.p4 * p.p8 == 0 && p.p2 * p.p6 * p.p8 == 0;
  return ink >= 2 && ink <= 6 && steps_up == 1 && sides_clear;
}

// Guo and Hall (1989), their first algorithm: an ink pixel goes when
//   C(p) = 1, the number of 8-connected ink groups around it, counted as
//          !p2 & (p3 | p4) + !p4 & (p5 | p6) + !p6 & (p7 | p8) + !p8 & (p9 | p2);
//   2 <= N(p) <= 3, N(p) the smaller of N1 = (p9 | p2) + (p3 | p4) + (p5 | p6) + (p7 | p8)
//          and N2 = (p2 | p3) + (p4 | p5) + (p6 | p7) + (p8 | p9), which keeps line ends;
//   first sub-iteration:  (p6 | p7 | !p9) & p8 = 0,
//   second sub-iteration: (p2 | p3 | !p5) & p4 = 0.
constexpr bool guo_hall_deletes(const Neighbours& p, Subiteration subiteration) {
  const auto no = [](int value) { return 1 - value; };
  const int groups = (no(p.p2) & (p.p3 | p.p4)) + (no(p.p4) & (p.p5 | p.p6)) +
                     (no(p.p6) & (p.p7 | p.p8)) + (no(p.p8) & (p.p9 | p.p2));
  const int n1 = (p.p9 | p.p2) + (p.p3 | p.p4) + (p.p5 | p.p6) + (p.p7 | p.p8);
  const int n2 = (p.p2 | p.p3) + (p.p4 | p.p5) + (p.p6 | p.p7) + (p.p8 | p.p9);
  const int n = std::min(n1, n2);
  const int side = subiteration == Subiteration::first ? (p.p6 | p.p7 | no(p.p9)) & p.p8
                                                       : (p.p2 | p.p3 | no(p.p5)) & p.p4;
  return groups == 1 && n >= 2 && n <= 3 && side == 0;
}

// The rules as tables by 8-neighbour code, written out in zhang_suen.cpp and
// guo_hall.cpp; a test regenerates them with make_deletion_table, and checks the word
// rules below against them for every code.
extern const SubiterationTables zhang_suen_tables;
extern const SubiterationTables guo_hall_tables;

// Bit-sliced sums: each bit position of the words adds up its own pixel's values.
struct BitSum2 {
  uint64_t ones, twos;
};
inline BitSum2 add_bits(uint64_t a, uint64_t b) {
  return {a ^ b, a & b};
}
inline BitSum2 add_bits(uint64_t a, uint64_t b, uint64_t c) {
  const uint64_t ab = a ^ b;
  return {ab ^ c, (a & b) | (ab & c)};
}

// Of four bit planes, the pixels where two or more are set, and where exactly one is.
inline uint64_t two_or_more_of(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  return (a & b) | (c & d) | ((a | b) & (c | d));
}
inline uint64_t exactly_one_of(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  return (a | b | c | d) & ~two_or_more_of(a, b, c, d);
}

// zhang_suen_deletes on 64 pixels at once.
struct ZhangSuenRule {
  static uint64_t deletions(const NeighbourPlanes& p, Subiteration subiteration) {
    // The background-to-ink steps around the ring: two steps in a row cannot both be
    // up (one needs the pixel between them ink, the other background), so each pair's
    // OR is its count, and one step up is one pair with one.
    const auto up = [](uint64_t from, uint64_t to) { return ~from & to; };
    const uint64_t one_step_up =
        exactly_one_of(up(p.p2, p.p3) | up(p.p3, p.p4), up(p.p4, p.p5) | up(p.p5, p.p6),
                       up(p.p6, p.p7) | up(p.p7, p.p8), up(p.p8, p.p9) | up(p.p9, p.p2));
    // The ink neighbours counted in bits of weight 1, 2, 4 and 8: 2 to 6 has the 2 or
    // the 4, not the 8, and is not 7.
    const BitSum2 a = add_bits(p.p2, p.p3, p.p4), b = add_bits(p.p5, p.p6, p.p7),
                  c = add_bits(p.p8, p.p9);
    const BitSum2 ones = add_bits(a.ones, b.ones, c.ones);
    const BitSum2 twos = add_bits(a.twos, b.twos, c.twos);
    const BitSum2 twos_and_carry = add_bits(twos.ones, ones.twos);
    const uint64_t count1 = ones.ones, count2 = twos_and_carry.ones;
    const uint64_t count4 = twos.twos ^ twos_and_carry.twos;
    const uint64_t count8 = twos.twos & twos_and_carry.twos;
    const uint64_t two_to_six = (count2 | count4) & ~count8 & ~(count1 & count2 & count4);
    const uint64_t sides_clear = subiteration == Subiteration::first
                                     ? ~(p.p4 & p.p6 & (p.p2 | p.p8))
                                     : ~(p.p2 & p.p8 & (p.p4 | p.p6));
    return one_step_up & two_to_six & sides_clear;
  }
};

// guo_hall_deletes on 64 pixels at once.
struct GuoHallRule {
  static uint64_t deletions(const NeighbourPlanes& p, Subiteration subiteration) {
    // The pairs of N1 and of N2; C's terms take N1's.
    const uint64_t q0 = p.p9 | p.p2, q1 = p.p3 | p.p4, q2 = p.p5 | p.p6, q3 = p.p7 | p.p8;
    const uint64_t r0 = p.p2 | p.p3, r1 = p.p4 | p.p5, r2 = p.p6 | p.p7, r3 = p.p8 | p.p9;
    const uint64_t one_group = exactly_one_of(~p.p2 & q1, ~p.p4 & q2, ~p.p6 & q3, ~p.p8 & q0);
    // min(N1, N2) from 2 to 3: both at least 2, and not both 4.
    const uint64_t two_to_three = two_or_more_of(q0, q1, q2, q3) & two_or_more_of(r0, r1, r2, r3) &
                                  ~(q0 & q1 & q2 & q3 & r0 & r1 & r2 & r3);
    const uint64_t side = subiteration == Subiteration::first ? (p.p6 | p.p7 | ~p.p9) & p.p8
                                                              : (p.p2 | p.p3 | ~p.p5) & p.p4;
    return one_group & two_to_three & ~side;
  }
};

}  // namespace thinlab
