// Distance-coded peeling of any-size ink masks: distpeel's steps on a grid of the image's
// size with a background border.
//
// Each step runs the five passes of core/distance_coding_passes.h in distpeel's order
// until a thinning pass deletes nothing. The border of one background cell makes every
// image cell a centre with all its neighbours in the grid, and keeps a row's last cell
// from seeing the next row's first; the border cells are visited as centres between the
// rows but always stay background (each has a background edge neighbour and no object).
// Rows whose neighbourhood holds no object cell cannot change and are left out.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/distance_coding_passes.h"
#include "core/state_history.h"
#include "core/thinnings.h"

namespace thinlab {
namespace {

namespace coding = distance_coding;

// Exact copies of the latest states may take as much memory as the grid itself (and at
// least this much), so that short cycles are caught at their first repeat on small
// images and memory stays in proportion on large ones.
constexpr int64_t least_history_bytes = int64_t{4} << 20;
constexpr int most_exact_states = 512;

int exact_states_for(int64_t cells) {
  const int64_t state_bytes = (cells + 63) / 64 * 8;
  const int64_t budget = std::max(least_history_bytes, cells);
  return static_cast<int>(std::clamp<int64_t>(budget / state_bytes, 1, most_exact_states));
}

class PeelingGrid {
 public:
  explicit PeelingGrid(ConstImageView ink)
      : width_(ink.width()),
        height_(ink.height()),
        grid_(ink.width(), ink.height(), 1),
        row_objects_(static_cast<size_t>(ink.height() + 2), 0) {
    for (int64_t y = 0; y < height_; ++y) {
      const uint8_t* source = ink.row(y);
      uint8_t* cells = grid_.row(y);
      int64_t objects = 0;
      for (int64_t x = 0; x < width_; ++x) {
        cells[x] = source[x] != 0 ? 1 : 0;
        objects += cells[x];
      }
      row_objects_[static_cast<size_t>(y + 1)] = objects;
      objects_ += objects;
    }
  }

  int64_t objects() const { return objects_; }
  std::span<const uint8_t> cells() const { return block(); }

  // Pass 1 on the rows that held object cells at the last count; counts them again.
  void initialise() {
    objects_ = 0;
    for (int64_t row = 1; row <= height_; ++row) {
      int64_t& objects = row_objects_[static_cast<size_t>(row)];
      if (objects == 0) continue;
      objects = coding::initialise_pass(grid_.view().row_span(row - 1));
      objects_ += objects;
    }
  }

  // Passes 2 to 5 over the rows that can change. Returns whether the thinning deleted.
  bool encode_scan_and_thin() {
    const std::vector<coding::Centres> bands = active_bands();
    const coding::CodedCells coded{block(), grid_.stride()};
    for (const coding::Centres& band : bands) coding::encoding_pass(coded, band);
    for (const coding::Centres& band : bands) coding::forward_scan(coded, band);
    for (const coding::Centres& band : bands) coding::backward_scan(coded, band);
    bool deleted = false;
    for (const coding::Centres& band : bands) deleted |= coding::thinning_pass(coded, band);
    return deleted;
  }

  // The skeleton as the program shows it: cells left with an odd code are ink.
  Image skeleton() const {
    Image result(width_, height_);
    for (int64_t y = 0; y < height_; ++y) {
      const uint8_t* cells = grid_.row(y);
      uint8_t* pixels = result.row(y);
      for (int64_t x = 0; x < width_; ++x) pixels[x] = (cells[x] & 1) != 0 ? 255 : 0;
    }
    return result;
  }

 private:
  std::span<uint8_t> block() {
    const ImageView padded = grid_.padded_view();
    return {padded.data(), static_cast<size_t>(padded.stride() * padded.height())};
  }
  std::span<const uint8_t> block() const {
    const ConstImageView padded = grid_.padded_view();
    return {padded.data(), static_cast<size_t>(padded.stride() * padded.height())};
  }

  // The runs of grid rows with an object cell in them or beside them, as centre ranges
  // from the first image cell of the run's first row to the last of its last row. Other
  // rows stay background through the step: a cell is only filled between object cells
  // of its own row.
  std::vector<coding::Centres> active_bands() const {
    std::vector<coding::Centres> bands;
    auto active = [this](int64_t row) {
      return row_objects_[static_cast<size_t>(row - 1)] != 0 ||
             row_objects_[static_cast<size_t>(row)] != 0 ||
             row_objects_[static_cast<size_t>(row + 1)] != 0;
    };
    const int64_t stride = grid_.stride();
    for (int64_t row = 1; row <= height_;) {
      if (!active(row)) {
        ++row;
        continue;
      }
      const int64_t first_row = row;
      while (row <= height_ && active(row)) ++row;
      bands.push_back({first_row * stride + 1, (row - 1) * stride + 1 + width_});
    }
    return bands;
  }

  int64_t width_;
  int64_t height_;
  Image grid_;                        // codes, with a border of one background cell
  std::vector<int64_t> row_objects_;  // object cells of each grid row at the last count
  int64_t objects_ = 0;
};

}  // namespace

Image distance_coded_peeling(ConstImageView ink, const RunOptions& options) {
  if (ink.empty()) return Image(ink.width(), ink.height());
  PeelingGrid grid(ink);
  const auto initial = static_cast<double>(grid.objects());
  double reported = 0;
  coding::StateHistory history(static_cast<int64_t>(grid.cells().size()),
                               exact_states_for(static_cast<int64_t>(grid.cells().size())));
  for (int step = 1;; ++step) {
    if (step > 1) grid.initialise();
    const bool deleted = grid.encode_scan_and_thin();
    if (!deleted || history.repeats(grid.cells(), step)) break;
    // The share of the ink peeled so far: how far the work has come is not known ahead.
    if (options.progress && initial > 0) {
      reported = std::max(reported, 1.0 - static_cast<double>(grid.objects()) / initial);
      options.progress(reported);
    }
  }
  if (options.progress) options.progress(1.0);
  return grid.skeleton();
}

}  // namespace thinlab
