// The passes of a peeling step on one thread, taking turns row by row over the chunks
// that can change.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

#include "core/peeling_grid.h"

namespace thinlab::peeling {

// The four passes in turn on one thread: at time t, pass p works on row t - p (lag
// rows apart). Only the rows near a dirty row are visited: the next time at which a pass
// meets one is found from the rows' marks, which change only where a pass sweeps.
void PeelingGrid::sweep_one_thread() {
  const auto last_delay = lag * static_cast<int64_t>(pass_count - 1);
  const int64_t last_time = height_ - 1 + last_delay;
  for (int64_t time = next_time(0); time <= last_time; time = next_time(time + 1)) {
    for (size_t pass = 0; pass < pass_count; ++pass) {
      const int64_t row = time - lag * static_cast<int64_t>(pass);
      if (row < 0 || row >= height_) continue;
      if (near_dirty_row(row)) sweep_row(pass, row);
    }
  }
}

// The passes of sweep_one_thread as a pipeline on a team: stages of one pass or a run of
// passes. A stage goes down the rows as sweep_one_thread does with its passes, and its
// first pass comes to row r only when the stage before is done with row r + 1. A pass at
// row r reads rows r - 1 to r + 1 of the planes, of the chunks' marks and of the rows'
// marks, and writes row r: the passes before it are done with those rows, as they are in
// sweep_one_thread, the passes after it have not come to them, and it is done reading a
// row before the pass after it writes the row. So every pass reads what it reads on one
// thread, and the step gives the same result, however the passes are grouped into
// stages. A stage is taken by whichever thread finds it free, and goes as far as the
// stage before lets it: no thread waits for another to be given a core.
void PeelingGrid::sweep_pipeline(ThreadTeam& team) {
  struct alignas(cache_line) Stage {
    size_t first_pass = 0, end_pass = 0;
    int64_t time = 0;              // the first pass's next row
    int64_t before_done = 0;       // what the stage last saw of the stage before
    std::atomic<int64_t> done{0};  // the rows that the last pass is done with
    // What the passes took, for the cut of the next step's stages.
    std::array<uint64_t, pass_count> ticks{};
    std::array<int64_t, pass_count> rows{};
    // Apart from the stage's own state: threads that look for a free stage read these
    // all the time, and the stage after reads `done`.
    alignas(cache_line) std::atomic<bool> taken{false};  // a thread works on the stage
    std::atomic<bool> over{false};
  };
  const std::vector<size_t> ends = stage_ends(team.size());
  const size_t stage_count = ends.size();
  std::array<Stage, pass_count> stages;
  for (size_t stage = 0; stage < stage_count; ++stage) {
    stages[stage].first_pass = stage == 0 ? 0 : ends[stage - 1];
    stages[stage].end_pass = ends[stage];
  }
  std::atomic<size_t> stages_over{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  // Moves the stage on as far as the one before lets it; true when it moved.
  const auto advance = [&](Stage& stage, const Stage* before) {
    const int64_t delay = lag * static_cast<int64_t>(stage.end_pass - stage.first_pass - 1);
    const int64_t last_time = height_ - 1 + delay;
    bool moved = false;
    for (; stage.time <= last_time; moved = true) {
      const int64_t time = stage.time;
      if (before && time < height_) {
        // The stage before is read again only when what was seen of it does not let
        // this one on: its line is written every row.
        const int64_t needed = std::min(height_, time + 2);
        if (stage.before_done < needed)
          stage.before_done = before->done.load(std::memory_order_acquire);
        if (stage.before_done < needed) break;
      }
      for (size_t pass = stage.first_pass; pass < stage.end_pass; ++pass) {
        const int64_t row = time - lag * static_cast<int64_t>(pass - stage.first_pass);
        if (row >= 0 && row < height_ && near_dirty_row(row)) {
          const uint64_t start = processor_ticks();
          sweep_row(pass, row);
          stage.ticks[pass] += processor_ticks() - start;
          ++stage.rows[pass];
        }
      }
      stage.time = time + 1;
      stage.done.store(std::clamp<int64_t>(stage.time - delay, 0, height_),
                       std::memory_order_release);
    }
    if (stage.time > last_time) {
      stage.over.store(true);
      stages_over.fetch_add(1);
    }
    return moved;
  };
  const auto run = [&] {
    try {
      for (int idle = 0; stages_over.load() < stage_count && !failed.load();) {
        bool moved = false;
        for (size_t at = 0; at < stage_count; ++at) {
          Stage& stage = stages[at];
          // Looked at before it is taken: a store to the line takes it from the thread
          // on the stage.
          if (stage.over.load() || stage.taken.load(std::memory_order_relaxed) ||
              stage.taken.exchange(true, std::memory_order_acquire))
            continue;
          if (!stage.over.load())
            moved = advance(stage, at > 0 ? &stages[at - 1] : nullptr) || moved;
          stage.taken.store(false, std::memory_order_release);
        }
        // A thread whose stage waits looks again soon, as the stage before it is moving;
        // after a long wait it lets another thread have its core.
        if (moved) {
          idle = 0;
        } else if (++idle % 1024 == 0) {
          std::this_thread::yield();
        } else {
#if defined(__x86_64__) || defined(__i386__)
          __builtin_ia32_pause();
#endif
        }
      }
    } catch (...) {
      if (!failed.exchange(true)) failure = std::current_exception();
    }
  };
  // No more threads than stages: the others would only take cores from them.
  team.for_each_band(static_cast<int64_t>(stage_count), [&](int64_t, int64_t) { run(); });
  if (failure) std::rethrow_exception(failure);
  pass_costs_ = PassCosts{};
  pass_costs_.measured = true;
  for (size_t at = 0; at < stage_count; ++at) {
    const Stage& stage = stages[at];
    for (size_t pass = stage.first_pass; pass < stage.end_pass; ++pass) {
      pass_costs_.ticks[pass] = stage.ticks[pass];
      pass_costs_.rows[pass] = stage.rows[pass];
    }
    pass_costs_.fetched[stage.first_pass] = at > 0;
  }
}

// Where the pipeline's stages end, for a team of `threads`: the cut of the passes into
// stages under which the costliest stage, which sets the pace, costs the least. A pass
// costs what it took on the last step on a team, and the first pass of each stage but
// the first pays besides for the rows it fetches from another core, about a dozen ticks
// a plane word of each row it sweeps. Before any such step the passes' costs are taken
// as on a large drawing's first steps: 2 : 1 : 1 : 3.5 (the encoding, the two scans, the
// thinning), a row's fetch about one more. The cut changes only how fast a step goes.
std::vector<size_t> PeelingGrid::stage_ends(int threads) const {
  if (!fixed_stage_ends_.empty()) return fixed_stage_ends_;
  std::array<double, pass_count> own{2, 1, 1, 3.5};
  std::array<double, pass_count> fetch{1, 1, 1, 1};
  if (pass_costs_.measured) {
    const double fetch_per_row = 12.0 * static_cast<double>(plane_stride_);
    for (size_t pass = 0; pass < pass_count; ++pass) {
      fetch[pass] = fetch_per_row * static_cast<double>(pass_costs_.rows[pass]);
      own[pass] = std::max(0.0, static_cast<double>(pass_costs_.ticks[pass]) -
                                    (pass_costs_.fetched[pass] ? fetch[pass] : 0.0));
    }
  }
  const size_t most_stages =
      std::min<size_t>(static_cast<size_t>(std::max(threads, 1)), pass_count);
  std::vector<size_t> best;
  double best_pace = 0;
  // Bit i of `cuts`: a stage ends after pass i.
  for (unsigned cuts = 0; cuts < 1u << (pass_count - 1); ++cuts) {
    std::vector<size_t> ends;
    for (size_t pass = 0; pass + 1 < pass_count; ++pass)
      if ((cuts >> pass & 1) != 0) ends.push_back(pass + 1);
    ends.push_back(pass_count);
    if (ends.size() > most_stages) continue;
    double pace = 0;
    for (size_t stage = 0, first = 0; stage < ends.size(); first = ends[stage++]) {
      double cost = stage > 0 ? fetch[first] : 0.0;
      for (size_t pass = first; pass < ends[stage]; ++pass) cost += own[pass];
      pace = std::max(pace, cost);
    }
    // Fewer stages where they are as fast: fewer rows fetched, fewer threads busy.
    if (best.empty() || pace < best_pace || (pace == best_pace && ends.size() < best.size())) {
      best = ends;
      best_pace = pace;
    }
  }
  return best;
}

// The processor's ticks, for what a pass took: cheap beside a row's pass.
uint64_t PeelingGrid::processor_ticks() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_ia32_rdtsc();
#else
  return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

// The first time from `time` on at which a pass of sweep_one_thread may meet a row near
// a dirty row, or past the last time when there is none. At time t the passes are at
// rows t - 3 to t, near dirty rows t - 4 to t + 1: the time is the first from `time` on
// with a dirty row in that stretch, found in one scan of the rows' marks. It may be a time
// at which the passes' rows lie outside the grid, where they do nothing.
int64_t PeelingGrid::next_time(int64_t time) const {
  const int64_t reach = lag * static_cast<int64_t>(pass_count - 1) + 1;
  const int64_t dirty = next_dirty_row(std::max<int64_t>(time - reach, -1));
  return dirty < height_ ? std::max(time, dirty - 1) : INT64_MAX;
}

// One pass on the chunks of a row that have a dirty chunk around them. The last pass
// brings the counts of the row up to date.
void PeelingGrid::sweep_row(size_t pass, int64_t row) {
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
    Sums sums;
    int64_t word = 0;
    // A row that no pass changed (most rows of the later steps) has nothing to count.
    uint64_t any_changed = count_every_chunk_ ? 1 : 0;
    for (int64_t at = 0; at < words_per_row_; ++at) any_changed |= changed[at];
    if (any_changed == 0) return;
    if (wide_counts_) {
      // The chunks of 128 columns eight at a time; a narrower last chunk below.
      const int64_t whole = width_ / chunk_columns_;
      sums = count_chunks_wide({plane_row(row), mark({row, 0}), chunk_hash_.data() + mark({row, 0}),
                                chunk_objects_.data() + mark({row, 0}), bit_row(paper_, row)},
                               count_every_chunk_ ? nullptr : changed, whole);
      if (whole < chunks_per_row_ &&
          (count_every_chunk_ || (changed[whole / 64] >> (whole % 64) & 1) != 0)) {
        sums += count_chunk({row, whole});
      }
      word = words_per_row_;
    }
    for (; word < words_per_row_; ++word) {
      const int64_t first = word * 64;
      uint64_t bits = changed[word];
      if (count_every_chunk_) {
        const int64_t in_row = std::min<int64_t>(chunks_per_row_ - first, 64);
        bits = in_row == 64 ? ~uint64_t{0} : (uint64_t{1} << in_row) - 1;
      }
      for (; bits != 0; bits &= bits - 1)
        sums += count_chunk({row, first + std::countr_zero(bits)});
    }
    totals_.hash += sums.hash;
    totals_.objects += sums.objects;
  }
}

// One pass over chunks first_column to end_column - 1 of a row; marks the chunks it
// changes (the passes say where they change a cell). Returns the pass's own result.
bool PeelingGrid::sweep(size_t pass, Sweeper& sweeper, int64_t row, int64_t first_column,
                        int64_t end_column) {
  const coding::PlaneRows rows{plane_row(row - 1), plane_row(row), plane_row(row + 1)};
  const coding::Columns columns{first_column * chunk_columns_,
                                std::min(end_column * chunk_columns_, width_)};
  // The marks count from the row's first column: bit k of the row's words is chunk k, as
  // in the sets of chunks.
  coding::ChangeMarks changes(sweeper.marks, 0, chunk_columns_);
  bool result = false;
  switch (pass) {
    case 0:
      coding::encoding_pass(rows, columns, changes);
      break;
    case 1:
      coding::forward_scan(rows, columns, changes);
      break;
    case 2:
      coding::backward_scan(rows, columns, changes);
      break;
    default:
      result = coding::thinning_pass(rows, columns, changes);
      break;
  }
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
  }
  return result;
}

}  // namespace thinlab::peeling
