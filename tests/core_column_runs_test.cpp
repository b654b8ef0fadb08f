// The column-run schemes on any-size images: the strip form against the plain one, the
// middle pixel of every run, and sizes from 1 x 1 to 20,000 columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/column_run_rule.h"
#include "core/image.h"
#include "core/thinnings.h"

namespace {

using thinlab::ConstImageView;
using thinlab::Image;

// The plain form's reference view: background outside the image, writes there dropped.
struct BackgroundOutside {
  thinlab::ImageView image;
  int get(int64_t x, int64_t y) const {
    return y >= 0 && y < image.height() ? image.row(y)[x] : 0;
  }
  void set(int64_t x, int64_t y, int level) const {
    if (y >= 0 && y < image.height()) image.row(y)[x] = static_cast<uint8_t>(level);
  }
};

Image plain_column_runs(ConstImageView ink) {
  Image result = Image::copy_of(ink);
  BackgroundOutside pixels{result.view()};
  thinlab::thin_column_runs_by_pixel(pixels, result.width(), -1, result.height());
  return result;
}

bool same_pixels(ConstImageView a, ConstImageView b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int64_t y = 0; y < a.height(); ++y)
    if (!std::equal(a.row(y), a.row(y) + a.width(), b.row(y))) return false;
  return true;
}

// Stretches of one level down each column, as in a thresholded or smoothed image: many
// short runs, dim starts and values around the threshold of 10.
Image random_columns(int64_t width, int64_t height, int longest, std::mt19937& random) {
  constexpr int levels[] = {0, 0, 0, 0, 1, 5, 10, 10, 11, 12, 128, 255, 255, 255, 255, 255};
  Image image(width, height);
  for (int64_t x = 0; x < width; ++x) {
    int64_t y = 0;
    while (y < height) {
      const int level = levels[random() % std::size(levels)];
      for (int n = 1 + static_cast<int>(random() % longest); n > 0 && y < height; --n, ++y)
        image.at(x, y) = static_cast<uint8_t>(level);
    }
  }
  return image;
}

TEST(CoreColumnRuns, StripFormMatchesThePlainForm) {
  std::mt19937 random(20261220);
  // Widths below one strip, at its edge and past it; heights from one row up.
  constexpr int64_t widths[] = {1, 2, 15, 16, 17, 31, 33, 64, 100};
  constexpr int64_t heights[] = {1, 2, 3, 4, 7, 40, 233};
  for (const int longest : {3, 12, 120}) {
    for (const int64_t width : widths) {
      for (const int64_t height : heights) {
        const Image ink = random_columns(width, height, longest, random);
        const Image expected = plain_column_runs(ink);

        // Into a fresh image, as the scheme does, and in place.
        const Image fresh = thinlab::column_run_thinning(ink, {});
        Image in_place = Image::copy_of(ink);
        thinlab::thin_column_run_strips(in_place, in_place, nullptr, height);

        const std::string where = std::to_string(width) + " x " + std::to_string(height) +
                                  ", stretches up to " + std::to_string(longest);
        ASSERT_TRUE(same_pixels(fresh, expected)) << where;
        ASSERT_TRUE(same_pixels(in_place, expected)) << where;
      }
    }
  }
}

TEST(CoreColumnRuns, ReadsTheViewOnlyThroughItsStride) {
  // A view inside a larger image: the pixels beside it are neither read nor written.
  std::mt19937 random(7);
  Image big = random_columns(60, 50, 8, random);
  const Image before = Image::copy_of(big);
  const ConstImageView inner = big.view().sub(5, 3, 37, 41);

  const Image thinned = thinlab::column_run_thinning(inner, {});

  EXPECT_TRUE(same_pixels(thinned, plain_column_runs(inner)));
  EXPECT_TRUE(same_pixels(big, before));
}

// Runs of 255 separated by at least three rows of background keep exactly the row
// top + (length-1)/2: the middle one, or the upper of the two middle ones.
struct Run {
  int64_t top, length;
};

std::vector<Run> runs_of_column(int64_t x, int64_t height) {
  std::vector<Run> runs;
  int64_t y = x % 5;  // runs from row 0 in some columns
  for (int64_t length = 1 + x % 9; y < height; length = 1 + (length * 7 + x) % 23) {
    runs.push_back({y, std::min(length, height - y)});
    y += length + 3 + (x + length) % 4;
  }
  return runs;
}

void expect_middles_kept(int64_t width, int64_t height) {
  Image ink(width, height);
  for (int64_t x = 0; x < width; ++x)
    for (const Run& run : runs_of_column(x, height))
      for (int64_t y = run.top; y < run.top + run.length; ++y) ink.at(x, y) = 255;

  const Image skeleton = thinlab::column_run_thinning(ink, {});

  ASSERT_EQ(skeleton.width(), width);
  ASSERT_EQ(skeleton.height(), height);
  Image expected(width, height);
  for (int64_t x = 0; x < width; ++x)
    for (const Run& run : runs_of_column(x, height))
      expected.at(x, run.top + (run.length - 1) / 2) = 255;
  EXPECT_TRUE(same_pixels(skeleton, expected)) << width << " x " << height;
}

TEST(CoreColumnRuns, EveryRunKeepsItsMiddlePixel) {
  for (const auto& [width, height] : {std::pair<int64_t, int64_t>{1, 1},
                                     {1, 300},
                                     {300, 1},
                                     {17, 9},
                                     {253, 131},
                                     {20000, 300}})
    expect_middles_kept(width, height);
}

TEST(CoreColumnRuns, AllInkAndAllPaper) {
  for (const auto& [width, height] :
       {std::pair<int64_t, int64_t>{1, 1}, {1, 8}, {8, 1}, {19, 6}, {40, 33}}) {
    Image ink(width, height);
    for (int64_t y = 0; y < height; ++y) std::fill_n(ink.row(y), width, 255);
    const Image paper(width, height);

    // Every column is one run from the first row to the last.
    Image expected(width, height);
    std::fill_n(expected.row((height - 1) / 2), width, 255);
    EXPECT_TRUE(same_pixels(thinlab::column_run_thinning(ink, {}), expected));
    EXPECT_TRUE(same_pixels(thinlab::column_run_thinning(paper, {}), paper));
  }
}

TEST(CoreColumnRuns, EmptyImagesGiveEmptySkeletons) {
  for (const auto& [width, height] : {std::pair<int64_t, int64_t>{0, 0}, {0, 5}, {5, 0}}) {
    const Image skeleton = thinlab::column_run_thinning(Image(width, height), {});
    EXPECT_EQ(skeleton.width(), width);
    EXPECT_EQ(skeleton.height(), height);
  }
}

}  // namespace
