// The five passes of a thinning step on the work grid: the shared sweeps over the whole
// block, its rows wrapping into each other, from the first centre to the last cell.
#include "distpeel/thinning_passes.h"

#include "core/distance_coding_passes.h"

namespace distpeel {
namespace {

namespace coding = thinlab::distance_coding;

coding::CodedCells coded(GridCells grid) {
  return {grid, grid_side};
}

constexpr coding::Centres centres{first_centre, grid_cells};

}  // namespace

void initialise_pass(GridCells grid) {
  coding::initialise_pass(grid);
}

void encoding_pass(GridCells grid) {
  coding::encoding_pass(coded(grid), centres);
}

void forward_scan(GridCells grid) {
  coding::forward_scan(coded(grid), centres);
}

void backward_scan(GridCells grid) {
  coding::backward_scan(coded(grid), centres);
}

bool thinning_pass(GridCells grid) {
  return coding::thinning_pass(coded(grid), centres);
}

int get_max(std::span<const int, 5> maximum) {
  int largest = maximum[0];
  for (int value : maximum.subspan<1>()) {
    if (value > largest) largest = value;
  }
  return largest;
}

}  // namespace distpeel
