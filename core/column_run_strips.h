#pragma once
// The strip form of the column-run rule for one vector width, on bands of rows: each band
// is first read row after row (which rows of which strip hold anything), then thinned strip
// after strip down the band with the strip's state in registers. Internal linkage, as
// column_run_lanes.h.
//
// Most of a drawing is background where nothing goes on, in no pattern a branch predictor
// learns; a band's first pass finds, without a branch a strip, the rows of each strip that
// have a non-zero value, and the second visits those and the row after each. A lane that
// counts a run is on non-zero values only, so no run goes on past the row after a value: a
// row not visited is background where no lane counts and the rule writes 0, and all it
// changes is the lanes that clear the two rows after the row that ended a run, which the
// next row visited catches up on. A band is short enough that its rows stay in the core's
// cache between the passes.
//
// Each lane counts the length of its run in a byte. The count starts at 1, and where a run
// may outgrow the byte within a band (only down long vertical strokes), most of the count
// moves to a wider one first. The kept pixel lies ceil(k/2) rows above the row that ended a
// run of count k; the ends of a strip's band are listed on the way down and their kept
// pixels set one at a time after it.
//
// For threads, a whole-image pass can also run in chunks of rows (column_run_rule.cpp). A
// chunk finds the state at its first row by itself: below three background rows of a
// strip every lane is idle (as above), so the strip's scan is followed again, unwritten,
// from the last such place above the chunk, before any chunk writes. Kept pixels above the
// chunk's first row go to a list, set once every chunk is done; strips without such a place
// near enough above some chunk are left to a pass of their own down the whole image.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "core/column_run_avx2.h"
#include "core/column_run_lanes.h"
#include "core/image.h"

namespace thinlab {
namespace {

// How far above a chunk its strips look for three background rows.
constexpr int64_t chunk_look_back = 512;

// See thin_column_run_strips; the source at least one strip wide.
template <class L>
class StripThinning {
 public:
  using Vector = typename L::Vector;
  using Mask = typename L::Mask;  // a flag a lane: a vector of 0 or 255 bytes, or mask bits
  static constexpr int64_t strip_width = L::width;

  // `make_rows`, when given, makes each band's rows before the pass reads them (see
  // thin_column_runs_as_made).
  StripThinning(ConstImageView source, ImageView target, const uint8_t* row_above, int64_t bound,
                const RowMaker* make_rows = nullptr)
      : source_(source),
        target_(target),
        row_above_(row_above),
        in_place_(source.data() == target.data()),
        background_(!row_above && bound >= source.height()),
        bound_(bound),
        full_strips_(source.width() / strip_width),
        tail_(source.width() % strip_width),
        strips_(full_strips_ + (tail_ != 0)),
        tail_x0_(source.width() - strip_width),
        band_rows_(band_height(source.width())),
        strips_state_(static_cast<size_t>(strips_)),
        rows_with_values_(static_cast<size_t>(strips_), 0),
        previous_values_(static_cast<size_t>(strips_), 0),
        run_ends_(static_cast<size_t>(band_rows_)),
        make_rows_(make_rows) {}

  void run() {
    const int64_t height = source_.height();
    // Past row bound+2 no run starts and none is cleared: those rows stay as they are.
    const int64_t end_row = height < bound_ + 3 ? height : bound_ + 3;
    set_rows_above(0, row_above_);
    thin_rows(0, end_row);
    if (!in_place_)
      for (int64_t row = end_row; row < height; ++row)
        std::memcpy(target_.row(row), source_.row(row), static_cast<size_t>(source_.width()));
    end_runs_at_the_bottom();
  }

  // A chunk of a whole-image pass (no row above, no bound), in two steps: start_chunk
  // while no chunk has written anything, thin_chunk once every chunk has started.
  //
  // Finds each strip's state at first_row; strips with no three background rows within
  // chunk_look_back rows above it are flagged in `far`.
  void start_chunk(int64_t first_row, std::vector<uint8_t>& far) {
    own_first_row_ = first_row;
    if (first_row == 0) {
      set_rows_above(0, nullptr);
      return;
    }
    const std::vector<int64_t> starts = find_starts(first_row);
    std::vector<uint8_t> row_above(static_cast<size_t>(source_.width()), 0);
    for (int64_t s = 0; s < strips_; ++s) {
      const int64_t start = starts[static_cast<size_t>(s)];
      if (start < 0)
        far[static_cast<size_t>(s)] = 1;
      else if (s < full_strips_)
        follow_above<false>(s, start, first_row, row_above.data());
      else
        follow_above<true>(s, start, first_row, row_above.data());
    }
    set_rows_above(first_row, row_above.data());
  }
  // Rows first_row..end_row-1 of every strip not flagged in `skip` (a pass of their own
  // writes those); kept pixels above first_row are added to `above`. Reads and writes the
  // chunk's rows only, so it may run in place.
  void thin_chunk(int64_t end_row, const std::vector<uint8_t>& skip, KeptPixels& above) {
    skip_ = &skip;
    kept_above_ = &above;
    next_row_ = own_first_row_;
    thin_on(end_row);
  }
  // The rows after the chunk's (or after those of the last call) down to end_row-1, the
  // scan going on from where it stopped as a pass down the whole image does: for a chunk
  // below that no other chunk has started. Kept pixels below the first row are set at
  // once (the rows are this scan's, thinned), those above it still go to `above`.
  void thin_on(int64_t end_row) {
    thin_rows(next_row_, end_row);
    next_row_ = end_row;
    if (end_row == source_.height()) end_runs_at_the_bottom();
  }

 private:
  void end_runs_at_the_bottom() {
    const int64_t height = source_.height();
    // Runs still counted at the last row end on the background below it, one row further.
    for (int64_t s = 0; s < strips_; ++s) {
      if (skip_ && (*skip_)[static_cast<size_t>(s)]) continue;
      State& state = strips_state_[static_cast<size_t>(s)];
      const uint32_t counting = L::lanes_of(state.counting);
      if (counting != 0) keep_one_by_one(state, counting, height, strip_x0(s), 1);
    }
  }

  // Per strip, the row below its last three background rows above `row` (`row` itself
  // when the three rows just above are background, 0 at the image's top), or -1 when there
  // are none within chunk_look_back rows; row after row upwards, while some strip looks.
  // Also sets previous_values_: which of the three rows above have values.
  std::vector<int64_t> find_starts(int64_t row) {
    std::vector<int64_t> starts(static_cast<size_t>(strips_), -1);
    std::vector<int> background(static_cast<size_t>(strips_), 0);
    // The strips still looking, so that a row costs only as many of them: most find their
    // place within a few rows, a few (down long strokes) hundreds of rows up.
    std::vector<int64_t> looking(static_cast<size_t>(strips_));
    for (int64_t s = 0; s < strips_; ++s) looking[static_cast<size_t>(s)] = s;
    for (int64_t r = row - 1; r >= 0 && row - r <= chunk_look_back && !looking.empty(); --r) {
      const uint8_t* const in = source_.row(r);
      for (size_t i = 0; i < looking.size();) {
        const auto s = static_cast<size_t>(looking[i]);
        const bool values = !L::all_zero(L::load(in + strip_x0(looking[i])));
        if (row - r <= 3)
          previous_values_[s] |= static_cast<uint64_t>(values) << (band_rows_ - (row - r));
        int& count = background[s];
        count = values ? 0 : count + 1;
        if (count == 3) {
          starts[s] = r + 3;
          looking[i] = looking.back();
          looking.pop_back();
        } else {
          ++i;
        }
      }
    }
    // Strips still looking at the image's top start there.
    if (row <= chunk_look_back)
      for (int64_t& start : starts)
        if (start < 0) start = 0;
    return starts;
  }

  // Follows strip s from `start` down to row-1 without writing: its state at `row` and
  // the row above as written, for the chunk's first row.
  template <bool tail>
  void follow_above(int64_t s, int64_t start, int64_t row, uint8_t* row_above) {
    const int64_t x0 = strip_x0(s);
    const Mask mine = mine_lanes<tail>();
    State& state = strips_state_[static_cast<size_t>(s)];
    Lanes lanes{state};
    Vector written = L::zero();
    Mask written_zero = L::all_lanes();
    for (int64_t p = start; p < row; ++p) {
      if ((p - start) % band_rows_ == 0) lanes.make_room(*this, state, band_rows_);
      written =
          lanes.template step<false>(L::load(source_.row(p) + x0), written_zero, mine, p, bound_);
      written_zero = lanes.written_zero;
      // Runs that end up here are the chunk above's; a count that went on in long_count
      // ends with them.
      state.long_runs = L::but_not(state.long_runs, lanes.done);
    }
    lanes.save(state);
    L::store_lanes(row_above + x0, mine, written);
  }

  // Each strip's row above the first row as written: `row_above` (source.width() values),
  // or background when null. A row above with values counts as one.
  void set_rows_above(int64_t first_row, const uint8_t* row_above) {
    for (int64_t s = 0; s < strips_; ++s) {
      strips_state_[static_cast<size_t>(s)].last_row = first_row - 1;
      if (!row_above) {
        strips_state_[static_cast<size_t>(s)].last_zero = L::all_lanes();
        continue;
      }
      const Vector above = L::load(row_above + strip_x0(s));
      strips_state_[static_cast<size_t>(s)].last_zero = L::zero_in(above);
      if (!L::all_zero(above))
        previous_values_[static_cast<size_t>(s)] |= uint64_t{1} << (band_rows_ - 1);
    }
  }

  void thin_rows(int64_t first, int64_t end_row) {
    for (int64_t first_row = first; first_row < end_row; first_row += band_rows_) {
      const int64_t rows = std::min(band_rows_, end_row - first_row);
      if (make_rows_) (*make_rows_)(first_row + rows);
      find_values(first_row, rows);
      // Above row `bound` neither bound test can fail: bands there skip both.
      const bool near_bound = first_row + rows > bound_;
      near_bound ? thin_band<true>(first_row, rows) : thin_band<false>(first_row, rows);
    }
  }

  // Where a strip's state rests between bands; value-initialised, all zero.
  struct alignas(32) State {
    Mask counting, clear_two, clear_one;
    Vector count;      // per lane, the run's length so far (plus long_count in long_runs)
    Mask long_runs;    // lanes whose count goes on in long_count
    Mask last_zero;    // the lanes that the last row visited was written 0 in
    int64_t last_row;  // and that row
    int32_t long_count[L::width];
  };

  // Rows a band: enough that a band's bits fill a word, few enough that the source and
  // target rows of a band stay in a core's own cache (about 512 KB of them).
  static int64_t band_height(int64_t width) {
    return std::clamp<int64_t>(int64_t{256 * 1024} / std::max<int64_t>(width, 1), 8, 64);
  }

  // A strip that would run off the row is moved left and thins only its new columns.
  int64_t strip_x0(int64_t s) const { return s < full_strips_ ? s * strip_width : tail_x0_; }

  // Per strip, a bit for each row of the band that has a non-zero value. A target other
  // than the source gets its rows zeroed, which is what every row not visited keeps.
  void find_values(int64_t first_row, int64_t rows) {
    if (in_place_)
      find_values<true>(first_row, rows);
    else
      find_values<false>(first_row, rows);
  }
  template <bool in_place>
  void find_values(int64_t first_row, int64_t rows) {
    uint64_t* const bits = rows_with_values_.data();
    const int64_t strips = strips_, full_strips = full_strips_;
    std::fill(bits, bits + strips, 0);
    for (int64_t r = 0; r < rows; ++r) {
      const uint8_t* const in = source_.row(first_row + r);
      uint8_t* const out = target_.row(first_row + r);
      for (int64_t s = 0; s < full_strips; ++s) {
        bits[s] |= static_cast<uint64_t>(!L::all_zero(L::load(in + s * strip_width))) << r;
        if constexpr (!in_place) L::store(out + s * strip_width, L::zero());
      }
      if (strips > full_strips) {
        bits[full_strips] |= static_cast<uint64_t>(!L::all_zero(L::load(in + tail_x0_))) << r;
        if constexpr (!in_place) L::store(out + tail_x0_, L::zero());
      }
    }
  }

  template <bool near_bound>
  void thin_band(int64_t first_row, int64_t rows) {
    const uint64_t band_mask = rows == 64 ? ~uint64_t{0} : (uint64_t{1} << rows) - 1;
    for (int64_t s = 0; s < strips_; ++s) {
      const uint64_t values = rows_with_values_[static_cast<size_t>(s)];
      uint64_t& values_above = previous_values_[static_cast<size_t>(s)];
      // A row with a value, or the one below one (that of the band above too).
      const int h = static_cast<int>(band_rows_);
      const uint64_t visit = (values | values << 1 | values_above >> (h - 1)) & band_mask;
      // Which rows have values in the row above them.
      const uint64_t values_over = values << 1 | values_above >> (h - 1);
      // The band's last row at the top bit, where the next band looks for the row above
      // it, also after a short band (which a scan that goes on past a chunk's end meets).
      values_above = values << (h - rows);
      if (visit == 0 || (skip_ && (*skip_)[static_cast<size_t>(s)])) continue;
      if (s < full_strips_)
        background_ ? thin_strip<false, near_bound, true>(s, first_row, visit, values_over)
                    : thin_strip<false, near_bound, false>(s, first_row, visit, values_over);
      else
        background_ ? thin_strip<true, near_bound, true>(s, first_row, visit, values_over)
                    : thin_strip<true, near_bound, false>(s, first_row, visit, values_over);
    }
  }

  template <bool tail>
  Mask mine_lanes() const {
    return tail ? L::lanes_from(static_cast<int>(strip_width - tail_)) : L::all_lanes();
  }

  // The lanes whose runs ended at a row, and their counts there. Aligned by hand: the
  // vector types lose their alignment as template arguments.
  struct alignas(32) RunEnds {
    Vector count;
    Mask done;
    int64_t row;
  };

  // A strip's state in registers while it goes down a band.
  struct Lanes {
    Mask counting, clear_two, clear_one;
    Vector count;
    Mask done;          // the lanes whose runs ended at the last step
    Mask written_zero;  // and the lanes it wrote 0 in

    explicit Lanes(const State& state)
        : counting(state.counting),
          clear_two(state.clear_two),
          clear_one(state.clear_one),
          count(state.count) {}
    void save(State& state) const {
      state.counting = counting;
      state.clear_two = clear_two;
      state.clear_one = clear_one;
      state.count = count;
    }

    // No count may reach the byte's end within the next `rows` steps.
    void make_room(StripThinning& thinning, State& state, int64_t rows) {
      const Mask full = L::above_in(counting, count, static_cast<int>(255 - rows));
      if (!L::none(full)) count = thinning.move_to_long_count(state, count, full);
    }

    // Row p: `value` read there; `before_zero`, the lanes that row p-1 was written 0 in.
    // Returns what is written.
    template <bool near_bound>
    Vector step(Vector value, Mask before_zero, Mask mine, int64_t p, int64_t bound) {
      const Mask busy = L::either(counting, L::either(clear_two, clear_one));
      const Mask value_zero = L::zero_in(value);
      Mask starts = L::but_not(L::both(mine, before_zero), L::either(busy, value_zero));
      if (near_bound && p > bound) starts = L::no_lanes();
      count = L::saturating_add(L::except(count, starts), L::splat(1));  // 1 at a start
      counting = L::either(counting, starts);
      // Counting goes on past a value above the threshold while p < bound.
      Mask stops = L::at_most(value, column_run_threshold);
      if (near_bound && p >= bound) stops = L::all_lanes();
      done = L::both(counting, stops);
      counting = L::but_not(counting, stops);
      clear_one = clear_two;
      clear_two = done;
      // The run's pixels, the one that ended it and the two after that one all become 0.
      const Mask cleared = L::either(busy, starts);
      written_zero = L::either(cleared, value_zero);
      return L::except(value, cleared);
    }
  };

  // The visited rows of one strip in one band. A moved strip (tail) thins only its new
  // lanes; its other lanes keep what the target holds.
  template <bool tail, bool near_bound, bool background>
  void thin_strip(int64_t s, int64_t first_row, uint64_t visit, uint64_t values_over) {
    const int64_t x0 = strip_x0(s);
    const Mask mine = mine_lanes<tail>();
    State& state = strips_state_[static_cast<size_t>(s)];
    Lanes lanes{state};
    lanes.make_room(*this, state, band_rows_);
    const uint8_t* const source = source_.row(first_row) + x0;
    uint8_t* const target = target_.row(first_row) + x0;
    const int64_t source_stride = source_.stride(), target_stride = target_.stride();
    // Where the row above was written 0: where the last visited row was when that row is
    // the one above, else everywhere (a row not visited is background). Which of the two
    // comes from the row above's values: a row with values is visited, and a row without
    // is written 0 whether visited or not. So the flags go from step to step without
    // reading the row above again, which in place the rule has rewritten.
    Mask last_zero = state.last_zero;
    int64_t last_row = state.last_row;
    RunEnds* const ends = run_ends_.data();
    int64_t ended = 0;
    for (; visit != 0; visit &= visit - 1) {
      const int64_t r = std::countr_zero(visit);
      const int64_t p = first_row + r;
      if (p - 1 != last_row) {
        // Background rows passed over: no lane counted at the last row visited (it had no
        // value), and the lanes clearing move on a row each.
        lanes.clear_one = p - 2 == last_row ? lanes.clear_two : L::no_lanes();
        lanes.clear_two = L::no_lanes();
      }
      last_row = p;
      uint8_t* const out = target + r * target_stride;
      const Mask before_zero =
          background ? L::all_lanes()
                     : L::either(last_zero, L::lanes_when(((values_over >> r) & 1) == 0));
      const Vector written = lanes.template step<near_bound>(L::load(source + r * source_stride),
                                                             before_zero, mine, p, bound_);
      if constexpr (background) {
        if (in_place_) {
          if constexpr (tail)
            L::store_lanes(out, mine, L::zero());
          else
            L::store(out, L::zero());
        }
      } else {
        last_zero = lanes.written_zero;
        if constexpr (tail)
          L::store_lanes(out, mine, written);
        else
          L::store(out, written);
      }
      // Runs end at rows that no branch predicts: every row's ends are noted, and the
      // list moves on past the rows where some run ended.
      ends[ended] = RunEnds{lanes.count, lanes.done, p};
      ended += !L::none(lanes.done);
    }
    lanes.save(state);
    state.last_zero = last_zero;
    state.last_row = last_row;
    // The kept pixels lie in rows above the ends, which the walk has passed and writes no
    // more: set once it is done, they keep the walk's state in registers meanwhile.
    keep_centres(state, ends, ended, x0);
  }

  // The kept pixels of the runs that ended in one band of a strip, `ended` rows of `ends`:
  // for the lanes `done` whose runs ended at a row p, the pixel ceil(k/2) rows above p,
  // k the run's count, becomes 255 where k >= 2.
  //
  // A byte store each, which needs no read of the row: an end has two or three kept
  // pixels on the average, fewer stores than a vector for each row a run may reach back.
  void keep_centres(State& state, const RunEnds* ends, int64_t ended, int64_t x0) {
    for (const RunEnds* end = ends; end != ends + ended; ++end) {
      Mask done = end->done;
      if (!L::none(L::both(done, state.long_runs)))
        done = end_long_runs(state, done, end->count, end->row, x0);
      const auto* const counts = reinterpret_cast<const uint8_t*>(&end->count);
      for (uint32_t lanes = L::lanes_of(L::above_in(done, end->count, 1)); lanes != 0;
           lanes &= lanes - 1) {
        const int lane = std::countr_zero(lanes);
        keep(end->row - (counts[lane] + 1) / 2, x0 + lane);
      }
    }
  }

  // The kept pixels of runs in lanes `done` whose counts went on in long_count; returns
  // the other lanes of `done`.
  Mask end_long_runs(State& state, Mask done, Vector count, int64_t p, int64_t x0) {
    const Mask ended_long = L::both(done, state.long_runs);
    keep_one_by_one(state, L::lanes_of(ended_long), p, x0, 0, count);
    state.long_runs = L::but_not(state.long_runs, ended_long);
    return L::but_not(done, ended_long);
  }

  // The same for runs whose count may have grown past a byte: count + long_count, plus
  // `extra` (a run that reaches the image's end is one row longer).
  void keep_one_by_one(State& state, uint32_t lanes, int64_t p, int64_t x0, int extra) {
    keep_one_by_one(state, lanes, p, x0, extra, state.count);
  }
  void keep_one_by_one(State& state, uint32_t lanes, int64_t p, int64_t x0, int extra,
                       Vector count) {
    alignas(32) uint8_t counts[L::width];
    L::store(counts, count);
    const uint32_t long_lanes = L::lanes_of(state.long_runs);
    for (; lanes != 0; lanes &= lanes - 1) {
      const int lane = std::countr_zero(lanes);
      const int64_t k =
          counts[lane] + extra + ((long_lanes >> lane) & 1 ? state.long_count[lane] : 0);
      if (k >= 2) keep(p - (k + 1) / 2, x0 + lane);
    }
  }

  void keep(int64_t row, int64_t x) {
    if (row >= own_first_row_)
      target_.row(row)[x] = 255;
    else
      kept_above_->emplace_back(row, x);
  }

  // Moves all but 1 of the count of lanes `lanes` to long_count.
  Vector move_to_long_count(State& state, Vector count, Mask lanes) {
    alignas(32) uint8_t counts[L::width];
    L::store(counts, count);
    const uint32_t long_lanes = L::lanes_of(state.long_runs);
    for (uint32_t left = L::lanes_of(lanes); left != 0; left &= left - 1) {
      const int lane = std::countr_zero(left);
      state.long_count[lane] =
          ((long_lanes >> lane) & 1 ? state.long_count[lane] : 0) + counts[lane] - 1;
      counts[lane] = 1;
    }
    state.long_runs = L::either(state.long_runs, lanes);
    return L::load(counts);
  }

  ConstImageView source_;
  ImageView target_;
  const uint8_t* row_above_;
  bool in_place_;
  // Background above the first row and no bound (a whole-image pass, or a chunk or columns
  // of one): the rule then writes 0 at every row it visits, since a lane writes a value only
  // where the row above was written one, which goes back to the background above. So a
  // run may start wherever a lane is free, and only in place are the visited rows written.
  bool background_;
  int64_t bound_;
  int64_t full_strips_;
  int64_t tail_;  // columns past the last full strip
  int64_t strips_;
  int64_t tail_x0_;
  int64_t band_rows_;
  std::vector<State> strips_state_;
  std::vector<uint64_t> rows_with_values_;  // per strip, a bit a row of the band
  std::vector<uint64_t> previous_values_;   // the same for the band above
  std::vector<RunEnds> run_ends_;           // of a strip in a band, a row each at most
  const RowMaker* make_rows_;
  // Of a chunk: its first row, the strips it leaves to a pass of their own and
  // where kept pixels above the chunk go.
  int64_t own_first_row_ = 0;
  int64_t next_row_ = 0;  // the first row not yet thinned
  const std::vector<uint8_t>* skip_ = nullptr;
  KeptPixels* kept_above_ = nullptr;
};

// A chunk of rows for column_run_rule.cpp's threads, of either vector width.
template <class L>
class StripChunk final : public ColumnRunChunk {
 public:
  StripChunk(ConstImageView source, ImageView target, int64_t first_row, int64_t end_row)
      : thinning_(source, target, nullptr, source.height()),
        first_row_(first_row),
        end_row_(end_row) {}
  void start(std::vector<uint8_t>& far) override { thinning_.start_chunk(first_row_, far); }
  void thin(const std::vector<uint8_t>& skip, KeptPixels& above) override {
    thinning_.thin_chunk(end_row_, skip, above);
  }
  void thin_on(int64_t end_row) override { thinning_.thin_on(end_row); }

 private:
  StripThinning<L> thinning_;
  int64_t first_row_, end_row_;
};

}  // namespace
}  // namespace thinlab
