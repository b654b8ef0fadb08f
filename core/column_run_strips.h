#pragma once
// The strip form of the column-run rule for one vector width: the strips of a row side by
// side, every strip of a row before the next row, so that the image is read and written
// once, row after row. Internal linkage, as column_run_lanes.h.
#include <cstring>
#include <vector>

#include "core/column_run_lanes.h"
#include "core/image.h"

namespace thinlab {
namespace {

// Sets the kept pixel of a run: it lies above the row where the run ended, in a row
// written already that no later store covers.
struct KeepInColumn {
  ImageView target;
  int64_t x0;
  void operator()(int lane, int64_t kept) const { target.row(kept)[x0 + lane] = 255; }
};

// See thin_column_run_strips; the source at least one strip wide.
template <class L>
class StripThinning {
 public:
  using Vector = typename L::Vector;
  static constexpr int64_t strip_width = L::width;

  StripThinning(ConstImageView source, ImageView target, const uint8_t* row_above, int64_t bound)
      : source_(source),
        target_(target),
        row_above_(row_above),
        in_place_(source.data() == target.data()),
        bound_(bound),
        full_strips_(source.width() / strip_width),
        tail_(source.width() % strip_width),
        states_(static_cast<size_t>(full_strips_ + (tail_ != 0))),
        busy_(states_.size(), 0) {}

  void run() {
    const int64_t height = source_.height();
    // Past row bound+2 no run starts and none is cleared: those rows stay as they are.
    const int64_t end_row = height < bound_ + 3 ? height : bound_ + 3;
    // A strip that would run off the row is moved left and thins only its new columns.
    const int64_t tail_x0 = source_.width() - strip_width;
    const Vector tail_lanes = L::lanes_from(static_cast<int>(strip_width - tail_));
    const Vector every_lane = L::every_lane();
    for (int64_t row = 0; row < end_row; ++row) {
      const uint8_t* const in = source_.row(row);
      uint8_t* const out = target_.row(row);
      const uint8_t* const above = row > 0 ? target_.row(row - 1) : row_above_;
      for (int64_t s = 0; s < full_strips_; ++s)
        step<false>(s, s * strip_width, row, in, out, above, every_lane);
      if (tail_ != 0) step<true>(full_strips_, tail_x0, row, in, out, above, tail_lanes);
    }
    if (!in_place_)
      for (int64_t row = end_row; row < height; ++row)
        std::memcpy(target_.row(row), source_.row(row), static_cast<size_t>(source_.width()));
    // Runs still counted at the last row end on the background below it.
    for (int64_t s = 0; s < static_cast<int64_t>(states_.size()); ++s) {
      const LaneState<L>& state = states_[static_cast<size_t>(s)];
      if (const uint32_t ended = L::lanes_of(state.counting); ended != 0) {
        KeepInColumn keep{target_, s < full_strips_ ? s * strip_width : tail_x0};
        keep_centres(state, ended, height, keep);
      }
    }
  }

 private:
  // One row of the strip whose leftmost column is x0. A moved strip (tail) thins only the
  // lanes `mine`; its other lanes keep what the target holds.
  template <bool tail>
  void step(int64_t s, int64_t x0, int64_t row, const uint8_t* in, uint8_t* out,
            const uint8_t* above_row, Vector mine) {
    const Vector value = L::load(in + x0);
    // Background with nothing going on: nothing starts and nothing is written.
    if (!busy_[static_cast<size_t>(s)] && L::all_zero(value)) return;
    LaneState<L>& state = states_[static_cast<size_t>(s)];
    const Vector above = above_row ? L::load(above_row + x0) : L::zero();
    uint32_t ended = 0;
    Vector written = advance(state, value, above, mine, row, bound_, ended);
    if constexpr (tail)
      written = L::either(L::both(mine, written), L::but_not(L::load(out + x0), mine));
    L::store(out + x0, written);
    if (ended != 0) {
      KeepInColumn keep{target_, x0};
      keep_centres(state, ended, row, keep);
    }
    busy_[static_cast<size_t>(s)] = state.busy();
  }

  ConstImageView source_;
  ImageView target_;
  const uint8_t* row_above_;
  bool in_place_;
  int64_t bound_;
  int64_t full_strips_;
  int64_t tail_;  // columns past the last full strip
  std::vector<LaneState<L>> states_;
  std::vector<uint8_t> busy_;  // per strip: some lane counts or clears
};

}  // namespace
}  // namespace thinlab
