// The thin program end to end: its printed threshold line, its four tiles, its failures.
#include <gtest/gtest.h>

#include <string>

#include "image_program_run.h"

namespace {

// Captions on lines 1, 15 and 17; the threshold line on line 2.
constexpr TextLines thin_text_lines = {1, 2, 15, 17};

std::string thin_output(const std::string& sum_and_mean) {
  return "ORIGINAL IMAGE          AFTER LOWPASS           \n threshold weighting value=60 " +
         sum_and_mean + "AFTER THRESHOLDING  AFTER THINNING          ";
}

TEST(Thin, UniformImageThresholdsToBlack) {
  // Sum over 255 x 234 pixels of 100, divided by 61,440: the threshold 157.1 blanks the
  // thresholded columns 0-254; column 255 keeps its smoothed 100.
  const auto run = run_image_program("thin", [](int, int) { return 100; });
  ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
  EXPECT_EQ(run.result.out, thin_output("   5.97e+06   9.71e+01"));
  const auto only_column_255 = [](int level) {
    return [level](int x, int) { return x == 255 ? level : 0; };
  };
  EXPECT_TRUE(tile_shows(
      run.screen, top_left, [](int, int) { return 100; }, thin_text_lines));
  EXPECT_TRUE(tile_shows(run.screen, top_right, only_column_255(100), thin_text_lines));
  EXPECT_TRUE(tile_shows(run.screen, bottom_left, only_column_255(100), thin_text_lines));
  EXPECT_TRUE(tile_shows(run.screen, bottom_right, only_column_255(200), thin_text_lines));
}

TEST(Thin, BrightBarThinsToItsMiddleRowUpToColumn220) {
  // Smoothed twice, the bar of rows 100-119 spreads to 28, 85, 170, 226 on each side; the
  // mean 21.2 puts the threshold at 81.2, so rows 99-120 are white (100-119 in the border
  // columns 0 and 255, which the filter keeps).
  const auto bar = [](int, int y) { return y >= 100 && y <= 119 ? 255 : 0; };
  const auto run = run_image_program("thin", bar);
  ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
  EXPECT_EQ(run.result.out, thin_output("   1.30e+06   2.12e+01"));

  const auto two_level = [](int x, int y) {
    const bool border = x == 0 || x == 255;
    return y >= (border ? 100 : 99) && y <= (border ? 119 : 120) ? 255 : 0;
  };
  // Columns 220 and beyond are not thinned; the rest keeps row 109 only.
  const auto thinned = [&](int x, int y) {
    return x < 220 ? (y == 109 ? 255 : 0) : two_level(x, y);
  };
  EXPECT_TRUE(tile_shows(run.screen, top_left, bar, thin_text_lines));
  EXPECT_TRUE(tile_shows(run.screen, top_right, thinned, thin_text_lines));
  EXPECT_TRUE(tile_shows(run.screen, bottom_left, thinned, thin_text_lines));
  // Thinned plus two-level: the two-level picture again, the thin lines lie inside it.
  EXPECT_TRUE(tile_shows(run.screen, bottom_right, two_level, thin_text_lines));
}

TEST(Thin, CaptionsStandOverTheirTiles) {
  // White rows 0-15 touch the top row, so they are never thinned: the tiles end white
  // under the captions. "AFTER LOWPASS" and "AFTER THRESHOLDING" lie under the later
  // drawing of the thinned image; the other two are written after their tile's last one.
  const auto run = run_image_program("thin", [](int, int y) { return y < 16 ? 255 : 0; });
  ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
  EXPECT_TRUE(caption_shown(run.screen, top_left, 15, 1, 24));       // ORIGINAL IMAGE
  EXPECT_TRUE(caption_shown(run.screen, bottom_right, 53, 17, 24));  // AFTER THINNING
}

struct LoadFailure {
  TestFiles files;
  std::string message;
};

TEST(Thin, FileThatDoesNotLoadEndsTheProgram) {
  const LoadFailure cases[] = {
      {TestFiles::without_test, "\nError in loading TEST.TIF, rcode = -4"},
      {TestFiles::without_test1, "\nError in loading test1.tif, rcode = -4"},
  };
  for (const LoadFailure& c : cases) {
    const auto run = run_image_program(
        "thin", [](int, int) { return 100; }, c.files);
    EXPECT_EQ(run.result.exit_status, 1) << c.message;
    EXPECT_EQ(run.result.out, c.message);
    EXPECT_FALSE(run.screen.error.empty()) << "no key wait after a fatal failure";
  }
  const auto garbage = run_image_program("thin", {}, TestFiles::garbage_test);
  EXPECT_EQ(garbage.result.exit_status, 1);
  EXPECT_TRUE(garbage.result.out.starts_with("\nError in loading TEST.TIF, rcode = -"))
      << garbage.result.out;
}

}  // namespace
