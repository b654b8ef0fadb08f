#pragma once
// One in-place pass of a 3 x 3 peel rule over a whole any-size image of 0/1 cells, with
// the rule looked up in a table of window codes.
#include <array>
#include <cstdint>

#include "core/image.h"
#include "core/parallel.h"
#include "core/peel_rules.h"

namespace thinlab {

// A window's code holds its nine cells column by column: the cell at (dx, dy) from the
// centre is bit window_bit(dx, dy), so the centre is bit 4 and moving the window one
// column to the right shifts the code down by three.
constexpr int window_bit(int dx, int dy) { return 3 * (dx + 1) + (dy + 1); }

// Whether a rule clears the centre, for each of the 512 window codes.
using PeelTable = std::array<bool, 512>;

// The table of `clears`, a rule that takes a window's 0/1 values in `walk` order.
template <class Window, class Rule>
constexpr PeelTable make_peel_table(const NeighbourWalk& walk, Rule clears) {
  PeelTable table{};
  for (int code = 0; code < 512; ++code) {
    Window window{};
    for (int n = 0; n < 9; ++n) window[n] = (code >> window_bit(walk[n].dx, walk[n].dy)) & 1;
    table[code] = clears(window);
  }
  return table;
}

// The ink of a mask (any nonzero pixel) as cells of value 1, background 0, in an image
// with a margin of one background cell on every side.
Image peel_cells(ConstImageView ink, ThreadTeam& team);

// One pass with every cell of `cells` as centre, row by row, each row from left to right.
// A cleared cell is written 0 at once, so the windows after it see it cleared. `cells`
// must be the view() of an image with a zero margin of at least one cell: the windows
// along the edges read it as background. Returns whether any cell was cleared. The
// team's threads run rows side by side with the result of the one raster scan.
bool peel_pass(ImageView cells, const PeelTable& table, ThreadTeam& team);

// The cells as a skeleton image without margin: 255 where a cell is set, 0 elsewhere.
Image skeleton_of(ConstImageView cells, ThreadTeam& team);

}  // namespace thinlab
