// Distance-coded peeling of any-size ink masks: distpeel's steps on a grid of the image's
// size with a background border.
//
// Each step runs the passes of core/distance_coding_passes.h in distpeel's order until a
// thinning pass deletes nothing, or the object cells repeat an earlier step's. The border
// of one background cell makes every image cell a centre with all its neighbours in the
// grid, and keeps a row's last cell from seeing the next row's first.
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

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/distance_coding_passes.h"
#include "core/distance_coding_wide.h"
#include "core/parallel.h"
#include "core/state_history.h"
#include "core/thinnings.h"

namespace thinlab {
namespace {

namespace coding = distance_coding;

constexpr int64_t default_chunk_columns = PeelingLayout{}.chunk_columns;
// Images smaller than this are copied in and out on one thread.
constexpr int64_t copied_on_threads = int64_t{1} << 18;
constexpr size_t cache_line = 64;
constexpr int64_t line_words = cache_line / sizeof(uint64_t);

using Pass = bool (*)(coding::CodedCells, coding::Centres, coding::ChangeMarks);

// Passes 2 to 5. The encoding reads the codes only as object flags and writes every object
// cell it visits, so the initialise pass in front of it would change nothing it reads;
// the step starts with the encoding.
constexpr Pass passes[] = {
    [](coding::CodedCells grid, coding::Centres centres, coding::ChangeMarks changes) {
      coding::encoding_pass(grid, centres, changes);
      return false;
    },
    [](coding::CodedCells grid, coding::Centres centres, coding::ChangeMarks changes) {
      coding::forward_scan(grid, centres, changes);
      return false;
    },
    [](coding::CodedCells grid, coding::Centres centres, coding::ChangeMarks changes) {
      coding::backward_scan(grid, centres, changes);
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

// The number of bits set, without the library call that a build for any x86-64 makes of
// a population count.
uint64_t population(uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555u;
  bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
  bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return (bits * 0x0101010101010101u) >> 56;
}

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

struct Chunk {
  int64_t row;
  int64_t column;  // the chunk's number in its row
};

class PeelingGrid {
 public:
  // The wavefront's tiles: band_columns wide, rows high; 0 for the sizes that suit the
  // image and the team.
  struct Tiles {
    int64_t band_columns = 0;
    int64_t rows = 0;
  };

  PeelingGrid(ConstImageView ink, int64_t chunk_columns, int threads, Tiles tiles)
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

  int64_t cells() const { return width_ * height_; }
  // Of `threads`, those that the wavefront can use, where the team picks the bands' width
  // (one band a thread across the image): no more than one for every 384 columns, as
  // narrower bands cost their threads more in pieces set up than another thread gains,
  // and threads that mostly wait take cores from the others on a shared machine.
  int useful_threads(int threads) const {
    if (tiles_.band_columns > 0) return threads;
    return static_cast<int>(std::clamp<int64_t>(width_ / 384, 1, threads));
  }
  int64_t initial_objects() const { return initial_objects_; }
  // After the first step.
  int64_t objects() const { return totals_.objects; }
  uint64_t hash() const { return totals_.hash; }
  // The cells that the next step starts from in chunks that the last step changed.
  int64_t unsettled_cells() const {
    return static_cast<int64_t>(unsettled_.size()) * chunk_columns_;
  }

  void capture(coding::StateBits& bits) const {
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
  bool step(ThreadTeam* team) {
    for (const Chunk chunk : unsettled_) mark_dirty(chunk);
    for (Sweeper& sweeper : sweepers_) {
      sweeper.changed.clear();
      sweeper.deleted = false;
    }
    bool deleted = false;
    if (team && team->size() > 1) {
      // The wavefront's passes leave the flags as they are.
      flags_exact_ = false;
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

  // The passes on a team: a wavefront over times and columns, in which time t holds pass
  // p's row t - 2p for every pass. A cell of a pass at time t reads, through its 3 x 3
  // window, cells that its own pass did at time t - 1 (the row above) or just before it
  // at time t (W), cells that the pass before did at time t - 1 (the row below) or t - 2
  // (the rest of its own row), and nothing of a later pass. Time t at column x thus needs
  // time t - 1 done through x + 1 and time t through x - 1, the dependencies of an
  // in-place 3 x 3 scan, which the team's wavefront keeps while its tiles run at once;
  // and every cell is written only after every read of its older value.
  //
  // A chunk's part in a tile's piece of a row is left out as the one-thread step leaves
  // out a chunk, on the marks that the piece sees when it starts: the part reads only
  // cells of its own chunk and the two beside it, in rows that the wavefront has already
  // done as far as the part reads them, and a pass marks a chunk as soon as it changes a
  // cell of it. Where none of those chunks is marked, every cell that the part reads held
  // its object flag after every pass so far, in this step and the last, so the part
  // writes what it holds. Chunks that lie across two pieces are decided part by part.
  // Returns whether the thinning deleted a cell.
  bool sweep_wavefront(ThreadTeam& team) {
    workers_.resize(static_cast<size_t>(team.size()));
    for (Worker& worker : workers_) {
      worker.changed.clear();
      const auto words = static_cast<size_t>(bit_row_stride_);  // whole cache lines
      worker.words.assign(2 * words + 3 * line_words, 0);
      worker.marks = std::span(worker.words).subspan(line_words, words);
      worker.needs = std::span(worker.words).subspan(2 * line_words + words, words);
      worker.sums = {0, 0};
      worker.deleted = false;
    }
    shared_words_ = true;
    constexpr int64_t delay = lag * static_cast<int64_t>(pass_count - 1);
    const Tiles tiles = tiles_for(team.size());
    team.for_each_slanted_tile(height_ + delay, width_, tiles.band_columns, tiles.rows,
                               [&](const ThreadTeam::SlantedTile& tile) {
      // A tile whose rows have no dirty row around them when it starts sweeps nothing:
      // its own sweeps would be the first to mark them.
      const int64_t last_row = std::min(tile.end_row, height_);
      if (next_row_near_dirty(std::max<int64_t>(tile.first_row - delay, 0)) >= last_row) return;
      Worker& worker = workers_[static_cast<size_t>(team.worker())];
      for (int64_t time = tile.first_row; time < tile.end_row; ++time) {
        const Piece piece = piece_of(tile.piece_first(time), tile.piece_end(time));
        if (piece.first >= piece.end) continue;
        // The rows of a tile lie a page or more apart, where the hardware fetches nothing
        // ahead: the row that the encoding reads next is fetched two times ahead.
        if (time + 2 < height_ && near_dirty_row(time + 1)) fetch_ahead(time + 2, piece);
        for (size_t pass = 0; pass < pass_count; ++pass) {
          const int64_t row = time - lag * static_cast<int64_t>(pass);
          if (row >= 0 && row < height_ && near_dirty_row(row)) sweep_piece(pass, row, piece, worker);
        }
      }
    });
    shared_words_ = false;
    bool deleted = false;
    for (const Worker& worker : workers_) {
      totals_.hash += worker.sums.hash;
      totals_.objects += worker.sums.objects;
      deleted = deleted || worker.deleted;
    }
    return deleted;
  }

  // The cells' object flags for the passes on one thread, from the cells: words of 64
  // cells each on a band of words.
  void copy_flags_from_cells(int threads) {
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
  Image take_skeleton(int threads) {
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

 private:
  static constexpr size_t pass_count = std::size(passes);
  static constexpr int64_t lag = 2;  // rows from a pass to the one after it
  // On one thread a row less will do: the passes of a time go in order, so the pass
  // before has done row r + 1 when a pass starts row r, and the pass after starts row
  // r - 1 only after it. Fewer rows at once stay in the first-level cache.
  static constexpr int64_t one_thread_lag = 1;

  // What each pass keeps for itself in a step on one thread (the wavefront's threads
  // keep theirs in a Worker each).
  struct Sweeper {
    std::vector<Chunk> changed;  // chunks that this pass changed first in the step
    std::vector<uint64_t> marks;  // the chunks of a row that the pass changed, a bit each
    std::vector<uint64_t> needs;  // a row's chunks to sweep, a bit each
    bool deleted = false;        // the pass's own result
  };

  // How much the chunk's share of the state hash and of the object count changes.
  struct Sums {
    uint64_t hash;
    int64_t objects;
  };

  // What each of the wavefront's threads keeps for itself in a step.
  struct alignas(cache_line) Worker {
    std::vector<Chunk> changed;  // chunks that it changed first in the step
    // The marks and needs of a row, as a Sweeper's, in one block with a cache line of room
    // before, between and after them: threads write them all the time, and the small
    // blocks of other threads could otherwise share their lines.
    std::vector<uint64_t> words;
    std::span<uint64_t> marks;
    std::span<uint64_t> needs;
    Sums sums{0, 0};             // the changes to the totals from the chunks it counted
    bool deleted = false;        // the thinning deleted a cell
  };

  // A piece of a row in the wavefront.
  struct Piece {
    int64_t first, end;              // its columns
    int64_t first_chunk, end_chunk;  // the chunks that it meets
    int64_t counted_end;             // the chunks from the first whose last column it holds
  };

  // Marks have a ring of clean chunks around the grid's.
  size_t mark(Chunk chunk) const {
    return static_cast<size_t>((chunk.row + 1) * marks_stride_ + chunk.column + 1);
  }

  // Sets of chunks, a bit each: a row of words for each row of the grid and one above and
  // below it, empty. Only the pass on a row writes the row's words, so passes on other
  // rows never share a word.
  size_t bit_rows_size() const {
    return static_cast<size_t>((height_ + 2) * bit_row_stride_);
  }
  uint64_t* bit_row(std::vector<uint64_t>& bits, int64_t row) const {
    return bits.data() + (row + 1) * bit_row_stride_;
  }
  const uint64_t* bit_row(const std::vector<uint64_t>& bits, int64_t row) const {
    return bits.data() + (row + 1) * bit_row_stride_;
  }
  // Words of the sets as the wavefront's threads share them: pieces of one row on other
  // threads set other bits of the same word, so its changes go as one operation there.
  static uint64_t load_word(const uint64_t& word) {
    return std::atomic_ref<uint64_t>(const_cast<uint64_t&>(word)).load(std::memory_order_relaxed);
  }
  bool test_bit(const std::vector<uint64_t>& bits, Chunk chunk) const {
    return (load_word(bit_row(bits, chunk.row)[chunk.column / 64]) >> (chunk.column % 64) & 1) != 0;
  }
  // Sets the bit; true when it was clear.
  bool set_first(std::vector<uint64_t>& bits, Chunk chunk) {
    uint64_t& word = bit_row(bits, chunk.row)[chunk.column / 64];
    const uint64_t bit = uint64_t{1} << (chunk.column % 64);
    // On threads a word is written only to change it: each write takes the word's line
    // from every other thread that reads it.
    if (shared_words_)
      return (load_word(word) & bit) == 0 &&
             (std::atomic_ref<uint64_t>(word).fetch_or(bit, std::memory_order_relaxed) & bit) == 0;
    const bool was_clear = (word & bit) == 0;
    word |= bit;
    return was_clear;
  }
  void set_bit(std::vector<uint64_t>& bits, Chunk chunk) { set_first(bits, chunk); }
  void clear_bit(std::vector<uint64_t>& bits, Chunk chunk) {
    uint64_t& word = bit_row(bits, chunk.row)[chunk.column / 64];
    const uint64_t bit = uint64_t{1} << (chunk.column % 64);
    if (shared_words_) {
      if ((load_word(word) & bit) != 0)
        std::atomic_ref<uint64_t>(word).fetch_and(~bit, std::memory_order_relaxed);
    }
    else
      word &= ~bit;
  }

  // The first chunk from `column` on in a row's words, or chunks_per_row_ if none;
  // with `set` false, the first chunk that is not in them.
  int64_t next_chunk(const uint64_t* words, int64_t column, bool set) const {
    if (column >= chunks_per_row_) return chunks_per_row_;
    const uint64_t flip = set ? 0 : ~uint64_t{0};
    auto word = static_cast<size_t>(column / 64);
    uint64_t bits = (load_word(words[word]) ^ flip) & (~uint64_t{0} << (column % 64));
    while (bits == 0) {
      if (static_cast<int64_t>(++word) == words_per_row_) return chunks_per_row_;
      bits = load_word(words[word]) ^ flip;
    }
    return std::min(static_cast<int64_t>(word * 64) + std::countr_zero(bits), chunks_per_row_);
  }

  // The first chunk from `column` on that is in neither of a row's two sets of words, or
  // chunks_per_row_ if none.
  int64_t next_gap(const uint64_t* first, const uint64_t* second, int64_t column) const {
    if (column >= chunks_per_row_) return chunks_per_row_;
    auto word = static_cast<size_t>(column / 64);
    uint64_t bits = ~(first[word] | second[word]) & (~uint64_t{0} << (column % 64));
    while (bits == 0) {
      if (static_cast<int64_t>(++word) == words_per_row_) return chunks_per_row_;
      bits = ~(first[word] | second[word]);
    }
    return std::min(static_cast<int64_t>(word * 64) + std::countr_zero(bits), chunks_per_row_);
  }

  // The last chunk before `end` in a row's words, of which there must be one.
  static int64_t last_chunk_before(const uint64_t* words, int64_t end) {
    auto word = static_cast<size_t>((end - 1) / 64);
    uint64_t bits = words[word] & (~uint64_t{0} >> (63 - (end - 1) % 64));
    while (bits == 0) bits = words[--word];
    return static_cast<int64_t>(word * 64) + 63 - std::countl_zero(bits);
  }

  void mark_dirty(Chunk chunk) {
    set_bit(dirty_, chunk);
    mark_dirty_row(chunk.row);
  }
  void mark_dirty_row(int64_t row) {
    const auto bit = static_cast<size_t>(row + 1);
    // Written only when the row was clean: the passes on other threads read these words
    // all the time.
    std::atomic<uint64_t>& word = dirty_rows_[bit / 64];
    const uint64_t row_bit = uint64_t{1} << (bit % 64);
    if ((word.load(std::memory_order_relaxed) & row_bit) == 0)
      word.fetch_or(row_bit, std::memory_order_relaxed);
  }

  bool dirty_row(size_t bit) const {
    return (dirty_rows_[bit / 64].load(std::memory_order_relaxed) >> (bit % 64) & 1) != 0;
  }

  bool near_dirty_row(int64_t row) const {
    const auto at = static_cast<size_t>(row + 1);
    return dirty_row(at - 1) || dirty_row(at) || dirty_row(at + 1);
  }

  std::span<uint8_t> cells_of(int64_t row, int64_t first_column, int64_t end_column) {
    const int64_t first = first_column * chunk_columns_;
    const int64_t end = std::min(end_column * chunk_columns_, width_);
    return {grid_.row(row) + first, static_cast<size_t>(end - first)};
  }

  // Which chunks of a row have a dirty chunk among the 3 x 3 around them, chunks of paper
  // left out: the three rows' words together, each widened by a chunk either way.
  void find_sweeps(int64_t row, uint64_t* needs) const {
    const uint64_t* above = bit_row(dirty_, row - 1);
    const uint64_t* here = bit_row(dirty_, row);
    const uint64_t* below = bit_row(dirty_, row + 1);
    const uint64_t* paper = bit_row(paper_, row);
    const auto words = static_cast<size_t>(words_per_row_);
    uint64_t before = 0;  // the column marks of the word before
    const auto column_marks = [&](size_t word) {
      return load_word(above[word]) | load_word(here[word]) | load_word(below[word]);
    };
    uint64_t marks = column_marks(0);
    for (size_t word = 0; word < words; ++word) {
      const uint64_t after = word + 1 < words ? column_marks(word + 1) : 0;
      const uint64_t widened = marks | marks << 1 | marks >> 1 | before >> 63 | after << 63;
      needs[word] = widened & ~load_word(paper[word]);
      before = marks;
      marks = after;
    }
    // No chunk past the row's last.
    if (chunks_per_row_ % 64 != 0) needs[words - 1] &= ~(~uint64_t{0} << (chunks_per_row_ % 64));
  }

  // find_sweeps for one word of the row.
  uint64_t sweeps_in_word(int64_t row, size_t word) const {
    const uint64_t* above = bit_row(dirty_, row - 1);
    const uint64_t* here = bit_row(dirty_, row);
    const uint64_t* below = bit_row(dirty_, row + 1);
    const auto words = static_cast<size_t>(words_per_row_);
    const auto column_marks = [&](size_t at) {
      return load_word(above[at]) | load_word(here[at]) | load_word(below[at]);
    };
    const uint64_t marks = column_marks(word);
    const uint64_t before = word > 0 ? column_marks(word - 1) : 0;
    const uint64_t after = word + 1 < words ? column_marks(word + 1) : 0;
    const uint64_t widened = marks | marks << 1 | marks >> 1 | before >> 63 | after << 63;
    uint64_t needs = widened & ~load_word(bit_row(paper_, row)[word]);
    if (word + 1 == words) needs &= bits_below(chunks_per_row_ - static_cast<int64_t>(word) * 64);
    return needs;
  }

  // The four passes in turn on one thread: at time t, pass p works on row t - p
  // (one_thread_lag rows apart). Only the rows near a dirty row are visited: the next
  // time at which a pass meets one is found from the rows' marks, which change only
  // where a pass sweeps.
  void sweep_one_thread() {
    const auto last_delay = one_thread_lag * static_cast<int64_t>(pass_count - 1);
    const int64_t last_time = height_ - 1 + last_delay;
    for (int64_t time = next_time(0); time <= last_time; time = next_time(time + 1)) {
      // The first pass is the first to read a row, at its S and diagonals below, and
      // reads the centre rows but sparsely where it jumps over runs: the hardware sees no
      // stream there to fetch ahead. It is fetched two rows ahead instead.
      if (time + 2 < height_ && near_dirty_row(time + 1)) fetch_ahead(time + 2);
      for (size_t pass = 0; pass < pass_count; ++pass) {
        const int64_t row = time - one_thread_lag * static_cast<int64_t>(pass);
        if (row < 0 || row >= height_) continue;
        if (near_dirty_row(row)) sweep_row(pass, row);
      }
    }
  }

  // Into the second-level cache, not the first: the rows that the four passes work on
  // at once fill the first level, and a row brought in there ahead of its time pushes
  // out the lines that they are still reading.
  // Only the columns of the chunks that the encoding sweeps in the row before, and the
  // cell either side: the rest it does not read, and in the later steps that is most.
  void fetch_ahead(int64_t row) {
    uint64_t* const needs = fetch_needs_.data();
    find_sweeps(row - 1, needs);
    const uint8_t* cells = grid_.row(row);
    // The row's flag words too, which the encoding reads for S: an eighth of the bytes,
    // all of them.
    if (flags_exact_) {
      const int64_t first = (row + 1) * grid_.stride();
      const uint64_t* words = flags_.data();
      for (int64_t word = first / 64; word <= (first + grid_.stride()) / 64; word += 8)
        __builtin_prefetch(words + word, 0, 2);
      __builtin_prefetch(words + (first + grid_.stride()) / 64, 0, 2);
    }
    for (int64_t word = 0; word < words_per_row_; ++word) {
      for (uint64_t bits = needs[word]; bits != 0; bits &= bits - 1) {
        const int64_t column = word * 64 + std::countr_zero(bits);
        const int64_t last = std::min((column + 1) * chunk_columns_, width_);
        for (int64_t x = column * chunk_columns_ - 1; x < last; x += 64)
          __builtin_prefetch(cells + x, 0, 2);
        __builtin_prefetch(cells + last, 0, 2);
      }
    }
  }
  // A piece's columns and the two beside it.
  void fetch_ahead(int64_t row, const Piece& piece) const {
    const uint8_t* cells = grid_.row(row);
    for (int64_t x = piece.first - 1; x <= piece.end; x += 64) __builtin_prefetch(cells + x, 0, 2);
    __builtin_prefetch(cells + piece.end, 0, 2);
  }

  // The first time from `time` on at which a pass of sweep_one_thread meets a row near
  // a dirty row, or past the last time when there is none.
  int64_t next_time(int64_t time) const {
    int64_t next = INT64_MAX;
    for (size_t pass = 0; pass < pass_count; ++pass) {
      const int64_t delay = one_thread_lag * static_cast<int64_t>(pass);
      const int64_t row = next_row_near_dirty(std::max<int64_t>(time - delay, 0));
      if (row < height_) next = std::min(next, row + delay);
    }
    return next;
  }

  // The first row from `row` on with a dirty row beside it or in it; height_ if none.
  int64_t next_row_near_dirty(int64_t row) const {
    // Bit at + 1 of the row marks stands for row `at`; the ring rows are never dirty.
    const int64_t dirty = next_dirty_row(row - 1);
    return dirty < height_ ? std::max(row, dirty - 1) : height_;
  }

  // The first dirty row from `row` (at least -1) on; height_ if none.
  int64_t next_dirty_row(int64_t row) const {
    if (row >= height_) return height_;
    auto bit = static_cast<size_t>(row + 1);
    size_t word = bit / 64;
    uint64_t bits = dirty_rows_[word].load(std::memory_order_relaxed) & (~uint64_t{0} << (bit % 64));
    while (bits == 0) {
      if (++word == dirty_rows_.size()) return height_;
      bits = dirty_rows_[word].load(std::memory_order_relaxed);
    }
    return std::min(static_cast<int64_t>(word * 64 + std::countr_zero(bits)) - 1, height_);
  }

  // One pass on the chunks of a row that have a dirty chunk around them. The last pass
  // brings the counts of the row up to date.
  void sweep_row(size_t pass, int64_t row) {
    Sweeper& sweeper = sweepers_[pass];
    uint64_t* const needs = sweeper.needs.data();
    find_sweeps(row, needs);
    const uint64_t* const paper_bits = bit_row(paper_, row);
    for (int64_t column = next_chunk(needs, 0, true); column < chunks_per_row_;) {
      // Runs with only paper between them go as one: a pass leaves paper as it is and goes
      // over it quickly, while every call has its own setting up. The run ends before the
      // first chunk that is neither, less the paper before that.
      const int64_t end = last_chunk_before(needs, next_gap(needs, paper_bits, column + 1)) + 1;
      sweeper.deleted |= sweep(pass, sweeper, row, column, end);
      // A change at the end of the run reaches the chunk after it.
      if (end < chunks_per_row_ && test_bit(dirty_, {row, end - 1}) && !paper({row, end}))
        needs[end / 64] |= uint64_t{1} << (end % 64);
      column = next_chunk(needs, end, true);
    }
    if (pass == pass_count - 1) {
      const uint64_t* changed = bit_row(changed_, row);
      Sums sums{0, 0};
      for (int64_t word = 0; word < words_per_row_; ++word) {
        const int64_t first = word * 64;
        uint64_t bits = changed[word];
        if (count_every_chunk_) {
          const int64_t in_row = std::min<int64_t>(chunks_per_row_ - first, 64);
          bits = in_row == 64 ? ~uint64_t{0} : (uint64_t{1} << in_row) - 1;
        }
        for (; bits != 0; bits &= bits - 1) {
          const Sums change = count_chunk({row, first + std::countr_zero(bits)});
          sums.hash += change.hash;
          sums.objects += change.objects;
        }
      }
      totals_.hash += sums.hash;
      totals_.objects += sums.objects;
    }
  }

  // Bands of a multiple of 64 columns, so that the passes' blocks of 64 centres (or of
  // sixteen) fill a band's piece: one band a thread across the image, and no narrower than
  // 256 columns. Every piece costs the same to set up, however few cells it sweeps, so
  // narrower bands, which would let a thread that the system holds up be passed by the
  // others, cost more than they save (a quarter more per cell on one thread at 1024
  // columns than whole rows, half as much again at 640, twice at 320). Tiles of 32 rows
  // take far longer to sweep than to hand out, and a band's next tile waits no more than
  // that for the band to its left.
  Tiles tiles_for(int threads) const {
    Tiles tiles = tiles_;
    if (tiles.band_columns <= 0) {
      tiles.band_columns = std::max<int64_t>(width_ / threads / 64 * 64, 256);
    }
    if (tiles.rows <= 0) tiles.rows = 32;
    return tiles;
  }

  // One pass on a piece of a row, the columns of a band of the wavefront: the chunks
  // there with a dirty chunk around them, as sweep_row finds them. The thinning counts the
  // chunks whose last column lies in the piece: the pieces before it have done the rest.
  // Worked out once for the four passes of a time.
  Piece piece_of(int64_t first, int64_t end) const {
    if (first >= end) return {first, end, 0, 0, 0};
    const int64_t first_chunk = first / chunk_columns_;
    const int64_t end_chunk = (end - 1) / chunk_columns_ + 1;
    const bool last_whole = std::min(end_chunk * chunk_columns_, width_) <= end;
    return {first, end, first_chunk, end_chunk, end_chunk - (last_whole ? 0 : 1)};
  }

  void sweep_piece(size_t pass, int64_t row, const Piece& piece, Worker& worker) {
    if (piece.first_chunk / 64 == (piece.end_chunk - 1) / 64) {
      sweep_piece_in_word(pass, row, piece, worker);
      return;
    }
    uint64_t* const needs = worker.needs.data();
    find_sweeps(row, needs);
    const uint64_t* const paper_bits = bit_row(paper_, row);
    const int64_t end_chunk = piece.end_chunk;
    for (int64_t column = next_chunk(needs, piece.first_chunk, true); column < end_chunk;) {
      int64_t run_end = std::min(next_chunk(needs, column + 1, false), end_chunk);
      // Runs with only paper between them as one, as in sweep_row.
      for (int64_t next = next_chunk(needs, run_end, true);
           next < end_chunk && next_chunk(paper_bits, run_end, false) >= next;
           next = next_chunk(needs, run_end, true))
        run_end = std::min(next_chunk(needs, next + 1, false), end_chunk);
      if (sweep_cells(pass, worker, row, {column, run_end}, {piece.first, piece.end}))
        worker.deleted = true;
      if (run_end < end_chunk && test_bit(dirty_, {row, run_end - 1}) && !paper({row, run_end}))
        needs[run_end / 64] |= uint64_t{1} << (run_end % 64);
      column = next_chunk(needs, run_end, true);
    }
    if (pass != pass_count - 1) return;
    for (int64_t column = piece.first_chunk; column < piece.counted_end; ++column) {
      if (!count_every_chunk_ && !test_bit(changed_, {row, column})) continue;
      const Sums change = count_chunk({row, column});
      worker.sums.hash += change.hash;
      worker.sums.objects += change.objects;
    }
  }

  // The bits below bit `count` (0 to 64) of a word.
  static uint64_t bits_below(int64_t count) {
    return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
  }

  // sweep_piece for a piece whose chunks lie in one word of the sets, as most do: the same
  // runs, merged across the same paper, found with the word's bits in a register. A band's
  // pieces are short, and the search of the sets word by word cost them as much as a
  // sizeable share of their sweeps.
  void sweep_piece_in_word(size_t pass, int64_t row, const Piece& piece, Worker& worker) {
    const auto word = static_cast<size_t>(piece.first_chunk / 64);
    const int64_t base = static_cast<int64_t>(word) * 64;
    const int64_t end = piece.end_chunk - base;  // 1 to 64
    const uint64_t in_piece = bits_below(end) & ~bits_below(piece.first_chunk - base);
    uint64_t need = sweeps_in_word(row, word) & in_piece;
    const uint64_t paper_bits = load_word(bit_row(paper_, row)[word]);
    const uint64_t* const dirty = bit_row(dirty_, row);
    while (need != 0) {
      const int64_t column = std::countr_zero(need);
      int64_t run_end = column + std::countr_one(need >> column);
      // Runs with only paper between them as one, as in sweep_row.
      for (uint64_t later = need & ~bits_below(run_end); later != 0;
           later = need & ~bits_below(run_end)) {
        const int64_t next = std::countr_zero(later);
        const uint64_t gap = bits_below(next) & ~bits_below(run_end);
        if ((paper_bits & gap) != gap) break;
        run_end = next + std::countr_one(need >> next);
      }
      if (sweep_cells(pass, worker, row, {base + column, base + run_end}, {piece.first, piece.end}))
        worker.deleted = true;
      // A change at the end of the run reaches the chunk after it.
      if (run_end < end && (load_word(dirty[word]) >> (run_end - 1) & 1) != 0 &&
          (paper_bits >> run_end & 1) == 0)
        need |= uint64_t{1} << run_end;
      need &= ~bits_below(run_end);
    }
    if (pass != pass_count - 1) return;
    const uint64_t counted =
        bits_below(piece.counted_end - base) & ~bits_below(piece.first_chunk - base);
    uint64_t count = count_every_chunk_ ? counted
                                        : load_word(bit_row(changed_, row)[word]) & counted;
    for (; count != 0; count &= count - 1) {
      const Sums change = count_chunk({row, base + std::countr_zero(count)});
      worker.sums.hash += change.hash;
      worker.sums.objects += change.objects;
    }
  }

  struct Span {
    int64_t first, end;
  };

  // One pass over the cells of chunks `chunks` of a row that lie in columns `columns`,
  // with the chunks' marks kept as sweep() keeps them, each word of the sets changed as
  // one operation: pieces on other threads change other bits of the same words. Only the
  // first pass to change a chunk lists it. Returns the pass's own result.
  bool sweep_cells(size_t pass, Worker& worker, int64_t row, Span chunks, Span columns) {
    const ImageView padded = grid_.padded_view();
    const int64_t row_start = (row + 1) * padded.stride() + 1;
    const int64_t first = std::max(columns.first, chunks.first * chunk_columns_);
    const int64_t end = std::min({columns.end, chunks.end * chunk_columns_, width_});
    const bool result = passes[pass](
        {{padded.data(), static_cast<size_t>(padded.stride() * padded.height())}, padded.stride()},
        {row_start + first, row_start + end}, {worker.marks, row_start, chunk_columns_});
    uint64_t* const changed = bit_row(changed_, row);
    uint64_t* const dirty = bit_row(dirty_, row);
    for (auto word = static_cast<size_t>(chunks.first / 64);
         word <= static_cast<size_t>((chunks.end - 1) / 64); ++word) {
      const uint64_t marked = worker.marks[word];
      if (marked == 0) continue;
      worker.marks[word] = 0;
      if ((marked & ~load_word(changed[word])) == 0) continue;
      const uint64_t fresh =
          marked & ~std::atomic_ref<uint64_t>(changed[word]).fetch_or(marked, std::memory_order_relaxed);
      if (fresh == 0) continue;
      // Chunks that the last step changed are dirty from the start; the others' bits go
      // in as one operation, and only when there are any, as every write takes the
      // word's line from the threads that read it.
      if ((fresh & ~load_word(dirty[word])) != 0)
        std::atomic_ref<uint64_t>(dirty[word]).fetch_or(fresh, std::memory_order_relaxed);
      mark_dirty_row(row);
      for (uint64_t bits = fresh; bits != 0; bits &= bits - 1)
        worker.changed.push_back({row, static_cast<int64_t>(word * 64) + std::countr_zero(bits)});
    }
    return result;
  }

  // A chunk of two or more cells that held no object cell when the step began: each of
  // its cells has a background W or E in the chunk, or the grid's border beside it, so the
  // encoding fills none, and no other pass makes an object cell. It stays as it is through
  // the step, whatever changes around it, and is never swept. Its count is that of the
  // step's start while the passes before the thinning, and the thinning itself, sweep
  // its row: the thinning counts a row only after its sweep.
  bool paper(Chunk chunk) const { return test_bit(paper_, chunk); }
  void set_paper(Chunk chunk, bool paper) {
    if (paper && chunk_columns_ >= 2)
      set_bit(paper_, chunk);
    else
      clear_bit(paper_, chunk);
  }

  // One pass over chunks first_column to end_column - 1 of a row; marks the chunks it
  // changes (the passes say where they change a cell). Returns the pass's own result.
  bool sweep(size_t pass, Sweeper& sweeper, int64_t row, int64_t first_column, int64_t end_column) {
    const ImageView padded = grid_.padded_view();
    const int64_t row_start = (row + 1) * padded.stride() + 1;
    const int64_t first = row_start + first_column * chunk_columns_;
    const int64_t end = row_start + std::min(end_column * chunk_columns_, width_);
    // The marks count from the row's first chunk: bit k of the row's words is chunk k, as
    // in the sets of chunks.
    const bool result = passes[pass](
        {{padded.data(), static_cast<size_t>(padded.stride() * padded.height())}, padded.stride(),
         true, flags_},
        {first, end}, {sweeper.marks, row_start, chunk_columns_});
    uint64_t* const changed = bit_row(changed_, row);
    uint64_t* const dirty = bit_row(dirty_, row);
    for (auto word = static_cast<size_t>(first_column / 64);
         word <= static_cast<size_t>((end_column - 1) / 64); ++word) {
      const uint64_t marked = sweeper.marks[word];
      if (marked == 0) continue;
      sweeper.marks[word] = 0;
      // The chunks that no pass of this step changed before.
      const uint64_t fresh = marked & ~changed[word];
      if (fresh == 0) continue;
      changed[word] |= fresh;
      dirty[word] |= fresh;
      mark_dirty_row(row);
      for (uint64_t bits = fresh; bits != 0; bits &= bits - 1)
        sweeper.changed.push_back({row, static_cast<int64_t>(word * 64) + std::countr_zero(bits)});
    }
    return result;
  }

  // Brings the chunk's share of the state hash and of the object count up to date;
  // returns the change to add to the totals.
  Sums count_chunk(Chunk chunk) {
    const size_t at = mark(chunk);
    const std::span<uint8_t> cells = cells_of(chunk.row, chunk.column, chunk.column + 1);
    // Sixty-four cells at a time as one word of their flags, each word mixed in: no
    // multiply waits for another within a word. The words come from one AVX-512 test
    // each where the processor has it, else sixteen flags from each comparison with 0.
    uint64_t hash = at + 1;
    uint64_t objects = 0;
    size_t cell = 0;
    if (flags_exact_) {
      // Not a byte of the chunk read: its flags are in words that the passes have in cache.
      const int64_t first = (chunk.row + 1) * grid_.stride() + 1 + chunk.column * chunk_columns_;
      hash = coding::hash_flag_bits_wide(flags_.data(), first, static_cast<int64_t>(cells.size()),
                                         hash, objects);
      cell = cells.size();
    } else if (coding::have_wide_passes()) {
      hash = coding::hash_object_flags_wide(cells.data(), static_cast<int64_t>(cells.size()), hash,
                                            objects);
      cell = cells.size();
    }
    while (cell < cells.size()) {
      uint64_t flags = 0;
      const size_t word_end = std::min(cell + 64, cells.size());
      int bit = 0;
      for (; cell + 16 <= word_end; cell += 16, bit += 16) {
        const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&cells[cell]));
        const auto background =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(sixteen, _mm_setzero_si128())));
        flags |= uint64_t{~background & 0xffffu} << bit;
      }
      for (; cell < word_end; ++cell, ++bit) flags |= uint64_t{cells[cell] != 0} << bit;
      objects += population(flags);
      hash = (hash ^ flags) * 0x9e3779b97f4a7c15u;
      hash ^= hash >> 29;
    }
    hash = mixed(hash);
    const Sums change{hash - chunk_hash_[at],
                      static_cast<int64_t>(objects) - static_cast<int64_t>(chunk_objects_[at])};
    chunk_hash_[at] = hash;
    chunk_objects_[at] = static_cast<uint32_t>(objects);
    set_paper(chunk, objects == 0);
    return change;
  }

  int64_t width_;
  int64_t height_;
  int64_t chunk_columns_;
  int64_t chunks_per_row_;
  Image grid_;  // codes, with a border of one background cell
  int64_t marks_stride_;
  size_t marks_size_;
  int64_t words_per_row_;
  int64_t bit_row_stride_;
  std::vector<uint64_t> dirty_;    // may differ from the last step at this point of it
  std::vector<uint64_t> changed_;  // a pass of this step changed the chunk
  std::vector<uint64_t> paper_;    // holds no object cell (see paper())
  std::vector<uint64_t> chunk_hash_;
  std::vector<uint32_t> chunk_objects_;
  // Bit row + 1: the row holds a dirty chunk. Atomic, since the wavefront's tiles mark
  // nearby rows at once.
  std::vector<std::atomic<uint64_t>> dirty_rows_;
  std::vector<Chunk> unsettled_;     // changed by the last step

  std::array<Sweeper, pass_count> sweepers_;
  std::vector<uint64_t> fetch_needs_;  // the chunks of a row that fetch_ahead() fetches
  // The cells' object flags (CodedCells::flags) where the processor has the wide passes,
  // which the steps on one thread keep; exact unless a wavefront step came after.
  std::vector<uint64_t> flags_;
  bool flags_exact_ = false;
  std::vector<Worker> workers_;
  bool shared_words_ = false;  // threads share the sets' words
  // Kept up by the last pass, apart from what the others read.
  struct alignas(cache_line) Totals {
    uint64_t hash = 0;  // the sum of the chunks' hashes: a hash of the object cells
    int64_t objects = 0;
  } totals_;
  int64_t initial_objects_ = 0;
  bool count_every_chunk_ = true;  // in the first step: no chunk has its shares yet
  Tiles tiles_;
};

}  // namespace

Image distance_coded_peeling(ConstImageView ink, const RunOptions& options) {
  return distance_coded_peeling(ink, options, PeelingLayout{});
}

namespace {

// Steps the grid until nothing changes or its cells repeat; returns the skeleton, made in
// the grid's own block.
Image peel(PeelingGrid& grid, int threads, int64_t wavefront_cells, const RunOptions& options) {
  const auto initial = static_cast<double>(grid.initial_objects());
  double reported = 0;
  // Hashes only: a cycle is confirmed a period after its first repeat, against one exact
  // copy taken when a hash matches, so the history's memory stays within the grid's.
  coding::StateHistory history(0);
  ThreadTeam team(grid.cells() >= wavefront_cells ? grid.useful_threads(thread_count(options.threads))
                                                 : 1);
  const auto capture = [&grid](coding::StateBits& bits) { grid.capture(bits); };
  for (int step = 1;; ++step) {
    // Threads pay only for steps with much to sweep: the first steps of a large image.
    ThreadTeam* const step_team = grid.unsettled_cells() >= wavefront_cells ? &team : nullptr;
    if (!grid.step(step_team) || history.repeats(grid.hash(), step, capture)) break;
    // The share of the ink peeled so far: how far the work has come is not known ahead.
    if (options.progress && initial > 0) {
      reported = std::max(reported, 1.0 - static_cast<double>(grid.objects()) / initial);
      options.progress(reported);
    }
  }
  if (options.progress) options.progress(1.0);
  return grid.take_skeleton(threads);
}

// Bands of rows for the copies in and out, on up to this many threads.
int copy_threads(ConstImageView ink, const RunOptions& options) {
  return ink.pixel_count() >= copied_on_threads ? thread_count(options.threads) : 1;
}

}  // namespace

Image distance_coded_peeling(ConstImageView ink, const RunOptions& options, int64_t chunk_columns) {
  PeelingLayout layout;
  layout.chunk_columns = chunk_columns;
  return distance_coded_peeling(ink, options, layout);
}

Image distance_coded_peeling(ConstImageView ink, const RunOptions& options,
                             const PeelingLayout& layout) {
  if (ink.empty()) return Image(ink.width(), ink.height());
  const int threads = copy_threads(ink, options);
  PeelingGrid grid(ink, std::max<int64_t>(layout.chunk_columns, 1), threads,
                   {layout.band_columns, layout.tile_rows});
  return peel(grid, threads, std::max<int64_t>(layout.wavefront_cells, 0), options);
}

Image distance_coded_peeling_in_place(Image&& ink, const RunOptions& options) {
  if (ink.empty()) return Image(ink.width(), ink.height());
  const int threads = copy_threads(ink, options);
  PeelingGrid grid(ink, default_chunk_columns, threads, {});
  // The grid holds the mask in its cells: the mask's memory goes back before the steps.
  ink = Image();
  return peel(grid, threads, PeelingLayout{}.wavefront_cells, options);
}

}  // namespace thinlab
