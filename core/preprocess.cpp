// Smoothing, the two-class threshold and the choice of the ink class, in front of every
// scheme.
#include "core/preprocess.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "core/error.h"
#include "core/lowpass.h"
#include "core/parallel.h"

namespace thinlab {
namespace {

void check_range(const char* setting, int value, int low, int high) {
  if (value < low || value > high)
    throw Error(std::string(setting) + " " + std::to_string(value) + " is out of range " +
                std::to_string(low) + " to " + std::to_string(high));
}

void check(const Preprocessing& p) {
  check_range("smooth", p.smooth, 0, 2);
  switch (p.rule) {
    case ThresholdRule::mean_plus:
      check_range("mean-plus", p.mean_plus, -255, 255);
      break;
    case ThresholdRule::level:
      check_range("level", p.level, 0, 255);
      break;
    case ThresholdRule::band:
      check_range("band low level", p.band_low, 0, 255);
      check_range("band high level", p.band_high, 0, 255);
      break;
  }
}

// Row pieces short enough that 32-bit sums of their bytes cannot overflow (255 x 2^24).
constexpr int64_t chunk = int64_t{1} << 24;
// Bands of at least this many pixels, so that a small image is not spread over threads.
constexpr int64_t least_band_pixels = 64 * 1024;

// Calls row_work(y) for every row of an image `width` wide and `rows` high, in row bands on
// up to `threads` threads.
template <class RowWork>
void each_row(int64_t width, int64_t rows, int threads, const RowWork& row_work) {
  for_each_band(
      rows, threads,
      [&](int64_t first, int64_t end) {
        for (int64_t y = first; y < end; ++y) row_work(y);
      },
      std::max<int64_t>(1, least_band_pixels / std::max<int64_t>(1, width)));
}

// The sum of row_sum(y) over all rows, in bands; the sum of integers is the same in any order.
template <class RowSum>
uint64_t sum_rows(int64_t width, int64_t rows, int threads, const RowSum& row_sum) {
  std::atomic<uint64_t> total{0};
  for_each_band(
      rows, threads,
      [&](int64_t first, int64_t end) {
        uint64_t part = 0;
        for (int64_t y = first; y < end; ++y) part += row_sum(y);
        total += part;
      },
      std::max<int64_t>(1, least_band_pixels / std::max<int64_t>(1, width)));
  return total;
}

// The sum of f(byte) over a row, in 32-bit pieces that vectorise.
template <class Value>
uint64_t row_total(const uint8_t* row, int64_t width, const Value& value) {
  uint64_t total = 0;
  for (int64_t start = 0; start < width; start += chunk) {
    const int64_t end = std::min(start + chunk, width);
    uint32_t part = 0;
    for (int64_t x = start; x < end; ++x) part += value(row[x]);
    total += part;
  }
  return total;
}

void send(const StageSink& stages, std::string_view name, ConstImageView image) {
  if (stages) stages(name, image);
}

// The image after `passes` passes of the low-pass, each pass sent as a stage.
Image smoothed(ConstImageView gray, int passes, const StageSink& stages, int threads) {
  if (passes == 0) return Image::copy_of(gray);
  Image image = lowpass_3x3(gray, threads);
  send(stages, "smoothed", image);
  if (passes == 2) {
    image = lowpass_3x3(image, threads);
    send(stages, "smoothed-twice", image);
  }
  return image;
}

// How many pixels of a two-level image are 255.
int64_t count_set(ConstImageView image, int threads) {
  return static_cast<int64_t>(sum_rows(image.width(), image.height(), threads, [&](int64_t y) {
    return row_total(image.row(y), image.width(), [](uint8_t v) { return v & 1u; });
  }));
}

double mean_gray(ConstImageView gray, int threads) {
  if (gray.empty()) return 0.0;
  const uint64_t sum = sum_rows(gray.width(), gray.height(), threads, [&](int64_t y) {
    return row_total(gray.row(y), gray.width(), [](uint8_t v) { return uint32_t{v}; });
  });
  return static_cast<double>(sum) / static_cast<double>(gray.pixel_count());
}

// 255 where the pixel is at least `level`, else 0.
void at_least(ConstImageView gray, int level, ImageView out, int threads) {
  each_row(gray.width(), gray.height(), threads, [&](int64_t y) {
    const uint8_t* in = gray.row(y);
    uint8_t* row = out.row(y);
    for (int64_t x = 0; x < gray.width(); ++x) row[x] = in[x] >= level ? 255 : 0;
  });
}

// 255 where the pixel is at most `level`, else 0.
void at_most(ConstImageView gray, int level, ImageView out, int threads) {
  each_row(gray.width(), gray.height(), threads, [&](int64_t y) {
    const uint8_t* in = gray.row(y);
    uint8_t* row = out.row(y);
    for (int64_t x = 0; x < gray.width(); ++x) row[x] = in[x] <= level ? 255 : 0;
  });
}

// Ink is the smaller class: when most pixels are at or above the mean the paper is the
// bright side and the ink dark. `scratch` (the image's size) is overwritten.
bool ink_is_dark(ConstImageView gray, double mean, ImageView scratch, int threads) {
  at_least(gray, static_cast<int>(std::ceil(mean)), scratch, threads);
  return 2 * count_set(scratch, threads) > gray.pixel_count();
}

// The band: `lower` at least low and `upper` below high.
void band(ConstImageView lower, ConstImageView upper, int low, int high, ImageView out,
          int threads) {
  each_row(lower.width(), lower.height(), threads, [&](int64_t y) {
    const uint8_t* lower_row = lower.row(y);
    const uint8_t* upper_row = upper.row(y);
    uint8_t* row = out.row(y);
    for (int64_t x = 0; x < lower.width(); ++x)
      row[x] = (lower_row[x] >= low) & (upper_row[x] < high) ? 255 : 0;  // & vectorises
  });
}

// The two-level image, 255 for the bright (selected) class.
void two_level(ConstImageView gray, const Preprocessing& p, const StageSink& stages, ImageView out,
               int threads) {
  if (p.rule == ThresholdRule::band) {
    // The low level is tested on the image smoothed `smooth` times, the high level on the
    // one smoothed a time less (the programs: twice and once).
    if (p.smooth == 0) return band(gray, gray, p.band_low, p.band_high, out, threads);
    const Image once = p.smooth == 2 ? smoothed(gray, 1, stages, threads) : Image();
    const ConstImageView less = p.smooth == 2 ? ConstImageView(once) : gray;
    const Image more = lowpass_3x3(less, threads);
    send(stages, p.smooth == 1 ? "smoothed" : "smoothed-twice", more);
    return band(more, less, p.band_low, p.band_high, out, threads);
  }
  const Image smoothed_image = p.smooth > 0 ? smoothed(gray, p.smooth, stages, threads) : Image();
  const ConstImageView image = p.smooth > 0 ? ConstImageView(smoothed_image) : gray;
  if (p.rule == ThresholdRule::level) return at_least(image, p.level, out, threads);
  const double mean = mean_gray(image, threads);
  if (p.ink == Ink::automatic && ink_is_dark(image, mean, out, threads)) {
    // The rule means "N brighter than the ground": on light paper the ink lies N below the
    // mean, so the rule is mirrored rather than left to select nothing at mean + 60.
    const double threshold = std::floor(mean - p.mean_plus);
    return at_most(image, static_cast<int>(std::clamp(threshold, -1.0, 255.0)), out, threads);
  }
  // The smallest integer at or above mean + N, so that a pixel equal to it is bright.
  const double threshold = std::ceil(mean + p.mean_plus);
  const int level = threshold < 0 ? 0 : (threshold > 256 ? 256 : static_cast<int>(threshold));
  at_least(image, level, out, threads);
}

void invert(ImageView image, int threads) {
  each_row(image.width(), image.height(), threads, [&](int64_t y) {
    uint8_t* row = image.row(y);
    for (int64_t x = 0; x < image.width(); ++x) row[x] = static_cast<uint8_t>(255 - row[x]);
  });
}

}  // namespace

Image smooth(ConstImageView gray, int passes, int threads) {
  check_range("smooth", passes, 0, 2);
  return smoothed(gray, passes, {}, threads);
}

Image ink_mask(ConstImageView gray, const Preprocessing& preprocessing, const StageSink& stages,
               int threads) {
  check(preprocessing);
  Image mask(gray.width(), gray.height());
  two_level(gray, preprocessing, stages, mask, threads);
  send(stages, "two-level", mask);
  const int64_t bright = count_set(mask, threads);
  const bool dark = preprocessing.ink == Ink::dark ||
                    (preprocessing.ink == Ink::automatic && 2 * bright > gray.pixel_count());
  if (dark) {
    invert(mask, threads);
    send(stages, "ink", mask);
  }
  return mask;
}

Image thin_image(const Scheme& scheme, ConstImageView gray, const Preprocessing& preprocessing,
                 const RunOptions& options) {
  const Image ink = ink_mask(gray, preprocessing, options.stages, options.threads);
  return scheme.thin(ink, options);
}

}  // namespace thinlab
