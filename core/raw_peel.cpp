// rawpeel's scheme on any-size masks: its 3 x 3 rule in two passes over the whole image,
// clockwise then anticlockwise, each clearing cells in place as it goes.
#include "core/peel_pass.h"
#include "core/peel_rules.h"
#include "core/thinnings.h"

namespace thinlab {
namespace {

constexpr PeelTable clockwise_pass =
    make_peel_table<RawPeelWindow>(clockwise_from_north, raw_peel_clears);
constexpr PeelTable anticlockwise_pass =
    make_peel_table<RawPeelWindow>(anticlockwise_from_north, raw_peel_clears);

}  // namespace

Image raw_peel_thinning(ConstImageView ink, const RunOptions& options) {
  const TeamForCall team_for_call(options.team, options.threads);
  ThreadTeam& team = *team_for_call;
  // The first pass reads the mask and writes the cells, the second works in place: the
  // cells are the skeleton. The second follows the first down the image.
  Image cells = Image::for_overwrite(ink.width(), ink.height());
  constexpr const PeelTable* passes[] = {&clockwise_pass, &anticlockwise_pass};
  peel_passes(ink, cells, passes, team);
  if (options.progress) options.progress(1.0);
  return cells;
}

}  // namespace thinlab
