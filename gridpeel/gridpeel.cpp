// gridpeel: thins the built-in 10 x 10 figure in three cycles of two passes and prints
// the grid on the text screen before the first pass and after every pass.
#include "gridpeel/grid_thinning.h"
#include "platform/console.h"

namespace {

using gridpeel::Grid;
using gridpeel::Pass;

constexpr int cycles = 3;

// Shows the grid as numbers on a cleared text screen and waits for a key.
void display_img(const Grid& start) {
  console::clear_text_screen();
  console::printf("\n\n\n\n");
  for (const auto& row : start) {
    for (int16_t value : row) console::printf("  %d  ", value);
    console::printf("\n\n");
  }
  console::getch();
}

}  // namespace

int main() {
  Grid buffer = gridpeel::built_in_grid;
  display_img(buffer);
  // A fixed number of cycles, whether or not the last one still changes the grid.
  for (int l = 0; l < cycles; ++l) {
    gridpeel::thinning_pass(buffer, Pass::first);
    display_img(buffer);
    gridpeel::thinning_pass(buffer, Pass::second);
    display_img(buffer);
  }
  return 0;
}
