// The join passes over the result of the two-direction thinning: the shared rules with
// this program's pixel access and its fixed scan areas.
#include "colrun/join_passes.h"

#include "core/join_rule.h"
#include "imageops/pixel_access.h"

namespace {

// The passes examine fixed squares of the 256 x 244 buffer whatever the image: the first
// 239 rows and columns, less the first row and column where a pass reads to the left, and
// without rows 0-3 where it scans up from row 239.
constexpr thinlab::JoinArea bridge_area{0, 238, 0, 238};
constexpr thinlab::JoinArea side_area{1, 238, 1, 238};
constexpr thinlab::JoinArea connect_area{0, 238, 4, 239};

}  // namespace

void bridge_gaps(imgdes& img) {
  PixelAccess pixels{img};
  thinlab::bridge_gaps(pixels, bridge_area);
}

void remove_side_isolated(imgdes& img) {
  PixelAccess pixels{img};
  thinlab::remove_side_isolated(pixels, side_area);
}

void connect_interrupted_points(imgdes& img) {
  PixelAccess pixels{img};
  thinlab::connect_interrupted_points(pixels, connect_area);
}
