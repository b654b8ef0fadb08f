// The peeling grid's layout, its copies in and out, and the step's bookkeeping of the
// chunks that it changed.
#include "core/peeling_grid.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <vector>

#include "core/distance_coding_wide.h"

namespace thinlab::peeling {
namespace {

// The object flags (bytes that are not 0) of `count` bytes of `source` into the lowest
// plane of `words`, the other planes 0: the codes of the initialise pass. Sixty-four
// bytes at a time with AVX-512, else sixteen.
void flags_to_planes(const uint8_t* source, int64_t count, coding::PlaneWord* words) {
  const __m128i zero = _mm_setzero_si128();
  const bool wide = coding::have_wide_passes();
  for (int64_t word = 0; word * 64 < count; ++word) {
    const int64_t first = word * 64;
    if (wide) {
      words[word] = {
          {coding::object_flags_wide(source + first, std::min<int64_t>(64, count - first)), 0, 0,
           0}};
      continue;
    }
    uint64_t bits = 0;
    int64_t at = first;
    for (; at + 16 <= count && at < first + 64; at += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at));
      const auto background = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
      bits |= uint64_t{~background & 0xffffu} << (at - first);
    }
    for (; at < count && at < first + 64; ++at) bits |= uint64_t{source[at] != 0} << (at - first);
    words[word] = {{bits, 0, 0, 0}};
  }
}

}  // namespace

PeelingGrid::PeelingGrid(ConstImageView ink, int64_t chunk_columns, int threads)
    : width_(ink.width()),
      height_(ink.height()),
      chunk_columns_(chunk_columns),
      chunks_per_row_((ink.width() + chunk_columns - 1) / chunk_columns),
      // Zero pages that no one touches until a copy for the history of states or the
      // skeleton needs them.
      grid_(ink.width(), ink.height(), 1),
      marks_stride_(chunks_per_row_ + 2),
      marks_size_(static_cast<size_t>(marks_stride_ * (height_ + 2))),
      words_per_row_((chunks_per_row_ + 63) / 64),
      // A row's words fill whole cache lines: passes on nearby rows at once on other
      // threads share none.
      bit_row_stride_((words_per_row_ + line_words - 1) / line_words * line_words),
      dirty_(bit_rows_size(), 0),
      changed_(bit_rows_size(), 0),
      paper_(bit_rows_size(), 0),
      chunk_hash_(marks_size_, 0),
      chunk_objects_(marks_size_, 0),
      dirty_rows_(static_cast<size_t>(height_ + 2 + 63) / 64),
      unsettled_(bit_rows_size(), 0),
      // An even number of words a row, so that 128 columns from column 0 lie in one
      // pair; the border words of a row are the last word of the row before and the first
      // of the row after, never written.
      plane_stride_(((ink.width() + 63) / 64 + 2 + 1) / 2 * 2) {
  // A word more, so that the rows can start on a cache line: each pair of words from a
  // row's first fills one. Left unset but for what the rows' words do not fill: the
  // copy in writes those, and a zeroing of the whole block first would be a pass more
  // over it.
  const auto plane_words = static_cast<size_t>((height_ + 2) * plane_stride_ + 3);
  planes_ = std::make_unique_for_overwrite<coding::PlaneWord[]>(plane_words);
  plane_origin_ =
      planes_.get() + (reinterpret_cast<uintptr_t>(planes_.get()) % cache_line != 0 ? 1 : 0);
  const coding::PlaneWord background{};
  // The border rows, and what lies before and after them.
  std::fill(planes_.get(), plane_row(-1) + plane_stride_ - 2, background);
  std::fill(plane_row(height_) - 2, planes_.get() + plane_words, background);
  const int64_t row_words = (width_ + 63) / 64;
  // Row bands on the team's threads, each with its own count. The chunks' shares of
  // the hash are made by the first step, which counts every chunk.
  std::atomic<int64_t> objects = 0;
  for_each_band(height_, threads, [&](int64_t first_row, int64_t end_row) {
    int64_t band_objects = 0;
    for (int64_t y = first_row; y < end_row; ++y) {
      coding::PlaneWord* words = plane_row(y);
      // The background words before and after the row's.
      std::fill(words - 2, words, background);
      std::fill(words + row_words, words + plane_stride_ - 2, background);
      flags_to_planes(ink.row(y), width_, words);
      // Each chunk's count, so that the first step can leave out chunks of paper.
      for (int64_t column = 0; column < chunks_per_row_; ++column) {
        const int64_t first = column * chunk_columns_;
        const int64_t count = std::min(first + chunk_columns_, width_) - first;
        uint32_t chunk_objects = 0;
        for (int64_t cell = 0; cell < count; cell += 64)
          chunk_objects += static_cast<uint32_t>(population(
              coding::object_bits_at(words, first + cell, std::min<int64_t>(count - cell, 64))));
        chunk_objects_[mark({y, column})] = chunk_objects;
        set_paper({y, column}, chunk_objects == 0);
        band_objects += chunk_objects;
      }
    }
    objects += band_objects;
  });
  initial_objects_ = objects.load();
  totals_.objects = initial_objects_;
  // Nothing is known of a step before the first: every chunk is swept.
  unsettled_rows_.reserve(static_cast<size_t>(height_));
  for (int64_t row = 0; row < height_; ++row) {
    uint64_t* words = bit_row(unsettled_, row);
    for (int64_t column = 0; column < chunks_per_row_; column += 64)
      words[column / 64] = chunks_per_row_ - column >= 64
                               ? ~uint64_t{0}
                               : (uint64_t{1} << (chunks_per_row_ - column)) - 1;
    unsettled_rows_.push_back(row);
  }
  unsettled_chunks_ = height_ * chunks_per_row_;
  wide_counts_ = chunk_columns_ == 128 && have_wide_counts();
  for (Sweeper& sweeper : sweepers_) {
    sweeper.marks.resize(static_cast<size_t>(words_per_row_));
    sweeper.needs.resize(static_cast<size_t>(words_per_row_));
  }
}

void PeelingGrid::capture(coding::StateBits& bits) {
  // From the cells, in the form that the history's states have always had.
  use_cells(1);
  const ConstImageView padded = grid_.padded_view();
  coding::capture_state({padded.data(), static_cast<size_t>(padded.stride() * padded.height())},
                        bits);
}

// Passes 1 to 5 on the chunks that can change; true when the thinning deleted a cell.
// Each pass follows the one before it a row behind: a pass at row r reads rows r - 1 to
// r + 1 and writes row r, and the pass before it must be done reading row r, which it
// does at row r + 1. The chunks' marks go the same way: only the pass on a row writes
// the row's marks, while the pass before it is done with the rows it reads and the pass
// after it has come only to the rows above. Every pass thus reads what it would read
// after the whole of the pass before it. On one thread the passes take turns row by
// row, so that a step brings the grid through the cache once, not once a pass; on a
// team each pass or pair of passes goes down the rows on a thread of its own, behind
// the one before (see sweep_pipeline).
bool PeelingGrid::step(ThreadTeam* team) {
  // The chunks that the last step changed are dirty from the start; the sets are empty
  // between steps.
  for (const int64_t row : unsettled_rows_) {
    std::copy_n(bit_row(unsettled_, row), words_per_row_, bit_row(dirty_, row));
    mark_dirty_row(row);
  }
  for (Sweeper& sweeper : sweepers_) sweeper.deleted = false;
  cells_current_ = false;
  if (team && team->size() > 1)
    sweep_pipeline(*team);
  else
    sweep_one_thread();
  const bool deleted = sweepers_[pass_count - 1].deleted;
  count_every_chunk_ = false;
  // Every dirty chunk was marked at the start of the step or changed in it, in a row
  // marked dirty: those rows' chunks changed in the step are the next step's unsettled
  // ones, and the other sets are emptied, a row's words at a time.
  unsettled_rows_.clear();
  unsettled_chunks_ = 0;
  for (size_t at = 0; at < dirty_rows_.size(); ++at) {
    for (uint64_t rows = dirty_rows_[at].load(std::memory_order_relaxed); rows != 0;
         rows &= rows - 1) {
      // Bit row + 1 stands for the row; the ring rows are never dirty.
      const auto row = static_cast<int64_t>(at * 64 + std::countr_zero(rows)) - 1;
      uint64_t* const dirty = bit_row(dirty_, row);
      uint64_t* const changed = bit_row(changed_, row);
      uint64_t* const unsettled = bit_row(unsettled_, row);
      uint64_t any = 0;
      for (int64_t word = 0; word < words_per_row_; ++word) {
        unsettled[word] = changed[word];
        any |= changed[word];
        unsettled_chunks_ += static_cast<int64_t>(population(changed[word]));
        changed[word] = 0;
        dirty[word] = 0;
      }
      if (any != 0) unsettled_rows_.push_back(row);
    }
    dirty_rows_[at].store(0, std::memory_order_relaxed);
  }
  return deleted;
}

void PeelingGrid::use_cells(int threads) {
  if (cells_current_) return;
  for_each_band(height_, threads, [&](int64_t first_row, int64_t end_row) {
    for (int64_t y = first_row; y < end_row; ++y)
      coding::planes_to_codes(plane_row(y), width_, grid_.row(y));
  });
  cells_current_ = true;
}

// The skeleton as the program shows it: cells left with an odd code are ink. Made in the
// grid's own block, which it uses up: no second image-sized block at the end.
Image PeelingGrid::take_skeleton(int threads) {
  for_each_band(height_, threads, [&](int64_t first_row, int64_t end_row) {
    for (int64_t y = first_row; y < end_row; ++y)
      coding::planes_to_skeleton(plane_row(y), width_, grid_.row(y));
  });
  grid_.drop_margin();
  return std::move(grid_);
}

}  // namespace thinlab::peeling
