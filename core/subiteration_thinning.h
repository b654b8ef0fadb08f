#pragma once
// Thinning by two alternating sub-iterations, the driver behind the zhang-suen and
// guo-hall schemes. Each sub-iteration looks at every ink pixel as it stood when the
// sub-iteration began and deletes, all at once, those whose eight neighbours a 256-entry
// table allows; the two alternate until a whole iteration deletes nothing.
//
// The pixels of the image's first and last row and first and last column are read as
// neighbours but never deleted: the widely used implementations (OpenCV's contrib
// thinning among them) work so, and results must match theirs pixel for pixel.
#include <array>
#include <cstdint>

#include "core/image.h"

namespace thinlab {

// A pixel's 8-neighbour code: one bit per neighbour, 1 for ink, row by row from the top
// left, as the 3 x 3 window reads without its centre:
//
//   NW bit 0   N bit 1   NE bit 2
//   W  bit 3             E  bit 4
//   SW bit 5   S bit 6   SE bit 7
using NeighbourCode = uint8_t;

// The neighbours by the names the papers give them: p2 north, then clockwise, p9
// north-west; 1 for ink, 0 for background.
struct Neighbours {
  int p2, p3, p4, p5, p6, p7, p8, p9;
};

constexpr Neighbours neighbours_of(NeighbourCode code) {
  const auto bit = [code](int n) { return (code >> n) & 1; };
  return {.p2 = bit(1), .p3 = bit(2), .p4 = bit(4), .p5 = bit(7),
          .p6 = bit(6), .p7 = bit(5), .p8 = bit(3), .p9 = bit(0)};
}

// For each 8-neighbour code, 1 when a sub-iteration deletes an ink pixel with those
// neighbours, else 0.
using DeletionTable = std::array<uint8_t, 256>;
// The first and the second sub-iteration's tables.
using SubiterationTables = std::array<DeletionTable, 2>;

// The table of a rule `deletes(const Neighbours&)`: the generator behind the literal
// tables the schemes run on.
template <class Rule>
constexpr DeletionTable make_deletion_table(Rule deletes) {
  DeletionTable table{};
  for (int code = 0; code < 256; ++code)
    table[code] = deletes(neighbours_of(static_cast<NeighbourCode>(code))) ? 1 : 0;
  return table;
}

// Thins `ink` (any nonzero pixel is ink) by the two tables on up to `threads` threads (0:
// all cores); returns the skeleton, the same size, ink 255 and background 0, the same for
// every thread count.
Image thin_by_subiterations(ConstImageView ink, const SubiterationTables& tables, int threads);
// The same, the skeleton written over the given mask's pixels.
Image thin_by_subiterations(Image&& ink, const SubiterationTables& tables, int threads);

}  // namespace thinlab
