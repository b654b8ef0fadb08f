// The joined scheme: the two-direction thinning, then the three join passes over the
// whole image, with background outside it.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <bit>
#include <vector>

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
  // Sixteen pixels at a time across the background between the lines. The row three
  // below, which the passes read around the set pixels found here, is fetched ahead.
  int64_t next_set_in_row(int64_t x, int64_t y, int64_t last) const {
    const uint8_t* const row = at(0, y);
    const uint8_t* const ahead = at(0, y + 3);
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= last + 1; x += 16) {
      _mm_prefetch(reinterpret_cast<const char*>(ahead + x), _MM_HINT_T0);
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

// For connect_interrupted_points, which scans up the columns and reads the two columns
// after: straight in memory every read would be a cache line of its own. The pass reads
// instead a copy of the pixels turned so that each column is a row of bits, top down,
// with two rows of background past each end; its writes go to the image and the copy.
class ColumnBits : public MarginPixels {
 public:
  ColumnBits(const MarginPixels& pixels, int64_t width, int64_t height)
      : MarginPixels(pixels),
        words_((height + 2 * pad + 63) / 64),
        bits_(static_cast<size_t>((width + pad) * words_)) {
    for (int64_t y = 0; y < height; ++y)
      for (int64_t x = next_set_in_row(0, y, width - 1); x < width;
           x = next_set_in_row(x + 1, y, width - 1))
        mark(x, y);
  }

  int get(int64_t x, int64_t y) const {
    const int64_t bit = y + pad;
    return (word(x, bit) >> (bit % 64)) & 1 ? 255 : 0;
  }
  void set(int64_t x, int64_t y, int level) {
    MarginPixels::set(x, y, level);
    if (level > 0) mark(x, y);  // this pass only sets
  }
  // The highest set bit of the column's row at or above y, not above `first`.
  int64_t next_set_up_column(int64_t x, int64_t y, int64_t first) const {
    const int64_t lowest = first + pad;
    for (int64_t bit = y + pad; bit >= lowest;) {
      const uint64_t below = bit % 64 == 63 ? ~uint64_t{0} : (uint64_t{1} << (bit % 64 + 1)) - 1;
      if (const uint64_t found = word(x, bit) & below; found != 0) {
        const int64_t at = bit - bit % 64 + 63 - std::countl_zero(found);
        return at >= lowest ? at - pad : first - 1;
      }
      bit -= bit % 64 + 1;
    }
    return first - 1;
  }

 private:
  static constexpr int64_t pad = 2;  // the pass reads two rows past the one it examines

  uint64_t word(int64_t x, int64_t bit) const {
    return bits_[static_cast<size_t>(x * words_ + bit / 64)];
  }
  void mark(int64_t x, int64_t y) {
    const int64_t bit = y + pad;
    bits_[static_cast<size_t>(x * words_ + bit / 64)] |= uint64_t{1} << (bit % 64);
  }

  int64_t words_;               // 64-bit words in each column's row of bits
  std::vector<uint64_t> bits_;  // columns 0 to width+1, the last two background
};

}  // namespace

// The passes examine every pixel of the image, its edges too: pixels outside it are
// background, where the programs read -1 above row 0 and leave edge rows unexamined.
Image joined_thinning(ConstImageView ink, const RunOptions& options) {
  // The join passes themselves run on one thread: each sees what it has just written.
  send_direction_stages(ink, options);
  Image skeleton = thin_down_and_along(ink, options.threads, reach);
  if (skeleton.empty()) return skeleton;
  if (options.stages) options.stages("before-joining", skeleton);
  MarginPixels pixels{skeleton.row(0), skeleton.view().stride()};
  const JoinArea whole{0, skeleton.width() - 1, 0, skeleton.height() - 1};
  bridge_gaps(pixels, whole);
  remove_side_isolated(pixels, whole);
  ColumnBits columns(pixels, skeleton.width(), skeleton.height());
  connect_interrupted_points(columns, whole);
  return skeleton;
}

}  // namespace thinlab
