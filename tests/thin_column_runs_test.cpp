// thin_column_runs on one-column fixtures, and what it must leave alone.
#include "thin/thin_column_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int standard_width = 256;
constexpr int standard_rows = 244;
constexpr int column = 7;

// Rows first..last of the column hold value; every other row is 0.
struct Rows {
  int first, last, value;
};

struct ColumnCase {
  std::string name;
  int limit;
  std::vector<Rows> before;
  std::vector<Rows> after;
};

void PrintTo(const ColumnCase& c, std::ostream* os) {
  *os << c.name;
}

// A standard image (256 x 244, area rows 0-233) made without the program-ending
// allocator, so that a failure here is the thinning's.
imgdes standard_image() {
  imgdes img;
  EXPECT_EQ(cmallocimage(img, standard_width, standard_rows), 0);
  setimagearea(img, 0, 0, 255, 233);
  return img;
}

std::vector<int> column_of(const std::vector<Rows>& spans) {
  std::vector<int> values(standard_rows, 0);
  for (const Rows& span : spans)
    for (int y = span.first; y <= span.last; ++y) values[y] = span.value;
  return values;
}

std::vector<int> read_column(const imgdes& img, int x) {
  std::vector<int> values(standard_rows);
  for (int y = 0; y < standard_rows; ++y) values[y] = getpixelgray(img, x, y);
  return values;
}

using Thinning = void (*)(imgdes&, int);
struct NamedThinning {
  const char* name;
  Thinning thin;
};
// The fast form (taken for these buffers) and the plain one must agree on every case.
constexpr NamedThinning both_forms[] = {{"thin_column_runs", thin_column_runs},
                                        {"thin_column_runs_by_pixel", thin_column_runs_by_pixel}};

class OneColumn : public testing::TestWithParam<ColumnCase> {};

TEST_P(OneColumn, KeepsTheExpectedRows) {
  const ColumnCase& c = GetParam();
  for (const auto& [name, thin] : both_forms) {
    SCOPED_TRACE(name);
    imgdes img = standard_image();
    const std::vector<int> before = column_of(c.before);
    for (int y = 0; y < standard_rows; ++y) setpixelgray(img, column, y, before[y]);

    thin(img, c.limit);

    EXPECT_EQ(read_column(img, column), column_of(c.after));
    EXPECT_EQ(read_column(img, column - 1), std::vector<int>(standard_rows, 0));
    EXPECT_EQ(read_column(img, column + 1), std::vector<int>(standard_rows, 0));
  }
}

INSTANTIATE_TEST_SUITE_P(
    ThinColumnRuns, OneColumn,
    testing::Values(
        // A run of L pixels from row 10 keeps row 9 + (L+1)/2.
        ColumnCase{"length1", 220, {{10, 10, 255}}, {{10, 10, 255}}},
        ColumnCase{"length2", 220, {{10, 11, 255}}, {{10, 10, 255}}},
        ColumnCase{"length3", 220, {{10, 12, 255}}, {{11, 11, 255}}},
        ColumnCase{"length4", 220, {{10, 13, 255}}, {{11, 11, 255}}},
        ColumnCase{"length5", 220, {{10, 14, 255}}, {{12, 12, 255}}},
        ColumnCase{"length6", 220, {{10, 15, 255}}, {{12, 12, 255}}},
        ColumnCase{"length7", 220, {{10, 16, 255}}, {{13, 13, 255}}},
        ColumnCase{"length8", 220, {{10, 17, 255}}, {{13, 13, 255}}},
        // 10 ends a run, 11 continues it.
        ColumnCase{"closedBy10", 220, {{10, 13, 255}, {14, 14, 10}}, {{11, 11, 255}}},
        ColumnCase{"continuedBy11", 220, {{10, 13, 255}, {14, 14, 11}}, {{12, 12, 255}}},
        ColumnCase{"dimRunBecomes255", 220, {{10, 12, 11}}, {{11, 11, 255}}},
        ColumnCase{"startAt10KeepsNothing", 220, {{10, 10, 10}, {11, 11, 255}}, {}},
        // The ending pixel and the two rows under it are cleared whatever they hold.
        ColumnCase{"clearsTwoRowsPastTheEnd",
                   220,
                   {{10, 14, 255}, {15, 15, 7}, {16, 17, 255}},
                   {{12, 12, 255}}},
        // A dim start counts 1 and clears three rows; the rest is then a run of its own.
        ColumnCase{"shortRunBelowDimPixel", 220, {{10, 10, 5}, {11, 14, 255}}, {{13, 13, 255}}},
        ColumnCase{"twoRunsOneZeroApart",
                   220,
                   {{10, 14, 255}, {16, 20, 255}},
                   {{12, 12, 255}, {19, 19, 255}}},
        ColumnCase{"twoRunsThreeZerosApart",
                   220,
                   {{10, 14, 255}, {18, 22, 255}},
                   {{12, 12, 255}, {20, 20, 255}}},
        // No zero above: not a run.
        ColumnCase{"touchingTheTopRow", 220, {{0, 5, 255}}, {{0, 5, 255}}},
        // Runs that reach the bound: counted to limit, cleared to limit+2, rest kept.
        ColumnCase{"reachesBound220", 220, {{200, 233, 255}}, {{209, 209, 255}, {223, 233, 255}}},
        ColumnCase{"startsAtBound220", 220, {{220, 223, 255}}, {{223, 223, 255}}},
        ColumnCase{"endsAtBound220", 220, {{219, 223, 255}}, {{219, 219, 255}, {223, 223, 255}}},
        // With 239 the rows below the area are read and written too.
        ColumnCase{
            "reachesBound239BelowArea", 239, {{230, 243, 255}}, {{234, 234, 255}, {242, 243, 255}}},
        ColumnCase{"startsAtBound239", 239, {{239, 243, 255}}, {{242, 243, 255}}}),
    [](const testing::TestParamInfo<ColumnCase>& info) { return info.param.name; });

TEST(ThinColumnRuns, WritesOnlyInsideTheLimit) {
  for (const auto& [name, thin] : both_forms) {
    SCOPED_TRACE(name);
    imgdes img = standard_image();
    for (int y = 0; y < standard_rows; ++y)
      for (int x = 0; x < standard_width; ++x) setpixelgray(img, x, y, y == 5 ? 0 : 200);

    thin(img, 220);

    // In each thinned column the run under row 5 reaches the bound: k = 215.
    std::vector<int> thinned(standard_rows, 200);
    for (int y = 5; y <= 222; ++y) thinned[y] = y == 112 ? 255 : 0;
    std::vector<int> untouched(standard_rows, 200);
    untouched[5] = 0;
    for (int x = 0; x < standard_width; ++x)
      ASSERT_EQ(read_column(img, x), x < 220 ? thinned : untouched) << "column " << x;
  }
}

TEST(ThinColumnRuns, StaysInsideASmallBuffer) {
  // A limit beyond the buffer: reads off it give -1 and writes off it are not made.
  imgdes img;
  ASSERT_EQ(cmallocimage(img, 6, 8), 0);
  for (int y = 5; y <= 7; ++y) setpixelgray(img, 2, y, 255);
  setpixelgray(img, 0, 7, 255);

  thin_column_runs(img, 8);

  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(getpixelgray(img, 2, y), y == 6 ? 255 : 0) << "row " << y;
    EXPECT_EQ(getpixelgray(img, 0, y), y == 7 ? 255 : 0) << "row " << y;
  }
}

// Random images of runs of every kind (dim starts, values around 10, gaps of 0 to 3
// rows), in buffers of odd widths and heights around the limit: the fast form must give
// the plain form's image, below the area and past the limit included. Short stretches
// give many runs a column; long ones give runs that are counted over many rows, often
// to the bound, in some columns of a strip while the others go on. Limits 16, 17 and 31
// put the last columns at the right edge of a 16-column strip or just past it.
struct Stretches {
  const char* name;
  int longest;
  int trials;
};
constexpr Stretches stretch_kinds[] = {{"short", 12, 400}, {"long", 120, 150}};

TEST(ThinColumnRuns, FastFormMatchesThePlainForm) {
  std::mt19937 random(20240601);
  constexpr int levels[] = {0, 0, 0, 0, 1, 5, 10, 10, 11, 12, 128, 255, 255, 255, 255, 255};
  constexpr int limits[] = {220, 239, 241, 1, 7, 9, 100, 16, 17, 31};
  for (const auto& [kind, longest, trials] : stretch_kinds) {
    SCOPED_TRACE(kind);
    for (int trial = 0; trial < trials; ++trial) {
      const int limit = limits[trial % std::size(limits)];
      const int width = limit + static_cast<int>(random() % 12);
      const int rows = limit + 1 + static_cast<int>(random() % 6);  // below limit+3 too
      imgdes plain;
      ASSERT_EQ(cmallocimage(plain, static_cast<int16_t>(width), static_cast<int16_t>(rows)), 0);
      for (int x = 0; x < width; ++x) {
        int y = 0;
        while (y < rows) {  // stretches of one level, 1 to `longest` rows long
          const int level = levels[random() % std::size(levels)];
          for (int n = 1 + static_cast<int>(random() % longest); n > 0 && y < rows; --n, ++y)
            setpixelgray(plain, x, y, level);
        }
      }
      imgdes fast;
      ASSERT_EQ(cmallocimage(fast, static_cast<int16_t>(width), static_cast<int16_t>(rows)), 0);
      std::copy_n(plain.ibuff.get(), width * rows, fast.ibuff.get());

      thin_column_runs_by_pixel(plain, limit);
      thin_column_runs(fast, limit);

      ASSERT_TRUE(std::equal(plain.ibuff.get(), plain.ibuff.get() + width * rows, fast.ibuff.get()))
          << "trial " << trial << ", limit " << limit << ", " << width << " x " << rows;
    }
  }
}

}  // namespace
