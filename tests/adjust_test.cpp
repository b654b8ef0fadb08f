// Brightness, contrast, linearisation, equalisation and pixellation on small fixtures.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "imageops/imageops.h"

namespace {

using Rows = std::vector<std::vector<int>>;

// An image whose buffer is exactly the picture, the area the whole buffer.
imgdes image_of(const Rows& rows) {
  imgdes img;
  EXPECT_EQ(cmallocimage(img, static_cast<int16_t>(rows[0].size()),
                         static_cast<int16_t>(rows.size())),
            0);
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x) setpixelgray(img, x, y, rows[y][x]);
  return img;
}

imgdes filled(int width, int height, int level) {
  return image_of(Rows(height, std::vector<int>(width, level)));
}

Rows rows_of(const imgdes& img) {
  Rows rows(img.ilength, std::vector<int>(img.iwidth));
  for (int y = 0; y < img.ilength; ++y)
    for (int x = 0; x < img.iwidth; ++x) rows[y][x] = getpixelgray(img, x, y);
  return rows;
}

// 16 x 16 pixels holding every level once: pixel (x, y) = 16y + x.
imgdes all_levels() {
  Rows rows(16, std::vector<int>(16));
  for (int v = 0; v < 256; ++v) rows[v / 16][v % 16] = v;
  return image_of(rows);
}

using Operation = std::function<int16_t(imgdes& src, imgdes& res)>;

struct LevelCase {
  std::string name;
  Operation operation;
  std::vector<std::pair<int, int>> levels;  // old level -> new level
};

TEST(GrayTables, MapEachLevel) {
  const LevelCase cases[] = {
      {"brighten up clamps at 255", [](auto& s, auto& r) { return brighten(50, s, r); },
       {{0, 50}, {10, 60}, {205, 255}, {210, 255}, {255, 255}}},
      {"brighten down clamps at 0", [](auto& s, auto& r) { return brighten(-50, s, r); },
       {{10, 0}, {50, 0}, {60, 10}, {255, 205}}},
      {"brighten by the full range", [](auto& s, auto& r) { return brighten(-255, s, r); },
       {{254, 0}, {255, 0}}},
      {"contrast stretches between the bounds",
       [](auto& s, auto& r) { return contrast_enhancement(100, 200, s, r); },
       {{0, 0}, {100, 0}, {101, 2}, {150, 127}, {199, 252}, {200, 255}, {255, 255}}},
      {"contrast with swapped bounds",
       [](auto& s, auto& r) { return contrast_enhancement(200, 100, s, r); },
       {{100, 0}, {101, 2}, {150, 127}, {200, 255}}},
      {"contrast with low = high is a threshold above it",
       [](auto& s, auto& r) { return contrast_enhancement(128, 128, s, r); },
       {{0, 0}, {128, 0}, {129, 255}, {255, 255}}},
      {"contrast over the full range keeps every level",
       [](auto& s, auto& r) { return contrast_enhancement(0, 255, s, r); },
       {{0, 0}, {1, 1}, {77, 77}, {254, 254}, {255, 255}}},
      {"multiply saturates", [](auto& s, auto& r) { return multiply(4, s, r); },
       {{0, 0}, {1, 4}, {63, 252}, {64, 255}, {255, 255}}},
      {"multiply by 0", [](auto& s, auto& r) { return multiply(0, s, r); }, {{200, 0}}},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.name);
    imgdes src = all_levels();
    imgdes res = filled(16, 16, 0);
    ASSERT_EQ(c.operation(src, res), 0);
    for (auto [before, after] : c.levels)
      EXPECT_EQ(getpixelgray(res, before % 16, before / 16), after) << "level " << before;
  }
}

struct RejectCase {
  std::string name;
  Operation operation;
  int16_t status;
};

// Argument checks come before the area check, and nothing is written on failure.
TEST(GrayLevelOperations, RejectArgumentsBeforeWriting) {
  const RejectCase cases[] = {
      {"brighten 256", [](auto& s, auto& r) { return brighten(256, s, r); }, -5},
      {"brighten -256", [](auto& s, auto& r) { return brighten(-256, s, r); }, -5},
      {"contrast low < 0", [](auto& s, auto& r) { return contrast_enhancement(-1, 10, s, r); }, -5},
      {"contrast high > 255",
       [](auto& s, auto& r) { return contrast_enhancement(10, 256, s, r); }, -5},
      {"contrast swapped, then high > 255",
       [](auto& s, auto& r) { return contrast_enhancement(300, 10, s, r); }, -5},
      {"multiply -1", [](auto& s, auto& r) { return multiply(-1, s, r); }, -5},
      {"multiply 256", [](auto& s, auto& r) { return multiply(256, s, r); }, -5},
      {"equalize 0 passes", [](auto& s, auto& r) { return Equalize(0, s, r); }, -12},
      {"equalize -1 passes", [](auto& s, auto& r) { return Equalize(-1, s, r); }, -5},
      {"pixellation 1", [](auto& s, auto& r) { return pixellation(1, s, r); }, -5},
      {"pixellation wider than the area", [](auto& s, auto& r) { return pixellation(9, s, r); }, -5},
  };
  for (const RejectCase& c : cases) {
    SCOPED_TRACE(c.name);
    imgdes src = filled(8, 8, 100);
    imgdes res = filled(8, 8, 7);
    EXPECT_EQ(c.operation(src, res), c.status);
    EXPECT_EQ(rows_of(res), rows_of(filled(8, 8, 7)));
  }
}

TEST(GrayLevelOperations, RejectBadAreasBeforeWriting) {
  const std::pair<std::string, Operation> operations[] = {
      {"brighten", [](auto& s, auto& r) { return brighten(10, s, r); }},
      {"contrast", [](auto& s, auto& r) { return contrast_enhancement(10, 20, s, r); }},
      {"multiply", [](auto& s, auto& r) { return multiply(2, s, r); }},
      {"linearize", [](auto& s, auto& r) { return Linearize(s, r); }},
      {"equalize", [](auto& s, auto& r) { return Equalize(5, s, r); }},
      {"pixellation", [](auto& s, auto& r) { return pixellation(2, s, r); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    imgdes no_buffer;
    imgdes src = filled(8, 8, 100);
    imgdes res = filled(8, 8, 7);
    EXPECT_EQ(operation(no_buffer, res), -1);
    EXPECT_EQ(operation(src, no_buffer), -1);
    // A result whose corner leaves too little room for the source area.
    setimagearea(res, 1, 1, 7, 7);
    EXPECT_EQ(operation(src, res), -1);
    EXPECT_EQ(rows_of(res), rows_of(filled(8, 8, 7)));
  }
}

struct LinearizeCase {
  std::string name;
  Rows before;
  Rows after;
};

TEST(Linearize, SharesLevelsOutByTheCumulativeHistogram) {
  const LinearizeCase cases[] = {
      // Half weight at the ends puts a half-dark image's dark level mid-way.
      {"half 0, half 255", {{0, 0, 0, 0}, {255, 255, 255, 255}}, {{127, 127, 127, 127}, {255, 255, 255, 255}}},
      // C = 0 up to 99, 2 from 100, 3 from 200; total 3.
      {"three levels", {{0, 100}, {100, 200}}, {{0, 170}, {170, 255}}},
      {"one level mid-range", {{90, 90}, {90, 90}}, {{255, 255}, {255, 255}}},
      // Weighted total 0: nothing to share out, the source is copied.
      {"one pixel at 255", {{255}}, {{255}}},
      {"one pixel at 0", {{0}}, {{0}}},
      {"one pixel at each end", {{0, 255}}, {{0, 255}}},
  };
  for (const LinearizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    imgdes src = image_of(c.before);
    imgdes res = filled(c.before[0].size(), c.before.size(), 1);
    ASSERT_EQ(Linearize(src, res), 0);
    EXPECT_EQ(rows_of(res), c.after);
  }
}

// Over 8.4 million pixels the cumulative count times 255 no longer fits in 32 bits.
TEST(Linearize, LargeAreasDoNotOverflow) {
  imgdes img;
  ASSERT_EQ(cmallocimage(img, 4000, 2200), 0);
  std::fill_n(img.ibuff.get(), 4000 * 2200, uint8_t{100});
  ASSERT_EQ(Linearize(img, img), 0);
  EXPECT_EQ(getpixelgray(img, 0, 0), 255);
  EXPECT_EQ(getpixelgray(img, 3999, 2199), 255);
}

// Scripted keys for the poll between passes; counts the polls.
struct ScriptedKeys {
  std::deque<int> keys;
  int polls = 0;
  KeyPoll poll() {
    return [this]() -> std::optional<int> {
      ++polls;
      if (keys.empty()) return std::nullopt;
      const int key = keys.front();
      keys.pop_front();
      return key;
    };
  }
};

// 16 x 16 (flat count 1 a level): top half 0, bottom half 255. Level 255 can never move,
// so the histogram never looks flat.
imgdes half_dark() {
  Rows rows(16, std::vector<int>(16, 0));
  for (int y = 8; y < 16; ++y) rows[y] = std::vector<int>(16, 255);
  return image_of(rows);
}

// The top half after `passes` in-place passes: each pass moves all but the last pixel of
// the crowded level up one, which leaves a staircase at the end of the scan.
Rows staircase_after(int passes) {
  Rows rows = rows_of(half_dark());
  for (int k = 0; k < 128; ++k) rows[k / 16][k % 16] = std::max(0, std::min(passes, 127 - k));
  return rows;
}

TEST(Equalize, InPlacePassesMoveCrowdedLevelsUp) {
  ScriptedKeys keys;
  imgdes img = half_dark();
  EXPECT_EQ(histoequalize(3, EscapeKey::stops, img, img, keys.poll()), -12);
  EXPECT_EQ(rows_of(img), staircase_after(3));
  EXPECT_EQ(keys.polls, 3);
}

// Every pass reads the source again; only the histogram carries over, so by the second
// pass level 0 is no longer crowded and the result is the source.
TEST(Equalize, SeparateResultHoldsTheLastPass) {
  ScriptedKeys keys;
  imgdes src = half_dark();
  imgdes res = filled(16, 16, 9);
  EXPECT_EQ(histoequalize(1, EscapeKey::stops, src, res, keys.poll()), -12);
  EXPECT_EQ(rows_of(res), staircase_after(1));
  EXPECT_EQ(histoequalize(3, EscapeKey::stops, src, res, keys.poll()), -12);
  EXPECT_EQ(rows_of(res), rows_of(half_dark()));
}

TEST(Equalize, EscStopsAfterThePassOtherKeysAreUsedUp) {
  ScriptedKeys keys{{'a', 27, 'b'}};
  imgdes img = half_dark();
  EXPECT_EQ(histoequalize(10, EscapeKey::stops, img, img, keys.poll()), -12);
  EXPECT_EQ(rows_of(img), staircase_after(2));
  EXPECT_EQ(keys.keys, std::deque<int>{'b'});
}

TEST(Equalize, IgnoredEscapeLeavesTheKeysAlone) {
  ScriptedKeys keys{{27}};
  imgdes img = half_dark();
  EXPECT_EQ(histoequalize(4, EscapeKey::ignored, img, img, keys.poll()), -12);
  EXPECT_EQ(rows_of(img), staircase_after(4));
  EXPECT_EQ(keys.polls, 0);
}

// The console poll between passes must not wait for a key.
TEST(Equalize, PollsTheConsoleWithoutBlocking) {
  imgdes img = half_dark();
  EXPECT_EQ(Equalize(3, img, img), -12);
  EXPECT_EQ(rows_of(img), staircase_after(3));
}

// All 256 pixels at 0: one pass moves all but the last to 1, and then levels 0, 80, 160
// and 255 all hold fewer than 8 pixels, which counts as flat.
TEST(Equalize, FlatHistogramEndsWithSuccess) {
  ScriptedKeys keys;
  imgdes src = filled(16, 16, 0);
  imgdes res = filled(16, 16, 9);
  EXPECT_EQ(histoequalize(50, EscapeKey::stops, src, res, keys.poll()), 0);
  Rows expected(16, std::vector<int>(16, 1));
  expected[15][15] = 0;
  EXPECT_EQ(rows_of(res), expected);
  EXPECT_EQ(keys.polls, 0);
}

// 10y + x: every block mean has a fraction, so rounding shows.
imgdes five_by_five() {
  Rows rows(5, std::vector<int>(5));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) rows[y][x] = 10 * y + x;
  return image_of(rows);
}

const Rows five_by_five_in_blocks_of_two = {
    {5, 5, 7, 7, 4},
    {5, 5, 7, 7, 14},
    {25, 25, 27, 27, 24},
    {25, 25, 27, 27, 34},
    {40, 41, 42, 43, 44},
};

TEST(Pixellation, AveragesWholeBlocksAndKeepsTheLeftovers) {
  imgdes img = five_by_five();
  ASSERT_EQ(pixellation(2, img, img), 0);
  EXPECT_EQ(rows_of(img), five_by_five_in_blocks_of_two);
}

TEST(Pixellation, WritesAtTheCornerOfTheResultArea) {
  imgdes src = five_by_five();
  imgdes res = filled(8, 7, 99);
  setimagearea(res, 2, 1, 7, 6);
  ASSERT_EQ(pixellation(2, src, res), 0);
  Rows expected = rows_of(filled(8, 7, 99));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) expected[y + 1][x + 2] = five_by_five_in_blocks_of_two[y][x];
  EXPECT_EQ(rows_of(res), expected);
  EXPECT_EQ(rows_of(src), rows_of(five_by_five()));
}

struct SizeCase {
  int width, height, size;
  int16_t status;
};

TEST(Pixellation, SizeIsBoundByTheAreaAnd63) {
  const SizeCase cases[] = {
      {5, 5, 5, 0},   {5, 5, 6, -5},  {3, 10, 3, 0},   {3, 10, 4, -5},   {10, 3, 4, -5},
      {63, 70, 63, 0}, {64, 64, 63, 0}, {64, 64, 64, -5}, {70, 70, 2, 0},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " size " << c.size);
    imgdes img = filled(c.width, c.height, 3);
    setpixelgray(img, 0, 0, 255);
    EXPECT_EQ(pixellation(c.size, img, img), c.status);
    const int first_block_mean = 3 + 252 / (c.size * c.size);
    EXPECT_EQ(getpixelgray(img, 0, 0), c.status == 0 ? first_block_mean : 255);
  }
}

}  // namespace
