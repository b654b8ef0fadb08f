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
    // The width and the level read once: byte stores could change anything the lambda
    // refers to, so the loop would read them afresh each pixel and not vectorise.
    const int64_t width = gray.width();
    const int bound = level;
    for (int64_t x = 0; x < width; ++x) row[x] = in[x] >= bound ? 255 : 0;
  });
}

// 255 where the pixel is at most `level`, else 0.
void at_most(ConstImageView gray, int level, ImageView out, int threads) {
  each_row(gray.width(), gray.height(), threads, [&](int64_t y) {
    const uint8_t* in = gray.row(y);
    uint8_t* row = out.row(y);
    const int64_t width = gray.width();  // read once, as in at_least
    const int bound = level;
    for (int64_t x = 0; x < width; ++x) row[x] = in[x] <= bound ? 255 : 0;
  });
}

// Ink is the smaller class: when most pixels are at or above the mean the paper is the
// bright side and the ink dark.
bool ink_is_dark(ConstImageView gray, double mean, int threads) {
  const uint32_t level = static_cast<uint32_t>(std::ceil(mean));
  const uint64_t bright = sum_rows(gray.width(), gray.height(), threads, [&](int64_t y) {
    return row_total(gray.row(y), gray.width(), [&](uint8_t v) { return uint32_t{v >= level}; });
  });
  return 2 * static_cast<int64_t>(bright) > gray.pixel_count();
}

// One row of the band: `lower` at least low and `upper` below high. `row` may be either.
void band_row(const uint8_t* lower, const uint8_t* upper, int low, int high, uint8_t* row,
              int64_t width) {
  for (int64_t x = 0; x < width; ++x)
    row[x] = ((lower[x] >= low) & (upper[x] < high)) ? 255 : 0;  // & vectorises
}

// The band of two images. `out` may be either input.
void band(ConstImageView lower, ConstImageView upper, int low, int high, ImageView out,
          int threads) {
  each_row(lower.width(), lower.height(), threads, [&](int64_t y) {
    band_row(lower.row(y), upper.row(y), low, high, out.row(y), lower.width());
  });
}

// The level or mean-plus threshold of an image already smoothed, 255 for the bright
// (selected) class. `out` may be the image itself.
void threshold(ConstImageView image, const Preprocessing& p, ImageView out, int threads) {
  if (p.rule == ThresholdRule::level) return at_least(image, p.level, out, threads);
  const double mean = mean_gray(image, threads);
  if (p.ink == Ink::automatic && ink_is_dark(image, mean, threads)) {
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

// `spare` when it holds pixels (the caller's image, given up), else a new image of the size.
Image buffer_of(Image&& spare, int64_t width, int64_t height) {
  if (spare.width() == width && spare.height() == height) return std::move(spare);
  return Image::for_overwrite(width, height);  // every pixel is written
}

// The two-level image, 255 for the bright (selected) class. `spare` is empty or gray's own
// image, which the caller gives up: then its pixels are reused and freed as soon as they are
// no longer needed, so that the work holds no more than two images of the size at once
// (one unless a band is taken) besides the caller's.
Image two_level(ConstImageView gray, Image spare, const Preprocessing& p, const StageSink& stages,
                int threads) {
  const int64_t width = gray.width(), height = gray.height();
  const bool banded = p.rule == ThresholdRule::band;
  if (p.smooth == 0) {
    Image out = buffer_of(std::move(spare), width, height);
    if (banded)
      band(gray, gray, p.band_low, p.band_high, out, threads);
    else
      threshold(gray, p, out, threads);
    return out;
  }
  if (!banded) {
    // Only the last smoothing is thresholded: one image, smoothed in place, does.
    Image smoothed;
    if (!spare.empty()) {
      smoothed = std::move(spare);
      lowpass_3x3_in_place(smoothed, threads);
    } else {
      smoothed = lowpass_3x3(gray, threads);
    }
    send(stages, "smoothed", smoothed);
    if (p.smooth == 2) {
      lowpass_3x3_in_place(smoothed, threads);
      send(stages, "smoothed-twice", smoothed);
    }
    threshold(smoothed, p, smoothed, threads);
    return smoothed;
  }
  if (!spare.empty() && !stages) {
    // The band in the given-up image's own block: its last smoothing is done in place,
    // each row tested as soon as it is smoothed against the same row as it stood before,
    // which is the image one smoothing less.
    Image image = std::move(spare);
    if (p.smooth == 2) lowpass_3x3_in_place(image, threads);
    lowpass_3x3_in_place(image, threads, [&](uint8_t* smoothed, const uint8_t* before) {
      band_row(smoothed, before, p.band_low, p.band_high, smoothed, width);
    });
    return image;
  }
  Image once = Image::for_overwrite(width, height);
  lowpass_3x3(gray, once, threads);
  send(stages, "smoothed", once);
  if (p.smooth == 1) {
    // The band's high level is tested on the unsmoothed image.
    band(once, gray, p.band_low, p.band_high, once, threads);
    return once;
  }
  // Twice smoothed; the gray image is no longer needed, so its pixels can take the result.
  Image twice = buffer_of(std::move(spare), width, height);
  lowpass_3x3(once, twice, threads);
  send(stages, "smoothed-twice", twice);
  // The band's low level on the twice-smoothed image, its high level on the once-smoothed.
  band(twice, once, p.band_low, p.band_high, twice, threads);
  return twice;
}

void invert(ImageView image, int threads) {
  each_row(image.width(), image.height(), threads, [&](int64_t y) {
    uint8_t* row = image.row(y);
    const int64_t width = image.width();  // read once, as in at_least
    for (int64_t x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(255 - row[x]);
  });
}

}  // namespace

Image smooth(ConstImageView gray, int passes, int threads) {
  check_range("smooth", passes, 0, 2);
  if (passes == 0) return Image::copy_of(gray);
  Image once = lowpass_3x3(gray, threads);
  return passes == 1 ? std::move(once) : lowpass_3x3(once, threads);
}

namespace {

Image mask_of(ConstImageView gray, Image spare, const Preprocessing& preprocessing,
              const StageSink& stages, int threads) {
  check(preprocessing);
  Image mask = two_level(gray, std::move(spare), preprocessing, stages, threads);
  send(stages, "two-level", mask);
  const int64_t bright = count_set(mask, threads);
  const bool dark = preprocessing.ink == Ink::dark ||
                    (preprocessing.ink == Ink::automatic && 2 * bright > mask.view().pixel_count());
  if (dark) {
    invert(mask, threads);
    send(stages, "ink", mask);
  }
  return mask;
}

}  // namespace

Image ink_mask(ConstImageView gray, const Preprocessing& preprocessing, const StageSink& stages,
               int threads) {
  return mask_of(gray, Image(), preprocessing, stages, threads);
}

Image ink_mask(Image&& gray, const Preprocessing& preprocessing, const StageSink& stages,
               int threads) {
  Image own = std::move(gray);
  const ConstImageView view = own.view();
  return mask_of(view, std::move(own), preprocessing, stages, threads);
}

Image thin_image(const Scheme& scheme, ConstImageView gray, const Preprocessing& preprocessing,
                 const RunOptions& options) {
  return thin_mask(scheme, ink_mask(gray, preprocessing, options.stages, options.threads),
                   options);
}

Image thin_image(const Scheme& scheme, Image&& gray, const Preprocessing& preprocessing,
                 const RunOptions& options) {
  return thin_mask(scheme,
                   ink_mask(std::move(gray), preprocessing, options.stages, options.threads),
                   options);
}

}  // namespace thinlab
