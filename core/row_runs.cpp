// The column-run rule along the rows, sixteen rows side by side: each 16 x 16 block is
// turned in registers so that a lane holds a row, then its columns go through the lanes
// from right to left and the written block is turned back and added.
#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "core/both_directions.h"
#include "core/column_run_lanes.h"
#include "core/column_run_rule.h"
#include "core/parallel.h"

namespace thinlab {
namespace {

using L = Sse2Lanes;
constexpr int64_t band = L::width;

// Four rounds of interleaving turn sixteen rows of sixteen bytes into sixteen columns.
void transpose(__m128i (&r)[band]) {
  __m128i t[band];
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 8; ++i) {
      t[2 * i] = _mm_unpacklo_epi8(r[i], r[i + 8]);
      t[2 * i + 1] = _mm_unpackhi_epi8(r[i], r[i + 8]);
    }
    for (int i = 0; i < 8; ++i) {
      r[2 * i] = _mm_unpacklo_epi8(t[i], t[i + 8]);
      r[2 * i + 1] = _mm_unpackhi_epi8(t[i], t[i + 8]);
    }
  }
}

// Sixteen rows, in[lane] read and out[lane] added to, `width` pixels each.
class Band {
 public:
  Band(const uint8_t* const (&in)[band], uint8_t* const (&out)[band], int64_t width,
       std::vector<uint64_t>& inked)
      : in_(in), out_(out), width_(width), inked_(inked) {}

  void run() {
    // Which blocks have values, counted from the right, found without a branch a block.
    // A block is thinned where it or the block to its right has values: a run goes on into
    // a block only over values, and one that ends at its first place is cleared within
    // it, so past a block without values next to one without, every lane is idle and the
    // place before is 0. The others are skipped, in no pattern a predictor would learn.
    const int64_t blocks = width_ / band;
    inked_.assign(static_cast<size_t>((blocks + 64) / 64), 0);
    for (int64_t i = 0; i < blocks; ++i) {
      const int64_t x = width_ - band * (i + 1);
      __m128i any = _mm_setzero_si128();
      for (int lane = 0; lane < band; ++lane) any = _mm_or_si128(any, L::load(in_[lane] + x));
      inked_[static_cast<size_t>(i / 64)] |= static_cast<uint64_t>(!L::all_zero(any)) << (i % 64);
    }
    int64_t next = 0;  // the block that the place before belongs to, once thinned
    uint64_t carry = 0;
    for (size_t word = 0; word < inked_.size(); ++word) {
      const uint64_t inked = inked_[word];
      for (uint64_t visit = inked | inked << 1 | carry; visit != 0; visit &= visit - 1) {
        const int64_t i = static_cast<int64_t>(word) * 64 + std::countr_zero(visit);
        if (i >= blocks) break;
        if (i != next) before_ = _mm_setzero_si128();
        block(width_ - band * (i + 1));
        next = i + 1;
      }
      carry = inked >> 63;
    }
    if (next != blocks) before_ = _mm_setzero_si128();
    const int64_t x = width_ - band * blocks;
    if (x > 0) narrow_block(x);
    // Runs still counted at the left end end on the background past it.
    if (const uint32_t ended = L::lanes_of(state_.counting); ended != 0) keep(ended, width_);
  }

 private:
  // Columns x..x+15.
  void block(int64_t x) {
    __m128i r[band];
    for (int lane = 0; lane < band; ++lane) r[lane] = L::load(in_[lane] + x);
    transpose(r);
    scan_columns(r, x, band);
    // The rule writes 0 over every place of a run and leaves the others as they are, and
    // a run starts at every value after a 0: what it writes is mostly 0, and adding 0
    // leaves the sum as it is, so the sum's rows (written by another pass, maybe on other
    // cores) are neither read nor written here then.
    __m128i any = r[0];
    for (int lane = 1; lane < band; ++lane) any = _mm_or_si128(any, r[lane]);
    if (L::all_zero(any)) return;
    transpose(r);
    for (int lane = 0; lane < band; ++lane)
      L::store(out_[lane] + x, _mm_adds_epu8(L::load(out_[lane] + x), r[lane]));
  }

  // Columns 0..columns-1, fewer than sixteen, through a zero-filled block.
  void narrow_block(int64_t columns) {
    alignas(16) uint8_t pixels[band][band] = {};
    __m128i r[band];
    for (int lane = 0; lane < band; ++lane) {
      std::memcpy(pixels[lane], in_[lane], static_cast<size_t>(columns));
      r[lane] = L::load(pixels[lane]);
    }
    transpose(r);
    scan_columns(r, 0, columns);
    transpose(r);
    for (int lane = 0; lane < band; ++lane) {
      L::store(pixels[lane], r[lane]);
      for (int64_t c = 0; c < columns; ++c)
        out_[lane][c] = static_cast<uint8_t>(std::min(out_[lane][c] + pixels[lane][c], 255));
    }
  }

  // Columns x+columns-1 down to x, held in c[0..columns-1]; each is replaced by what is
  // written there.
  void scan_columns(__m128i (&c)[band], int64_t x, int64_t columns) {
    const __m128i every_lane = _mm_set1_epi8(-1);
    for (int64_t j = columns - 1; j >= 0; --j) {
      const int64_t place = width_ - 1 - (x + j);
      uint32_t ended = 0;
      // Every place lies before the row's end, the bound.
      c[j] = advance<L, false>(state_, c[j], before_, every_lane, place, width_, ended);
      before_ = c[j];
      if (ended != 0) keep(ended, place);
    }
  }

  // The kept pixels lie to the right, in blocks added already or in this block, whose sum
  // with the 0 written there leaves the 255.
  struct KeepInRow {
    uint8_t* const (&out)[band];
    int64_t width;
    void operator()(int lane, int64_t kept) const { out[lane][width - 1 - kept] = 255; }
  };
  void keep(uint32_t ended, int64_t place) {
    KeepInRow keep{out_, width_};
    keep_centres(state_, ended, place, keep);
  }

  const uint8_t* const (&in_)[band];
  uint8_t* const (&out_)[band];
  int64_t width_;
  std::vector<uint64_t>& inked_;  // a bit a block, from the right
  LaneState<L> state_{};
  __m128i before_ = _mm_setzero_si128();  // the place to the right, as written
};

}  // namespace

void add_row_runs_from_the_right(ConstImageView source, ImageView sum, int threads) {
  ThreadTeam team(threads);
  add_row_runs_from_the_right(source, sum, team);
}

void add_row_runs_from_the_right(ConstImageView source, ImageView sum, ThreadTeam& team,
                                 const RowsAdded& done) {
  if (source.empty()) return;
  const int64_t width = source.width(), height = source.height();
  // Rows past the last one, in the last band, read background and write to scratch.
  const std::vector<uint8_t> background(static_cast<size_t>(width));
  std::vector<uint8_t> scratch(static_cast<size_t>(width));
  const int64_t groups = (height + band - 1) / band;
  team.for_each_band(
      groups,
      [&](int64_t first, int64_t end) {
        std::vector<uint64_t> inked;
        for (int64_t y0 = first * band; y0 < end * band; y0 += band) {
          const uint8_t* in[band];
          uint8_t* out[band];
          for (int64_t lane = 0; lane < band; ++lane) {
            const bool inside = y0 + lane < height;
            in[lane] = inside ? source.row(y0 + lane) : background.data();
            out[lane] = inside ? sum.row(y0 + lane) : scratch.data();
          }
          Band(in, out, width, inked).run();
          if (done) done(y0, std::min(height, y0 + band));
        }
      },
      4);
}

}  // namespace thinlab
