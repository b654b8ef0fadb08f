// Speed of the image operations on the standard area and on 4000 x 4000 pixels, each
// beside a baseline measured in the same run: memcpy of the same bytes and, when OpenCV
// is present, its single-threaded counterpart.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "imageops/convolution_path.h"
#include "imageops/imageops.h"

#ifdef THINLAB_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Four harness templates, one_source, two_sources and their cv_ twins, build the images with fixed
// seeds, time nothing but the repeated operation and then report throughput through count_bytes. A
// benchmark hands its operation to one of them as a callable, so an operation and its OpenCV
// counterpart run under the same loop on the same byte sequence. The registered argument reaches
// size_of through the state, so a benchmark that uses it must be registered with Arg. The pixel
// access and quarter turn benchmarks have a fixed size and take no argument.
constexpr int standard_size = 0;  // the benchmark argument: 0 the standard area, 1 large
constexpr int16_t large_side = 4000;

struct Size {
  int16_t width, height;
};

// Any argument other than 0 gives the large size, so a further size needs a case of its own here.
Size size_of(const benchmark::State& state) {
  if (state.range(0) == standard_size) return {256, 234};
  return {large_side, large_side};
}

// The generator restarts from the seed on each call, so a given size and seed give the same bytes
// in every run. The cast keeps the low eight bits of each draw.
imgdes random_image(Size size, unsigned seed) {
  imgdes img;
  cmallocimage(img, size.width, size.height);
  std::mt19937 rng(seed);
  for (int32_t i = 0; i < int32_t{size.width} * size.height; ++i)
    img.ibuff[i] = static_cast<uint8_t>(rng());
  return img;
}

// Call this after the timing loop, when iterations() holds the final count. The 64-bit product
// matters: at 16,000,000 bytes an iteration, a signed 32-bit total would overflow after 134
// iterations. Only one image's pixels count, even with two sources, so rates compare directly with
// the memcpy baseline.
void count_bytes(benchmark::State& state, Size size) {
  const int64_t bytes = int64_t{size.width} * size.height;
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * bytes);  // pixels
}

// Nine weights row by row, then the divisor: nine ones over 9 give the mean of the window. The
// kernels are template arguments by reference, so they need static storage.
constexpr std::array<int8_t, 10> lopass_kernel = {1, 1, 1, 1, 1, 1, 1, 1, 1, 9};
// The weights sum to 0, so a flat area gives 0 whatever its gray level.
constexpr std::array<int8_t, 10> sobel_kernel = {-1, 0, 1, -2, 0, 2, -1, 0, 1, 1};
// Mixed weights without symmetry and a negative divisor. They sum to 26, so a flat area of 100
// gives 2600 / -11, about -236, before any limiting to a byte.
constexpr std::array<int8_t, 10> general_kernel = {3, -7, 2, -5, 40, -6, 1, -4, 2, -11};

// ---- Baseline ---------------------------------------------------------------------------

void BM_memcpy(benchmark::State& state) {
  const Size size = size_of(state);
  // Filling the target too means its memory is already touched before timing starts.
  imgdes src = random_image(size, 1), dst = random_image(size, 2);
  const size_t bytes = size_t(size.width) * size.height;
  for (auto _ : state) {
    std::memcpy(dst.ibuff.get(), src.ibuff.get(), bytes);
    // Makes the compiler treat the copied bytes as observed; without it the repeated copies could
    // be dropped.
    benchmark::ClobberMemory();
  }
  count_bytes(state, size);
}
BENCHMARK(BM_memcpy)->Arg(0)->Arg(1);

// ---- Pixel access -----------------------------------------------------------------------

void BM_pixel_access(benchmark::State& state) {
  imgdes img;
  initialize_image(img);
  for (auto _ : state) {
    // Each pass inverts what the previous one left, so two passes restore the image. A pixel costs
    // one read and one write but counts once.
    for (int y = 0; y < 234; ++y)
      for (int x = 0; x < 256; ++x) setpixelgray(img, x, y, 255 - getpixelgray(img, x, y));
    benchmark::ClobberMemory();
  }
  count_bytes(state, {256, 234});
}
BENCHMARK(BM_pixel_access);

// ---- Table, two-image and copy operations ----------------------------------------------

template <class Operation>
void one_source(benchmark::State& state, Operation operation) {
  const Size size = size_of(state);
  imgdes src = random_image(size, 1), res = random_image(size, 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(operation(src, res));
    benchmark::ClobberMemory();
  }
  count_bytes(state, size);
}

template <class Operation>
void two_sources(benchmark::State& state, Operation operation) {
  const Size size = size_of(state);
  imgdes a = random_image(size, 1), b = random_image(size, 2), res = random_image(size, 3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(operation(a, b, res));
    benchmark::ClobberMemory();
  }
  count_bytes(state, size);
}

// Levels 120 to 140 become 0 and the others map to themselves: 119 stays 119, 120 and 140 give 0,
// 141 stays 141.
std::array<uint8_t, 256> band_table() {
  std::array<uint8_t, 256> table;
  for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(v >= 120 && v <= 140 ? 0 : v);
  return table;
}

void BM_Binarize(benchmark::State& state) {
  one_source(state, [](imgdes& s, imgdes& r) { return Binarize(128, s, r); });
}
void BM_Inverse(benchmark::State& state) {
  one_source(state, Inverse);
}
void BM_lookup_table(benchmark::State& state) {
  const auto table = band_table();
  one_source(state, [&](imgdes& s, imgdes& r) { return lookup_table(table, s, r); });
}
void BM_Copy_image(benchmark::State& state) {
  one_source(state, Copy_image);
}
void BM_add_image(benchmark::State& state) {
  two_sources(state, add_image);
}
void BM_sub_image(benchmark::State& state) {
  two_sources(state, sub_image);
}
void BM_and_image(benchmark::State& state) {
  two_sources(state, and_image);
}
BENCHMARK(BM_Binarize)->Arg(0)->Arg(1);
BENCHMARK(BM_Inverse)->Arg(0)->Arg(1);
BENCHMARK(BM_lookup_table)->Arg(0)->Arg(1);
BENCHMARK(BM_Copy_image)->Arg(0)->Arg(1);
BENCHMARK(BM_add_image)->Arg(0)->Arg(1);
BENCHMARK(BM_sub_image)->Arg(0)->Arg(1);
BENCHMARK(BM_and_image)->Arg(0)->Arg(1);

// ---- Convolution and the turn -----------------------------------------------------------

template <const std::array<int8_t, 10>& kernel, convolution::Path path>
void BM_Convolution(benchmark::State& state) {
  // Kernel and path are template parameters, so the lambda needs no capture and each combination
  // is a benchmark of its own.
  one_source(state, [](imgdes& s, imgdes& r) { return matrixconv_by(path, kernel, s, r); });
}
BENCHMARK(BM_Convolution<lopass_kernel, convolution::Path::fastest>)->Arg(0)->Arg(1);
BENCHMARK(BM_Convolution<sobel_kernel, convolution::Path::fastest>)->Arg(0)->Arg(1);
BENCHMARK(BM_Convolution<general_kernel, convolution::Path::fastest>)->Arg(0)->Arg(1);
// Only this kernel runs on both paths; the pair shows what the fastest path gains over the plain
// one.
BENCHMARK(BM_Convolution<lopass_kernel, convolution::Path::plain>)->Arg(0)->Arg(1);

void BM_rotate_90degree(benchmark::State& state) {
  imgdes img = random_image({256, 244}, 1);
  // The bounds are inclusive: 0 to 255 by 0 to 233 is the 256 x 234 area counted below, and the
  // image's last ten rows lie outside it.
  setimagearea(img, 0, 0, 255, 233);
  for (auto _ : state) benchmark::DoNotOptimize(rotate_90degree(img));
  count_bytes(state, {256, 234});
}
BENCHMARK(BM_rotate_90degree);

// ---- OpenCV counterparts, one thread -----------------------------------------------------

#ifdef THINLAB_HAVE_OPENCV

cv::Mat random_mat(Size size, unsigned seed) {
  // Pixels are drawn row by row, in the same order as in random_image, so equal seeds give both
  // libraries the same values.
  cv::Mat m(size.height, size.width, CV_8UC1);
  std::mt19937 rng(seed);
  for (int y = 0; y < m.rows; ++y)
    for (int x = 0; x < m.cols; ++x) m.at<uint8_t>(y, x) = static_cast<uint8_t>(rng());
  return m;
}

template <class Operation>
void cv_one_source(benchmark::State& state, Operation operation) {
  // This setting is global to OpenCV, so it is made before the loop and stays in force afterwards.
  cv::setNumThreads(1);
  const Size size = size_of(state);
  // The result already has the size and type that the operations produce, so OpenCV reuses its
  // buffer and no allocation is timed.
  cv::Mat src = random_mat(size, 1), res = random_mat(size, 2);
  for (auto _ : state) {
    operation(src, res);
    benchmark::ClobberMemory();
  }
  count_bytes(state, size);
}

template <class Operation>
void cv_two_sources(benchmark::State& state, Operation operation) {
  cv::setNumThreads(1);
  const Size size = size_of(state);
  cv::Mat a = random_mat(size, 1), b = random_mat(size, 2), res = random_mat(size, 3);
  for (auto _ : state) {
    operation(a, b, res);
    benchmark::ClobberMemory();
  }
  count_bytes(state, size);
}

void BM_cv_threshold(benchmark::State& state) {
  // v > 127 gives 255: the same split as Binarize at 128.
  cv_one_source(state,
                [](cv::Mat& s, cv::Mat& r) { cv::threshold(s, r, 127, 255, cv::THRESH_BINARY); });
}
void BM_cv_bitwise_not(benchmark::State& state) {
  cv_one_source(state, [](cv::Mat& s, cv::Mat& r) { cv::bitwise_not(s, r); });
}
void BM_cv_LUT(benchmark::State& state) {
  const auto table = band_table();
  // The Mat wraps the table's memory without copying it, so the table must outlive it. The
  // constructor takes a non-const pointer, hence the cast; LUT only reads the table.
  const cv::Mat lut(1, 256, CV_8UC1, const_cast<uint8_t*>(table.data()));
  cv_one_source(state, [&](cv::Mat& s, cv::Mat& r) { cv::LUT(s, lut, r); });
}
void BM_cv_copyTo(benchmark::State& state) {
  cv_one_source(state, [](cv::Mat& s, cv::Mat& r) { s.copyTo(r); });
}
// On 8-bit pixels cv::add saturates: 200 + 100 gives 255.
void BM_cv_add(benchmark::State& state) {
  cv_two_sources(state, [](cv::Mat& a, cv::Mat& b, cv::Mat& r) { cv::add(a, b, r); });
}
// Saturates at the low end: 50 - 80 gives 0.
void BM_cv_subtract(benchmark::State& state) {
  cv_two_sources(state, [](cv::Mat& a, cv::Mat& b, cv::Mat& r) { cv::subtract(a, b, r); });
}
void BM_cv_bitwise_and(benchmark::State& state) {
  cv_two_sources(state, [](cv::Mat& a, cv::Mat& b, cv::Mat& r) { cv::bitwise_and(a, b, r); });
}
BENCHMARK(BM_cv_threshold)->Arg(0)->Arg(1);
BENCHMARK(BM_cv_bitwise_not)->Arg(0)->Arg(1);
BENCHMARK(BM_cv_LUT)->Arg(0)->Arg(1);
BENCHMARK(BM_cv_copyTo)->Arg(0)->Arg(1);
BENCHMARK(BM_cv_add)->Arg(0)->Arg(1);
BENCHMARK(BM_cv_subtract)->Arg(0)->Arg(1);
BENCHMARK(BM_cv_bitwise_and)->Arg(0)->Arg(1);

// filter2D with the same coefficients scaled by the divisor (its own rounding and
// border rule differ: this is a speed baseline only).
template <const std::array<int8_t, 10>& kernel>
void BM_cv_filter2D(benchmark::State& state) {
  cv::Mat weights(3, 3, CV_32F);
  // k / 3 is the row and k % 3 the column: k = 5 lands in row 1, column 2. Converting before
  // dividing matters, since 1 / 9 in integers would make every low-pass weight 0.
  for (int k = 0; k < 9; ++k) weights.at<float>(k / 3, k % 3) = float(kernel[k]) / float(kernel[9]);
  // CV_8U output saturates, so negative Sobel responses become 0.
  cv_one_source(state, [&](cv::Mat& s, cv::Mat& r) { cv::filter2D(s, r, CV_8U, weights); });
}
BENCHMARK(BM_cv_filter2D<lopass_kernel>)->Arg(0)->Arg(1);
BENCHMARK(BM_cv_filter2D<sobel_kernel>)->Arg(0)->Arg(1);
BENCHMARK(BM_cv_filter2D<general_kernel>)->Arg(0)->Arg(1);

#endif

}  // namespace

BENCHMARK_MAIN();
