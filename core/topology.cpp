// Components counted over the runs of each row, joined to the overlapping runs of the row
// above by union-find, so that the work and memory follow the number of runs.
#include "core/topology.h"

#include <utility>
#include <vector>

#include "core/row_scan.h"

namespace thinlab {
namespace {

enum class Connectivity { four, eight };

struct Run {
  int64_t start;  // first pixel
  int64_t end;    // one past the last pixel
  int64_t set;
};

class Sets {
 public:
  int64_t add(bool on_border) {
    parent_.push_back(static_cast<int64_t>(parent_.size()));
    size_.push_back(1);
    on_border_.push_back(on_border);
    return parent_.back();
  }
  int64_t find(int64_t set) {
    while (parent_[set] != set) {
      parent_[set] = parent_[parent_[set]];
      set = parent_[set];
    }
    return set;
  }
  void join(int64_t a, int64_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return;
    if (size_[a] < size_[b]) std::swap(a, b);
    parent_[b] = a;
    size_[a] += size_[b];
    on_border_[a] = on_border_[a] || on_border_[b];
  }
  // Sets in all, and those of them that touch no border.
  std::pair<int64_t, int64_t> count() {
    int64_t all = 0;
    int64_t inner = 0;
    for (int64_t set = 0; set < static_cast<int64_t>(parent_.size()); ++set) {
      if (parent_[set] != set) continue;
      ++all;
      if (!on_border_[set]) ++inner;
    }
    return {all, inner};
  }

 private:
  std::vector<int64_t> parent_;
  std::vector<int64_t> size_;
  std::vector<bool> on_border_;
};

// Components of the pixels that are ink (or background when !ink).
std::pair<int64_t, int64_t> components(ConstImageView image, bool ink, Connectivity connectivity) {
  // Runs of two rows touch when they overlap, or for 8-connectivity also meet diagonally.
  const int64_t reach = connectivity == Connectivity::eight ? 1 : 0;
  Sets sets;
  std::vector<Run> above;
  std::vector<Run> current;
  for (int64_t y = 0; y < image.height(); ++y) {
    const uint8_t* row = image.row(y);
    const bool border_row = y == 0 || y == image.height() - 1;
    current.clear();
    const int64_t width = image.width();
    const auto next_of_class = ink ? row_scan::next_ink : row_scan::next_background;
    const auto next_of_other = ink ? row_scan::next_background : row_scan::next_ink;
    for (int64_t x = next_of_class(row, 0, width); x < width; x = next_of_class(row, x, width)) {
      const int64_t start = x;
      x = next_of_other(row, x, width);
      const bool on_border = border_row || start == 0 || x == image.width();
      current.push_back({start, x, sets.add(on_border)});
    }
    size_t first = 0;
    for (const Run& run : current) {
      while (first < above.size() && above[first].end + reach <= run.start) ++first;
      for (size_t i = first; i < above.size() && above[i].start < run.end + reach; ++i)
        sets.join(above[i].set, run.set);
    }
    std::swap(above, current);
  }
  return sets.count();
}

}  // namespace

Topology topology(ConstImageView image) {
  return {components(image, true, Connectivity::eight).first,
          components(image, false, Connectivity::four).second};
}

}  // namespace thinlab
