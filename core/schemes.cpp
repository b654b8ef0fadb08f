// The one list of schemes: each with its program's preprocessing as defaults.
#include <algorithm>

#include "core/scheme.h"
#include "core/thinnings.h"

namespace thinlab {
namespace {

// Keeps a compile-time table that pairs each scheme's name with its default preprocessing and
// thinning functions, and looks schemes up in it. A caller takes an entry by name or from the
// whole span and hands it to thin_mask, which chooses between the entry's two functions. Nothing
// here changes at run time, so calls need no order or locking.
constexpr Preprocessing smoothed_twice_mean_plus{
    .smooth = 2, .rule = ThresholdRule::mean_plus, .mean_plus = 60};
// distpeel asks for its level; 128, the middle of the gray scale, stands for the answer.
constexpr Preprocessing smoothed_twice_level{
    .smooth = 2, .rule = ThresholdRule::level, .level = 128};
constexpr Preprocessing band_50_210{
    .smooth = 2, .rule = ThresholdRule::band, .band_low = 50, .band_high = 210};
// A gray of 210 counts as bright, 209 as dark; `ink` stays automatic, so the smaller class is
// thinned.
constexpr Preprocessing smoothed_once_level_210{
    .smooth = 1, .rule = ThresholdRule::level, .level = 210};
constexpr Preprocessing raw_level_128{.smooth = 0, .rule = ThresholdRule::level, .level = 128};

// Values follow the field order of Scheme. An entry that ends after its fourth field group leaves
// thin_in_place null, which thin_mask relies on. Names must differ, since find_scheme stops at the
// first match.
constexpr Scheme registry[] = {
    {"thin", "every vertical run keeps its middle pixel; threshold at mean gray + 60",
     smoothed_twice_mean_plus, column_run_thinning, column_run_thinning_in_place},
    {"distpeel", "distance-coded peeling of the edge cells, step after step, until stable",
     smoothed_twice_level, distance_coded_peeling, distance_coded_peeling_in_place},
    {"bandthin", "column runs of the rims around the strokes (the band between two levels)",
     band_50_210, column_run_thinning, column_run_thinning_in_place},
    {"runthin", "column runs of the class below level 210", smoothed_once_level_210,
     column_run_thinning, column_run_thinning_in_place},
    {"runthin2", "column runs of the low-passed two-level image, rims included",
     smoothed_once_level_210, lowpass_column_run_thinning,
     lowpass_column_run_thinning_in_place},
    {"addthin", "column runs down the columns and along the rows, added", band_50_210,
     both_direction_thinning},
    {"jointhin", "addthin, then lines joined across gaps of one or two pixels", band_50_210,
     joined_thinning},
    {"rawpeel", "two passes of a 3 x 3 peel rule, clockwise then anticlockwise", raw_level_128,
     raw_peel_thinning},
    {"gridpeel", "three cycles of a two-pass 3 x 3 peel rule", raw_level_128, grid_peel_thinning},
    {"zhang-suen", "Zhang and Suen's two-sub-iteration thinning (1984), as OpenCV gives it",
     raw_level_128, zhang_suen_thinning, zhang_suen_thinning_in_place},
    {"guo-hall", "Guo and Hall's two-sub-iteration thinning (1989), as OpenCV gives it",
     raw_level_128, guo_hall_thinning, guo_hall_thinning_in_place},
};

}  // namespace

Image thin_mask(const Scheme& scheme, Image&& ink, const RunOptions& options) {
  if (scheme.thin_in_place) return scheme.thin_in_place(std::move(ink), options);
  // The named `ink` is an lvalue here, so it is only viewed, and the caller's image keeps its
  // memory while the skeleton is made.
  return scheme.thin(ink, options);
}

std::span<const Scheme> schemes() {
  return registry;
}

// Matches exactly, case included: "Thin" gives nullptr. A found pointer stays valid for the whole
// program.
const Scheme* find_scheme(std::string_view name) {
  const auto found = std::find_if(std::begin(registry), std::end(registry),
                                  [name](const Scheme& scheme) { return scheme.name == name; });
  return found == std::end(registry) ? nullptr : &*found;
}

}  // namespace thinlab
