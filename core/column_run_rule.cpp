// The column-run rule's strip form: sixteen columns in one SSE2 register, or thirty-two in
// an AVX2 one where the processor has it; the plain form for images narrower than that.
#include "core/column_run_rule.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <exception>
#include <thread>

#include "core/column_run_avx2.h"
#include "core/column_run_strips.h"
#include "core/parallel.h"

namespace thinlab {
namespace {

// The plain form's view of a view: the row above row 0 from `above` (or background), 0
// below the last row, and writes below it dropped.
struct ViewPixels {
  ImageView image;
  const uint8_t* above;
  int get(int64_t x, int64_t y) const {
    if (y < 0) return above ? above[x] : 0;
    return y < image.height() ? image.row(y)[x] : 0;
  }
  void set(int64_t x, int64_t y, int level) const {
    if (y < image.height()) image.row(y)[x] = static_cast<uint8_t>(level);
  }
};

}  // namespace

void thin_column_run_strips_sse2(ConstImageView source, ImageView target, const uint8_t* row_above,
                                 int64_t bound) {
  StripThinning<Sse2Lanes>(source, target, row_above, bound).run();
}

void thin_column_runs_as_made_sse2(ImageView image, const RowMaker& make_rows) {
  StripThinning<Sse2Lanes>(image, image, nullptr, image.height(), &make_rows).run();
}

void thin_column_runs_as_made(ImageView image, const RowMaker& make_rows) {
  if (image.width() >= avx2_strip_width && have_avx2()) {
    thin_column_runs_as_made_avx2(image, make_rows);
  } else if (image.width() >= Sse2Lanes::width) {
    thin_column_runs_as_made_sse2(image, make_rows);
  } else {
    make_rows(image.height());
    thin_column_run_strips(image, image, nullptr, image.height());
  }
}

void thin_column_run_strips(ConstImageView source, ImageView target, const uint8_t* row_above,
                            int64_t bound) {
  assert(source.width() == target.width() && source.height() == target.height());
  assert(bound >= 0);
  if (source.empty()) return;
  if (source.width() < Sse2Lanes::width) {
    // Too narrow for a strip: the plain form, on the target.
    if (source.data() != target.data()) copy_pixels(source, target);
    ViewPixels pixels{target, row_above};
    thin_column_runs_by_pixel(pixels, target.width(), -1, std::min(bound, target.height()));
    return;
  }
  if (source.width() >= avx2_strip_width && have_avx2())
    thin_column_run_strips_avx2(source, target, row_above, bound);
  else
    thin_column_run_strips_sse2(source, target, row_above, bound);
}

namespace {

bool use_avx2(ConstImageView source) {
  return source.width() >= avx2_strip_width && have_avx2();
}

}  // namespace

int64_t column_run_strip_width(ConstImageView source) {
  return use_avx2(source) ? avx2_strip_width : Sse2Lanes::width;
}

std::unique_ptr<ColumnRunChunk> make_column_run_chunk(ConstImageView source, ImageView target,
                                                      int64_t first_row, int64_t end_row) {
  if (use_avx2(source)) return make_column_run_chunk_avx2(source, target, first_row, end_row);
  return std::make_unique<StripChunk<Sse2Lanes>>(source, target, first_row, end_row);
}

namespace {

// Chunks of rows at least this tall: a chunk's start costs a look above it.
constexpr int64_t chunk_rows = 128;
// Chunks of rows that stretches are taken by: a start is paid only where a thread takes a
// stretch, so small chunks cost little and let the last threads share out the last rows.
constexpr int64_t stretch_chunk_rows = 64;
// Chunks a thread, taken by whichever thread is free: a thread that the system stops for a
// while (on a busy machine, for a millisecond or more) then holds up only the chunk it
// has, and rows that take longer even out. More chunks would only repeat the looks above.
constexpr int64_t chunks_per_thread = 4;

// A step of the pass that several chunks need done before they go on: run by the first
// thread that comes to it, while any other that needs it meanwhile waits. A thread waits
// only for a step that another thread is running, whose work waits only for steps of an
// earlier kind (a start for rows being made, never the other way round), so every wait
// ends however the chunks are spread over the threads.
class SharedStep {
 public:
  // Runs the work unless a thread has taken it; whether this one did.
  template <class Work>
  bool try_run(const Work& work) {
    int state = state_.load(std::memory_order_acquire);
    if (state != unclaimed || !state_.compare_exchange_strong(state, running)) return false;
    try {
      work();
    } catch (...) {
      failure_ = std::current_exception();
      finish(failed);
      throw;
    }
    finish(done);
    return true;
  }

  // The work done, here or by the thread that took it.
  template <class Work>
  void run_or_wait(const Work& work) {
    if (try_run(work)) return;
    wait();
    if (state_.load(std::memory_order_acquire) == failed) std::rethrow_exception(failure_);
  }

 private:
  enum : int { unclaimed, running, done, failed };

  void finish(int state) {
    state_.store(state);
    if (sleepers_.load() > 0) state_.notify_all();
  }

  // Most waits are for part of a chunk: a short spin, then the core left to others for a
  // while, and only then sleep, which takes tens of microseconds to wake from.
  void wait() {
    const auto over = [&] { return state_.load(std::memory_order_acquire) > running; };
    if (over()) return;
    for (int spin = 0; spin < 1000; ++spin) {
      if (over()) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    while (std::chrono::steady_clock::now() < until) {
      if (over()) return;
      std::this_thread::yield();
    }
    // Said before the last look, so that the finish sees the sleeper or the sleeper the
    // finish (all in one order).
    sleepers_.fetch_add(1);
    while (state_.load() == running) state_.wait(running);
    sleepers_.fetch_sub(1);
  }

  std::atomic<int> state_{unclaimed};
  std::atomic<int> sleepers_{0};
  std::exception_ptr failure_;
};

// The last strip, moved left over the one before when the width is no multiple of a
// strip, shares that strip's fate.
void pair_the_last_strips(std::vector<uint8_t>& marks, ConstImageView source, int64_t strip) {
  const size_t strips = marks.size();
  if (strips >= 2 && source.width() % strip != 0 && (marks[strips - 1] || marks[strips - 2]))
    marks[strips - 1] = marks[strips - 2] = 1;
}

// Strips that some chunk could not start, flagged in `alone`: the whole pass on their
// columns, over whatever the chunks wrote there, on the team's threads.
void thin_strips_left_alone(ConstImageView source, ImageView target, ThreadTeam& team,
                            const std::vector<uint8_t>& alone, const ColumnMaker* remake_columns) {
  const int64_t height = source.height();
  const int64_t strip = column_run_strip_width(source);
  const auto strips = static_cast<int64_t>(alone.size());
  // Each stretch of strips left alone: the whole pass on its columns.
  std::vector<std::pair<int64_t, int64_t>> stretches;
  for (int64_t s = 0; s < strips; ++s) {
    if (!alone[static_cast<size_t>(s)]) continue;
    const int64_t x0 = s * strip;
    if (!stretches.empty() && stretches.back().second == x0)
      stretches.back().second = std::min(source.width(), x0 + strip);
    else
      stretches.emplace_back(x0, std::min(source.width(), x0 + strip));
  }
  team.for_each_band(static_cast<int64_t>(stretches.size()), [&](int64_t first, int64_t end) {
    for (int64_t i = first; i < end; ++i) {
      const auto [x0, x1] = stretches[static_cast<size_t>(i)];
      if (remake_columns) {
        // The chunks have rewritten these columns in place: made again, for a pass into them.
        Image columns = Image::for_overwrite(x1 - x0, height);
        (*remake_columns)(x0, x1, columns.view());
        thin_column_run_strips(columns.view(), target.sub(x0, 0, x1 - x0, height), nullptr, height);
        continue;
      }
      thin_column_run_strips(source.sub(x0, 0, x1 - x0, height), target.sub(x0, 0, x1 - x0, height),
                             nullptr, height);
    }
  });
}

// The pass in chunks of rows on the team's threads: rows that different threads read and
// write lie apart, which the cores' caches take far better than every thread touching
// every row. The result is the pass's, whatever the chunks: each chunk starts every strip
// from its exact state (found again from three background rows above the chunk), strips
// that some chunk cannot start so get a pass of their own down the whole image, and no two
// threads write the same pixel at once (kept pixels above a chunk wait for the chunks that
// hold them to end).
//
// For rows still to be made in place (otherwise thin_in_stretches below): a chunk's start
// reads rows that the chunk above rewrites, so every chunk starts before any thins, and all
// of them leave out every strip that any of them cannot start. The rows are made first, in
// the chunks' bands.
void thin_in_row_chunks(ConstImageView source, ImageView target, ThreadTeam& team,
                        const RowBandMaker* make_rows = nullptr,
                        const ColumnMaker* remake_columns = nullptr) {
  const int64_t height = source.height();
  const int64_t strip = column_run_strip_width(source);
  const int64_t strips = (source.width() + strip - 1) / strip;
  const int64_t wanted = chunks_per_thread * team.size();
  const int64_t min_rows = std::max(chunk_rows, (height + wanted - 1) / wanted);
  const int64_t rows_per_chunk = band_height(height, min_rows);
  const int64_t chunks = band_count(height, min_rows);
  std::vector<std::vector<uint8_t>> far(static_cast<size_t>(chunks));
  std::vector<KeptPixels> kept_above(static_cast<size_t>(chunks));
  const auto chunk_of = [&](int64_t first) { return static_cast<size_t>(first / rows_per_chunk); };
  // A chunk's kept pixels above it lie no higher than its strips look, in rows that the
  // chunks there write. Each list is set by the thread that thins the last of those chunks
  // and its own, once none of them writes any more.
  const auto first_above = [&](size_t chunk) {
    return chunk_of(
        std::max<int64_t>(0, static_cast<int64_t>(chunk) * rows_per_chunk - chunk_look_back));
  };
  std::vector<std::atomic<int64_t>> unthinned(static_cast<size_t>(chunks));
  for (size_t chunk = 0; chunk < unthinned.size(); ++chunk)
    unthinned[chunk].store(static_cast<int64_t>(chunk - first_above(chunk)) + 1,
                           std::memory_order_relaxed);
  const auto thinned = [&](size_t chunk) {
    for (size_t below = chunk; below < unthinned.size() && first_above(below) <= chunk; ++below) {
      if (unthinned[below].fetch_sub(1, std::memory_order_acq_rel) != 1) continue;
      for (const auto& [row, column] : kept_above[below]) {
        assert(row >= static_cast<int64_t>(first_above(below)) * rows_per_chunk);
        target.row(row)[column] = 255;
      }
    }
  };
  // Marks in `into` every strip that some chunk cannot start.
  const auto mark_far_strips = [&](std::vector<uint8_t>& into) {
    for (const std::vector<uint8_t>& marks : far)
      for (int64_t s = 0; s < strips; ++s)
        into[static_cast<size_t>(s)] |= marks[static_cast<size_t>(s)];
  };
  std::vector<uint8_t> alone(static_cast<size_t>(strips), 0);
  {
    // In place, each chunk's steps are taken once, by whichever thread comes to them first.
    // A start needs the rows above its chunk made, as far up as it looks.
    const RowBandWork make_band = make_rows ? (*make_rows)(rows_per_chunk) : RowBandWork();
    std::vector<SharedStep> made(static_cast<size_t>(chunks)), started(static_cast<size_t>(chunks));
    std::vector<std::unique_ptr<ColumnRunChunk>> chunk_scans(static_cast<size_t>(chunks));
    const auto make = [&](size_t chunk) {
      const int64_t first = static_cast<int64_t>(chunk) * rows_per_chunk;
      make_band(first, std::min(height, first + rows_per_chunk));
    };
    const auto start = [&](size_t chunk) {
      const int64_t first = static_cast<int64_t>(chunk) * rows_per_chunk;
      if (make_band)
        for (size_t above = first_above(chunk); above < chunk; ++above)
          made[above].run_or_wait([&] { make(above); });
      far[chunk].assign(static_cast<size_t>(strips), 0);
      chunk_scans[chunk] =
          make_column_run_chunk(source, target, first, std::min(height, first + rows_per_chunk));
      chunk_scans[chunk]->start(far[chunk]);
      // With columns made again a chunk leaves out only the strips it cannot start, paired
      // here; otherwise the strips that any chunk cannot start are paired once all have.
      if (remake_columns) pair_the_last_strips(far[chunk], source, strip);
    };
    const auto count = static_cast<size_t>(chunks);
    if (remake_columns) {
      // Rows that can be made again: a strip that some chunk cannot start gets its pass of
      // its own on columns made afresh, so the other chunks need not leave it alone, and a
      // chunk thins as soon as the chunks below it whose starts look into its rows have
      // started, not once every chunk has. A thread first takes any rows still to be made,
      // its own chunk's first, then starts and thins its chunk.
      team.for_each_band(
          height,
          [&](int64_t first, int64_t) {
            const size_t chunk = chunk_of(first);
            for (size_t i = 0; i < count; ++i) {
              const size_t other = (chunk + i) % count;
              made[other].try_run([&] { make(other); });
            }
            made[chunk].run_or_wait([&] { make(chunk); });
            started[chunk].run_or_wait([&] { start(chunk); });
            for (size_t below = chunk + 1; below < count && first_above(below) <= chunk; ++below)
              started[below].run_or_wait([&] { start(below); });
            chunk_scans[chunk]->thin(far[chunk], kept_above[chunk]);
            chunk_scans[chunk].reset();
            thinned(chunk);
          },
          min_rows);
    } else {
      // In one call on the team's threads, so that they gather once: each chunk's rows are
      // made, then every chunk starts, then each chunk thins once all have started. A thread
      // that has done its own chunk's step takes on any step of the same kind not yet taken
      // before it waits.
      team.for_each_band(
          height,
          [&](int64_t first, int64_t) {
            // Its own chunk first, whose rows it then has in its cache, and then the ones
            // after it not yet taken, so that a thread that comes late finds less left to do
            // and threads that come at once seldom try the same step.
            const size_t chunk = chunk_of(first);
            if (make_band)
              for (size_t i = 0; i < count; ++i) {
                const size_t other = (chunk + i) % count;
                made[other].try_run([&] { make(other); });
              }
            for (size_t i = 0; i < count; ++i) {
              const size_t other = (chunk + i) % count;
              started[other].try_run([&] { start(other); });
            }
            for (size_t other = 0; other < count; ++other)
              started[other].run_or_wait([&] { start(other); });
            if (make_band) made[chunk].run_or_wait([&] { make(chunk); });
            // Every chunk has started: the strips that some chunk cannot start are known, the
            // same to every chunk.
            std::vector<uint8_t> skip(static_cast<size_t>(strips), 0);
            mark_far_strips(skip);
            pair_the_last_strips(skip, source, strip);
            chunk_scans[chunk]->thin(skip, kept_above[chunk]);
            chunk_scans[chunk].reset();
            thinned(chunk);
          },
          min_rows);
    }
    mark_far_strips(alone);
    if (!remake_columns) pair_the_last_strips(alone, source, strip);
  }

  thin_strips_left_alone(source, target, team, alone, remake_columns);
}

// Into another image, in stretches of chunks: a chunk's start reads only the source, which
// no chunk writes, so a thread may start any chunk at any time, and a thread that has
// thinned a chunk holds the exact state at the next one's first row, so it goes on into
// that chunk without a start when no other thread has taken it. A thread with nothing to do
// takes the middle chunk of the longest run that no thread has taken yet (the top chunk
// first, which needs no start), leaving the run's upper half to the thread above it: a
// start, which reads back up to chunk_look_back rows, is paid about once a thread and
// again only when a thread runs dry, and threads that come late or are held up by the
// system only take less.
//
// In place, a start reads rows that the chunks above rewrite, and a strip that some start
// cannot start gets its own pass only on columns that no chunk has written: stretches then
// start only at chunks of their own (two a thread), every one of which is started before
// any chunk is thinned, and every stretch leaves out every strip that any start cannot
// start. A thread that comes to a stretch's first chunk unthinned goes on through it, and
// its start is dropped.
//
// The result is the pass's, whichever threads take which chunks: every stretch starts from
// the exact state, leaves out the strips it cannot start (their own pass rewrites every
// pixel of them later), writes only its own rows, and sets its kept pixels above its first
// row only once the chunks that hold them are thinned.
void thin_in_stretches(ConstImageView source, ImageView target, ThreadTeam& team) {
  const bool in_place = source.data() == target.data();
  const int64_t height = source.height();
  const int64_t strip = column_run_strip_width(source);
  const int64_t strips = (source.width() + strip - 1) / strip;
  const int64_t rows_per_chunk = band_height(height, stretch_chunk_rows);
  const auto chunks = static_cast<size_t>(band_count(height, stretch_chunk_rows));
  const auto chunk_end = [&](size_t chunk) {
    return std::min(height, static_cast<int64_t>(chunk + 1) * rows_per_chunk);
  };
  // By the chunk a stretch starts at: the strips it leaves out, its kept pixels above.
  std::vector<std::vector<uint8_t>> far(chunks);
  std::vector<KeptPixels> kept_above(chunks);
  // A stretch's kept pixels above it lie no higher than its strips look, in rows of the
  // chunks from first_above on. They are set by the thread that ends the last thing they
  // wait for: those chunks thinned, and the stretch over.
  const auto first_above = [&](size_t chunk) {
    const int64_t row =
        std::max<int64_t>(0, static_cast<int64_t>(chunk) * rows_per_chunk - chunk_look_back);
    return static_cast<size_t>(row / rows_per_chunk);
  };
  std::vector<std::atomic<int64_t>> waiting(chunks);
  for (size_t chunk = 0; chunk < chunks; ++chunk)
    waiting[chunk].store(static_cast<int64_t>(chunk - first_above(chunk)) + 1,
                         std::memory_order_relaxed);
  const auto one_less = [&](size_t chunk) {
    if (waiting[chunk].fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    for (const auto& [row, column] : kept_above[chunk]) {
      assert(row >= static_cast<int64_t>(first_above(chunk)) * rows_per_chunk);
      target.row(row)[column] = 255;
    }
  };
  const auto rows_thinned = [&](size_t chunk) {
    for (size_t below = chunk + 1; below < chunks && first_above(below) <= chunk; ++below)
      one_less(below);
  };
  // In place, the chunks that stretches may start at, each started before any is thinned.
  constexpr size_t starts_per_thread = 2;
  const size_t start_every =
      in_place ? std::max<size_t>(
                     1, (chunks + starts_per_thread * static_cast<size_t>(team.size()) - 1) /
                            (starts_per_thread * static_cast<size_t>(team.size())))
               : 1;
  std::vector<std::unique_ptr<ColumnRunChunk>> scans(chunks);
  const auto start = [&](size_t chunk) {
    far[chunk].assign(static_cast<size_t>(strips), 0);
    scans[chunk] = make_column_run_chunk(
        source, target, static_cast<int64_t>(chunk) * rows_per_chunk, chunk_end(chunk));
    scans[chunk]->start(far[chunk]);
    pair_the_last_strips(far[chunk], source, strip);
  };
  const size_t start_chunks = in_place ? (chunks + start_every - 1) / start_every : 0;
  std::vector<SharedStep> started(start_chunks);
  // In place, the strips that some start cannot start, left out by every stretch.
  std::vector<uint8_t> left_out(static_cast<size_t>(strips), 0);
  SharedStep left_out_known;
  std::atomic<size_t> arrivals{0};
  std::vector<std::atomic<bool>> taken(chunks);
  const auto take = [&](size_t chunk) {
    bool free = false;
    return taken[chunk].compare_exchange_strong(free, true, std::memory_order_acq_rel);
  };
  // The chunk to start a stretch at, taken; chunks when none is left.
  const auto take_start = [&] {
    for (;;) {
      size_t best_first = 0, best_length = 0;
      for (size_t chunk = 0; chunk < chunks;) {
        if (taken[chunk].load(std::memory_order_acquire)) {
          ++chunk;
          continue;
        }
        size_t end = chunk + 1;
        while (end < chunks && !taken[end].load(std::memory_order_acquire)) ++end;
        // The chunk nearest the run's middle that a stretch may start at, if any.
        size_t middle = chunk == 0 ? 0 : chunk + (end - chunk) / 2;
        middle -= middle % start_every;
        if (middle < chunk) middle += start_every;
        if (middle < end && end - chunk > best_length)
          best_first = middle, best_length = end - chunk;
        chunk = end;
      }
      if (best_length == 0) return chunks;
      const size_t chunk = best_first;
      if (take(chunk)) return chunk;
    }
  };
  team.on_every_thread([&] {
    if (in_place) {
      // Its own share of the starts first, then any not yet taken, then a wait for all.
      const size_t from = arrivals.fetch_add(1) * start_chunks / static_cast<size_t>(team.size());
      for (size_t i = 0; i < start_chunks; ++i) {
        const size_t s = (from + i) % start_chunks;
        started[s].try_run([&] { start(s * start_every); });
      }
      for (size_t s = 0; s < start_chunks; ++s)
        started[s].run_or_wait([&] { start(s * start_every); });
      left_out_known.run_or_wait([&] {
        for (const std::vector<uint8_t>& marks : far)
          for (size_t s = 0; s < marks.size(); ++s) left_out[s] |= marks[s];
        pair_the_last_strips(left_out, source, strip);
      });
    }
    for (size_t first_chunk = take_start(); first_chunk < chunks; first_chunk = take_start()) {
      if (!in_place) start(first_chunk);
      const std::unique_ptr<ColumnRunChunk> scan = std::move(scans[first_chunk]);
      scan->thin(in_place ? left_out : far[first_chunk], kept_above[first_chunk]);
      rows_thinned(first_chunk);
      for (size_t chunk = first_chunk + 1; chunk < chunks && take(chunk); ++chunk) {
        scans[chunk].reset();  // a start not needed: the scan goes on into the chunk
        scan->thin_on(chunk_end(chunk));
        rows_thinned(chunk);
        one_less(chunk);  // kept pixels above it are its stretch's
      }
      one_less(first_chunk);
    }
  });
  std::vector<uint8_t> alone(static_cast<size_t>(strips), 0);
  for (const std::vector<uint8_t>& marks : far)
    for (size_t s = 0; s < marks.size(); ++s) alone[s] |= marks[s];
  if (in_place) alone = left_out;
  thin_strips_left_alone(source, target, team, alone, nullptr);
}

bool in_row_chunks(ConstImageView source, const ThreadTeam& team) {
  return team.size() > 1 && source.width() >= Sse2Lanes::width && source.height() >= 2 * chunk_rows;
}

}  // namespace

void thin_column_runs_in_bands(ConstImageView source, ImageView target, int threads) {
  ThreadTeam team(threads);
  thin_column_runs_in_bands(source, target, team);
}

void thin_column_runs_in_bands(ConstImageView source, ImageView target, ThreadTeam& team) {
  if (in_row_chunks(source, team))
    thin_in_stretches(source, target, team);
  else
    thin_column_run_strips(source, target, nullptr, source.height());
}

void thin_column_runs_in_bands_as_made(ImageView image, int threads, const RowBandMaker& make_rows,
                                       const ColumnMaker& remake_columns) {
  ThreadTeam team(threads);
  thin_column_runs_in_bands_as_made(image, team, make_rows, remake_columns);
}

void thin_column_runs_in_bands_as_made(ImageView image, ThreadTeam& team,
                                       const RowBandMaker& make_rows,
                                       const ColumnMaker& remake_columns) {
  if (in_row_chunks(image, team)) {
    thin_in_row_chunks(image, image, team, &make_rows, remake_columns ? &remake_columns : nullptr);
  } else {
    make_rows(image.height())(0, image.height());
    thin_column_run_strips(image, image, nullptr, image.height());
  }
}

}  // namespace thinlab
