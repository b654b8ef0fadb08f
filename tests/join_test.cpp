// The join passes: bridges, moves, clearing, the scan limits and the reads above row 0.
#include "colrun/join_passes.h"
#include "image_helpers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// A small picture placed with its top-left at (left, top): '#' is 255, '.' is 0.
struct Picture {
  // Buffer position of rows[0][0]; character c of row r lands on (left + c, top + r).
  int left, top;
  std::vector<std::string> rows;
};

// Sets the '#' pixels and leaves the '.' ones as they are, so the buffer shows the picture exactly
// only if it was 0 there before.
void draw(imgdes& img, const Picture& picture) {
  for (size_t r = 0; r < picture.rows.size(); ++r)
    for (size_t c = 0; c < picture.rows[r].size(); ++c)
      if (picture.rows[r][c] == '#')
        setpixelgray(img, picture.left + int(c), picture.top + int(r), 255);
}

// The whole buffer drawn as a picture of the same place and size as `like`, plus a
// count of set pixels outside it, so that a stray write anywhere shows.
std::string describe(const imgdes& img, const Picture& like) {
  std::string text;
  for (size_t r = 0; r < like.rows.size(); ++r) {
    for (size_t c = 0; c < like.rows[r].size(); ++c) {
      // Any level other than 255 or 0 comes out as '?', and so does the -1 of a read off the
      // buffer, so neither can pass for an expected character.
      const int value = getpixelgray(img, like.left + int(c), like.top + int(r));
      text += value == 255 ? '#' : value == 0 ? '.' : '?';
    }
    text += '\n';
  }
  int outside = 0;
  for (int y = 0; y < img.ilength; ++y)
    for (int x = 0; x < img.iwidth; ++x) {
      // The frame is half open: left 100 with three columns covers 100 to 102. Its width comes
      // from rows[0] alone, so a picture needs at least one row, and all its rows must have the
      // same length.
      const bool inside = x >= like.left && y >= like.top &&
                          x < like.left + int(like.rows[0].size()) &&
                          y < like.top + int(like.rows.size());
      if (!inside && getpixelgray(img, x, y) != 0) ++outside;
    }
  // Added only when the count is not 0; the text of an expected picture has no such line, so one
  // stray pixel is enough to make the two differ.
  if (outside) text += "set outside: " + std::to_string(outside) + "\n";
  return text;
}

// The expected side, in the same format as the description of a buffer so that the two can be
// compared as strings.
std::string describe(const Picture& picture) {
  std::string text;
  for (const auto& row : picture.rows) text += row + "\n";
  return text;
}

// connect_only hands the drawn picture straight to connect_interrupted_points, so its result can
// be seen without the changes of the two passes before it.
enum class Passes { all_three, connect_only };

void run(imgdes& img, Passes passes) {
  if (passes == Passes::all_three) {
    // Bridging has to come before clearing: the two pixels of "#.#" are cleared when nothing has
    // joined them, as the row 1 case shows, and then no gap would be left to bridge.
    bridge_gaps(img);
    remove_side_isolated(img);
  }
  connect_interrupted_points(img);
}

// `before` and `after` share one corner and should have the same size, because the result is
// framed by `after` and a surviving pixel beyond it counts as outside.
struct JoinCase {
  const char* name;
  Passes passes;
  int left, top;
  std::vector<std::string> before, after;
};

// In the general cases the left pixel stays at column 100, row 50: where its partner lies above,
// `top` is lowered to suit, as in 47 + 3 for a picture of four rows. The cases at rows 0 to 4 and
// column 239 sit on the scan limits instead, so shifting them changes what they test.
const JoinCase join_cases[] = {
    {"gap of one column is bridged", Passes::all_three, 100, 50, {"#.#"}, {"###"}},
    {"gap of two columns is bridged", Passes::all_three, 100, 50, {"#..#"}, {"####"}},
    {"gap of three columns is not bridged, both go", Passes::all_three, 100, 50,
     {"#...#"}, {"....."}},
    {"pixel two rows down moves up one", Passes::all_three, 100, 50,
     {"#.", "..", ".#"}, {"#.", ".#", ".."}},
    {"pixel three rows down moves up two", Passes::all_three, 100, 50,
     {"#.", "..", "..", ".#"}, {"#.", ".#", "..", ".."}},
    {"pixel three rows up moves down two", Passes::all_three, 100, 47,
     {".#", "..", "..", "#."}, {"..", "..", ".#", "#."}},
    {"pixel two rows up moves down one", Passes::all_three, 100, 48,
     {".#", "..", "#."}, {"..", ".#", "#."}},
    {"diagonal two columns away is bridged", Passes::all_three, 100, 50,
     {"#..", "...", "..#"}, {"#..", ".#.", "..#"}},
    {"two columns away one row down: bridged in its own row", Passes::all_three, 100, 50,
     {"#..", "..#"}, {"##.", "..#"}},
    {"diagonal two columns away upwards is bridged", Passes::all_three, 100, 48,
     {"..#", "...", "#.."}, {"..#", ".#.", "#.."}},
    {"three columns away one row down: bridged in its own row", Passes::all_three, 100, 50,
     {"#...", "...#"}, {"###.", "...#"}},
    {"two columns away two rows down: two bridging pixels", Passes::all_three, 100, 50,
     {"#...", "....", "...#"}, {"#...", ".##.", "...#"}},
    {"three columns away one row up: bridged in its own row", Passes::all_three, 100, 49,
     {"...#", "#..."}, {"...#", "###."}},
    {"three columns away two rows up: two bridging pixels", Passes::all_three, 100, 48,
     {"...#", "....", "#..."}, {"...#", ".##.", "#..."}},
    {"only the last pass joins a pixel moved into a scanned row", Passes::all_three,
     100, 47,
     {".#..", "....", "....", "#...", "..##"},
     {"....", "....", ".#..", "#.#.", "..##"}},
    {"single pixel is cleared", Passes::all_three, 100, 50, {"#"}, {"."}},
    {"vertical line is cleared", Passes::all_three, 100, 50,
     {"#", "#", "#", "#", "#"}, {".", ".", ".", ".", "."}},
    {"horizontal line is left alone", Passes::all_three, 100, 50, {"#####"}, {"#####"}},
    {"row 2 is bridged", Passes::all_three, 100, 2, {"#.#"}, {"###"}},
    {"row 1: the -1 read above row 0 stops the bridge", Passes::all_three, 100, 1,
     {"#.#"}, {"..."}},
    {"row 0: not bridged and not examined for clearing", Passes::all_three, 100, 0,
     {"#.#"}, {"#.#"}},
    {"column 239 is beyond every scan", Passes::all_three, 239, 50, {"#.#"}, {"#.#"}},
    {"last pass: gap in the same row", Passes::connect_only, 100, 4, {"#.#"}, {"###"}},
    {"last pass: rows 0 to 3 are not examined", Passes::connect_only, 100, 3,
     {"#.#"}, {"#.#"}},
    {"last pass: two rows down", Passes::connect_only, 100, 10,
     {"#..", "...", "..#"}, {"#..", ".#.", "..#"}},
    {"last pass: two rows up", Passes::connect_only, 100, 8,
     {"..#", "...", "#.."}, {"..#", ".#.", "#.."}},
    {"last pass: neighbour in the next column stops it", Passes::connect_only, 100, 10,
     {"#.#", ".#."}, {"#.#", ".#."}},
    // Scanning upwards, the lower pixel bridges first and so stops the upper one.
    {"last pass: bottom-up order decides", Passes::connect_only, 100, 10,
     {"#.#", "#.."}, {"#.#", "##."}},
};

class JoinPasses : public testing::TestWithParam<JoinCase> {};

TEST_P(JoinPasses, GiveTheExpectedPixels) {
  const JoinCase& c = GetParam();
  imgdes img = standard_image();
  draw(img, {c.left, c.top, c.before});
  run(img, c.passes);
  // Comparing text makes a failure print both pictures. The buffer is framed by `after`, the same
  // frame as the expected side.
  EXPECT_EQ(describe(img, {c.left, c.top, c.after}), describe({c.left, c.top, c.after}));
}

INSTANTIATE_TEST_SUITE_P(Cases, JoinPasses, testing::ValuesIn(join_cases),
                         [](const testing::TestParamInfo<JoinCase>& info) {
                           std::string name;
                           // Test names may hold only letters, digits and underscores, so spaces
                           // and punctuation are dropped; the cast keeps std::isalnum defined for
                           // negative char values.
                           for (const char* p = info.param.name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           // The index keeps names unique even if two of them become equal once
                           // stripped.
                           return name + "_" + std::to_string(info.index);
                         });

// Set pixels only in the image area: every write stays in columns 0-240 and rows
// 0-233, so the rows below the area stay 0 and the columns right of 240 unchanged.
TEST(JoinStage, WritesOnlyInsideTheArea) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    imgdes img = standard_image();
    // Ten sparse rounds with about one pixel in twenty set, then ten crowded ones with two in
    // five, so that both lone pixels and dense neighbourhoods meet the passes.
    std::bernoulli_distribution set(round < 10 ? 0.05 : 0.4);
    // Columns 241 to 255 are drawn as well, so there are set pixels that a stray clearing would
    // remove; rows 234 and below are left alone.
    for (int y = 0; y <= 233; ++y)
      for (int x = 0; x <= 255; ++x)
        if (set(random)) setpixelgray(img, x, y, 255);
    // Taken before the passes run, and read again in the same order afterwards, so the two vectors
    // match entry by entry.
    std::vector<int> right_columns;
    for (int y = 0; y < 244; ++y)
      for (int x = 241; x < 256; ++x) right_columns.push_back(getpixelgray(img, x, y));

    bridge_gaps(img);
    remove_side_isolated(img);
    connect_interrupted_points(img);

    std::vector<int> after;
    for (int y = 0; y < 244; ++y)
      for (int x = 241; x < 256; ++x) after.push_back(getpixelgray(img, x, y));
    EXPECT_EQ(after, right_columns) << "round " << round;
    for (int y = 234; y < 244; ++y)
      for (int x = 0; x < 256; ++x) ASSERT_EQ(getpixelgray(img, x, y), 0) << x << "," << y;
  }
}

// The sweeps keep their fixed extents whatever the image: on a buffer smaller than
// those, every read off it gives -1 and every write off it is refused.
TEST(JoinStage, SmallBufferStaysWithinItsBytes) {
  imgdes img;
  ASSERT_EQ(cmallocimage(img, 6, 5), 0);
  // Row 0 becomes 0, 255, 255, 0, 255, 255 and each further row is shifted by one column, which
  // gives every row gaps of one column at or near the buffer's edges.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) setpixelgray(img, x, y, (x + y) % 3 ? 255 : 0);
  bridge_gaps(img);
  remove_side_isolated(img);
  connect_interrupted_points(img);
  // No particular picture is expected; the passes must come to their end on these 30 pixels and
  // leave only the two levels behind.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const int value = getpixelgray(img, x, y);
      EXPECT_TRUE(value == 0 || value == 255) << x << "," << y;
    }
}

}  // namespace
