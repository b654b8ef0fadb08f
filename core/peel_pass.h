#pragma once
// One pass of a 3 x 3 peel rule over a whole any-size image of cells, clearing them in
// raster order, with the rule looked up in a table of window codes.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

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

// What the last passes of one thinning cleared, by row and by the wavefront's tile
// column, so that a later pass in place with the same table can leave out the pieces of
// rows that would clear nothing (see peel_pass).
class PeelHistory {
 public:
  PeelHistory() = default;

 private:
  friend struct PeelPassState;
  static constexpr int kept = 3;  // the pass running and the two before it
  int64_t rows_ = 0, chunks_ = 0;
  int passes_ = 0;
  const PeelTable* tables_[kept] = {};
  std::vector<uint8_t> cleared_[kept];  // by pass % kept: row * chunks + chunk
};

// One pass with every cell as centre, row by row, each row from left to right. A cleared
// cell is clear at once for the windows after it. `before` holds the cells as the pass
// finds them (any nonzero value set), `after` gets them as the pass leaves them (255 set,
// 0 clear), every one of its pixels written: `after` is either `before`'s own pixels, for
// a pass in place, or an image of the same size apart from them. Cells outside the image
// read as clear. Returns whether any cell was cleared. The team's threads run rows side
// by side with the result of the one raster scan.
//
// With a history the pass keeps what it cleared where, and leaves out a piece of a row
// when its windows read just what they read in the pass before the last (which had the
// same table, in place) and that pass cleared nothing there: nothing in the piece's three
// rows and three tile columns was cleared since, nor in this pass before the piece.
bool peel_pass(ConstImageView before, ImageView after, const PeelTable& table, ThreadTeam& team,
               PeelHistory* history = nullptr);

// Passes one after another as peel_pass runs them, the first from `before` into `after`,
// the others in place on `after`, each with its table: the same cells, while a pass starts
// on the top rows as soon as the pass before is done with the rows around them rather
// than once it is done with the whole image.
void peel_passes(ConstImageView before, ImageView after, std::span<const PeelTable* const> tables,
                 ThreadTeam& team, PeelHistory* history = nullptr);

}  // namespace thinlab
