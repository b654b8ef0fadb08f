// gridpeel's scheme on any-size masks: three cycles of its two-pass 3 x 3 rule over the
// whole image, each pass clearing cells in place as it goes. The cycles are three
// whether or not the last one changes anything.
#include <string>
#include <vector>

#include "core/peel_pass.h"
#include "core/peel_rules.h"
#include "core/thinnings.h"

namespace thinlab {
namespace {

constexpr int cycles = 3;

constexpr PeelTable first_pass = make_peel_table<GridPeelWindow>(
    clockwise_from_north,
    [](const GridPeelWindow& window) { return grid_peel_clears(window, GridPeelPass::first); });
constexpr PeelTable second_pass = make_peel_table<GridPeelWindow>(
    clockwise_from_north,
    [](const GridPeelWindow& window) { return grid_peel_clears(window, GridPeelPass::second); });

}  // namespace

Image grid_peel_thinning(ConstImageView ink, const RunOptions& options) {
  const TeamForCall team_for_call(options.team, options.threads);
  ThreadTeam& team = *team_for_call;
  // The first pass reads the mask and writes the cells, the others work in place: the
  // cells are the skeleton.
  Image cells = Image::for_overwrite(ink.width(), ink.height());
  // Later cycles clear little: their passes leave out what their table cleared nothing in
  // last time and nothing near has changed since.
  PeelHistory history;
  if (!options.stages) {
    // Nothing to show between the passes: each follows the one before down the image.
    std::vector<const PeelTable*> passes;
    for (int cycle = 1; cycle <= cycles; ++cycle)
      passes.insert(passes.end(), {&first_pass, &second_pass});
    peel_passes(ink, cells, passes, team, &history);
    if (options.progress) options.progress(1.0);
    return cells;
  }
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    for (int pass = 1; pass <= 2; ++pass) {
      const ConstImageView before = cycle == 1 && pass == 1 ? ink : cells.view();
      peel_pass(before, cells, pass == 1 ? first_pass : second_pass, team, &history);
      // The program shows the grid after every pass.
      if (options.stages) {
        const std::string name = "cycle-" + std::to_string(cycle) + "-pass-" + std::to_string(pass);
        options.stages(name, cells.view());
      }
      if (options.progress) options.progress((2.0 * (cycle - 1) + pass) / (2.0 * cycles));
    }
  }
  return cells;
}

}  // namespace thinlab
