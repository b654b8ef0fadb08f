#pragma once
// Thinning by two alternating sub-iterations, the driver behind the zhang-suen and
// guo-hall schemes. Each sub-iteration looks at every ink pixel as it stood when the
// sub-iteration began and deletes, all at once, those whose eight neighbours its rule
// allows; the two alternate until a whole iteration deletes nothing.
//
// The pixels of the image's first and last row and first and last column are read as
// neighbours but never deleted: the widely used implementations (OpenCV's contrib
// thinning among them) work so, and results must match theirs pixel for pixel.
#include <array>
#include <cstdint>

#include "core/image.h"

namespace thinlab {

class ThreadTeam;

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
  return {.p2 = bit(1),
          .p3 = bit(2),
          .p4 = bit(4),
          .p5 = bit(7),
          .p6 = bit(6),
          .p7 = bit(5),
          .p8 = bit(3),
          .p9 = bit(0)};
}

// For each 8-neighbour code, 1 when a sub-iteration deletes an ink pixel with those
// neighbours, else 0.
using DeletionTable = std::array<uint8_t, 256>;
// The first and the second sub-iteration's tables.
using SubiterationTables = std::array<DeletionTable, 2>;

// The table of a rule `deletes(const Neighbours&)`: the generator behind the literal
// tables, which say pixel by pixel what the word rules below decide 64 pixels at a time.
template <class Rule>
constexpr DeletionTable make_deletion_table(Rule deletes) {
  DeletionTable table{};
  for (int code = 0; code < 256; ++code)
    table[code] = deletes(neighbours_of(static_cast<NeighbourCode>(code))) ? 1 : 0;
  return table;
}

enum class Subiteration { first, second };

// The eight neighbours of 64 pixels side by side, a word a neighbour: bit i of p2 is
// the north neighbour of pixel i, and so on as in Neighbours.
struct NeighbourPlanes {
  uint64_t p2, p3, p4, p5, p6, p7, p8, p9;
};

// A rule is a type with `static uint64_t deletions(const NeighbourPlanes&, Subiteration)`:
// bit i set when the sub-iteration deletes an ink pixel with pixel i's neighbours (what
// it gives for background pixels is not looked at). It decides 64 pixels in a few dozen
// word operations where a table would take a lookup a pixel. The rules the library runs
// are in core/established_rules.h.
//
// Thins `ink` (any nonzero pixel is ink) by the rule on the team's threads; returns the
// skeleton, the same size, ink 255 and background 0, the same for every thread count.
template <class Rule>
Image thin_by_subiterations(ConstImageView ink, ThreadTeam& team);
// The same, the skeleton written over the given mask's pixels.
template <class Rule>
Image thin_by_subiterations(Image&& ink, ThreadTeam& team);

// The instruction sets that words are decided with, and the image packed into words and
// back: the best the processor has, or one named, for the tests that compare them (the
// result is the same with each).
enum class WordInstructions { best, avx512, avx2, plain };
bool have_word_instructions(WordInstructions instructions);
// thin_by_subiterations with the given instruction set, which the processor must have.
template <class Rule>
Image thin_by_subiterations(ConstImageView ink, ThreadTeam& team, WordInstructions instructions);

}  // namespace thinlab
