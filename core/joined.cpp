// The joined scheme: the two-direction thinning, then the three join passes over the
// whole image, with background outside it.
#include <emmintrin.h>

#include "core/both_directions.h"
#include "core/join_rule.h"
#include "core/thinnings.h"

namespace thinlab {
namespace {

// The passes read up to three pixels past each edge; the margin holds background there,
// and every write lies between a set pixel and the one under examination, so inside.
constexpr int64_t reach = 3;

// The skeleton's pixels straight in memory, including the margin around it.
struct MarginPixels {
  uint8_t* origin;  // pixel (0, 0)
  int64_t stride;

  uint8_t* at(int64_t x, int64_t y) const { return origin + y * stride + x; }
  int get(int64_t x, int64_t y) const { return *at(x, y); }
  void set(int64_t x, int64_t y, int level) const { *at(x, y) = static_cast<uint8_t>(level); }
  // Sixteen pixels at a time across the background between the lines.
  int64_t next_set_in_row(int64_t x, int64_t y, int64_t last) const {
    const uint8_t* const row = at(0, y);
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= last + 1; x += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
      const int zeros = _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero));
      if (zeros != 0xffff) return x + __builtin_ctz(~zeros & 0xffff);
    }
    while (x <= last && row[x] == 0) ++x;
    return x;
  }
  int64_t next_set_up_column(int64_t x, int64_t y, int64_t first) const {
    while (y >= first && *at(x, y) == 0) --y;
    return y;
  }
};

}  // namespace

// The passes examine every pixel of the image, its edges too: pixels outside it are
// background, where the programs read -1 above row 0 and leave edge rows unexamined.
Image joined_thinning(ConstImageView ink, const RunOptions&) {
  Image skeleton = thin_down_and_along(ink, reach);
  if (skeleton.empty()) return skeleton;
  MarginPixels pixels{skeleton.row(0), skeleton.view().stride()};
  const JoinArea whole{0, skeleton.width() - 1, 0, skeleton.height() - 1};
  bridge_gaps(pixels, whole);
  remove_side_isolated(pixels, whole);
  connect_interrupted_points(pixels, whole);
  return skeleton;
}

}  // namespace thinlab
