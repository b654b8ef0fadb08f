// The join passes over the result of the two-direction thinning: the shared rules with
// this program's pixel access and its fixed scan areas.
#include "colrun/join_passes.h"

#include "core/join_rule.h"

namespace {

// Every read and write through single-pixel access: -1 above row 0 and off the buffer.
struct PixelAccess {
  imgdes& img;
  int get(int64_t x, int64_t y) const {
    return getpixelgray(img, static_cast<int>(x), static_cast<int>(y));
  }
  void set(int64_t x, int64_t y, int level) const {
    setpixelgray(img, static_cast<int>(x), static_cast<int>(y), level);
  }
  int64_t next_set_in_row(int64_t x, int64_t y, int64_t last) const {
    while (x <= last && !(get(x, y) > 0)) ++x;
    return x;
  }
  int64_t next_set_up_column(int64_t x, int64_t y, int64_t first) const {
    while (y >= first && !(get(x, y) > 0)) --y;
    return y;
  }
};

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
