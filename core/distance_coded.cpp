// Distance-coded peeling of any-size ink masks: distpeel's steps on a grid of the image's
// size with a background border.
//
// Each step runs the five passes of core/distance_coding_passes.h in distpeel's order
// until a thinning pass deletes nothing. The border of one background cell makes every
// image cell a centre with all its neighbours in the grid, and keeps a row's last cell
// from seeing the next row's first.
//
// Thin lines are eaten from their ends one cell a step, so a drawing takes many steps in
// which little changes. The grid is therefore cut into chunks (one row, 128 columns),
// and a step visits only the chunks whose result can differ from the step before:
//
// - A chunk is invariant through a step when no pass changed any of its cells: its cells
//   then held their object flags after every pass.
// - A pass sweeps a chunk in raster order reading only its own cells and the 3 x 3 block
//   of chunks around it. If the chunk was invariant through the last step and none of
//   those chunks can hold other values than they held at the same point of the last
//   step ("dirty": not invariant then, or changed in this step), the chunk sees what it
//   saw then and writes what it wrote then: its flags, which it holds. It is left out.
// - Every other chunk is swept, and marked dirty as soon as a pass changes it.
//
// The result is that of sweeping every cell in every pass.
#include "core/distance_coded.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/distance_coding_passes.h"
#include "core/state_history.h"
#include "core/thinnings.h"

namespace thinlab {
namespace {

namespace coding = distance_coding;

constexpr int64_t default_chunk_columns = 128;

using Pass = bool (*)(coding::CodedCells, coding::Centres);

constexpr Pass passes[] = {
    [](coding::CodedCells grid, coding::Centres centres) {
      coding::encoding_pass(grid, centres);
      return false;
    },
    [](coding::CodedCells grid, coding::Centres centres) {
      coding::forward_scan(grid, centres);
      return false;
    },
    [](coding::CodedCells grid, coding::Centres centres) {
      coding::backward_scan(grid, centres);
      return false;
    },
    coding::thinning_pass,
};

uint64_t mixed(uint64_t value) {
  value ^= value >> 33;
  value *= 0xff51afd7ed558ccdu;
  value ^= value >> 33;
  value *= 0xc4ceb9fe1a85ec53u;
  return value ^ (value >> 33);
}

struct Chunk {
  int64_t row;
  int64_t column;  // the chunk's number in its row
};

class PeelingGrid {
 public:
  PeelingGrid(ConstImageView ink, int64_t chunk_columns)
      : width_(ink.width()),
        height_(ink.height()),
        chunk_columns_(chunk_columns),
        chunks_per_row_((ink.width() + chunk_columns - 1) / chunk_columns),
        grid_(ink.width(), ink.height(), 1),
        marks_stride_(chunks_per_row_ + 2),
        marks_size_(static_cast<size_t>(marks_stride_ * (height_ + 2))),
        dirty_(marks_size_, 0),
        changed_(marks_size_, 0),
        chunk_hash_(marks_size_, 0),
        chunk_objects_(marks_size_, 0),
        dirty_rows_(static_cast<size_t>(height_ + 2), 0),
        before_(static_cast<size_t>(width_)) {
    for (int64_t y = 0; y < height_; ++y) {
      const uint8_t* source = ink.row(y);
      uint8_t* cells = grid_.row(y);
      for (int64_t x = 0; x < width_; ++x) cells[x] = source[x] != 0 ? 1 : 0;
    }
    // Nothing is known of a step before the first: every chunk is swept.
    for (int64_t row = 0; row < height_; ++row) {
      for (int64_t column = 0; column < chunks_per_row_; ++column) {
        unsettled_.push_back({row, column});
        count_chunk({row, column});
      }
    }
  }

  int64_t objects() const { return objects_; }
  uint64_t hash() const { return hash_; }

  void capture(coding::StateBits& bits) const {
    const ConstImageView padded = grid_.padded_view();
    coding::capture_state({padded.data(), static_cast<size_t>(padded.stride() * padded.height())},
                          bits);
  }

  // Passes 1 to 5 on the chunks that can change; true when the thinning deleted a cell.
  bool step() {
    // The chunks that the last step changed are the ones not invariant through it.
    for (const Chunk chunk : unsettled_) {
      coding::initialise_pass(cells_of(chunk.row, chunk.column, chunk.column + 1));
      mark_dirty(chunk);
    }
    changed_list_.clear();
    bool deleted = false;
    for (const Pass pass : passes) {
      for (int64_t row = 0; row < height_; ++row) {
        if (!near_dirty_row(row)) continue;
        for (int64_t column = 0; column < chunks_per_row_;) {
          if (!needs_sweep(row, column)) {
            ++column;
            continue;
          }
          int64_t end = column + 1;
          while (end < chunks_per_row_ && needs_sweep(row, end)) ++end;
          deleted |= sweep(pass, row, column, end);
          column = end;
        }
      }
    }
    for (const std::vector<Chunk>* list : {&unsettled_, &changed_list_}) {
      for (const Chunk chunk : *list) {
        dirty_[mark(chunk)] = 0;
        dirty_rows_[static_cast<size_t>(chunk.row + 1)] = 0;
      }
    }
    for (const Chunk chunk : changed_list_) {
      changed_[mark(chunk)] = 0;
      count_chunk(chunk);
    }
    std::swap(unsettled_, changed_list_);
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
  // Marks have a ring of clean chunks around the grid's.
  size_t mark(Chunk chunk) const {
    return static_cast<size_t>((chunk.row + 1) * marks_stride_ + chunk.column + 1);
  }

  void mark_dirty(Chunk chunk) {
    dirty_[mark(chunk)] = 1;
    dirty_rows_[static_cast<size_t>(chunk.row + 1)] = 1;
  }

  bool near_dirty_row(int64_t row) const {
    const auto at = static_cast<size_t>(row + 1);
    return (dirty_rows_[at - 1] | dirty_rows_[at] | dirty_rows_[at + 1]) != 0;
  }

  std::span<uint8_t> cells_of(int64_t row, int64_t first_column, int64_t end_column) {
    const int64_t first = first_column * chunk_columns_;
    const int64_t end = std::min(end_column * chunk_columns_, width_);
    return {grid_.row(row) + first, static_cast<size_t>(end - first)};
  }

  bool needs_sweep(int64_t row, int64_t column) const {
    const size_t at = mark({row, column});
    const auto stride = static_cast<size_t>(marks_stride_);
    for (const size_t line : {at - stride, at, at + stride}) {
      if (dirty_[line - 1] | dirty_[line] | dirty_[line + 1]) return true;
    }
    return false;
  }

  // One pass over chunks first_column to end_column - 1 of a row; marks the chunks it
  // changes. Returns the pass's own result.
  bool sweep(Pass pass, int64_t row, int64_t first_column, int64_t end_column) {
    const std::span<uint8_t> cells = cells_of(row, first_column, end_column);
    bool watched = false;  // a chunk not yet known to change in this step
    for (int64_t column = first_column; column < end_column; ++column)
      watched |= !changed_[mark({row, column})];
    if (watched) std::memcpy(before_.data(), cells.data(), cells.size());

    const ImageView padded = grid_.padded_view();
    const int64_t first = (row + 1) * padded.stride() + 1 + first_column * chunk_columns_;
    const bool result = pass(
        {{padded.data(), static_cast<size_t>(padded.stride() * padded.height())}, padded.stride()},
        {first, first + static_cast<int64_t>(cells.size())});

    if (watched) {
      for (int64_t column = first_column; column < end_column; ++column) {
        const size_t at = mark({row, column});
        if (changed_[at]) continue;
        const auto offset = static_cast<size_t>((column - first_column) * chunk_columns_);
        const size_t length = std::min<size_t>(chunk_columns_, cells.size() - offset);
        if (std::memcmp(before_.data() + offset, cells.data() + offset, length) != 0) {
          changed_[at] = 1;
          changed_list_.push_back({row, column});
          mark_dirty({row, column});
        }
      }
    }
    return result;
  }

  // Brings the chunk's share of the object count and of the state hash up to date.
  void count_chunk(Chunk chunk) {
    const size_t at = mark(chunk);
    const std::span<uint8_t> cells = cells_of(chunk.row, chunk.column, chunk.column + 1);
    uint64_t hash = mixed(at + 1);
    int64_t objects = 0;
    for (size_t start = 0; start < cells.size(); start += 64) {
      uint64_t bits = 0;
      const size_t end = std::min<size_t>(start + 64, cells.size());
      size_t cell = start;
      for (; cell + 8 <= end; cell += 8) {
        uint64_t eight;
        std::memcpy(&eight, cells.data() + cell, sizeof eight);
        bits |= coding::object_bits(eight) << (cell - start);
      }
      for (; cell < end; ++cell) bits |= uint64_t{cells[cell] != 0} << (cell - start);
      objects += std::popcount(bits);
      hash = mixed(hash ^ bits);
    }
    hash_ += hash - chunk_hash_[at];
    chunk_hash_[at] = hash;
    objects_ += objects - chunk_objects_[at];
    chunk_objects_[at] = objects;
  }

  int64_t width_;
  int64_t height_;
  int64_t chunk_columns_;
  int64_t chunks_per_row_;
  Image grid_;  // codes, with a border of one background cell
  int64_t marks_stride_;
  size_t marks_size_;
  std::vector<uint8_t> dirty_;    // may differ from the last step at this point of it
  std::vector<uint8_t> changed_;  // a pass of this step changed the chunk
  std::vector<uint64_t> chunk_hash_;
  std::vector<int64_t> chunk_objects_;
  std::vector<uint8_t> dirty_rows_;  // a row holds a dirty chunk
  std::vector<Chunk> unsettled_;     // changed by the last step
  std::vector<Chunk> changed_list_;  // changed by this step
  uint64_t hash_ = 0;                // the sum of the chunks' hashes: a hash of the object cells
  int64_t objects_ = 0;
  std::vector<uint8_t> before_;  // a row's cells before a pass
};

}  // namespace

Image distance_coded_peeling(ConstImageView ink, const RunOptions& options) {
  return distance_coded_peeling(ink, options, default_chunk_columns);
}

Image distance_coded_peeling(ConstImageView ink, const RunOptions& options, int64_t chunk_columns) {
  if (ink.empty()) return Image(ink.width(), ink.height());
  PeelingGrid grid(ink, std::max<int64_t>(chunk_columns, 1));
  const auto initial = static_cast<double>(grid.objects());
  double reported = 0;
  // Hashes only: a cycle is confirmed a period after its first repeat, against one exact
  // copy taken when a hash matches, so the history's memory stays within the grid's.
  coding::StateHistory history(0);
  const auto capture = [&grid](coding::StateBits& bits) { grid.capture(bits); };
  for (int step = 1;; ++step) {
    if (!grid.step() || history.repeats(grid.hash(), step, capture)) break;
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
