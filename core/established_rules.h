#pragma once
// The deletion rules of the two established thinnings, written as their papers state
// them, and the tables made from them that the zhang-suen and guo-hall schemes run on.
#include <algorithm>

#include "core/subiteration_thinning.h"

namespace thinlab {

enum class Subiteration { first, second };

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
// guo_hall.cpp; a test regenerates them with make_deletion_table.
extern const SubiterationTables zhang_suen_tables;
extern const SubiterationTables guo_hall_tables;

}  // namespace thinlab
