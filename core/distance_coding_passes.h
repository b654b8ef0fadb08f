#pragma once
// The five passes of a distance-coded peeling step, as in-place sweeps over a block of
// cell codes, shared by distpeel's 256 x 256 work grid and the any-size peeling.
//
// A cell holds a small signed code: 0 background, above 0 object; the passes leave only
// 0 to 4. The neighbours of a centre lie at fixed distances in the block: E +1, W -1,
// N -stride, S +stride and the diagonals between, with no test for the ends of rows, so
// the last cell of a row and the first of the next are neighbours unless the caller
// gives its rows a background border. A pass visits the centres first, first + 1, ...
// end - 1 in that order and writes each result straight into the block: a window sees
// this pass's results before its centre and the previous pass's codes from it on.
// Neighbours past the end of the block read as 0; every neighbour must lie at or after
// the block's first cell (first >= stride + 1).
#include <bit>
#include <cstdint>
#include <span>

namespace thinlab::distance_coding {

struct CodedCells {
  std::span<uint8_t> cells;  // the whole block
  int64_t stride;            // from a cell to the one below it
  // Sixty-four centres at a time where the processor can; false keeps the passes to the
  // sixteen-cell blocks that every processor runs, so that tests reach both forms.
  bool wide_blocks = true;
};

// The centres that a pass visits: first to end - 1.
struct Centres {
  int64_t first;
  int64_t end;
};

// Where a pass changed the block: one mark for each stretch of `width` centres from
// `first`, set when the pass changed a cell in it (now and then also a stretch beside
// one it changed). The encoding counts a change against the cells' object flags, the
// codes that the initialise pass would have left. The marks are bits, stretch k at bit
// k % 64 of word k / 64, so that the caller takes them a word at a time.
class ChangeMarks {
 public:
  ChangeMarks() = default;  // marks nothing
  ChangeMarks(std::span<uint64_t> marks, int64_t first, int64_t width)
      : marks_(marks.data()),
        first_(first),
        width_(width),
        width_shift_(std::has_single_bit(static_cast<uint64_t>(width))
                         ? std::countr_zero(static_cast<uint64_t>(width))
                         : -1),
        end_(first) {}

  // The stretch of `centre`; centres come in increasing order, from `first` on.
  void mark(int64_t centre) {
    if (centre >= end_) {
      if (!marks_) return;
      // A shift where the width allows: the passes mark a stretch in most of their blocks
      // in the first steps, and a division takes tens of cycles.
      const int64_t offset = centre - first_;
      index_ = static_cast<uint64_t>(width_shift_ >= 0 ? offset >> width_shift_ : offset / width_);
      end_ = first_ + static_cast<int64_t>(index_ + 1) * width_;
    }
    marks_[index_ / 64] |= uint64_t{1} << (index_ % 64);
  }
  // The stretches of `first` to `last`.
  void mark(int64_t first, int64_t last) {
    for (mark(first); marks_ && last >= end_;) mark(end_);
  }

 private:
  uint64_t* marks_ = nullptr;
  int64_t first_ = 0;
  int64_t width_ = 1;
  int width_shift_ = 0;      // log2 of the width where it is a power of two, else -1
  int64_t end_ = INT64_MIN;  // with no marks, every centre looks past the end
  uint64_t index_ = 0;
};

// Pass 1: every cell becomes 1 when its code is above 0 (as a signed byte), else 0.
// Returns the number of object cells.
int64_t initialise_pass(std::span<uint8_t> cells);
// Pass 2: end cells and isolated cells go, enclosed background cells are filled, and
// every object cell is coded 4 (all eight neighbours object) or 1.
void encoding_pass(CodedCells grid, Centres centres, ChangeMarks changes = {});
// Pass 3: an object cell rises to one less than the highest of NW, W, SW and S.
void forward_scan(CodedCells grid, Centres centres, ChangeMarks changes = {});
// Pass 4: an object cell rises to one less than the highest of N, NE, E and SE.
void backward_scan(CodedCells grid, Centres centres, ChangeMarks changes = {});
// Pass 5: deletes the cells that the thinning table marks; true when any cell went.
bool thinning_pass(CodedCells grid, Centres centres, ChangeMarks changes = {});

}  // namespace thinlab::distance_coding
