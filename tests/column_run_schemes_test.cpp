// The column-run schemes on any-size images give, on pages whose strokes keep clear of
// the programs' limits and turned frame, the very image that their programs thin: thin,
// bandthin, runthin, runthin2, addthin and jointhin, run here step by step with the
// image layer's own operations, against core's schemes on the programs' masks and through
// thin_image with the programs' smoothing, threshold and polarity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "colrun/join_passes.h"
#include "core/image.h"
#include "core/preprocess.h"
#include "core/scheme.h"
#include "core/thinnings.h"
#include "imageops/imageops.h"
#include "thin/thin_column_runs.h"

namespace {

using thinlab::ConstImageView;
using thinlab::Image;

constexpr int page_width = 256;
constexpr int page_height = 234;
// The strokes' pixels lie in this square: 24 pixels and more inside every edge, below the
// programs' limits and clear of the frame that addthin's turns move, with two pixels to
// spare for the smoothing's spread.
constexpr int safe_first = 26;
constexpr int safe_last = 207;

enum class Strokes { bright_on_dark, dark_on_bright };

double distance_to_segment(double x, double y, double x0, double y0, double x1, double y1) {
  const double dx = x1 - x0, dy = y1 - y0;
  const double length2 = dx * dx + dy * dy;
  const double t =
      length2 == 0 ? 0 : std::clamp(((x - x0) * dx + (y - y0) * dy) / length2, 0.0, 1.0);
  return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy));
}

// A scanned-looking page: straight strokes and rings 2 to 12 pixels wide on noisy paper.
Image stroke_page(std::mt19937& random, Strokes kind) {
  const auto uniform = [&](int low, int high) {
    return low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1));
  };
  Image page(page_width, page_height);
  const bool bright = kind == Strokes::bright_on_dark;
  for (int y = 0; y < page_height; ++y)
    for (int x = 0; x < page_width; ++x)
      page.at(x, y) = static_cast<uint8_t>(bright ? uniform(0, 40) : uniform(225, 255));
  const auto ink = [&](int x, int y) {
    page.at(x, y) = static_cast<uint8_t>(bright ? uniform(230, 255) : uniform(0, 30));
  };
  const int strokes = uniform(3, 8);
  for (int s = 0; s < strokes; ++s) {
    const double half = uniform(2, 12) / 2.0;
    const int low = safe_first + static_cast<int>(std::ceil(half)) + 1;
    const int high = safe_last - static_cast<int>(std::ceil(half)) - 1;
    if (s % 3 == 2) {  // a ring
      const int radius = uniform(8, 40);
      const int cx = uniform(low + radius, high - radius),
                cy = uniform(low + radius, high - radius);
      for (int y = safe_first; y <= safe_last; ++y)
        for (int x = safe_first; x <= safe_last; ++x)
          if (std::abs(std::hypot(x - cx, y - cy) - radius) <= half) ink(x, y);
    } else {
      const int x0 = uniform(low, high), y0 = uniform(low, high);
      const int x1 = uniform(low, high), y1 = uniform(low, high);
      for (int y = safe_first; y <= safe_last; ++y)
        for (int x = safe_first; x <= safe_last; ++x)
          if (distance_to_segment(x, y, x0, y0, x1, y1) <= half) ink(x, y);
    }
  }
  return page;
}

imgdes program_image(ConstImageView page) {
  imgdes img;
  initialize_image(img);
  for (int y = 0; y < page_height; ++y)
    for (int x = 0; x < page_width; ++x) setpixelgray(img, x, y, page.at(x, y));
  return img;
}

imgdes standard_image() {
  imgdes img;
  initialize_image(img);
  return img;
}

Image area_of(const imgdes& img) {
  Image area(page_width, page_height);
  for (int y = 0; y < page_height; ++y)
    for (int x = 0; x < page_width; ++x)
      area.at(x, y) = static_cast<uint8_t>(getpixelgray(img, x, y));
  return area;
}

// What a program thins and what it leaves, and the preprocessing that gives its mask.
struct ProgramRun {
  Image mask;
  Image thinned;
  thinlab::Preprocessing preprocessing;
  int compared_columns = page_width;
};

ProgramRun run_thin(ConstImageView page) {
  imgdes image1 = program_image(page), image2 = standard_image(), image3 = standard_image();
  imgdes image4 = standard_image(), oprimg = standard_image();
  Lopass(image1, image3);
  Lopass(image3, image1);
  double grayt = 0.0;
  for (int x = 0; x < 255; ++x)
    for (int y = 0; y < 239; ++y) grayt += getpixelgray(image1, x, y);
  grayt = grayt / 256.0 / 240.0;
  for (int x = 0; x < 255; ++x)
    for (int y = 0; y < 239; ++y)
      setpixelgray(image1, x, y, getpixelgray(image1, x, y) < 60 + grayt ? 0 : 255);
  Inverse(oprimg, image2);
  Inverse(image1, image4);
  sub_image(image2, image4, image3);
  ProgramRun run{area_of(image1), {}, {}};
  thin_column_runs(image3, 220);
  run.thinned = area_of(image3);
  // The program thresholds columns 0-254 only and leaves column 255 its smoothed gray.
  for (int y = 0; y < page_height; ++y) run.mask.at(255, y) = 0;
  run.compared_columns = 255;
  run.preprocessing = {.smooth = 2,
                       .rule = thinlab::ThresholdRule::level,
                       .level = static_cast<int>(std::ceil(60 + grayt)),
                       .ink = thinlab::Ink::light};
  return run;
}

constexpr thinlab::Preprocessing band{.smooth = 2,
                                      .rule = thinlab::ThresholdRule::band,
                                      .band_low = 50,
                                      .band_high = 210,
                                      .ink = thinlab::Ink::light};

// bandthin's steps 7-13: the rims, below 210 once smoothed and 50 or more twice.
imgdes band_image(ConstImageView page) {
  imgdes image1 = program_image(page), image2 = standard_image(), image3 = standard_image();
  imgdes image4 = standard_image(), oprimg = standard_image();
  Lopass(image1, image3);
  Binarize(210, image3, oprimg);
  Inverse(oprimg, image2);
  Lopass(image3, image4);
  Binarize(50, image4, image3);
  Inverse(image3, image4);
  sub_image(image2, image4, image3);
  return image3;
}

ProgramRun run_bandthin(ConstImageView page) {
  imgdes image3 = band_image(page);
  ProgramRun run{area_of(image3), {}, band};
  thin_column_runs(image3, 220);
  run.thinned = area_of(image3);
  return run;
}

// runthin and runthin2: the two-level image at 210 of the once-smoothed page.
imgdes two_level_210(ConstImageView page) {
  imgdes image1 = program_image(page), image3 = standard_image(), image4 = standard_image();
  Lopass(image1, image3);
  Binarize(210, image3, image4);
  return image4;
}

ProgramRun run_runthin(ConstImageView page) {
  imgdes image4 = two_level_210(page), image3 = standard_image();
  Inverse(image4, image3);
  ProgramRun run{area_of(image3), {}, {.smooth = 1, .level = 210, .ink = thinlab::Ink::dark}};
  thin_column_runs(image3, 220);
  run.thinned = area_of(image3);
  return run;
}

ProgramRun run_runthin2(ConstImageView page) {
  imgdes image4 = two_level_210(page), image3 = standard_image();
  ProgramRun run{area_of(image4), {}, {.smooth = 1, .level = 210, .ink = thinlab::Ink::light}};
  Lopass(image4, image3);
  thin_column_runs(image3, 220);
  run.thinned = area_of(image3);
  return run;
}

// addthin's steps 14-27: the band thinned down the columns and, between quarter turns,
// along the rows, and the two added; image2 holds the sum.
imgdes both_directions(imgdes& image3) {
  imgdes image2 = standard_image(), image4 = standard_image();
  Copy_image(image3, image4);
  thin_column_runs(image3, 239);
  for (int turn = 0; turn < 3; ++turn) rotate_90degree(image4);
  thin_column_runs(image4, 239);
  rotate_90degree(image4);
  add_image(image4, image3, image2);
  return image2;
}

ProgramRun run_addthin(ConstImageView page) {
  imgdes image3 = band_image(page);
  ProgramRun run{area_of(image3), {}, band};
  run.thinned = area_of(both_directions(image3));
  return run;
}

ProgramRun run_jointhin(ConstImageView page) {
  imgdes image3 = band_image(page);
  ProgramRun run{area_of(image3), {}, band};
  imgdes image2 = both_directions(image3);
  bridge_gaps(image2);
  remove_side_isolated(image2);
  connect_interrupted_points(image2);
  run.thinned = area_of(image2);
  return run;
}

struct ProgramCase {
  const char* program;
  Strokes strokes;  // the kind of page the program is made for
  ProgramRun (*run)(ConstImageView page);
};

void PrintTo(const ProgramCase& c, std::ostream* os) {
  *os << c.program;
}

// "" when equal in the first `columns` columns, else where they first differ.
std::string first_difference(ConstImageView got, ConstImageView expected, int columns) {
  if (got.width() != expected.width() || got.height() != expected.height())
    return "size " + std::to_string(got.width()) + " x " + std::to_string(got.height());
  int differing = 0;
  std::string first;
  for (int y = 0; y < got.height(); ++y)
    for (int x = 0; x < columns; ++x)
      if (got.at(x, y) != expected.at(x, y) && differing++ == 0)
        first = " first at (" + std::to_string(x) + ", " + std::to_string(y) +
                "): " + std::to_string(got.at(x, y)) + ", program " +
                std::to_string(expected.at(x, y));
  return differing == 0 ? "" : std::to_string(differing) + " pixels differ;" + first;
}

class ColumnRunPrograms : public testing::TestWithParam<ProgramCase> {};

TEST_P(ColumnRunPrograms, SchemeGivesTheProgramsThinnedImage) {
  const ProgramCase& c = GetParam();
  const thinlab::Scheme* scheme = thinlab::find_scheme(c.program);
  ASSERT_NE(scheme, nullptr);
  std::mt19937 random(1234);
  for (int trial = 0; trial < 12; ++trial) {
    SCOPED_TRACE("page " + std::to_string(trial));
    const Image page = stroke_page(random, c.strokes);
    const ProgramRun run = c.run(page);

    const Image from_mask = scheme->thin(run.mask, {});
    const Image from_page = thinlab::thin_image(*scheme, page, run.preprocessing);

    EXPECT_EQ(first_difference(from_mask, run.thinned, run.compared_columns), "");
    EXPECT_EQ(first_difference(from_page, run.thinned, run.compared_columns), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ColumnRunPrograms,
    testing::Values(ProgramCase{"thin", Strokes::bright_on_dark, run_thin},
                    ProgramCase{"bandthin", Strokes::bright_on_dark, run_bandthin},
                    ProgramCase{"runthin", Strokes::dark_on_bright, run_runthin},
                    ProgramCase{"runthin2", Strokes::bright_on_dark, run_runthin2},
                    ProgramCase{"addthin", Strokes::bright_on_dark, run_addthin},
                    ProgramCase{"jointhin", Strokes::bright_on_dark, run_jointhin}),
    [](const testing::TestParamInfo<ProgramCase>& info) {
      return std::string(info.param.program);
    });

}  // namespace
