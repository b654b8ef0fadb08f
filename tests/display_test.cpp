// The screen set-up, the drawing of image areas into tiles, filling an image, and the
// histogram chart.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "imageops/imageops.h"
#include "platform/screen.h"
#include "platform/video.h"
#include "support/run_program.h"

namespace {

// Each TEST_F here starts in mode 18 and goes back to mode 3 afterwards, also when an ASSERT ends
// the body early, because gtest still runs TearDown then.
class Display : public testing::Test {
 protected:
  void SetUp() override {
    // The zero pause is set before the first setvideomode, so that it already holds for that mode
    // change.
    platform::set_mode_pause(std::chrono::milliseconds(0));
    ASSERT_EQ(setvideomode(18), 0);
  }
  void TearDown() override { setvideomode(3); }
};

// A standard image whose every pixel of the area is at least 16, so that each drawn
// screen pixel differs from the cleared screen.
imgdes pattern_image() {
  imgdes img;
  initialize_image(img);
  // The sum modulo 240 plus 16 stays within 16 to 255, so the high nibble runs from 1 to 15. All
  // 244 buffer rows are filled, ten more than the default area has, so a draw that ran past the
  // area would leave extra non-zero pixels and upset the counts.
  for (int y = 0; y < 244; ++y)
    for (int x = 0; x < 256; ++x) setpixelgray(img, x, y, 16 + (x * 3 + y * 5) % 240);
  return img;
}

// The drawn rectangle as the screen shows it: rows and columns that are not 0.
struct Drawn {
  int rows = 0, columns = 0;
  friend bool operator==(const Drawn&, const Drawn&) = default;
};

// Walks down the column x and along the row y from the corner until a 0 pixel or the screen edge.
// Only these two lines are looked at, so a hole further inside the tile is left for nonzero_pixels
// to find. A corner pixel of 0 gives {0, 0}.
Drawn drawn_from(int x, int y) {
  Drawn d;
  while (y + d.rows < 480 && platform::screen().pixel(x, y + d.rows) != 0) ++d.rows;
  while (x + d.columns < 640 && platform::screen().pixel(x + d.columns, y) != 0) ++d.columns;
  return d;
}

int nonzero_pixels(int from_row = 0) {
  int n = 0;
  for (int y = from_row; y < 480; ++y)
    for (int x = 0; x < 640; ++x) n += platform::screen().pixel(x, y) != 0;
  return n;
}

TEST_F(Display, TilesAreCutAtTheScreenEdgeOfTheMode) {
  struct Case {
    int16_t mode, x, y;
    Drawn expected;
  };
  const Case cases[] = {
      {18, 42, 2, {234, 256}},    // a top tile: the whole area
      {18, 42, 262, {218, 256}},  // a bottom tile: 480 - 262 rows
      {18, 500, 0, {234, 140}},   // cut at the right edge
      {16, 0, 300, {50, 256}},    // the EGA screen's 350 lines
      {18, 639, 479, {1, 1}},
  };
  imgdes img = pattern_image();
  for (const auto& c : cases) {
    // Setting the mode again clears the previous case's tile, which nonzero_pixels would otherwise
    // count too. It is mode 18 even for the case that passes 16, so the 350-line limit has to come
    // from the mode given in the call.
    setvideomode(18);
    ASSERT_EQ(display_gray_image(c.mode, c.x, c.y, img), 0) << c.x << "," << c.y;
    EXPECT_EQ(drawn_from(c.x, c.y), c.expected) << "mode " << c.mode << " at " << c.x << "," << c.y;
    // Together with the measured edges, the exact total shows that the tile has no holes and that
    // nothing lies outside it: 234 x 140 = 32760 pixels for the tile cut at the right edge.
    EXPECT_EQ(nonzero_pixels(), c.expected.rows * c.expected.columns);
    // A sample of the tile is enough for the shades. Both loops start at 0, so even the 1 x 1 tile
    // has its one pixel checked.
    for (int k = 0; k < c.expected.rows; k += 17)
      for (int i = 0; i < c.expected.columns; i += 13)
        ASSERT_EQ(platform::screen().pixel(c.x + i, c.y + k), getpixelgray(img, i, k) >> 4);
  }
}

TEST_F(Display, StartBelowTheModesScreenDrawsNothing) {
  imgdes img = pattern_image();
  EXPECT_EQ(display_gray_image(16, 0, 400, img), 0);
  EXPECT_EQ(nonzero_pixels(), 0);
}

TEST_F(Display, CornerOffTheScreenOrBadAreaFailsWithTheMessage) {
  struct Case {
    int16_t x, y;
    bool bad_area;
  };
  // The four bad corners each lie one step outside columns 0 to 639 or rows 0 to 479. The last
  // case has a good corner, so only its area can make it fail.
  const Case cases[] = {
      {640, 0, false}, {0, 480, false}, {-1, 0, false}, {0, -1, false}, {0, 0, true}};
  for (const auto& c : cases) {
    setvideomode(18);
    imgdes img = pattern_image();
    // The buffer's last row is 243, so an end row of 244 is the smallest overrun.
    if (c.bad_area) setimagearea(img, 0, 0, 255, 244);
    testing::internal::CaptureStdout();
    EXPECT_EQ(display_gray_image(18, c.x, c.y, img), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nError in displaying image\n");
    EXPECT_EQ(nonzero_pixels(48), 0) << "below the message's text lines";
  }
}

TEST_F(Display, ShadeIsTheLevelsHighNibbleFromTheAreasCorner) {
  imgdes img;
  ASSERT_EQ(cmallocimage(img, 8, 2), 0);
  // The levels sit on both sides of nibble borders: 15 and 16 differ by one level but give shades
  // 0 and 1, and 239 and 240 give 14 and 15.
  const int levels[] = {0, 15, 16, 31, 128, 239, 240, 255};
  for (int x = 0; x < 8; ++x) setpixelgray(img, x, 1, levels[x]);
  setimagearea(img, 1, 1, 7, 1);  // from the second pixel of the second row
  ASSERT_EQ(viewega(18, 10, 20, img), 0);
  // The list starts with levels[1], since the area begins at column 1: 15 >> 4 = 0, 16 >> 4 = 1,
  // 128 >> 4 = 8. A draw that ignored the area's corner would shift the shades or read row 0.
  const int shades[] = {0, 1, 1, 8, 14, 15, 15};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(platform::screen().pixel(10 + i, 20), shades[i]) << i;
  EXPECT_EQ(platform::screen().pixel(17, 20), 0);
}

// ---- zeroimage and clear_imagebuffer ------------------------------------------------

TEST(Fill, ClearImagebufferFillsTheWholeBufferAndWidensTheArea) {
  imgdes img;
  initialize_image(img);
  ASSERT_EQ(clear_imagebuffer(img), 0);
  // The default area ends at row 233, so 243 shows that the call itself moved the end to the last
  // buffer row.
  EXPECT_EQ(img.endy, 243);
  EXPECT_EQ(img.endx, 255);
  for (int y = 0; y < 244; ++y)
    for (int x = 0; x < 256; ++x) ASSERT_EQ(getpixelgray(img, x, y), 128);
}

TEST(Fill, FailuresLeaveThePixels) {
  imgdes img;
  initialize_image(img);
  setimagearea(img, 2, 3, 4, 5);
  // 256 and -1 are the nearest values outside the gray range 0 to 255.
  EXPECT_EQ(zeroimage(256, img), -5);
  EXPECT_EQ(zeroimage(-1, img), -5);
  ASSERT_EQ(zeroimage(9, img), 0);
  // The area's end column and row are inclusive: (2, 3) and (4, 5) are its opposite corners and
  // are filled, while (5, 5) and (2, 6) lie one step beyond and keep 0.
  EXPECT_EQ(getpixelgray(img, 2, 3), 9);
  EXPECT_EQ(getpixelgray(img, 4, 5), 9);
  EXPECT_EQ(getpixelgray(img, 5, 5), 0);
  EXPECT_EQ(getpixelgray(img, 2, 6), 0);
  setimagearea(img, 0, 0, 256, 0);
  EXPECT_EQ(zeroimage(9, img), -1);
  EXPECT_EQ(getpixelgray(img, 0, 0), 0);

  imgdes no_buffer;
  testing::internal::CaptureStdout();
  EXPECT_EQ(clear_imagebuffer(no_buffer), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nError in clearing buffer\n");
}

// ---- The histogram chart --------------------------------------------------------------

TEST_F(Display, ShowhistoScalesTheLargestCountToTheFullHeight) {
  // The fixture has set mode 18, but this chart is drawn for mode 16.
  setvideomode(16);
  std::array<uint32_t, 256> table{};
  table[0] = 10;
  table[100] = 5;
  table[255] = 1;
  ASSERT_EQ(showhisto(16, table, "", "HISTOGRAM OF X", 15, 7, 2), 0);
  // A bar's height in pixels: count its colour up from the line above the scale lines.
  auto bar = [](int level) {
    // Levels are two columns apart from column 64 on, so level 255 is found at 64 + 510 = 574.
    const int x = 64 + 2 * level;
    int height = 0;
    while (platform::screen().pixel(x, 279 - height) == 15) ++height;
    return height;
  };
  // The largest count, 10, gets 128 steps of two pixels each. A count of 5 gets 5 x 128 / 10 = 64
  // steps, which is 128 pixels.
  EXPECT_EQ(bar(0), 256);
  EXPECT_EQ(bar(100), 128);
  EXPECT_EQ(bar(255), 24);  // 1 x 128 / 10 = 12 steps
  EXPECT_EQ(bar(1), 0);
  EXPECT_EQ(platform::screen().pixel(0, 0), 2) << "the background colour";
  bool title_drawn = false;
  for (int y = 322; y < 336; ++y)
    for (int x = 0; x < 640; ++x) title_drawn |= platform::screen().pixel(x, y) == 7;
  EXPECT_TRUE(title_drawn);
  // Colours run from 0 to 15, so a bar colour of 16 is the first one refused.
  EXPECT_EQ(showhisto(16, table, "", "", 16, 7, 0), -5);
}

// draw_histogram waits for a key, so it runs in a child process with input at its end.
TEST(DrawHistogram, ShowsTheChartThenRestoresTheDisplay) {
  // The test body serves both processes. The parent starts this same executable with the variable
  // set, and the child takes this branch and returns; without the check each child would start
  // another one.
  if (std::getenv("THINLAB_DISPLAY_TEST_CHILD")) {
    platform::set_mode_pause(std::chrono::milliseconds(0));
    imgdes img;
    initialize_image(img);
    const int16_t rcode = draw_histogram(img, "TEST");
    std::printf("\n[rcode %d mode %d]", rcode, platform::screen().mode());
    imgdes no_buffer;
    std::printf("\n[rcode %d]", draw_histogram(no_buffer, "NONE"));
    std::fflush(stdout);
    return;
  }
  ScratchDir folder;
  const RunResult run =
      run_program(std::filesystem::read_symlink("/proc/self/exe"),
                  {.args = {"--gtest_filter=DrawHistogram.*"},
                   .stdin_data = {},
                   .env = {{"THINLAB_DISPLAY_TEST_CHILD", "1"},
                           {"THINLAB_SCREENSHOT", (folder / "chart.png").string()}},
                   .cwd = {}});
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("\n[rcode 0 mode 18]"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nError in calculating histogram\n\n[rcode -1]"), std::string::npos)
      << run.out;
  EXPECT_TRUE(std::filesystem::exists(folder / "chart.png")) << "the key wait in mode 16";
}

// The adapter comes from the environment once per process, so each runs in a child.
TEST(InitializeDisplay, ChoosesTheModeAndLoadsTheGrayPalette) {
  // The variable selects the child's branch, as in the histogram test. The filter given to the
  // child must keep naming this test, or the expected line is never printed.
  if (std::getenv("THINLAB_DISPLAY_TEST_CHILD")) {
    platform::set_mode_pause(std::chrono::milliseconds(0));
    const int16_t rcode = initialize_display();
    std::printf("\n[rcode %d mode %d grays", rcode, platform::screen().mode());
    for (uint8_t c = 0; c < 16; ++c) std::printf(" %d", platform::screen().shown_color(c).g);
    std::printf("]");
    std::fflush(stdout);
    return;
  }
  struct Case {
    const char* adapter;
    std::string expected;
  };
  // With the VGA adapter colour c shows gray 16 x c. The EGA has only the four levels 0, 85, 170
  // and 255, so four neighbouring colours share each one. The text for "none" stops before the
  // grays, which are left unchecked there.
  const Case cases[] = {
      {"vga", "[rcode 0 mode 18 grays 0 16 32 48 64 80 96 112 128 144 160 176 192 208 224 240]"},
      {"ega", "[rcode 0 mode 16 grays 0 0 0 0 85 85 85 85 170 170 170 170 255 255 255 255]"},
      {"none", "No suitable display adapter found\n\n[rcode -1 mode 3 grays"},
  };
  for (const auto& c : cases) {
    const RunResult run =
        run_program(std::filesystem::read_symlink("/proc/self/exe"),
                    {.args = {"--gtest_filter=InitializeDisplay.*"},
                     .stdin_data = {},
                     .env = {{"THINLAB_DISPLAY_TEST_CHILD", "1"}, {"THINLAB_ADAPTER", c.adapter}},
                     .cwd = {}});
    EXPECT_EQ(run.exit_status, 0) << c.adapter << run.err;
    // The child's output also holds gtest's own lines, so the expected text is searched for
    // instead of compared whole.
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << c.adapter << ": " << run.out;
  }
}

}  // namespace
