// The column-run schemes on any-size images: the fast forms against plain references, the
// middle pixel of every run, the edges, and sizes from 1 x 1 to 20,000 columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bench/line_drawing.h"
#include "column_run_reference.h"
#include "core/column_run_avx2.h"
#include "core/column_run_rule.h"
#include "core/image.h"
#include "core/join_rule.h"
#include "core/lowpass.h"
#include "core/thinnings.h"
#include "random_strokes.h"
#include "stage_recorder.h"

namespace {

using thinlab::ConstImageView;
using thinlab::Image;

using thinlab_test::plain_column_runs;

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

// The strip form of each vector width, called directly: thin_column_run_strips passes the
// narrower ones over where the processor has a wider one.
struct StripForm {
  const char* name;
  int64_t width;
  bool (*available)();
  void (*thin)(ConstImageView, thinlab::ImageView, const uint8_t*, int64_t);
  void (*thin_as_made)(thinlab::ImageView, const thinlab::RowMaker&);
};
const StripForm narrower_forms[] = {
    {"SSE2", 16, [] { return true; }, thinlab::thin_column_run_strips_sse2,
     thinlab::thin_column_runs_as_made_sse2},
    {"AVX2", 32, thinlab::have_avx2, thinlab::thin_column_run_strips_avx2,
     thinlab::thin_column_runs_as_made_avx2},
};

TEST(CoreColumnRuns, StripFormMatchesThePlainForm) {
  std::mt19937 random(20261220);
  // Widths below one strip, at its edge and past it, for each strip width; heights from
  // one row up, to runs longer than 255 rows (beyond a byte's count) that cross many bands
  // of rows.
  constexpr int64_t widths[] = {1, 2, 15, 16, 17, 31, 33, 63, 64, 100, 129};
  constexpr int64_t heights[] = {1, 2, 3, 4, 7, 40, 233, 700};
  for (const int longest : {3, 12, 120, 600}) {
    for (const int64_t width : widths) {
      for (const int64_t height : heights) {
        const Image ink = random_columns(width, height, longest, random);
        const Image expected = plain_column_runs(ink);

        // Into a fresh image, as the scheme does, into one with other values (every pixel
        // is written), and in place.
        const Image fresh = thinlab::column_run_thinning(ink, {});
        Image used = random_columns(width, height, longest, random);
        thinlab::thin_column_run_strips(ink, used, nullptr, height);
        Image in_place = Image::copy_of(ink);
        thinlab::thin_column_run_strips(in_place, in_place, nullptr, height);

        const std::string where = std::to_string(width) + " x " + std::to_string(height) +
                                  ", stretches up to " + std::to_string(longest);
        ASSERT_TRUE(same_pixels(fresh, expected)) << where;
        ASSERT_TRUE(same_pixels(used, expected)) << where << ", over other values";
        ASSERT_TRUE(same_pixels(in_place, expected)) << where;
        // The narrower forms too, where the processor would take a wider one.
        for (const StripForm& form : narrower_forms) {
          if (width < form.width || !form.available()) continue;
          Image strips = random_columns(width, height, longest, random);
          form.thin(ink, strips, nullptr, height);
          ASSERT_TRUE(same_pixels(strips, expected)) << where << ", " << form.name;
          Image strips_in_place = Image::copy_of(ink);
          form.thin(strips_in_place, strips_in_place, nullptr, height);
          ASSERT_TRUE(same_pixels(strips_in_place, expected))
              << where << ", " << form.name << " in place";
        }
      }
    }
  }
}

// On one thread the low-pass goes band by band just ahead of the rule, which rewrites the
// rows behind it: the same image as the low-pass over the whole mask and then the rule,
// in place or not, for every strip form and across the bands' edges. On gray stretches,
// and on a two-level mask with a few gray pixels: the low-pass takes rows of 0 and 255
// alone by their counts, and the others and those beside them by sums.
TEST(CoreColumnRuns, LowPassAheadOfTheRuleMatchesTheTwoPasses) {
  std::mt19937 random(20261221);
  thinlab::RunOptions one_thread;
  one_thread.threads = 1;
  for (const bool two_level : {false, true}) {
    for (const int64_t width : {1, 15, 16, 33, 64, 100, 129}) {
      for (const int64_t height : {1, 2, 3, 64, 65, 300}) {
        Image ink = random_columns(width, height, 40, random);
        if (two_level)
          for (int64_t y = 0; y < height; ++y)
            for (int64_t x = 0; x < width; ++x)
              ink.at(x, y) = y % 23 == 5 && x == y % width ? 128 : ink.at(x, y) > 10 ? 255 : 0;
        const Image low_passed = thinlab::lowpass_3x3(ink, 1);
        const Image expected = plain_column_runs(low_passed);
        const std::string where = std::to_string(width) + " x " + std::to_string(height) +
                                  (two_level ? ", two-level" : "");
        // The low-pass alone, in steps of rows, as the pass over the whole image gives it.
        Image smoothed = Image::for_overwrite(width, height);
        Image smoothed_in_place = Image::copy_of(ink);
        {
          thinlab::RowByRowLowpass into_another(ink, smoothed);
          thinlab::RowByRowLowpass in_place(smoothed_in_place, smoothed_in_place);
          for (const int64_t end : {height / 3, height / 3 + 1, height}) {
            into_another.smooth_rows(end);
            in_place.smooth_rows(end);
          }
        }
        ASSERT_TRUE(same_pixels(smoothed, low_passed)) << where << ", low-pass";
        ASSERT_TRUE(same_pixels(smoothed_in_place, low_passed)) << where << ", low-pass in place";
        ASSERT_TRUE(same_pixels(thinlab::lowpass_column_run_thinning(ink, one_thread), expected))
            << where;
        ASSERT_TRUE(same_pixels(
            thinlab::lowpass_column_run_thinning_in_place(Image::copy_of(ink), one_thread),
            expected))
            << where << ", in place";
        for (const StripForm& form : narrower_forms) {
          if (width < form.width || !form.available()) continue;
          Image image = Image::copy_of(ink);
          thinlab::RowByRowLowpass lowpass(image, image);
          form.thin_as_made(image, [&](int64_t end) { lowpass.smooth_rows(end); });
          ASSERT_TRUE(same_pixels(image, expected)) << where << ", " << form.name;
        }
      }
    }
  }
}

// The low-pass in the rule's form tells every pixel apart as the rule does its mean (0, up
// to the threshold, above it), in every way it is made: whole, row by row, in bands, in
// place or not. On masks whose rows of 0 and 255 it dilates, with a few gray pixels
// among them (which it finds only on its way through the row below), at widths around the
// vector's sixty-four and at the sides.
TEST(CoreColumnRuns, LowPassForTheRuleTellsPixelsApartAsTheMeans) {
  const auto level = [](int value) {
    return value == 0 ? 0 : value <= thinlab::column_run_threshold ? 1 : 2;
  };
  const auto levels_of = [&](ConstImageView image) {
    std::vector<int> levels;
    for (int64_t y = 0; y < image.height(); ++y)
      for (int64_t x = 0; x < image.width(); ++x) levels.push_back(level(image.row(y)[x]));
    return levels;
  };
  constexpr auto for_runs = thinlab::LowpassValues::for_column_runs;
  std::mt19937 random(20261220);
  for (const int64_t width : {1, 2, 3, 64, 65, 66, 67, 130, 200}) {
    for (const int64_t height : {1, 2, 3, 41}) {
      Image ink(width, height);
      for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x)
          ink.at(x, y) = random() % 7 == 0 ? 255 : 0;
      // Gray pixels in a row of their own, at either side and inside; a few 1s, whose
      // means are 0 beside bright ones.
      for (const int64_t y : {int64_t{5}, int64_t{6}, int64_t{20}, height - 1})
        if (y < height) ink.at(y == 6 ? width - 1 : (y * 7) % width, y) = y == 20 ? 1 : 128;
      const std::vector<int> expected = levels_of(thinlab::lowpass_3x3(ink, 1));
      const std::string where = std::to_string(width) + " x " + std::to_string(height);
      EXPECT_EQ(levels_of(thinlab::lowpass_3x3(ink, 1, for_runs)), expected) << where;
      Image by_rows = Image::for_overwrite(width, height);
      Image by_rows_in_place = Image::copy_of(ink);
      {
        thinlab::RowByRowLowpass into_another(ink, by_rows, for_runs);
        thinlab::RowByRowLowpass in_place(by_rows_in_place, by_rows_in_place, for_runs);
        for (const int64_t end : {height / 2, height}) {
          into_another.smooth_rows(end);
          in_place.smooth_rows(end);
        }
      }
      EXPECT_EQ(levels_of(by_rows), expected) << where << ", row by row";
      EXPECT_EQ(levels_of(by_rows_in_place), expected) << where << ", row by row in place";
      Image banded_in_place = Image::copy_of(ink);
      const thinlab::BandedLowpass bands(banded_in_place, banded_in_place, 7, for_runs);
      for (int64_t first = 0; first < height; first += 7)
        bands.smooth(first, std::min(height, first + 7));
      EXPECT_EQ(levels_of(banded_in_place), expected) << where << ", in bands in place";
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
  for (const auto& [width, height] :
       {std::pair<int64_t, int64_t>{1, 1}, {1, 300}, {300, 1}, {17, 9}, {253, 131}, {20000, 300}})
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

// The rows read from their right ends as the plain form's columns: column c is row c of
// the image, position r its pixel width-1-r.
struct RowsFromTheRight {
  thinlab::ImageView image;
  int get(int64_t c, int64_t r) const {
    return r >= 0 && r < image.width() ? image.row(c)[image.width() - 1 - r] : 0;
  }
  void set(int64_t c, int64_t r, int level) const {
    if (r >= 0 && r < image.width())
      image.row(c)[image.width() - 1 - r] = static_cast<uint8_t>(level);
  }
};

// The join passes' plain reference: background outside, searches one pixel at a time.
struct JoinPixels {
  thinlab::ImageView image;
  bool inside(int64_t x, int64_t y) const {
    return x >= 0 && y >= 0 && x < image.width() && y < image.height();
  }
  int get(int64_t x, int64_t y) const { return inside(x, y) ? image.at(x, y) : 0; }
  void set(int64_t x, int64_t y, int level) const {
    ASSERT_TRUE(inside(x, y)) << "write at (" << x << ", " << y << ")";
    image.at(x, y) = static_cast<uint8_t>(level);
  }
  int64_t next_set_in_row(int64_t x, int64_t y, int64_t last) const {
    while (x <= last && get(x, y) == 0) ++x;
    return x;
  }
  int64_t next_set_up_column(int64_t x, int64_t y, int64_t first) const {
    while (y >= first && get(x, y) == 0) --y;
    return y;
  }
};

Image plain_both_directions(ConstImageView ink) {
  Image sum = plain_column_runs(ink);
  Image rows = Image::copy_of(ink);
  RowsFromTheRight pixels{rows.view()};
  thinlab::thin_column_runs_by_pixel(pixels, rows.height(), -1, rows.width());
  for (int64_t y = 0; y < ink.height(); ++y)
    for (int64_t x = 0; x < ink.width(); ++x) sum.at(x, y) = std::max(sum.at(x, y), rows.at(x, y));
  return sum;
}

Image plain_joined(ConstImageView ink) {
  Image skeleton = plain_both_directions(ink);
  JoinPixels pixels{skeleton.view()};
  const thinlab::JoinArea whole{0, skeleton.width() - 1, 0, skeleton.height() - 1};
  thinlab::bridge_gaps(pixels, whole);
  thinlab::remove_side_isolated(pixels, whole);
  thinlab::connect_interrupted_points(pixels, whole);
  return skeleton;
}

// Two-level masks of short random strokes, dense enough for many gaps to be joined.
Image random_mask(int64_t width, int64_t height, std::mt19937& random) {
  return thinlab_test::random_strokes(width, height, 1 + (width * height) / 40, random);
}

TEST(CoreBothDirections, MatchPlainReferencesAtEverySize) {
  std::mt19937 random(99);
  constexpr int64_t sides[] = {1, 2, 3, 5, 15, 16, 17, 31, 40};
  for (const int64_t width : sides) {
    for (const int64_t height : sides) {
      const Image ink = random_mask(width, height, random);
      const std::string where = std::to_string(width) + " x " + std::to_string(height);
      ASSERT_TRUE(
          same_pixels(thinlab::both_direction_thinning(ink, {}), plain_both_directions(ink)))
          << where;
      ASSERT_TRUE(same_pixels(thinlab::joined_thinning(ink, {}), plain_joined(ink))) << where;
    }
  }
}

// The joined scheme's passes run a word of pixels at a time, in row bands on threads:
// for every thread count, what the plain passes give, on random strokes dense enough for
// every rule to act and on a line drawing, at sizes on and off the 64-pixel words; the
// widest has bridges enough that they set pixels later bridges find across words.
TEST(CoreBothDirections, JoinedOnThreadsMatchesThePlainPasses) {
  std::mt19937 random(17);
  std::vector<std::pair<std::string, Image>> masks;
  for (const auto& [width, height] :
       {std::pair<int64_t, int64_t>{700, 500}, {63, 900}, {1000, 65}, {129, 130}, {2000, 600}})
    masks.emplace_back(std::to_string(width) + " x " + std::to_string(height),
                       random_mask(width, height, random));
  masks.emplace_back("line drawing",
                     bench_drawing::dark_ink(bench_drawing::line_drawing(500, 400, 3)));
  for (const auto& [name, ink] : masks) {
    const Image expected = plain_joined(ink);
    for (const int threads : {1, 2, 3, 0}) {
      thinlab::RunOptions options;
      options.threads = threads;
      EXPECT_TRUE(same_pixels(thinlab::joined_thinning(ink, options), expected))
          << name << ", " << threads << " threads";
    }
  }
}

// The stages the programs show: the two thinnings apart, which add up to the sum; the sum
// before joining; the low-passed mask that runthin2's runs go through.
TEST(CoreColumnRunSchemes, SendTheStagesTheirProgramsShow) {
  std::mt19937 random(7);
  const Image ink = random_mask(37, 23, random);
  thinlab_test::StageRecorder stages;
  thinlab::RunOptions options;
  options.stages = stages.sink();
  const Image sum = thinlab::both_direction_thinning(ink, options);
  ASSERT_EQ(stages.names, (std::vector<std::string>{"columns", "rows"}));
  EXPECT_TRUE(same_pixels(stages.images[0], thinlab::column_run_thinning(ink, {})));
  for (int64_t y = 0; y < ink.height(); ++y)
    for (int64_t x = 0; x < ink.width(); ++x)
      ASSERT_EQ(sum.at(x, y), std::min(255, stages.images[0].at(x, y) + stages.images[1].at(x, y)));

  stages.clear();
  thinlab::joined_thinning(ink, options);
  ASSERT_EQ(stages.names, (std::vector<std::string>{"columns", "rows", "before-joining"}));
  EXPECT_TRUE(same_pixels(stages.images[2], sum));

  stages.clear();
  thinlab::lowpass_column_run_thinning(ink, options);
  EXPECT_EQ(stages.names, (std::vector<std::string>{"low-passed"}));
}

// Small pictures, '#' ink: rows are thinned from their right ends, and the join passes
// treat the image's edges like any other place, background beyond them.
struct EdgeCase {
  const char* name;
  thinlab::ThinFunction thin;
  std::vector<std::string> before, after;
};

Image picture(const std::vector<std::string>& rows) {
  Image image(static_cast<int64_t>(rows[0].size()), static_cast<int64_t>(rows.size()));
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x) image.at(x, y) = rows[y][x] == '#' ? 255 : 0;
  return image;
}

TEST(CoreBothDirections, EdgeCases) {
  const EdgeCase cases[] = {
      // A 2-row bar: its columns keep row 0; each row, six long from its right end, keeps
      // its fourth pixel from the left (the upper middle counted from the right).
      {"bar", thinlab::both_direction_thinning, {"######", "######"}, {"######", "...#.."}},
      // A gap of one column in row 1 is bridged although the row above it is row 0.
      {"gap below the top row",
       thinlab::joined_thinning,
       {"........", ".#.#....", "........"},
       {"........", ".###....", "........"}},
      // Lone pixels go at the edges too: nothing beside them left or right.
      {"lone pixels at the edges",
       thinlab::joined_thinning,
       {"#......#", "........", "#......#"},
       {"........", "........", "........"}},
  };
  for (const EdgeCase& c : cases) {
    EXPECT_TRUE(same_pixels(c.thin(picture(c.before), {}), picture(c.after))) << c.name;
  }
}

// Every scheme of this family on awkward sizes and contents: the result has the mask's
// size, holds only 0 and 255 and does not depend on the number of threads.
TEST(CoreColumnRunSchemes, AnySizeGivesATwoLevelImageOfThatSize) {
  const std::pair<const char*, thinlab::ThinFunction> schemes[] = {
      {"column runs", thinlab::column_run_thinning},
      {"low-pass column runs", thinlab::lowpass_column_run_thinning},
      {"both directions", thinlab::both_direction_thinning},
      {"joined", thinlab::joined_thinning},
  };
  std::mt19937 random(5);
  std::vector<std::pair<std::string, Image>> masks;
  for (const auto& [width, height] :
       {std::pair<int64_t, int64_t>{1, 1}, {1, 37}, {37, 1}, {17, 9}, {33, 31}, {20000, 300}}) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    Image ink(width, height);
    for (int64_t y = 0; y < height; ++y) std::fill_n(ink.row(y), width, 255);
    masks.emplace_back(size + " all ink", std::move(ink));
    masks.emplace_back(size + " all paper", Image(width, height));
    masks.emplace_back(size + " strokes", random_mask(width, height, random));
  }
  thinlab::RunOptions one_thread;
  one_thread.threads = 1;
  for (const auto& [name, thin] : schemes) {
    for (const auto& [what, mask] : masks) {
      const Image skeleton = thin(mask, {});
      // Cut into bands for all cores or done on one thread, the same image.
      ASSERT_TRUE(same_pixels(skeleton, thin(mask, one_thread))) << name << ", " << what;
      ASSERT_EQ(skeleton.width(), mask.width()) << name << ", " << what;
      ASSERT_EQ(skeleton.height(), mask.height()) << name << ", " << what;
      for (int64_t y = 0; y < skeleton.height(); ++y)
        ASSERT_TRUE(std::all_of(skeleton.row(y), skeleton.row(y) + skeleton.width(),
                                [](uint8_t v) { return v == 0 || v == 255; }))
            << name << ", " << what << ", row " << y;
    }
  }
}

}  // namespace
