// The distpeel program end to end: the typed level, the thinned result in the bottom-left
// tile, the printed prompt and progress, and the runs that end early.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "distpeel/distpeel_program.h"
#include "distpeel/thin_work_grid.h"
#include "image_program_run.h"
#include "platform/screen.h"

namespace {

using namespace distpeel;

constexpr int buffer_rows = 244;
using Image = std::vector<int>;  // 256 x 244 gray levels, row by row

int& pixel(Image& image, int x, int y) {
  return image[y * image_columns + x];
}

Image image_of(const GrayAt& gray) {
  Image image(image_columns * buffer_rows, 0);
  for (int y = 0; y < image_rows; ++y)
    for (int x = 0; x < image_columns; ++x) pixel(image, x, y) = gray(x, y);
  return image;
}

// The 3 x 3 mean, rounded down, inside the area; its border rows and columns stay.
Image smoothed(Image image) {
  const Image source = image;
  for (int y = 1; y < image_rows - 1; ++y) {
    for (int x = 1; x < image_columns - 1; ++x) {
      int sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += source[(y + dy) * image_columns + x + dx];
      pixel(image, x, y) = sum / 9;
    }
  }
  return image;
}

Image two_level(Image image, int level) {
  for (int y = 0; y < image_rows; ++y)
    for (int x = 0; x < image_columns; ++x)
      pixel(image, x, y) = pixel(image, x, y) >= level ? 255 : 0;
  return image;
}

struct Expected {
  Image thinned;         // what the bottom-left tile must show
  std::string progress;  // the lines the thinning prints
};

// The thinning of `object` (non-zero pixels are object cells), run on a grid here.
Expected thinned(const Image& object) {
  std::vector<uint8_t> cells(grid_cells, 0);
  for (int i = 0; i < image_columns * buffer_rows; ++i) cells[i] = object[i] != 0;
  testing::internal::CaptureStdout();
  thin_work_grid(GridCells(cells.data(), grid_cells));
  Expected expected{Image(image_columns * buffer_rows), testing::internal::GetCapturedStdout()};
  for (int i = 0; i < image_columns * buffer_rows; ++i)
    expected.thinned[i] = cells[i] % 2 ? 255 : 0;
  return expected;
}

GrayAt gray_of(const Image& image) {
  return [&image](int x, int y) { return image[y * image_columns + x]; };
}

// A bright ring, a bar and a dark square on a mid-gray ground: thick enough to take
// several steps, with some zero pixels that survive one smoothing.
int figures(int x, int y) {
  const int dx = x - 70, dy = y - 80;
  if (dx * dx + dy * dy <= 35 * 35 && dx * dx + dy * dy >= 20 * 20) return 250;
  if (x >= 140 && x < 230 && y >= 150 && y < 166) return 220;
  if (x >= 150 && x < 200 && y >= 30 && y < 90) return 0;
  return 60;
}

enum class Files { both, without_test, without_test1 };

struct DistpeelRun {
  RunResult result;
  IndexedPng screen;
};

DistpeelRun run_distpeel_program(const std::string& answer, Files files = Files::both) {
  ScratchDir dir;
  if (files != Files::without_test) save_test_image(dir / "TEST.TIF", figures);
  if (files != Files::without_test1) save_test_image(dir / "test1.tif", [](int, int) { return 9; });
  const auto shot = dir / "screen.png";
  RunOptions options;
  options.stdin_data = answer;
  options.env = {{"THINLAB_DISPLAY", "headless"}, {"THINLAB_SCREENSHOT", shot.string()}};
  options.cwd = dir.path();
  DistpeelRun run{run_program(program_path("distpeel"), options), {}};
  run.screen = read_indexed_png(shot);
  return run;
}

const std::string prompt = "\nPlease enter binary value ";
const std::string first_caption = "ORIGINAL IMAGE          ";
const std::string second_caption = "AFTER BINARIZATION      ";
// The first caption, then one line a prompt.
constexpr TextLines one_prompt_lines = {1, 2};
constexpr TextLines two_prompt_lines = {1, 2, 3};
const auto black = [](int, int) { return 0; };

struct LevelCase {
  const char* answer;
  int prompts;
  Image object;  // the cells that the thinning starts from
};

TEST(Distpeel, ThinsTheImageMadeTwoLevelAtTheTypedLevel) {
  const Image once = smoothed(image_of(figures));
  const Image twice = smoothed(once);
  const LevelCase cases[] = {
      {"128\n", 1, two_level(twice, 128)},
      // Everything is object, up to row 0 and across the row ends.
      {"0\n", 1, two_level(twice, 0)},
      // Refused levels leave the once-smoothed image, whose non-zero pixels are object.
      {"300\n", 1, once},
      {"-5\n", 1, once},
      {"70000\n", 1, once},
      {"level\n\n  128  \n", 2, two_level(twice, 128)},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.answer);
    const Expected expected = thinned(c.object);
    const DistpeelRun run = run_distpeel_program(c.answer);
    ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
    std::string out = first_caption;
    for (int i = 0; i < c.prompts; ++i) out += prompt;
    EXPECT_EQ(run.result.out, out + second_caption + expected.progress);
    EXPECT_TRUE(tile_shows(run.screen, top_left, figures,
                           c.prompts == 1 ? one_prompt_lines : two_prompt_lines));
    EXPECT_TRUE(tile_shows(run.screen, bottom_left, gray_of(expected.thinned), {}));
    EXPECT_TRUE(tile_shows(run.screen, top_right, black, {}));
    EXPECT_TRUE(tile_shows(run.screen, bottom_right, black, {}));
  }
}

TEST(Distpeel, LevelAboveEveryPixelThinsAnEmptyGridInOneStep) {
  const DistpeelRun run = run_distpeel_program("255\n");
  ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
  EXPECT_TRUE(run.result.out.ends_with(" \n *****   thinning step : 1   **** \n"));
  EXPECT_TRUE(tile_shows(run.screen, bottom_left, black, {}));
}

struct EarlyEnd {
  const char* name;
  std::string answer;
  Files files;
  std::string out;
};

TEST(Distpeel, EndsWithStatusOneWhenItCannotGoOn) {
  const std::string no_level = "\nNo binary value entered: the input has ended";
  const EarlyEnd cases[] = {
      {"no answer", "", Files::both, first_caption + prompt + no_level},
      {"no number before the end", "x\n", Files::both, first_caption + prompt + prompt + no_level},
      {"missing TEST.TIF", "128\n", Files::without_test, "\nError in loading TEST.TIF, rcode = -4"},
      {"missing test1.tif", "128\n", Files::without_test1,
       "\nError in loading test1.tif, rcode = -4"},
  };
  for (const EarlyEnd& c : cases) {
    SCOPED_TRACE(c.name);
    const DistpeelRun run = run_distpeel_program(c.answer, c.files);
    EXPECT_EQ(run.result.exit_status, 1);
    EXPECT_EQ(run.result.out, c.out);
    EXPECT_FALSE(run.screen.error.empty()) << "a key wait after a fatal failure";
  }
}

TEST(Distpeel, WithoutItsWorkGridTheRunEndsBeforeTheLoads) {
  setenv("THINLAB_DISPLAY", "headless", 0);
  platform::set_mode_pause(std::chrono::milliseconds(0));
  bool asked = false;
  DistpeelSources sources;
  sources.obtain_grid = [] { return std::optional<WorkGrid>(); };
  sources.read_level = [&asked] {
    asked = true;
    return console::IntAnswer{console::Answer::number, 128};
  };
  sources.end = EndOfRun::leave_screen;
  testing::internal::CaptureStdout();
  // The test's folder holds no TEST.TIF: a load would fail with its own message.
  const int status = run_distpeel(sources);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "\nNot enough memory for the 64 KiB work grid");
  EXPECT_FALSE(asked);
  EXPECT_EQ(platform::screen().mode(), 3);
}

}  // namespace
