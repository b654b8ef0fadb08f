#pragma once
// The grid of distance-coded peeling and its chunks: what the step and its sweeps on one
// thread and on a team share, with the members that their loops call inline.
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
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/distance_coding_planes.h"
#include "core/image.h"
#include "core/parallel.h"
#include "core/peeling_counts_wide.h"
#include "core/state_history.h"

namespace thinlab::peeling {

namespace coding = distance_coding;

constexpr size_t cache_line = 64;
constexpr int64_t line_words = cache_line / sizeof(uint64_t);

struct Chunk {
  int64_t row;
  int64_t column;  // the chunk's number in its row
};

class PeelingGrid {
 public:
  PeelingGrid(ConstImageView ink, int64_t chunk_columns, int threads);

  int64_t cells() const { return width_ * height_; }
  // Of `threads`, those that the steps on a team are given: no more than one for every
  // `columns_per_thread` columns, as the steps of a narrow image are short, and threads
  // that mostly wait take cores from the others on a shared machine.
  int useful_threads(int threads, int64_t columns_per_thread) const {
    return static_cast<int>(std::clamp<int64_t>(width_ / columns_per_thread, 1, threads));
  }
  int64_t initial_objects() const { return initial_objects_; }
  // After the first step.
  int64_t objects() const { return totals_.objects; }
  uint64_t hash() const { return totals_.hash; }
  // The cells that the next step starts from in chunks that the last step changed.
  int64_t unsettled_cells() const { return unsettled_chunks_ * chunk_columns_; }

  // A copy of the cells for the history of states.
  void capture(coding::StateBits& bits);

  // Passes 1 to 5 on the chunks that can change; true when the thinning deleted a cell
  // (core/peeling_grid.cpp).
  bool step(ThreadTeam* team);
  // Where the stages of a step on a team end (each a pass, ascending, the last 4), for
  // tests; none: cut by the passes' measured costs.
  void fix_stage_ends(std::vector<size_t> ends) { fixed_stage_ends_ = std::move(ends); }

  // The skeleton as the program shows it, made in the grid's own block, which it uses up.
  Image take_skeleton(int threads);

 private:
  // The members declared inline here are defined in the one file that calls them
  // (peeling_sweep.cpp): called per row or per run, they are weighed for inlining there
  // as members defined in the class are. Those marked always_inline have one caller
  // each, into which they go whole.
  // Passes 2 to 5: the encoding, the two scans and the thinning. The encoding reads the
  // codes only as object flags and writes every object cell it visits, so the initialise
  // pass in front of it would change nothing it reads; the step starts with the encoding.
  static constexpr size_t pass_count = 4;
  // Rows from a pass to the one after it. One will do: the passes of a time go in order,
  // so the pass before has done row r + 1 when a pass starts row r, and the pass after
  // starts row r - 1 only after it. Fewer rows at once stay in the first-level cache.
  static constexpr int64_t lag = 1;

  // What each pass keeps for itself in a step.
  struct Sweeper {
    std::vector<uint64_t> marks;  // the chunks of a row that the pass changed, a bit each
    std::vector<uint64_t> needs;  // a row's chunks to sweep, a bit each
    bool deleted = false;         // the pass's own result
  };

  // How much the chunk's share of the state hash and of the object count changes.
  using Sums = CountChange;

  // Marks have a ring of clean chunks around the grid's.
  size_t mark(Chunk chunk) const {
    return static_cast<size_t>((chunk.row + 1) * marks_stride_ + chunk.column + 1);
  }

  // Sets of chunks, a bit each: a row of words for each row of the grid and one above and
  // below it, empty. Only the pass on a row writes the row's words, so passes on other
  // rows never share a word.
  size_t bit_rows_size() const { return static_cast<size_t>((height_ + 2) * bit_row_stride_); }
  uint64_t* bit_row(std::vector<uint64_t>& bits, int64_t row) const {
    return bits.data() + (row + 1) * bit_row_stride_;
  }
  const uint64_t* bit_row(const std::vector<uint64_t>& bits, int64_t row) const {
    return bits.data() + (row + 1) * bit_row_stride_;
  }
  // Words of the sets as the passes read them, on a team from rows beside those that a
  // pass on another thread writes.
  static uint64_t load_word(const uint64_t& word) {
    return std::atomic_ref<uint64_t>(const_cast<uint64_t&>(word)).load(std::memory_order_relaxed);
  }
  bool test_bit(const std::vector<uint64_t>& bits, Chunk chunk) const {
    return (load_word(bit_row(bits, chunk.row)[chunk.column / 64]) >> (chunk.column % 64) & 1) != 0;
  }
  // Sets the bit.
  void set_bit(std::vector<uint64_t>& bits, Chunk chunk) {
    bit_row(bits, chunk.row)[chunk.column / 64] |= uint64_t{1} << (chunk.column % 64);
  }
  void clear_bit(std::vector<uint64_t>& bits, Chunk chunk) {
    uint64_t& word = bit_row(bits, chunk.row)[chunk.column / 64];
    word &= ~(uint64_t{1} << (chunk.column % 64));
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

  // Word 0 of a row's planes (row -1 and row height_ are the border rows).
  coding::PlaneWord* plane_row(int64_t row) {
    return plane_origin_ + (row + 1) * plane_stride_ + 2;
  }
  const coding::PlaneWord* plane_row(int64_t row) const {
    return plane_origin_ + (row + 1) * plane_stride_ + 2;
  }

  // The codes from the planes into the cells, where the cells are not current; on bands
  // of rows on up to `threads` threads.
  void use_cells(int threads);

  // The four passes in turn on one thread (core/peeling_sweep.cpp).
  void sweep_one_thread();
  // The same passes as a pipeline of stages on a team (core/peeling_sweep.cpp), the
  // stages ending where stage_ends says for the team's size.
  void sweep_pipeline(ThreadTeam& team);
  std::vector<size_t> stage_ends(int threads) const;
  static uint64_t processor_ticks();

  // The first time from `time` on at which a pass of sweep_one_thread may meet a row near
  // a dirty row.
  inline int64_t next_time(int64_t time) const;

  // The first dirty row from `row` (at least -1) on; height_ if none.
  int64_t next_dirty_row(int64_t row) const {
    if (row >= height_) return height_;
    auto bit = static_cast<size_t>(row + 1);
    size_t word = bit / 64;
    uint64_t bits =
        dirty_rows_[word].load(std::memory_order_relaxed) & (~uint64_t{0} << (bit % 64));
    while (bits == 0) {
      if (++word == dirty_rows_.size()) return height_;
      bits = dirty_rows_[word].load(std::memory_order_relaxed);
    }
    return std::min(static_cast<int64_t>(word * 64 + std::countr_zero(bits)) - 1, height_);
  }

  // One pass on the chunks of a row that have a dirty chunk around them.
  [[gnu::always_inline]] inline void sweep_row(size_t pass, int64_t row);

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
  // Bit row + 1: the row holds a dirty chunk. Atomic, since on a team the passes of other
  // stages read the rows' marks while a pass marks its row.
  std::vector<std::atomic<uint64_t>> dirty_rows_;
  // Changed by the last step: the chunks, and the rows that hold any of them. Sets of
  // chunks rather than lists: the first steps change nearly every chunk, and a row's
  // words go at once.
  std::vector<uint64_t> unsettled_;
  std::vector<int64_t> unsettled_rows_;
  int64_t unsettled_chunks_ = 0;

  std::array<Sweeper, pass_count> sweepers_;
  // The cells' codes as bit planes, which the steps sweep: a row of
  // plane_stride_ words for each row of the grid and one above and below it, of
  // background, each row's words with a word of background before and after them.
  std::unique_ptr<coding::PlaneWord[]> planes_;
  coding::PlaneWord* plane_origin_;  // where the rows start in planes_: a cache line
  int64_t plane_stride_;
  // The planes hold the codes of the last step; the cells (grid_) hold them too after a
  // copy for the history of states, until the next step.
  bool cells_current_ = false;
  // Kept up by the last pass, apart from what the others read.
  struct alignas(cache_line) Totals {
    uint64_t hash = 0;  // the sum of the chunks' hashes: a hash of the object cells
    int64_t objects = 0;
  } totals_;
  int64_t initial_objects_ = 0;
  bool count_every_chunk_ = true;  // in the first step: no chunk has its shares yet
  // What each pass took on the last step on a team, in the processor's ticks, the rows
  // it swept, and whether it began a stage after the first: where the next such step's
  // stages end (core/peeling_sweep.cpp).
  struct PassCosts {
    std::array<uint64_t, pass_count> ticks{};
    std::array<int64_t, pass_count> rows{};
    std::array<bool, pass_count> fetched{};
    bool measured = false;
  } pass_costs_;
  std::vector<size_t> fixed_stage_ends_;
  // Chunks of 128 columns counted eight at a time (core/peeling_counts_wide.h).
  bool wide_counts_ = false;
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
  // Sixty-four cells at a time as one word of their flags from the planes, each word
  // mixed in: no multiply waits for another within a word.
  uint64_t hash = at + 1;
  uint64_t objects = 0;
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
