// The toolkit's preprocessing: the low-pass against the programs' Lopass, its border and
// odd sizes; the three threshold rules, the ink choice, the stages and the range checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/lowpass.h"
#include "core/preprocess.h"
#include "image_helpers.h"
#include "imageops/imageops.h"

namespace {

using thinlab::ConstImageView;
using thinlab::Image;
using thinlab::Ink;
using thinlab::Preprocessing;
using thinlab::ThresholdRule;

Image image_of(const Rows& rows) {
  Image image(static_cast<int64_t>(rows.front().size()), static_cast<int64_t>(rows.size()));
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x)
      image.at(static_cast<int64_t>(x), static_cast<int64_t>(y)) = static_cast<uint8_t>(rows[y][x]);
  return image;
}

Rows rows_of(ConstImageView image) {
  Rows rows(static_cast<size_t>(image.height()), std::vector<int>(image.width()));
  for (int64_t y = 0; y < image.height(); ++y)
    for (int64_t x = 0; x < image.width(); ++x) rows[y][x] = image.at(x, y);
  return rows;
}

TEST(Lowpass, EqualsTheProgramsLopassInsideRandomImages) {
  std::mt19937 rng(11);
  for (int round = 0; round < 8; ++round) {
    imgdes source = random_image(256, 234, rng);
    imgdes expected = standard_image();
    setimagearea(expected, 0, 0, 255, 233);
    ASSERT_EQ(Lopass(source, expected), 0);
    const ConstImageView gray(source.ibuff.get(), 256, 234, 256);
    const Image result = thinlab::lowpass_3x3(gray);
    for (int y = 1; y < 233; ++y)
      for (int x = 1; x < 255; ++x)
        ASSERT_EQ(result.at(x, y), getpixelgray(expected, x, y)) << x << ", " << y;
  }
}

TEST(Lowpass, BorderRepeatsTheEdgeAndAnySizeWorks) {
  // One bright corner pixel counts four times in the corner's mean (255 * 4 / 9 = 113),
  // twice beside it and once diagonally.
  const Image corner = thinlab::lowpass_3x3(image_of({{255, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
  EXPECT_EQ(rows_of(corner), (Rows{{113, 56, 0}, {56, 28, 0}, {0, 0, 0}}));
  EXPECT_EQ(rows_of(thinlab::lowpass_3x3(image_of({{90}}))), (Rows{{90}}));
  EXPECT_EQ(rows_of(thinlab::lowpass_3x3(image_of({{0, 9, 18, 255}}))), (Rows{{3, 9, 94, 176}}));
  EXPECT_EQ(rows_of(thinlab::lowpass_3x3(image_of({{0}, {9}, {18}, {255}}))),
            (Rows{{3}, {9}, {94}, {176}}));
  EXPECT_TRUE(thinlab::lowpass_3x3(Image(0, 5)).empty());
}

// The sums carried down the rows of a band and the sixteen-pixel steps against the plain
// mean of nine, edges repeated: widths on and off sixteen, bands of one row and many,
// white pages (the largest sums) and masks, for 1, 2, 3 and all threads; the pass into a new image
// and the pass in place, whose bands must read their neighbours' rows as they were, also in
// bands that the caller cuts and runs in any order.
TEST(Lowpass, MatchesPlainMeansAtEverySizeAndThreadCount) {
  std::mt19937 rng(23);
  const auto plain = [](const Image& gray) {
    const int64_t w = gray.width(), h = gray.height();
    Image out(w, h);
    for (int64_t y = 0; y < h; ++y)
      for (int64_t x = 0; x < w; ++x) {
        int sum = 0;
        for (int64_t dy = -1; dy <= 1; ++dy)
          for (int64_t dx = -1; dx <= 1; ++dx)
            sum += gray.at(std::clamp<int64_t>(x + dx, 0, w - 1),
                           std::clamp<int64_t>(y + dy, 0, h - 1));
        out.at(x, y) = static_cast<uint8_t>(sum / 9);
      }
    return out;
  };
  for (const auto& [width, height] : {std::pair<int64_t, int64_t>{1, 300},
                                      {15, 2},
                                      {16, 3},
                                      {17, 70},
                                      {33, 41},
                                      {300, 700},
                                      {4100, 40},
                                      {70000, 5}}) {
    // Random gray; a white page; a mask of 0 and 255 with a gray pixel in some rows, whose
    // rows of 0 and 255 go by counts and the others by sums.
    for (const char* page : {"gray", "white", "mask"}) {
      Image gray(width, height);
      for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x) {
          const auto random_level = static_cast<uint8_t>(rng());
          gray.at(x, y) = page[0] == 'g'                  ? random_level
                          : page[0] == 'w'                ? 255
                          : y % 29 == 7 && x == y % width ? 100
                                                          : (random_level & 64 ? 255 : 0);
        }
      const Rows expected = rows_of(plain(gray));
      for (const int threads : {1, 2, 3, 0}) {
        ASSERT_EQ(rows_of(thinlab::lowpass_3x3(gray, threads)), expected)
            << width << " x " << height << " " << page << ", " << threads << " threads";
        Image in_place = Image::copy_of(gray);
        thinlab::lowpass_3x3_in_place(in_place, threads);
        ASSERT_EQ(rows_of(in_place), expected)
            << width << " x " << height << " " << page << " in place, " << threads << " threads";
      }
      // Bands of the caller's cutting, the last one first: in place, a band must read the
      // rows beside it as they stood, not as the bands done before it left them.
      for (const int64_t band_rows : {int64_t{1}, int64_t{7}, height}) {
        Image banded(width, height), banded_in_place = Image::copy_of(gray);
        const thinlab::BandedLowpass into(gray, banded, band_rows);
        const thinlab::BandedLowpass over(banded_in_place, banded_in_place, band_rows);
        for (int64_t first = (height - 1) / band_rows * band_rows; first >= 0; first -= band_rows) {
          into.smooth(first, std::min(height, first + band_rows));
          over.smooth(first, std::min(height, first + band_rows));
        }
        ASSERT_EQ(rows_of(banded), expected)
            << width << " x " << height << " " << page << " in bands of " << band_rows << " rows";
        ASSERT_EQ(rows_of(banded_in_place), expected)
            << width << " x " << height << " " << page << " in place in bands of " << band_rows
            << " rows";
      }
    }
  }
}

TEST(Lowpass, ReadsAViewWithAStride) {
  std::mt19937 rng(3);
  Image big(40, 30);
  for (int64_t y = 0; y < 30; ++y)
    for (int64_t x = 0; x < 40; ++x) big.at(x, y) = static_cast<uint8_t>(rng());
  const ConstImageView part = big.view().sub(5, 4, 20, 10);
  EXPECT_EQ(rows_of(thinlab::lowpass_3x3(part)),
            rows_of(thinlab::lowpass_3x3(Image::copy_of(part))));
}

TEST(Smooth, PassesAreRepeatedLowpasses) {
  std::mt19937 rng(5);
  Image gray(17, 9);
  for (int64_t y = 0; y < 9; ++y)
    for (int64_t x = 0; x < 17; ++x) gray.at(x, y) = static_cast<uint8_t>(rng());
  EXPECT_EQ(rows_of(thinlab::smooth(gray, 0)), rows_of(gray));
  EXPECT_EQ(rows_of(thinlab::smooth(gray, 2)),
            rows_of(thinlab::lowpass_3x3(thinlab::lowpass_3x3(gray))));
  EXPECT_THROW(thinlab::smooth(gray, 3), thinlab::Error);
}

Preprocessing rule(ThresholdRule threshold, int smooth, Ink ink) {
  return {.smooth = smooth, .rule = threshold, .ink = ink};
}

struct MaskCase {
  const char* name;
  Rows gray;
  Preprocessing preprocessing;
  Rows mask;
};

TEST(InkMask, RulesAndInkOnSmallFixtures) {
  Preprocessing level_100 = rule(ThresholdRule::level, 0, Ink::light);
  level_100.level = 100;
  Preprocessing level_100_dark = level_100;
  level_100_dark.ink = Ink::dark;
  Preprocessing level_100_auto = level_100;
  level_100_auto.ink = Ink::automatic;
  // Mean 40: the level is 40 + 20 = 60, and a pixel of exactly 60 is bright.
  Preprocessing mean_20 = rule(ThresholdRule::mean_plus, 0, Ink::light);
  mean_20.mean_plus = 20;
  Preprocessing mean_minus = mean_20;
  mean_minus.mean_plus = -255;
  // Under auto the rule counts from the mean toward the smaller side: on light paper
  // (mean 190) the ink is at or below 190 - 60 = 130, not at or above 250.
  Preprocessing mean_60_auto = rule(ThresholdRule::mean_plus, 0, Ink::automatic);
  mean_60_auto.mean_plus = 60;
  Preprocessing mean_60_light = mean_60_auto;
  mean_60_light.ink = Ink::light;
  // Band without smoothing: at least 50 and below 210.
  Preprocessing band = rule(ThresholdRule::band, 0, Ink::light);
  const MaskCase cases[] = {
      {"level, equal is bright", {{99, 100, 101}}, level_100, {{0, 255, 255}}},
      {"level, dark ink", {{99, 100, 101}}, level_100_dark, {{255, 0, 0}}},
      {"auto picks the smaller bright class", {{0, 0, 200}}, level_100_auto, {{0, 0, 255}}},
      {"auto picks the smaller dark class", {{0, 200, 200}}, level_100_auto, {{255, 0, 0}}},
      {"auto on a tie is the bright class", {{0, 200}}, level_100_auto, {{0, 255}}},
      {"mean plus", {{0, 40, 59, 60, 41}}, mean_20, {{0, 0, 0, 255, 0}}},
      {"mean minus everything", {{0, 255}}, mean_minus, {{255, 255}}},
      {"auto mean plus, dark ink on light paper",
       {{230, 230, 230, 130, 131, 230, 230, 230, 30, 230}},
       mean_60_auto,
       {{0, 0, 0, 255, 0, 0, 0, 0, 255, 0}}},
      {"auto mean plus, light ink on a dark ground",
       {{20, 20, 20, 20, 20, 20, 20, 20, 20, 200}},
       mean_60_auto,
       {{0, 0, 0, 0, 0, 0, 0, 0, 0, 255}}},
      {"light mean plus on light paper selects nothing",
       {{230, 230, 230, 230, 130, 30}},
       mean_60_light,
       {{0, 0, 0, 0, 0, 0}}},
      {"band", {{49, 50, 209, 210}}, band, {{0, 255, 255, 0}}},
  };
  for (const MaskCase& c : cases)
    EXPECT_EQ(rows_of(thinlab::ink_mask(image_of(c.gray), c.preprocessing)), c.mask) << c.name;
}

// The programs' band: twice-smoothed at least 50 and once-smoothed below 210. A bright bar
// on a dark ground gives a rim whose inner part is only in the twice-smoothed test.
TEST(InkMask, BandTestsTheLowLevelTwiceAndTheHighLevelOnceSmoothed) {
  Rows rows(12, std::vector<int>(12, 0));
  for (int y = 4; y < 8; ++y) rows[y].assign(12, 255);
  const Image gray = image_of(rows);
  const Image once = thinlab::smooth(gray, 1);
  const Image twice = thinlab::smooth(gray, 2);
  Preprocessing band = rule(ThresholdRule::band, 2, Ink::light);
  const Image mask = thinlab::ink_mask(gray, band);
  for (int64_t y = 0; y < 12; ++y)
    for (int64_t x = 0; x < 12; ++x)
      EXPECT_EQ(mask.at(x, y), twice.at(x, y) >= 50 && once.at(x, y) < 210 ? 255 : 0);
  // The rim is there and differs from both single tests.
  EXPECT_EQ(rows_of(mask)[3][5], 255);
  EXPECT_EQ(rows_of(mask)[5][5], 0);
}

TEST(InkMask, MeanIsOfTheWholeSmoothedImage) {
  std::mt19937 rng(8);
  Image gray(31, 17);
  for (int64_t y = 0; y < 17; ++y)
    for (int64_t x = 0; x < 31; ++x) gray.at(x, y) = static_cast<uint8_t>(rng() % 256);
  const Image smoothed = thinlab::smooth(gray, 2);
  double sum = 0;
  for (int64_t y = 0; y < 17; ++y)
    for (int64_t x = 0; x < 31; ++x) sum += smoothed.at(x, y);
  const double threshold = sum / (31 * 17) + 3;
  Preprocessing mean_3 = rule(ThresholdRule::mean_plus, 2, Ink::light);
  mean_3.mean_plus = 3;
  const Image mask = thinlab::ink_mask(gray, mean_3);
  for (int64_t y = 0; y < 17; ++y)
    for (int64_t x = 0; x < 31; ++x)
      ASSERT_EQ(mask.at(x, y), smoothed.at(x, y) >= threshold ? 255 : 0) << x << ", " << y;
}

TEST(InkMask, SendsItsStagesInOrder) {
  std::vector<std::string> names;
  const thinlab::StageSink sink = [&](std::string_view name, ConstImageView image) {
    EXPECT_EQ(image.width(), 3);
    names.emplace_back(name);
  };
  Preprocessing p = rule(ThresholdRule::level, 2, Ink::dark);
  thinlab::ink_mask(image_of({{0, 100, 200}}), p, sink);
  EXPECT_EQ(names, (std::vector<std::string>{"smoothed", "smoothed-twice", "two-level", "ink"}));
}

TEST(InkMask, SettingsOutOfRangeNameTheSetting) {
  struct Bad {
    Preprocessing preprocessing;
    const char* setting;
  };
  const Bad cases[] = {
      {{.smooth = 3}, "smooth"},
      {{.smooth = -1}, "smooth"},
      {{.rule = ThresholdRule::level, .level = 256}, "level"},
      {{.rule = ThresholdRule::mean_plus, .mean_plus = -256}, "mean-plus"},
      {{.rule = ThresholdRule::band, .band_low = -1}, "band low"},
      {{.rule = ThresholdRule::band, .band_high = 300}, "band high"},
  };
  for (const Bad& c : cases) {
    try {
      thinlab::ink_mask(image_of({{1}}), c.preprocessing);
      ADD_FAILURE() << c.setting << " accepted";
    } catch (const thinlab::Error& error) {
      EXPECT_NE(std::string(error.what()).find(c.setting), std::string::npos) << error.what();
    }
  }
}

TEST(InkMask, AnyNumberOfThreadsGivesTheSameMask) {
  std::mt19937 rng(21);
  Image gray(300, 701);  // many row bands
  for (int64_t y = 0; y < gray.height(); ++y)
    for (int64_t x = 0; x < gray.width(); ++x) gray.at(x, y) = static_cast<uint8_t>(rng() % 256);
  const Preprocessing cases[] = {
      {.smooth = 2, .rule = ThresholdRule::mean_plus, .mean_plus = 3, .ink = Ink::automatic},
      {.smooth = 1, .rule = ThresholdRule::level, .level = 130, .ink = Ink::dark},
      {.smooth = 2, .rule = ThresholdRule::band, .band_low = 120, .band_high = 135},
  };
  for (const Preprocessing& p : cases) {
    const Rows serial = rows_of(thinlab::ink_mask(gray, p, {}, 1));
    EXPECT_EQ(rows_of(thinlab::ink_mask(gray, p, {}, 3)), serial);
    EXPECT_EQ(rows_of(thinlab::ink_mask(gray, p, {}, 0)), serial);
  }
}

// A gray image given up to ink_mask lends its pixels to the smoothing and the mask: the
// mask and every stage must be those of the image left alone, with or without a margin.
TEST(InkMask, GivenUpImageGivesTheSameMaskAndStages) {
  std::mt19937 rng(5);
  Image gray(57, 43);
  for (int64_t y = 0; y < gray.height(); ++y)
    for (int64_t x = 0; x < gray.width(); ++x)
      gray.at(x, y) =
          static_cast<uint8_t>((x / 9 + y / 7) % 3 == 0 ? 40 + rng() % 60 : 150 + rng() % 100);
  using Stages = std::vector<std::pair<std::string, Rows>>;
  const auto run = [](Stages& stages) {
    return [&stages](std::string_view name, ConstImageView image) {
      stages.emplace_back(std::string(name), rows_of(image));
    };
  };
  for (int smooth = 0; smooth <= 2; ++smooth)
    for (const ThresholdRule r :
         {ThresholdRule::level, ThresholdRule::mean_plus, ThresholdRule::band})
      for (const Ink ink : {Ink::light, Ink::dark, Ink::automatic})
        for (const int64_t margin : {0, 2}) {
          Preprocessing p = rule(r, smooth, ink);
          p.level = 140, p.mean_plus = 10, p.band_low = 120, p.band_high = 170;
          Stages kept_stages, given_stages;
          const Rows kept = rows_of(thinlab::ink_mask(gray, p, run(kept_stages), 2));
          const Rows given =
              rows_of(thinlab::ink_mask(Image::copy_of(gray, margin), p, run(given_stages), 2));
          const std::string name =
              "smooth " + std::to_string(smooth) + " rule " + std::to_string(static_cast<int>(r)) +
              " ink " + std::to_string(static_cast<int>(ink)) + " margin " + std::to_string(margin);
          EXPECT_EQ(given, kept) << name;
          EXPECT_EQ(given_stages, kept_stages) << name;
          // Without stages to show, the smoothings may all be done in the image's block.
          EXPECT_EQ(rows_of(thinlab::ink_mask(Image::copy_of(gray, margin), p, {}, 2)), kept)
              << name << " without stages";
        }
  // Wide enough for several row bands, whose edges the smoothing in place must respect.
  Image wide(3000, 61);
  for (int64_t y = 0; y < wide.height(); ++y)
    for (int64_t x = 0; x < wide.width(); ++x)
      wide.at(x, y) =
          static_cast<uint8_t>((x / 5 + y / 3) % 4 == 0 ? 60 + rng() % 40 : 140 + rng() % 110);
  for (int smooth = 0; smooth <= 2; ++smooth)
    for (const ThresholdRule r : {ThresholdRule::level, ThresholdRule::band}) {
      Preprocessing p = rule(r, smooth, Ink::light);
      p.level = 140, p.band_low = 110, p.band_high = 180;
      EXPECT_EQ(rows_of(thinlab::ink_mask(Image::copy_of(wide), p, {}, 0)),
                rows_of(thinlab::ink_mask(wide, p, {}, 1)))
          << "3000 x 61, smooth " << smooth << " rule " << static_cast<int>(r);
    }
}

TEST(InkMask, EmptyImageGivesAnEmptyMask) {
  const Image mask = thinlab::ink_mask(Image(0, 3), {.smooth = 2});
  EXPECT_EQ(mask.width(), 0);
  EXPECT_EQ(mask.height(), 3);
}

}  // namespace
