// addthin and jointhin: the quarter turns that thin along the rows, and both programs
// run end to end.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "imageops/imageops.h"
#include "png_read.h"
#include "run_program.h"
#include "image_helpers.h"

namespace {

constexpr int width = 256;   // the standard area
constexpr int height = 234;

// Where one quarter turn of the standard area sends the pixel at (x, y): the top-left
// 233 x 233 square turns clockwise, the columns right of it and the bottom row are
// only mirrored.
std::pair<int, int> turned(int x, int y) {
  constexpr int square = 233;
  if (x < square && y < square) return {width - 1 - y, x};
  return {width - 1 - x, y};
}

// Two images whose pixels hold their own column and row, so that after turning them
// the pair of values at a position names the source pixel that ended there.
struct Tracer {
  imgdes columns = standard_image();
  imgdes rows = standard_image();
  Tracer() {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        setpixelgray(columns, x, y, x);
        setpixelgray(rows, x, y, y);
      }
  }
  void turn(int times) {
    for (int i = 0; i < times; ++i) {
      ASSERT_EQ(rotate_90degree(columns), 0);
      ASSERT_EQ(rotate_90degree(rows), 0);
    }
  }
  std::pair<int, int> source_at(int x, int y) const {
    return {getpixelgray(columns, x, y), getpixelgray(rows, x, y)};
  }
};

class QuarterTurns : public testing::TestWithParam<int> {};

// Every pixel of the area ends where the one-turn mapping, applied that many times,
// sends it; the rows below the area are not touched.
TEST_P(QuarterTurns, FollowTheMapping) {
  const int turns = GetParam();
  Tracer tracer;
  tracer.turn(turns);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::pair<int, int> to{x, y};
      for (int i = 0; i < turns; ++i) to = turned(to.first, to.second);
      ASSERT_EQ(tracer.source_at(to.first, to.second), std::make_pair(x, y))
          << "source (" << x << ", " << y << ") after " << turns << " turns";
    }
  for (int y = height; y < 244; ++y)
    for (int x = 0; x < width; ++x) ASSERT_EQ(getpixelgray(tracer.rows, x, y), 0);
}

INSTANTIATE_TEST_SUITE_P(OneToFour, QuarterTurns, testing::Values(1, 3, 4));

// Three turns stand a row up as a column, which is what lets the column thinning work
// along the rows.
TEST(QuarterTurns, ThreeTurnARowIntoAColumn) {
  imgdes img = standard_image();
  for (int x = 50; x <= 150; ++x) setpixelgray(img, x, 100, 255);
  for (int i = 0; i < 3; ++i) rotate_90degree(img);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      ASSERT_EQ(getpixelgray(img, x, y), x == 100 && y >= 105 && y <= 205 ? 255 : 0)
          << x << "," << y;
}

// The fourth turn brings back the inner part and the bottom row exactly; the frame's
// pixels stay in the frame but most of them end elsewhere, e.g. (0, 100) at (100, 0).
TEST(QuarterTurns, FourRestoreOnlyTheInnerPartAndTheBottomRow) {
  Tracer tracer;
  tracer.turn(4);
  int frame_pixels_moved = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool inner = x >= 23 && x <= 232 && y >= 23;
      const auto [sx, sy] = tracer.source_at(x, y);
      if (inner || y == 233) {
        ASSERT_EQ(std::make_pair(sx, sy), std::make_pair(x, y));
      } else {
        const bool source_in_frame = !(sx >= 23 && sx <= 232 && sy >= 23);
        ASSERT_TRUE(source_in_frame) << x << "," << y;
        if (std::make_pair(sx, sy) != std::make_pair(x, y)) ++frame_pixels_moved;
      }
    }
  EXPECT_EQ(tracer.source_at(100, 0), std::make_pair(0, 100));
  EXPECT_GT(frame_pixels_moved, (width * height - 210 * 211) / 2);
}

// ---- Both programs end to end ---------------------------------------------------------

constexpr uint8_t white = 15;
constexpr uint8_t black = 0;

struct Tile {
  int x, y;
};
constexpr Tile top_left{42, 2};
constexpr Tile top_right{340, 2};
constexpr Tile bottom_left{42, 262};
constexpr Tile bottom_right{340, 262};

// A stretch of text on the screen: line and first column count from 1, cells are 8 x 16.
struct TextRun {
  int line, column, length;
  bool covers(int x, int y) const {
    return y / 16 == line - 1 && x / 8 >= column - 1 && x / 8 < column - 1 + length;
  }
};
const std::vector<TextRun> captions{{1, 15, 24}, {1, 53, 24}, {17, 15, 24}, {17, 53, 24}};
const TextRun join_message{2, 1, 37};

struct ProgramRun {
  RunResult result;
  IndexedPng screen;
  // Colour index of image pixel (x, y) as shown in `tile`.
  uint8_t at(const Tile& tile, int x, int y) const { return screen.at(tile.x + x, tile.y + y); }
};

// Saves `picture` as TEST.TIF (and test1.tif) in a scratch folder, runs the program
// headless there and reads the screenshot of its key wait.
ProgramRun run_on(const std::string& program, const std::function<int(int, int)>& picture) {
  ScratchDir dir;
  imgdes img = standard_image();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) setpixelgray(img, x, y, picture(x, y));
  EXPECT_EQ(savefile((dir / "TEST.TIF").c_str(), FORMAT_TIFF, img), 0);
  EXPECT_EQ(savefile((dir / "test1.tif").c_str(), FORMAT_TIFF, img), 0);
  ProgramRun run;
  RunOptions options;
  options.cwd = dir.path();
  options.env = {{"THINLAB_DISPLAY", "headless"},
                 {"THINLAB_SCREENSHOT", (dir / "screen.png").string()}};
  run.result = run_program(program_path(program), options);
  run.screen = read_indexed_png(dir / "screen.png");
  EXPECT_EQ(run.screen.error, "");
  return run;
}

// Checks every pixel of a tile that no text covers; the bottom tiles show image rows
// 0 to 217 only.
void expect_tile(const ProgramRun& run, const Tile& tile, const std::vector<TextRun>& texts,
                 const std::function<uint8_t(int, int)>& expected, const char* what) {
  if (run.screen.pixels.empty()) return;
  const int rows = tile.y == 2 ? height : 218;
  int wrong = 0;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < width; ++x) {
      bool covered = false;
      for (const TextRun& text : texts) covered = covered || text.covers(tile.x + x, tile.y + y);
      if (!covered && run.at(tile, x, y) != expected(x, y) && wrong++ < 5)
        ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") shows "
                      << int(run.at(tile, x, y)) << ", expected " << int(expected(x, y));
    }
  EXPECT_EQ(wrong, 0) << what;
}

const std::string first_captions =
    "ORIGINAL IMAGE          AFTER LOWPASS           AFTER BINARIZATION      "
    "AFTER THINNING          AFTER THINNING  ADDING  RESULT  ";

struct ProgramCase {
  const char* program;
  std::string output;
  std::vector<TextRun> texts;
};

const ProgramCase program_cases[] = {
    {"addthin", first_captions + "RESULT  ", captions},
    {"jointhin", first_captions + "\n ok! then connect interrupted points.RESULT  RESULT  ",
     {captions[0], captions[1], captions[2], captions[3], join_message}},
};

class BothPrograms : public testing::TestWithParam<ProgramCase> {};

// A uniform gray of 100 lies inside the band everywhere: nothing has a 0 above it, so
// neither thinning nor the join stage changes anything and every tile ends white.
TEST_P(BothPrograms, UniformImageEndsWhiteInEveryTile) {
  const ProgramCase& c = GetParam();
  const ProgramRun run = run_on(c.program, [](int, int) { return 100; });
  EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
  EXPECT_EQ(run.result.out, c.output);
  const auto all_white = [](int, int) { return white; };
  for (const Tile& tile : {top_left, top_right, bottom_left, bottom_right})
    expect_tile(run, tile, c.texts, all_white, c.program);
}

// "RESULT  " covers the first eight characters of "ORIGINAL IMAGE          " and of
// "AFTER THINNING  ADDING  " and is drawn after the tiles beneath; the rest of the older
// captions was drawn over by the later images (here white) below the tiles' top edge.
TEST_P(BothPrograms, ResultCaptionsCoverOnlyEightCharacters) {
  const ProgramRun run = run_on(GetParam().program, [](int, int) { return 100; });
  ASSERT_FALSE(run.screen.pixels.empty());
  const auto cell = [&](int column, int line, int first_row = 0) {
    std::vector<uint8_t> pixels;
    for (int y = (line - 1) * 16 + first_row; y < line * 16; ++y)
      for (int x = (column - 1) * 8; x < column * 8; ++x) pixels.push_back(run.screen.at(x, y));
    return pixels;
  };
  for (int i = 0; i < 8; ++i) EXPECT_EQ(cell(15 + i, 1), cell(53 + i, 17)) << i;
  EXPECT_NE(cell(15, 1), cell(16, 1));
  EXPECT_EQ(cell(22, 1), std::vector<uint8_t>(8 * 16, black));
  for (int column = 23; column <= 37; ++column)  // the columns over the tile
    EXPECT_EQ(cell(column, 1, 2), std::vector<uint8_t>(8 * 14, white)) << column;
}

// Columns 100-104 of rows 40-200 are dark; the band is two columns on each side. Down
// the columns each band column keeps only its middle pixel (row 120 or so), while along
// the rows the band gives the two vertical lines x = 100 and x = 105, rows 42 to 198.
int vertical_bar(int x, int y) { return x >= 100 && x <= 104 && y >= 40 && y <= 200 ? 0 : 255; }

TEST_P(BothPrograms, VerticalBarGivesTwoVerticalLinesInTheResult) {
  const ProgramCase& c = GetParam();
  const ProgramRun run = run_on(c.program, vertical_bar);
  EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
  ASSERT_FALSE(run.screen.pixels.empty());
  for (int y = 42; y <= 198; ++y) {
    EXPECT_EQ(run.at(top_left, 100, y), white) << "row " << y;
    EXPECT_EQ(run.at(top_left, 105, y), white) << "row " << y;
    for (int x = 101; x <= 103; ++x) EXPECT_EQ(run.at(top_left, x, y), black) << x << "," << y;
  }
  // The row-thinned band alone (top right): the two lines and nothing beside them.
  for (int y = 42; y <= 198; ++y)
    for (int x = 90; x <= 115; ++x)
      EXPECT_EQ(run.at(top_right, x, y), x == 100 || x == 105 ? white : black) << x << "," << y;
  for (int x : {100, 105}) {
    EXPECT_EQ(run.at(top_right, x, 41), black) << x;
    EXPECT_EQ(run.at(top_right, x, 199), black) << x;
  }
}

// The join stage clears a one-pixel-wide vertical line with nothing beside it, so the
// joined result (bottom left) loses both lines, away from their ends and from the pixels
// that the column thinning left at their middle.
TEST(Jointhin, JoinStageClearsLoneVerticalLines) {
  const ProgramRun run = run_on("jointhin", vertical_bar);
  ASSERT_FALSE(run.screen.pixels.empty());
  for (int y = 45; y <= 190; ++y) {
    if (y >= 115 && y <= 125) continue;
    EXPECT_EQ(run.at(bottom_left, 100, y), black) << "row " << y;
    EXPECT_EQ(run.at(bottom_left, 105, y), black) << "row " << y;
  }
}

TEST_P(BothPrograms, MissingSecondFileEndsTheProgram) {
  ScratchDir dir;
  imgdes img = standard_image();
  ASSERT_EQ(savefile((dir / "TEST.TIF").c_str(), FORMAT_TIFF, img), 0);
  RunOptions options;
  options.cwd = dir.path();
  const RunResult result = run_program(program_path(GetParam().program), options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "\nError in loading test1.tif, rcode = -4");
}

INSTANTIATE_TEST_SUITE_P(Programs, BothPrograms, testing::ValuesIn(program_cases),
                         [](const testing::TestParamInfo<ProgramCase>& info) {
                           return std::string(info.param.program);
                         });

// 255 everywhere but rows 100-104: the band is rows 99, 100, 104 and 105 of columns
// 1-254. Down the columns, rows 99 and 104 stay where the scan reaches (columns 0-238),
// all four rows beyond it; along the rows each band row keeps the one pixel at its
// middle, column 128. The result is the sum of both.
TEST(Addthin, DarkBarResultHoldsBothThinnings) {
  const ProgramRun run = run_on("addthin", [](int, int y) { return y >= 100 && y <= 104 ? 0 : 255; });
  EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
  ASSERT_FALSE(run.screen.pixels.empty());
  const auto expected = [](int x, int y) -> uint8_t {
    const bool band_column = x >= 1 && x <= 254;
    if (y == 99 || y == 104) return band_column ? white : black;
    if (y == 100 || y == 105) return band_column && (x == 128 || x >= 239) ? white : black;
    return black;
  };
  for (int y = 95; y <= 110; ++y)
    for (int x = 0; x < width; ++x)
      EXPECT_EQ(run.at(top_left, x, y), expected(x, y)) << x << "," << y;
}

}  // namespace
