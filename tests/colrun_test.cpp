// bandthin, runthin and runthin2 end to end: their final tiles, captions and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "image_program_run.h"

namespace {

constexpr TextLines caption_lines = {1, 17};
const std::string captions =
    "ORIGINAL IMAGE          AFTER LOWPASS           AFTER BINARIZATION      "
    "AFTER THINNING          ";

int white(int, int) {
  return 255;
}

// 255 everywhere except the dark bar of rows 100-104.
int dark_bar(int, int y) {
  return y >= 100 && y <= 104 ? 0 : 255;
}
bool border_column(int x) {
  return x == 0 || x == 255;
}
// Smoothed once, the bar's edges are 170 and 85 on each side; the filter keeps the border
// columns as loaded.
int smoothed_bar(int x, int y) {
  if (border_column(x)) return dark_bar(x, y);
  switch (y) {
    case 99:
    case 105:
      return 170;
    case 100:
    case 104:
      return 85;
    case 101:
    case 102:
    case 103:
      return 0;
    default:
      return 255;
  }
}
// Two-level at 210: the bar widens to rows 99-105 inside, 100-104 in the border columns.
int two_level_bar(int x, int y) {
  return smoothed_bar(x, y) >= 210 ? 255 : 0;
}

struct UniformCase {
  int gray;
  int band;  // the band image: 255 for 50-209, else 0
};

void PrintTo(const UniformCase& c, std::ostream* os) {
  *os << "gray " << c.gray;
}

class BandthinUniform : public testing::TestWithParam<UniformCase> {};

// A band of 255 everywhere has no 0 above any run: nothing is thinned.
TEST_P(BandthinUniform, ShowsTheBandOverBothImages) {
  const int gray = GetParam().gray;
  const int band = GetParam().band;
  const auto run = run_image_program("bandthin", [gray](int, int) { return gray; });
  ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
  EXPECT_EQ(run.result.out, captions);
  const int two_level = gray >= 210 ? 255 : 0;
  const int over_loaded = band == 255 ? 255 : gray;
  const int over_two_level = band == 255 ? 255 : two_level;
  EXPECT_TRUE(tile_shows(
      run.screen, top_left, [=](int, int) { return gray; }, caption_lines));
  EXPECT_TRUE(tile_shows(
      run.screen, top_right, [=](int, int) { return band; }, caption_lines));
  EXPECT_TRUE(tile_shows(
      run.screen, bottom_right, [=](int, int) { return over_loaded; }, caption_lines));
  EXPECT_TRUE(tile_shows(
      run.screen, bottom_left, [=](int, int) { return over_two_level; }, caption_lines));
}

INSTANTIATE_TEST_SUITE_P(Levels, BandthinUniform,
                         testing::Values(UniformCase{49, 0}, UniformCase{50, 255},
                                         UniformCase{209, 255}, UniformCase{210, 0},
                                         UniformCase{230, 0}),
                         [](const auto& info) { return "gray" + std::to_string(info.param.gray); });

TEST(Bandthin, CaptionsStandOverTheirTiles) {
  // Gray 100: the band is white everywhere, so three tiles end white and the first 100.
  // The top-right and bottom-left tiles are drawn again after their captions, which then
  // lie under the pictures; the other two captions are written last.
  const auto run = run_image_program("bandthin", [](int, int) { return 100; });
  ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
  EXPECT_TRUE(caption_shown(run.screen, top_left, 15, 1, 24));       // ORIGINAL IMAGE
  EXPECT_TRUE(caption_shown(run.screen, bottom_right, 53, 17, 24));  // AFTER THINNING
}

TEST(Bandthin, DarkBarKeepsTheUpperRowOfEachSoftEdge) {
  // The band is rows 99, 100, 104 and 105 of columns 1-254; each two-row run keeps its
  // upper row up to column 219.
  const auto thinned = [](int x, int y) {
    if (border_column(x)) return 0;
    const bool kept = x < 220 ? y == 99 || y == 104 : y == 99 || y == 100 || y == 104 || y == 105;
    return kept ? 255 : 0;
  };
  const auto run = run_image_program("bandthin", dark_bar);
  ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
  EXPECT_EQ(run.result.out, captions);
  EXPECT_TRUE(tile_shows(run.screen, top_left, dark_bar, caption_lines));
  EXPECT_TRUE(tile_shows(run.screen, top_right, thinned, caption_lines));
  EXPECT_TRUE(tile_shows(
      run.screen, bottom_right,
      [&](int x, int y) { return std::max(thinned(x, y), dark_bar(x, y)); }, caption_lines));
  EXPECT_TRUE(tile_shows(
      run.screen, bottom_left,
      [&](int x, int y) { return std::max(thinned(x, y), two_level_bar(x, y)); }, caption_lines));
}

TEST(Runthin, DarkBarThinsToItsMiddleRow) {
  const auto thinned = [](int x, int y) {
    if (x >= 220) return 255 - two_level_bar(x, y);
    return y == 102 ? 255 : 0;
  };
  const auto run = run_image_program("runthin", dark_bar);
  ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
  EXPECT_EQ(run.result.out, captions);
  EXPECT_TRUE(tile_shows(run.screen, top_left, dark_bar, caption_lines));
  EXPECT_TRUE(tile_shows(run.screen, top_right, smoothed_bar, caption_lines));
  EXPECT_TRUE(tile_shows(run.screen, bottom_left, two_level_bar, caption_lines));
  EXPECT_TRUE(tile_shows(run.screen, bottom_right, thinned, caption_lines));
}

// The low-pass of the two-level bar: inside, 170 and 85 above and below the seven dark
// rows; columns 1 and 254 also see the narrower bar of the border column.
int lowpass_of_two_level(int x, int y) {
  if (border_column(x)) return two_level_bar(x, y);
  const bool beside_border = x == 1 || x == 254;
  switch (y) {
    case 98:
    case 106:
      return beside_border ? 198 : 170;
    case 99:
    case 105:
      return beside_border ? 113 : 85;
    case 100:
    case 104:
      return beside_border ? 28 : 0;
    case 101:
    case 102:
    case 103:
      return 0;
    default:
      return 255;
  }
}

TEST(Runthin2, RunBelowTheBarReachesTheLimit) {
  // Below the last 0 the run goes on to row 219: it keeps row 162 (161 in column 1, whose
  // last 0 is row 103) and clears down to row 222.
  const auto thinned = [](int x, int y) {
    if (x >= 220) return lowpass_of_two_level(x, y);
    const int last_zero = x == 1 ? 103 : 104;
    if (y <= last_zero || y >= 223) return lowpass_of_two_level(x, y);
    return y == last_zero + (220 - last_zero) / 2 ? 255 : 0;
  };
  const auto run = run_image_program("runthin2", dark_bar);
  ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
  EXPECT_EQ(run.result.out, captions);
  EXPECT_TRUE(tile_shows(run.screen, top_right, smoothed_bar, caption_lines));
  EXPECT_TRUE(tile_shows(run.screen, bottom_left, two_level_bar, caption_lines));
  EXPECT_TRUE(tile_shows(run.screen, bottom_right, thinned, caption_lines));
}

TEST(ColumnRunPrograms, FileThatDoesNotLoadEndsTheProgram) {
  for (const char* program : {"bandthin", "runthin", "runthin2"}) {
    const auto missing_test = run_image_program(program, white, TestFiles::without_test);
    EXPECT_EQ(missing_test.result.exit_status, 1) << program;
    EXPECT_EQ(missing_test.result.out, "\nError in loading TEST.TIF, rcode = -4") << program;

    const auto missing_test1 = run_image_program(program, white, TestFiles::without_test1);
    EXPECT_EQ(missing_test1.result.exit_status, 1) << program;
    EXPECT_EQ(missing_test1.result.out, "\nError in loading test1.tif, rcode = -4") << program;
    EXPECT_FALSE(missing_test1.screen.error.empty()) << program << ": no key wait expected";

    const auto garbage = run_image_program(program, white, TestFiles::garbage_test);
    EXPECT_EQ(garbage.result.exit_status, 1) << program;
    EXPECT_TRUE(garbage.result.out.starts_with("\nError in loading TEST.TIF, rcode = -"))
        << program << ": " << garbage.result.out;
  }
}

}  // namespace
