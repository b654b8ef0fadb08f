// The joined scheme: the two-direction thinning, then the three join passes over the
// whole image, with background outside it.
#include <emmintrin.h>

#include <algorithm>
#include <functional>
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

// For connect_interrupted_points, which scans up the columns: straight in memory that
// would cost a cache line a pixel, so the set pixels of every column are listed first, by
// a scan along the rows, and the pass walks down those lists. The pass sets pixels only
// in the column after the one it scans and clears none, so a column's set pixels are its
// listed ones and those set while the column before it was scanned.
class ColumnLists : public MarginPixels {
 public:
  ColumnLists(const MarginPixels& pixels, int64_t width, int64_t height)
      : MarginPixels(pixels), first_(static_cast<size_t>(width) + 1) {
    for (int64_t y = 0; y < height; ++y)
      for (int64_t x = next_set_in_row(0, y, width - 1); x < width;
           x = next_set_in_row(x + 1, y, width - 1))
        ++first_[static_cast<size_t>(x) + 1];
    for (size_t x = 1; x < first_.size(); ++x) first_[x] += first_[x - 1];
    rows_.resize(static_cast<size_t>(first_.back()));
    std::vector<int64_t> filled(first_.begin(), first_.end() - 1);
    for (int64_t y = 0; y < height; ++y)
      for (int64_t x = next_set_in_row(0, y, width - 1); x < width;
           x = next_set_in_row(x + 1, y, width - 1))
        rows_[static_cast<size_t>(filled[static_cast<size_t>(x)]++)] = y;
  }

  void set(int64_t x, int64_t y, int level) {
    MarginPixels::set(x, y, level);
    if (level > 0 && x == column_ + 1) set_in_next_.push_back(y);
  }

  int64_t next_set_up_column(int64_t x, int64_t y, int64_t first) {
    if (x != column_) begin_column(x);
    while (cursor_ < column_rows_.size() && column_rows_[cursor_] > y) ++cursor_;
    return cursor_ < column_rows_.size() && column_rows_[cursor_] >= first ? column_rows_[cursor_]
                                                                           : first - 1;
  }

 private:
  // The column's set rows from the bottom up.
  void begin_column(int64_t x) {
    column_rows_.assign(rows_.begin() + first_[static_cast<size_t>(x)],
                        rows_.begin() + first_[static_cast<size_t>(x) + 1]);
    if (x == column_ + 1)
      column_rows_.insert(column_rows_.end(), set_in_next_.begin(), set_in_next_.end());
    std::sort(column_rows_.begin(), column_rows_.end(), std::greater<>());
    column_rows_.erase(std::unique(column_rows_.begin(), column_rows_.end()), column_rows_.end());
    set_in_next_.clear();
    column_ = x;
    cursor_ = 0;
  }

  std::vector<int64_t> first_;  // per column, where its rows begin in rows_
  std::vector<int64_t> rows_;   // the set rows of each column, top down
  std::vector<int64_t> set_in_next_;
  std::vector<int64_t> column_rows_;
  int64_t column_ = -2;
  size_t cursor_ = 0;
};

}  // namespace

// The passes examine every pixel of the image, its edges too: pixels outside it are
// background, where the programs read -1 above row 0 and leave edge rows unexamined.
Image joined_thinning(ConstImageView ink, const RunOptions& options) {
  // The join passes themselves run on one thread: each sees what it has just written.
  Image skeleton = thin_down_and_along(ink, options.threads, reach);
  if (skeleton.empty()) return skeleton;
  MarginPixels pixels{skeleton.row(0), skeleton.view().stride()};
  const JoinArea whole{0, skeleton.width() - 1, 0, skeleton.height() - 1};
  bridge_gaps(pixels, whole);
  remove_side_isolated(pixels, whole);
  ColumnLists columns(pixels, skeleton.width(), skeleton.height());
  connect_interrupted_points(columns, whole);
  return skeleton;
}

}  // namespace thinlab
