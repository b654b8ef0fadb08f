// The 3 x 3 low-pass over any-size images: in row bands, each band keeping the sums of
// its columns' three rows from row to row, sixteen or thirty-two pixels at a time, or
// counting the 255s around each pixel where the rows hold only 0 and 255.
#include "core/lowpass.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "core/column_run_avx2.h"  // have_avx2
#include "core/parallel.h"

namespace thinlab {
namespace {

// floor(s / 9) for every sum of nine bytes (0 to 2295) as the high half of s * 7282 in
// 16 bits, one multiply for eight lanes.
constexpr uint32_t ninth_multiplier = 7282;

constexpr bool ninth_is_exact() {
  for (uint32_t sum = 0; sum <= 9 * 255; ++sum)
    if (((sum * ninth_multiplier) >> 16) != sum / 9) return false;
  return true;
}
static_assert(ninth_is_exact());

// The AVX2 forms of ColumnSums' steps, thirty-two pixels at a time where the processor
// has it; each handles the pixels before the last multiple of thirty-two and returns
// where it stopped.
#include "core/avx2_begin.h"

int64_t move_down_avx2(uint16_t* sums, const uint8_t* leaving, const uint8_t* coming,
                       int64_t width) {
  int64_t x = 0;
  for (; x + 16 <= width; x += 16) {
    // Sixteen bytes widened in order (the 256-bit unpacks would mix the halves).
    const __m256i out =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(leaving + x)));
    const __m256i in =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coming + x)));
    __m256i* at = reinterpret_cast<__m256i*>(sums + x);
    _mm256_storeu_si256(at, _mm256_sub_epi16(_mm256_add_epi16(_mm256_loadu_si256(at), in), out));
  }
  return x;
}

int64_t write_means_avx2(const uint16_t* sums, uint8_t* out, int64_t width, uint16_t multiplier) {
  const __m256i ninth = _mm256_set1_epi16(static_cast<int16_t>(multiplier));
  const auto means = [&](int64_t x) {
    const auto at = [&](int64_t i) {
      return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + i));
    };
    return _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_add_epi16(at(x), at(x + 1)), at(x + 2)),
                              ninth);
  };
  int64_t x = 0;
  for (; x + 32 <= width; x += 32) {
    // The pack works within 128-bit halves: quarters 0, 2, 1, 3 put the bytes in order.
    const __m256i packed = _mm256_packus_epi16(means(x), means(x + 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        _mm256_permute4x64_epi64(packed, 0xd8));
  }
  return x;
}

// A mask's rows hold only 0 and 255: then a pixel's mean is 255 times the number of 255s
// around it over nine, rounded down, which bytes count and a table gives, thirty-two
// pixels to an instruction.
bool two_level_avx2(const uint8_t* row, int64_t width) {
  const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi8(-1);
  int64_t x = 0;
  for (; x + 32 <= width; x += 32) {  // a gray image fails at once
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
    const __m256i either = _mm256_or_si256(_mm256_cmpeq_epi8(v, zero), _mm256_cmpeq_epi8(v, full));
    if (!_mm256_testc_si256(either, full)) return false;
  }
  for (; x < width; ++x)
    if (row[x] != 0 && row[x] != 255) return false;
  return true;
}

__m256i load_32_bytes(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// `counts` has room for width + 2 bytes: counts[x + 1] is column x's number of 255s in the
// three rows, counts[0] and counts[width + 1] repeat the edge columns'.
void write_two_level_means_avx2(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                                uint8_t* counts, uint8_t* out, int64_t width) {
  int64_t x = 0;
  for (; x + 32 <= width; x += 32) {  // 255 is -1 in a byte: 0 - a - b - c counts them
    const __m256i count = _mm256_sub_epi8(
        _mm256_sub_epi8(_mm256_sub_epi8(_mm256_setzero_si256(), load_32_bytes(above + x)),
                        load_32_bytes(row + x)),
        load_32_bytes(below + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(counts + 1 + x), count);
  }
  for (; x < width; ++x)
    counts[1 + x] = static_cast<uint8_t>((above[x] & 1) + (row[x] & 1) + (below[x] & 1));
  counts[0] = counts[1];
  counts[width + 1] = counts[width];
  // floor(255 n / 9) for n = 0..9, in both halves of the register for the lookup.
  alignas(32) static constexpr uint8_t mean_of_count[32] = {
      0, 28, 56, 85, 113, 141, 170, 198, 226, 255, 0, 0, 0, 0, 0, 0,
      0, 28, 56, 85, 113, 141, 170, 198, 226, 255, 0, 0, 0, 0, 0, 0};
  const __m256i means = load_32_bytes(mean_of_count);
  for (x = 0; x + 32 <= width; x += 32) {
    const __m256i around =
        _mm256_add_epi8(_mm256_add_epi8(load_32_bytes(counts + x), load_32_bytes(counts + x + 1)),
                        load_32_bytes(counts + x + 2));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_shuffle_epi8(means, around));
  }
  for (; x < width; ++x) {
    const int around = counts[x] + counts[x + 1] + counts[x + 2];
    out[x] = static_cast<uint8_t>(255 * around / 9);
  }
}

#include "core/avx2_end.h"

bool have_avx512bw() {
  static const bool supported =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return supported;
}

// The column-run form of a row (LowpassValues::for_column_runs) where its three rows hold
// only 0 and 255: 255 where any of the nine around a pixel is 255, sixty-four pixels at a
// time, each from nine loads of the rows themselves (a buffer between two steps, read back
// at other offsets right after it is written, waits on the stores). Every mean not 0 is
// at least 255 / 9, above the rule's threshold, so 255 tells the rule the same. Returns
// whether `below` holds only 0 and 255, which it looks at on the way; `out` is wrong when
// not, and must not overlap the rows.
[[gnu::target("avx512f,avx512bw")]] bool dilate_two_level_row_avx512(const uint8_t* above,
                                                                    const uint8_t* row,
                                                                    const uint8_t* below,
                                                                    uint8_t* out,
                                                                    int64_t width) {
  const __m512i zero = _mm512_setzero_si512(), full = _mm512_set1_epi8(-1);
  __mmask64 gray = 0;
  // Columns 1 to width - 2, whose neighbours are all inside the row; the last step's
  // loads masked to them (masked lanes read as 0).
  int64_t x = 1;
  for (; x + 65 <= width; x += 64) {
    const __m512i c = _mm512_loadu_si512(below + x);
    gray |= _mm512_mask_cmpneq_epi8_mask(_mm512_cmpneq_epi8_mask(c, zero), c, full);
    const __m512i middle = _mm512_ternarylogic_epi32(_mm512_loadu_si512(above + x),
                                                     _mm512_loadu_si512(row + x), c, 0xfe);
    const __m512i left = _mm512_ternarylogic_epi32(_mm512_loadu_si512(above + x - 1),
                                                   _mm512_loadu_si512(row + x - 1),
                                                   _mm512_loadu_si512(below + x - 1), 0xfe);
    const __m512i right = _mm512_ternarylogic_epi32(_mm512_loadu_si512(above + x + 1),
                                                    _mm512_loadu_si512(row + x + 1),
                                                    _mm512_loadu_si512(below + x + 1), 0xfe);
    _mm512_storeu_si512(out + x, _mm512_ternarylogic_epi32(left, middle, right, 0xfe));
  }
  if (x < width - 1) {
    const __mmask64 lanes = (__mmask64{1} << (width - 1 - x)) - 1;
    const __m512i c = _mm512_maskz_loadu_epi8(lanes, below + x);
    gray |= _mm512_mask_cmpneq_epi8_mask(_mm512_cmpneq_epi8_mask(c, zero), c, full);
    const __m512i middle = _mm512_ternarylogic_epi32(_mm512_maskz_loadu_epi8(lanes, above + x),
                                                     _mm512_maskz_loadu_epi8(lanes, row + x), c,
                                                     0xfe);
    const __m512i left = _mm512_ternarylogic_epi32(_mm512_maskz_loadu_epi8(lanes, above + x - 1),
                                                   _mm512_maskz_loadu_epi8(lanes, row + x - 1),
                                                   _mm512_maskz_loadu_epi8(lanes, below + x - 1),
                                                   0xfe);
    const __m512i right = _mm512_ternarylogic_epi32(_mm512_maskz_loadu_epi8(lanes, above + x + 1),
                                                    _mm512_maskz_loadu_epi8(lanes, row + x + 1),
                                                    _mm512_maskz_loadu_epi8(lanes, below + x + 1),
                                                    0xfe);
    _mm512_mask_storeu_epi8(out + x, lanes, _mm512_ternarylogic_epi32(left, middle, right, 0xfe));
  }
  // The two end columns, where the edge column counts again outside the row.
  const auto column = [&](int64_t i) {
    i = std::clamp<int64_t>(i, 0, width - 1);
    return above[i] | row[i] | below[i];
  };
  for (const int64_t end : {int64_t{0}, width - 1}) {
    gray |= below[end] != 0 && below[end] != 255;
    out[end] = static_cast<uint8_t>(column(end - 1) | column(end) | column(end + 1));
  }
  return gray == 0;
}

// The sums of three rows' columns, kept from row to row of a band: sums[x + 1] is column
// x's, sums[0] and sums[width + 1] repeat the edge columns'. 16-bit lanes hold the sum
// of nine bytes.
class ColumnSums {
 public:
  explicit ColumnSums(int64_t width)
      : width_(width), avx2_(have_avx2()), sums_(static_cast<size_t>(width) + 2 + 16) {}

  // The three rows' sums afresh.
  void add_rows(const uint8_t* above, const uint8_t* row, const uint8_t* below) {
    uint16_t* sums = sums_.data() + 1;
    for (int64_t x = 0; x < width_; ++x)
      sums[x] = static_cast<uint16_t>(above[x] + row[x] + below[x]);
    repeat_edges();
  }

  // Down one row: the row that leaves out, the one that comes in. Sums wrap in 16 bits,
  // and every sum after the step is in range, so they come out exact.
  void move_down(const uint8_t* leaving, const uint8_t* coming) {
    uint16_t* sums = sums_.data() + 1;
    const __m128i zero = _mm_setzero_si128();
    int64_t x = avx2_ ? move_down_avx2(sums, leaving, coming, width_) : 0;
    for (; x + 16 <= width_; x += 16) {
      const __m128i out = _mm_loadu_si128(reinterpret_cast<const __m128i*>(leaving + x));
      const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coming + x));
      __m128i* at = reinterpret_cast<__m128i*>(sums + x);
      const __m128i low =
          _mm_sub_epi16(_mm_add_epi16(_mm_loadu_si128(at), _mm_unpacklo_epi8(in, zero)),
                        _mm_unpacklo_epi8(out, zero));
      const __m128i high =
          _mm_sub_epi16(_mm_add_epi16(_mm_loadu_si128(at + 1), _mm_unpackhi_epi8(in, zero)),
                        _mm_unpackhi_epi8(out, zero));
      _mm_storeu_si128(at, low);
      _mm_storeu_si128(at + 1, high);
    }
    for (; x < width_; ++x) sums[x] = static_cast<uint16_t>(sums[x] + coming[x] - leaving[x]);
    repeat_edges();
  }

  // Each pixel of the row the mean of its column's sum and its neighbours'.
  void write_means(uint8_t* out) const {
    const uint16_t* sums = sums_.data();  // sums[x] is column x - 1's
    const __m128i ninth = _mm_set1_epi16(static_cast<int16_t>(ninth_multiplier));
    const auto means = [&](int64_t x) {
      const auto at = [&](int64_t i) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i));
      };
      const __m128i total = _mm_add_epi16(_mm_add_epi16(at(x), at(x + 1)), at(x + 2));
      return _mm_mulhi_epu16(total, ninth);
    };
    int64_t x = avx2_ ? write_means_avx2(sums, out, width_, ninth_multiplier) : 0;
    for (; x + 16 <= width_; x += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                       _mm_packus_epi16(means(x), means(x + 8)));
    for (; x < width_; ++x) {
      const uint32_t total = uint32_t{sums[x]} + sums[x + 1] + sums[x + 2];
      out[x] = static_cast<uint8_t>((total * ninth_multiplier) >> 16);
    }
  }

 private:
  void repeat_edges() {
    sums_[0] = sums_[1];
    sums_[static_cast<size_t>(width_) + 1] = sums_[static_cast<size_t>(width_)];
  }

  int64_t width_;
  bool avx2_;
  std::vector<uint16_t> sums_;  // with room for a last load of sixteen past the end
};

// Rows smoothed one after another, each from the three rows around it as they stood: by
// the sums of their columns, or, where the three hold only 0 and 255 (a mask's rows) and
// the processor has AVX2, by the count of 255s around each pixel, which is quicker. Both
// give the same means. For the column-run rule such rows are dilated instead where the
// processor has AVX-512, quicker still.
class RowSmoother {
 public:
  RowSmoother(int64_t width, LowpassValues values)
      : width_(width),
        avx2_(have_avx2()),
        dilate_(values == LowpassValues::for_column_runs && have_avx512bw()),
        sums_(width),
        counts_(static_cast<size_t>(width) + 2) {}

  // Row y into `out`: source(j) is row j as it stood, for j from y - 2 to y + 1 (the caller
  // repeats the edge rows outside the image); before_writing() is called just before `out`
  // is written, and from then on rows y - 1 to y + 1 must still be had as they stood, from
  // elsewhere than `out`.
  template <class Source, class BeforeWriting>
  void smooth(int64_t y, const Source& source, uint8_t* out, const BeforeWriting& before_writing) {
    if (dilate_ && two_level(y - 1, source) && two_level(y, source) && !known_gray(y + 1)) {
      // The row below is looked at in the same pass as the pixels are written.
      before_writing();
      const bool below =
          dilate_two_level_row_avx512(source(y - 1), source(y), source(y + 1), out, width_);
      known_[static_cast<size_t>((y + 1) & 3)] = {y + 1, below};
      if (below) {
        sums_row_ = no_row;
      } else {
        // Gray after all: the means from the rows as they stood (the row above the three
        // may be gone by now).
        sums_.add_rows(source(y - 1), source(y), source(y + 1));
        sums_row_ = y;
        sums_.write_means(out);
      }
      return;
    }
    const bool by_counts =
        avx2_ && two_level(y - 1, source) && two_level(y, source) && two_level(y + 1, source);
    if (!by_counts) {
      if (sums_row_ == y - 1)
        sums_.move_down(source(y - 2), source(y + 1));
      else
        sums_.add_rows(source(y - 1), source(y), source(y + 1));
    }
    sums_row_ = by_counts ? no_row : y;
    before_writing();
    if (by_counts)
      write_two_level_means_avx2(source(y - 1), source(y), source(y + 1), counts_.data(), out,
                                 width_);
    else
      sums_.write_means(out);
  }

 private:
  static constexpr int64_t no_row = std::numeric_limits<int64_t>::min();

  // Whether row j as it stood holds only 0 and 255, found once for the rows asked about.
  template <class Source>
  bool two_level(int64_t j, const Source& source) {
    Known& known = known_[static_cast<size_t>(j & 3)];
    if (known.row != j) known = {j, two_level_avx2(source(j), width_)};
    return known.two_level;
  }

  bool known_gray(int64_t j) const {
    const Known& known = known_[static_cast<size_t>(j & 3)];
    return known.row == j && !known.two_level;
  }

  struct Known {
    int64_t row;
    bool two_level;
  };
  int64_t width_;
  bool avx2_;
  bool dilate_;  // rows of 0 and 255 dilated, for the column-run rule
  ColumnSums sums_;
  std::vector<uint8_t> counts_;  // see write_two_level_means_avx2 and or_three_rows_avx512
  int64_t sums_row_ = no_row;    // the row the sums are of (with the rows beside it)
  std::array<Known, 4> known_{{{no_row, false}, {no_row, false}, {no_row, false}, {no_row, false}}};
};

// Smooths rows [first, end) of a band into `out`. source(y) is row y as it stood before
// the pass, for y from first - 1 to end (the caller repeats the edge rows outside the
// image); before_writing(y) and after_writing(y) are called around the writing of row y
// of `out`.
template <class Source, class BeforeWriting, class AfterWriting>
void smooth_band(int64_t first, int64_t end, const Source& source, ImageView out,
                 LowpassValues values, const BeforeWriting& before_writing,
                 const AfterWriting& after_writing) {
  RowSmoother smoother(out.width(), values);
  for (int64_t y = first; y < end; ++y) {
    smoother.smooth(y, source, out.row(y), [&] { before_writing(y); });
    after_writing(y);
  }
}

// Bands of some 64 K pixels at least: fewer would cost more to hand out than to do.
int64_t least_band_rows(int64_t width) {
  return std::max<int64_t>(1, 65536 / width);
}

}  // namespace

// Outside the image the nearest edge pixel is repeated, so every pixel, the border too,
// is the mean of nine values and any size (1 x 1 included) is smoothed alike.
Image lowpass_3x3(ConstImageView gray, int threads, LowpassValues values) {
  Image result = Image::for_overwrite(gray.width(), gray.height());  // the pass sets every pixel
  lowpass_3x3(gray, result.view(), threads, values);
  return result;
}

void lowpass_3x3(ConstImageView gray, ImageView out, int threads, LowpassValues values) {
  assert(gray.width() == out.width() && gray.height() == out.height());
  if (gray.empty()) return;
  const int64_t last = gray.height() - 1;
  const auto row = [&](int64_t y) { return gray.row(std::clamp<int64_t>(y, 0, last)); };
  for_each_band(
      gray.height(), threads,
      [&](int64_t first, int64_t end) {
        smooth_band(
            first, end, row, out, values, [](int64_t) {}, [](int64_t) {});
      },
      least_band_rows(gray.width()));
}

struct RowByRowLowpass::State {
  ConstImageView gray;
  ImageView out;
  bool in_place;
  RowSmoother smoother;
  Image kept_aside;   // in place, row y as it stood in row y % 2, once y is kept aside
  int64_t next = 0;   // the first row not smoothed yet
  int64_t aside = 0;  // in place, the first row not kept aside yet

  const uint8_t* source(int64_t y) const {
    y = std::clamp<int64_t>(y, 0, gray.height() - 1);
    return in_place && y < aside ? kept_aside.row(y % 2) : gray.row(y);
  }
};

RowByRowLowpass::RowByRowLowpass(ConstImageView gray, ImageView out, LowpassValues values)
    : state_(std::make_unique<State>(
          State{gray, out, gray.data() == out.data(), RowSmoother(gray.width(), values),
                Image::for_overwrite(gray.width(), gray.data() == out.data() ? 2 : 0)})) {
  assert(gray.width() == out.width() && gray.height() == out.height());
}

RowByRowLowpass::~RowByRowLowpass() = default;

void RowByRowLowpass::smooth_rows(int64_t end) {
  State& state = *state_;
  if (state.gray.empty()) return;
  end = std::min(end, state.gray.height());
  const auto source = [&](int64_t y) { return state.source(y); };
  for (; state.next < end; ++state.next) {
    const int64_t y = state.next;
    state.smoother.smooth(y, source, state.out.row(y), [&] {
      // Row y is read again as it stood by itself and rows y+1 and y+2.
      if (!state.in_place) return;
      std::memcpy(state.kept_aside.row(y % 2), state.gray.row(y),
                  static_cast<size_t>(state.gray.width()));
      state.aside = y + 1;
    });
  }
}

void lowpass_3x3_in_place(ImageView image, int threads) {
  lowpass_3x3_in_place(image, threads, {});
}

void lowpass_3x3_in_place(ImageView image, int threads, const RowFinish& finish) {
  if (image.empty()) return;
  const int64_t min_rows = least_band_rows(image.width());
  const BandedLowpass lowpass(image, image, band_height(image.height(), min_rows));
  for_each_band(
      image.height(), threads,
      [&](int64_t first, int64_t end) { lowpass.smooth(first, end, finish); }, min_rows);
}

// In place, the rows just above and below each band as they stand now: the neighbouring
// bands overwrite them, perhaps before this band reads them. The edge rows are repeated
// outside the image.
BandedLowpass::BandedLowpass(ConstImageView gray, ImageView out, int64_t band_rows,
                             LowpassValues values)
    : gray_(gray), out_(out), band_rows_(std::max<int64_t>(band_rows, 1)), values_(values) {
  assert(gray.width() == out.width() && gray.height() == out.height());
  if (gray.empty() || gray.data() != out.data()) return;
  const int64_t width = gray.width(), height = gray.height(), last = height - 1;
  const int64_t bands = (height + band_rows_ - 1) / band_rows_;
  edges_ = Image::for_overwrite(width, 2 * bands);
  for (int64_t b = 0; b < bands; ++b) {
    const int64_t first = b * band_rows_, end = std::min(height, first + band_rows_);
    std::memcpy(edges_.row(2 * b), gray.row(std::max<int64_t>(first - 1, 0)),
                static_cast<size_t>(width));
    std::memcpy(edges_.row(2 * b + 1), gray.row(std::min(end, last)), static_cast<size_t>(width));
  }
}

BandedLowpass::~BandedLowpass() = default;

void BandedLowpass::smooth(int64_t first, int64_t end, const RowFinish& finish) const {
  if (gray_.empty() || first >= end) return;
  const int64_t width = gray_.width(), last = gray_.height() - 1;
  if (gray_.data() != out_.data()) {
    const auto row = [&](int64_t y) { return gray_.row(std::clamp<int64_t>(y, 0, last)); };
    smooth_band(
        first, end, row, out_, values_, [](int64_t) {}, [](int64_t) {});
    return;
  }
  const int64_t b = first / band_rows_;
  // The band's own rows as they stood, each saved just before it is overwritten; a row is
  // read at most two rows after that.
  Image saved = Image::for_overwrite(width, 2);
  int64_t written = first;  // rows from first to here are overwritten
  const auto source = [&](int64_t y) -> const uint8_t* {
    if (y < first) return edges_.row(2 * b);
    if (y >= end) return edges_.row(2 * b + 1);
    return y < written ? saved.row(y % 2) : out_.row(y);
  };
  smooth_band(
      first, end, source, out_, values_,
      [&](int64_t y) {
        std::memcpy(saved.row(y % 2), out_.row(y), static_cast<size_t>(width));
        written = y + 1;
      },
      [&](int64_t y) {
        if (finish) finish(out_.row(y), saved.row(y % 2));
      });
}

}  // namespace thinlab
