// The peeling grid's layout, its copies in and out, and the step's bookkeeping of the
// chunks that it changed.
#include "core/peeling_grid.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/distance_coding_wide.h"

namespace thinlab::peeling {
namespace {

// Writes the object flag (1 where the byte is not 0) of each of `count` bytes of `source`
// to `cells`; returns how many are 1. Sixteen bytes at a time: the byte loop costs several
// times a copy of the image.
uint32_t copy_flags(const uint8_t* source, uint8_t* cells, int64_t count) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  __m128i sums = zero;  // the flags' sums, eight bytes at a time
  int64_t at = 0;
  for (; at + 16 <= count; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at));
    const __m128i flags = _mm_andnot_si128(_mm_cmpeq_epi8(bytes, zero), one);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + at), flags);
    sums = _mm_add_epi64(sums, _mm_sad_epu8(flags, zero));
  }
  auto objects = static_cast<uint32_t>(_mm_cvtsi128_si32(sums) +
                                       _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  for (; at < count; ++at) {
    cells[at] = source[at] != 0 ? 1 : 0;
    objects += cells[at];
  }
  return objects;
}

}  // namespace

PeelingGrid::PeelingGrid(ConstImageView ink, int64_t chunk_columns, int threads, Tiles tiles)
    : width_(ink.width()),
      height_(ink.height()),
      chunk_columns_(chunk_columns),
      chunks_per_row_((ink.width() + chunk_columns - 1) / chunk_columns),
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
      tiles_(tiles) {
  // Row bands on the team's threads, each with its own count. The chunks' shares of
  // the hash are made by the first step, which counts every chunk.
  std::atomic<int64_t> objects = 0;
  const ImageView padded = grid_.padded_view();
  const std::span<const uint8_t> padded_cells(padded.data(),
                                              static_cast<size_t>(padded.stride() * padded.height()));
  if (coding::have_wide_passes())
    flags_.resize(static_cast<size_t>(coding::flag_words(padded.stride() * padded.height())));
  // On one band the flag words follow each row's copy while it is in cache; bands on
  // threads would share the words where they meet, so they come after, in bands of words.
  const bool flags_with_rows = !flags_.empty() && threads == 1;
  for_each_band(height_, threads, [&](int64_t first_row, int64_t end_row) {
    const int64_t width = width_;
    int64_t band_objects = 0;
    for (int64_t y = first_row; y < end_row; ++y) {
      const uint8_t* source = ink.row(y);
      uint8_t* cells = grid_.row(y);
      // The width from a local: a member would be read again after every byte stored.
      // Each chunk's count too, so that the first step can leave out chunks of paper.
      for (int64_t column = 0; column < chunks_per_row_; ++column) {
        const int64_t first = column * chunk_columns_;
        const int64_t end = std::min(first + chunk_columns_, width);
        const uint32_t chunk_objects = copy_flags(source + first, cells + first, end - first);
        chunk_objects_[mark({y, column})] = chunk_objects;
        set_paper({y, column}, chunk_objects == 0);
        band_objects += chunk_objects;
      }
      // The row with its border cells; the border rows' flags stay 0.
      if (flags_with_rows)
        coding::copy_object_flags(padded_cells, flags_, (y + 1) * padded.stride(),
                                  (y + 2) * padded.stride());
    }
    objects += band_objects;
  });
  initial_objects_ = objects.load();
  if (flags_with_rows)
    flags_exact_ = true;
  else if (!flags_.empty())
    copy_flags_from_cells(threads);
  totals_.objects = initial_objects_;
  // Nothing is known of a step before the first: every chunk is swept.
  unsettled_.reserve(static_cast<size_t>(height_ * chunks_per_row_));
  for (int64_t row = 0; row < height_; ++row)
    for (int64_t column = 0; column < chunks_per_row_; ++column)
      unsettled_.push_back({row, column});
  for (Sweeper& sweeper : sweepers_) {
    sweeper.marks.resize(static_cast<size_t>(words_per_row_));
    sweeper.needs.resize(static_cast<size_t>(words_per_row_));
  }
  fetch_needs_.resize(static_cast<size_t>(words_per_row_));
}

void PeelingGrid::capture(coding::StateBits& bits) const {
  const ConstImageView padded = grid_.padded_view();
  coding::capture_state({padded.data(), static_cast<size_t>(padded.stride() * padded.height())},
                        bits);
}

// Passes 1 to 5 on the chunks that can change; true when the thinning deleted a cell.
// Each pass follows the one before it two rows behind: a pass at row r reads rows
// r - 1 to r + 1 and writes row r, and the pass before it must be done reading row r,
// which it does up to row r + 1. The chunks' marks go the same way: only the pass on a
// row writes the row's marks, while the pass before it is done with the rows it reads
// and the pass after it reads only rows two back and more. Every pass thus reads what
// it would read after the whole of the pass before it. On one thread the passes take
// turns row by row, so that a step brings the grid through the cache once, not once a
// pass; on a team they take turns the same way in tiles of a wavefront (see
// sweep_wavefront).
bool PeelingGrid::step(ThreadTeam* team) {
  for (const Chunk chunk : unsettled_) mark_dirty(chunk);
  for (Sweeper& sweeper : sweepers_) {
    sweeper.changed.clear();
    sweeper.deleted = false;
  }
  bool deleted = false;
  if (team && team->size() > 1) {
    if (!flags_.empty() && !flags_exact_) copy_flags_from_cells(team->size());
    deleted = sweep_wavefront(*team);
  } else {
    if (!flags_.empty() && !flags_exact_) copy_flags_from_cells(1);
    sweep_one_thread();
    deleted = sweepers_[pass_count - 1].deleted;
  }
  count_every_chunk_ = false;
  for (const Chunk chunk : unsettled_) clear_bit(dirty_, chunk);
  unsettled_.clear();
  const auto settle = [this](const std::vector<Chunk>& changed) {
    for (const Chunk chunk : changed) {
      clear_bit(dirty_, chunk);
      clear_bit(changed_, chunk);
      unsettled_.push_back(chunk);
    }
  };
  for (const Sweeper& sweeper : sweepers_) settle(sweeper.changed);
  for (Worker& worker : workers_) {
    settle(worker.changed);
    worker.changed.clear();
  }
  // Every dirty chunk was marked at the start of the step or listed as changed in it,
  // and is clean again: so is every row, at one store a word, not one a chunk.
  for (std::atomic<uint64_t>& word : dirty_rows_) word.store(0, std::memory_order_relaxed);
  return deleted;
}

// The cells' object flags for the passes on one thread, from the cells: words of 64
// cells each on a band of words.
void PeelingGrid::copy_flags_from_cells(int threads) {
  const ImageView padded = grid_.padded_view();
  const int64_t size = padded.stride() * padded.height();
  const std::span<const uint8_t> cells(padded.data(), static_cast<size_t>(size));
  for_each_band((size + 63) / 64, threads, [&](int64_t first_word, int64_t end_word) {
    coding::copy_object_flags(cells, flags_, first_word * 64, std::min(end_word * 64, size));
  });
  flags_exact_ = true;
}

// The skeleton as the program shows it: cells left with an odd code are ink. Made in the
// grid's own block, which it uses up: no second image-sized block at the end.
Image PeelingGrid::take_skeleton(int threads) {
  for_each_band(height_, threads, [&](int64_t first_row, int64_t end_row) {
    const int64_t width = width_;
    for (int64_t y = first_row; y < end_row; ++y) {
      uint8_t* cells = grid_.row(y);
      for (int64_t x = 0; x < width; ++x) cells[x] = (cells[x] & 1) != 0 ? 255 : 0;
    }
  });
  grid_.drop_margin();
  return std::move(grid_);
}

}  // namespace thinlab::peeling
