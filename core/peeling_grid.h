#pragma once
// The grid of distance-coded peeling and its chunks: what the step, the one-thread sweep
// and the wavefront share, with the members that their loops call inline.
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
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

#include "core/distance_coding_passes.h"
#include "core/distance_coding_planes.h"
#include "core/distance_coding_wide.h"
#include "core/image.h"
#include "core/parallel.h"
#include "core/state_history.h"

namespace thinlab::peeling {

namespace coding = distance_coding;

constexpr size_t cache_line = 64;
constexpr int64_t line_words = cache_line / sizeof(uint64_t);

using Pass = bool (*)(coding::CodedCells, coding::Centres, coding::ChangeMarks);

// Passes 2 to 5. The encoding reads the codes only as object flags and writes every object
// cell it visits, so the initialise pass in front of it would change nothing it reads;
// the step starts with the encoding.
inline constexpr Pass passes[] = {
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

  PeelingGrid(ConstImageView ink, int64_t chunk_columns, int threads, Tiles tiles);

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

  // A copy of the cells for the history of states.
  void capture(coding::StateBits& bits);

  // Passes 1 to 5 on the chunks that can change; true when the thinning deleted a cell
  // (core/peeling_grid.cpp).
  bool step(ThreadTeam* team);

  // The passes of a step on a team (core/peeling_wavefront.cpp); true when the thinning
  // deleted a cell.
  bool sweep_wavefront(ThreadTeam& team);

  // The skeleton as the program shows it, made in the grid's own block, which it uses up.
  Image take_skeleton(int threads);

 private:
  // The members declared inline here are defined in the one file that calls them
  // (peeling_sweep.cpp or peeling_wavefront.cpp): called per row, per piece or per run,
  // they are weighed for inlining there as members defined in the class are. Those
  // marked always_inline have one caller each, into which they go whole.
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

  // Word 0 of a row's planes (row -1 and row height_ are the border rows).
  coding::PlaneWord* plane_row(int64_t row) {
    return plane_origin_ + (row + 1) * plane_stride_ + 2;
  }
  const coding::PlaneWord* plane_row(int64_t row) const {
    return plane_origin_ + (row + 1) * plane_stride_ + 2;
  }

  // The codes into the form that a step on one thread or on the wavefront sweeps, from
  // the other one where it is not current; on bands of rows on up to `threads` threads.
  void use_planes(int threads);
  void use_cells(int threads);
  // The cells' object flags for the wavefront, from the cells.
  void copy_flags_from_cells(int threads);

  // The four passes in turn on one thread (core/peeling_sweep.cpp).
  void sweep_one_thread();
  // The same passes as a pipeline of stages on a team (core/peeling_sweep.cpp).
  void sweep_pipeline(ThreadTeam& team);

  // Fetches the part of a row that the encoding reads next on the wavefront: the chunks
  // it sweeps within a piece's columns. On one thread the planes' rows lie one after
  // another, a stream that the hardware fetches ahead by itself.
  inline void fetch_ahead(int64_t row, const Piece& piece) const;

  // The first time from `time` on at which a pass of sweep_one_thread meets a row near
  // a dirty row.
  inline int64_t next_time(int64_t time) const;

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

  // One pass on the chunks of a row that have a dirty chunk around them.
  [[gnu::always_inline]] inline void sweep_row(size_t pass, int64_t row);

  // The wavefront's tiles for a team of `threads`.
  inline Tiles tiles_for(int threads) const;

  // A piece of a row, the columns of a band of the wavefront, and its chunks.
  inline Piece piece_of(int64_t first, int64_t end) const;

  // One pass on a piece of a row, as sweep_row on the piece's chunks.
  [[gnu::always_inline]] inline void sweep_piece(size_t pass, int64_t row, const Piece& piece,
                                                 Worker& worker);

  // The bits below bit `count` (0 to 64) of a word.
  static uint64_t bits_below(int64_t count) {
    return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
  }

  // sweep_piece for a piece whose chunks lie in one word of the sets.
  [[gnu::always_inline]] inline void sweep_piece_in_word(size_t pass, int64_t row,
                                                         const Piece& piece, Worker& worker);

  struct Span {
    int64_t first, end;
  };

  // One pass over the cells of chunks `chunks` of a row that lie in columns `columns`.
  inline bool sweep_cells(size_t pass, Worker& worker, int64_t row, Span chunks, Span columns);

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

  // One pass over chunks first_column to end_column - 1 of a row.
  inline bool sweep(size_t pass, Sweeper& sweeper, int64_t row, int64_t first_column,
             int64_t end_column);

  // Brings the chunk's share of the state hash and of the object count up to date;
  // returns the change to add to the totals. Below the class: both sweeps call it for
  // every chunk that they change.
  Sums count_chunk(Chunk chunk);
  // The rest of count_chunk from the chunk's words mixed in.
  Sums finish_count(Chunk chunk, size_t at, uint64_t hash, uint64_t objects);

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
  // The cells' codes as bit planes, which the steps on one thread sweep: a row of
  // plane_stride_ words for each row of the grid and one above and below it, of
  // background, each row's words with a word of background before and after them.
  std::vector<coding::PlaneWord> planes_;
  coding::PlaneWord* plane_origin_;  // where the rows start in planes_: a cache line
  int64_t plane_stride_;
  // Which of the two forms holds the codes of the last step: the planes after a step on
  // one thread, the cells (grid_) after a step on the wavefront; both after a copy.
  bool planes_current_ = true;
  bool cells_current_ = false;
  // The cells' object flags (CodedCells::flags) where the processor has the wide passes,
  // which the wavefront's steps keep; exact from the first of them to the next step on
  // one thread.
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

inline uint64_t mixed(uint64_t value) {
  value ^= value >> 33;
  value *= 0xff51afd7ed558ccdu;
  value ^= value >> 33;
  value *= 0xc4ceb9fe1a85ec53u;
  return value ^ (value >> 33);
}

// The number of bits set, without the library call that a build for any x86-64 makes of
// a population count.
inline uint64_t population(uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555u;
  bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
  bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return (bits * 0x0101010101010101u) >> 56;
}

inline PeelingGrid::Sums PeelingGrid::count_chunk(Chunk chunk) {
  const size_t at = mark(chunk);
  // Sixty-four cells at a time as one word of their flags, each word mixed in: no
  // multiply waits for another within a word. The words come from the planes where they
  // hold the codes, else from the flags where they are exact, else from one AVX-512 test
  // each where the processor has it, else sixteen flags from each comparison with 0.
  uint64_t hash = at + 1;
  uint64_t objects = 0;
  if (planes_current_) {
    const coding::PlaneWord* words = plane_row(chunk.row);
    const int64_t first = chunk.column * chunk_columns_;
    const int64_t count = std::min(first + chunk_columns_, width_) - first;
    for (int64_t cell = 0; cell < count; cell += 64) {
      const uint64_t flags =
          coding::object_bits_at(words, first + cell, std::min<int64_t>(count - cell, 64));
      objects += population(flags);
      hash = (hash ^ flags) * 0x9e3779b97f4a7c15u;
      hash ^= hash >> 29;
    }
    return finish_count(chunk, at, hash, objects);
  }
  const std::span<uint8_t> cells = cells_of(chunk.row, chunk.column, chunk.column + 1);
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
  return finish_count(chunk, at, hash, objects);
}

inline PeelingGrid::Sums PeelingGrid::finish_count(Chunk chunk, size_t at, uint64_t hash,
                                                   uint64_t objects) {
  hash = mixed(hash);
  const Sums change{hash - chunk_hash_[at],
                    static_cast<int64_t>(objects) - static_cast<int64_t>(chunk_objects_[at])};
  chunk_hash_[at] = hash;
  chunk_objects_[at] = static_cast<uint32_t>(objects);
  set_paper(chunk, objects == 0);
  return change;
}

}  // namespace thinlab::peeling
