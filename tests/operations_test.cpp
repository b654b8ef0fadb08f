// The image operations: point and table operations, two-image operations, copying,
// the quarter turn and the histogram, with the area and room checks in front of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "imageops/imageops.h"
#include "imageops/table_ops.h"
#include "image_helpers.h"

namespace {

// A buffer of the given rows, its area the whole buffer.
imgdes image_of(const Rows& rows) {
  imgdes img;
  // The first row sets the width, so `rows` must not be empty and its rows should be equally long.
  const auto width = static_cast<int16_t>(rows.front().size());
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value.
  EXPECT_EQ(cmallocimage(img, width, static_cast<int16_t>(rows.size())), 0);
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x)
      setpixelgray(img, static_cast<int>(x), static_cast<int>(y), rows[y][x]);
  return img;
}

imgdes filled(int16_t width, int16_t length, int level) {
  return image_of(Rows(static_cast<size_t>(length), std::vector<int>(width, level)));
}

// ---- Table operations ----------------------------------------------------------------

struct PointCase {
  // `in` and `out` are single rows; the test repeats them to make an image of two rows.
  std::string name;
  int16_t (*operation)(imgdes&, imgdes&);
  std::vector<int> in, out;
};

// Binarize takes its level first; these wrappers fix the level so that it fits the two-image
// signature of PointCase.
int16_t binarize_128(imgdes& src, imgdes& res) {
  return Binarize(128, src, res);
}
int16_t binarize_0(imgdes& src, imgdes& res) {
  return Binarize(0, src, res);
}
int16_t binarize_255(imgdes& src, imgdes& res) {
  return Binarize(255, src, res);
}
int16_t band_table(imgdes& src, imgdes& res) {
  std::array<uint8_t, 256> table;
  // XOR with a constant gives each level a different result, 0 to 90 and 255 to 165 for instance,
  // so a wrong index into the table can't go unnoticed.
  for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(v ^ 0x5A);
  return lookup_table(table, src, res);
}

TEST(PointOperations, MapEveryLevelOfTheArea) {
  // Rows wider than one vector step, so the vector body and the scalar rest both count.
  const std::vector<int> levels = {0, 1,  15,  16, 127, 128, 129, 200, 254, 255,
                                   7, 99, 250, 3,  128, 127, 0,   255, 64};
  // Works out the expected row one level at a time with a plain formula. For Binarize the level
  // itself belongs to the upper side: at 128, 127 gives 0 and 128 gives 255.
  auto mapped = [&](auto f) {
    std::vector<int> out;
    for (int v : levels) out.push_back(f(v));
    return out;
  };
  const PointCase cases[] = {
      {"Binarize 128", binarize_128, levels, mapped([](int v) { return v < 128 ? 0 : 255; })},
      {"Binarize 0", binarize_0, levels, mapped([](int) { return 255; })},
      {"Binarize 255", binarize_255, levels, mapped([](int v) { return v < 255 ? 0 : 255; })},
      {"Inverse", Inverse, levels, mapped([](int v) { return 255 - v; })},
      {"lookup_table", band_table, levels, mapped([](int v) { return v ^ 0x5A; })},
  };
  for (const auto& c : cases) {
    imgdes src = image_of({c.in, c.in});
    // 77 is not an expected output of any case, so a pixel that was never written shows up.
    imgdes res = filled(static_cast<int16_t>(c.in.size()), 2, 77);
    ASSERT_EQ(c.operation(src, res), 0) << c.name;
    EXPECT_EQ(pixels(res), (Rows{c.out, c.out})) << c.name;
    // The run in place comes last because it overwrites the input that the first run needs.
    ASSERT_EQ(c.operation(src, src), 0) << c.name << " in place";
    EXPECT_EQ(pixels(src), (Rows{c.out, c.out})) << c.name << " in place";
  }
}

TEST(PointOperations, InverseTwiceRestores) {
  std::mt19937 rng(7);
  // 53 columns are three groups of 16 and a rest of 5, so the rest of each row has to be restored
  // too.
  imgdes img = random_image(53, 9, rng);
  const Rows before = pixels(img);
  Inverse(img, img);
  Inverse(img, img);
  EXPECT_EQ(pixels(img), before);
}

TEST(PointOperations, BinarizeRefusesLevelsOutsideTheByteBeforeTheAreaCheck) {
  // Cut down to a byte, 256 would turn into 0 and -1 into 255, both valid levels, so the range
  // must be checked on the full 16-bit value.
  for (int16_t level : {int16_t{256}, int16_t{-1}, int16_t{-32768}}) {
    imgdes src = filled(4, 2, 200);
    imgdes res = filled(4, 2, 9);
    setimagearea(res, 3, 1, 0, 0);  // reversed: the area check must not have run
    EXPECT_EQ(Binarize(level, src, res), -5) << level;
    // The area check would have put the corners in order and made stx 0; that it is still 3 shows
    // that the level was refused first.
    EXPECT_EQ(res.stx, 3) << level;
    EXPECT_EQ(pixels(res), pixels(filled(4, 2, 9))) << level;
  }
}

// Only the area is written, at the result's corner, from the source's area.
TEST(PointOperations, WorkOnTheAreaAtEachImagesCorner) {
  imgdes src = image_of({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}});
  setimagearea(src, 1, 1, 2, 2);  // 6 7 / 10 11
  imgdes res = filled(5, 4, 0);
  setimagearea(res, 3, 2, 3, 2);  // only the corner counts
  // The block of 2 by 2 goes to columns 3 to 4 and rows 2 to 3, which just fits the result buffer.
  // The source corner 6 arrives there as 255 - 6 = 249.
  ASSERT_EQ(Inverse(src, res), 0);
  EXPECT_EQ(pixels(res),
            (Rows{{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 249, 248}, {0, 0, 0, 245, 244}}));
}

// ---- Failing checks write nothing -----------------------------------------------------

using Operation = int16_t (*)(imgdes&, imgdes&, imgdes&);

// The one-source operations are wrapped to take three images and ignore the middle one, so that
// the same loops can drive them and the two-source operations.
int16_t inverse3(imgdes& a, imgdes&, imgdes& r) {
  return Inverse(a, r);
}
int16_t binarize3(imgdes& a, imgdes&, imgdes& r) {
  return Binarize(100, a, r);
}
int16_t table3(imgdes& a, imgdes&, imgdes& r) {
  return band_table(a, r);
}
int16_t copy3(imgdes& a, imgdes&, imgdes& r) {
  return Copy_image(a, r);
}
int16_t mirror3(imgdes& a, imgdes&, imgdes& r) {
  return mirrorimage(a, r);
}

struct NamedOperation {
  const char* name;
  Operation operation;
  bool uses_second;  // whether the middle image takes part
};

// Both the failing-area test and the shared-buffer test loop over this table, so an operation
// added here is covered by both.
const NamedOperation all_operations[] = {
    {"Binarize", binarize3, false},  {"Inverse", inverse3, false},
    {"lookup_table", table3, false}, {"Copy_image", copy3, false},
    {"mirrorimage", mirror3, false}, {"add_image", add_image, true},
    {"sub_image", sub_image, true},  {"and_image", and_image, true},
};

TEST(AreaChecks, BadAreaOrMissingRoomFailsWithNothingWritten) {
  enum class Fault { no_buffer, area_past_buffer, result_lacks_room, second_lacks_room };
  for (const auto& op : all_operations) {
    for (Fault fault : {Fault::no_buffer, Fault::area_past_buffer, Fault::result_lacks_room,
                        Fault::second_lacks_room}) {
      // An operation that ignores the middle image would succeed despite this fault, so the
      // combination is left out.
      if (fault == Fault::second_lacks_room && !op.uses_second) continue;
      // Fresh images for each fault, so that exactly one thing is wrong in each call.
      imgdes a = filled(6, 4, 200);
      imgdes b = filled(6, 4, 100);
      imgdes r = filled(6, 4, 33);
      switch (fault) {
        case Fault::no_buffer:
          a = imgdes{};
          break;
        case Fault::area_past_buffer:
          // Corners are inclusive: endy 4 asks for a fifth row in a buffer of four.
          setimagearea(a, 0, 0, 5, 4);
          break;
        case Fault::result_lacks_room:
          // The source is six columns wide, but only five are left from column 1 of the result.
          setimagearea(r, 1, 0, 5, 3);
          break;
        case Fault::second_lacks_room:
          // Four rows are needed, and only three remain from row 1 of the second image.
          setimagearea(b, 0, 1, 5, 3);
          break;
      }
      EXPECT_EQ(op.operation(a, b, r), -1) << op.name << " fault " << static_cast<int>(fault);
      // None of the operations makes 33 out of 200 and 100 (add gives 255, sub 100, and 64), so
      // even a single written pixel would be seen.
      EXPECT_EQ(pixels(r), pixels(filled(6, 4, 33))) << op.name;
    }
  }
}

TEST(AreaChecks, ReversedCornersArePutInOrderInTheCallersDescriptors) {
  imgdes a = filled(4, 3, 10);
  imgdes r = filled(4, 3, 0);
  setimagearea(a, 3, 2, 0, 0);
  setimagearea(r, 3, 2, 0, 0);
  ASSERT_EQ(Inverse(a, r), 0);
  // The operations take descriptors by reference, so the corners (3,2) and (0,0) come back
  // exchanged and stay that way for the caller's later calls.
  EXPECT_EQ((std::array{a.stx, a.sty, a.endx, a.endy}), (std::array<int16_t, 4>{0, 0, 3, 2}));
  EXPECT_EQ((std::array{r.stx, r.sty, r.endx, r.endy}), (std::array<int16_t, 4>{0, 0, 3, 2}));
  EXPECT_EQ(pixels(r), pixels(filled(4, 3, 245)));
}

// ---- Two-image operations -------------------------------------------------------------

TEST(TwoImageOperations, SaturateClampAndMask) {
  struct Case {
    Operation operation;
    const char* name;
    int a, b, expected;
  };
  // The first sum is 300 and must stop at 255, where a byte that wraps would hold 44; likewise 100
  // - 200 must stop at 0 and not become 156. The other rows check exact results and the limits
  // themselves.
  const Case cases[] = {
      {add_image, "add", 200, 100, 255},    {add_image, "add", 100, 55, 155},
      {add_image, "add", 255, 255, 255},    {sub_image, "sub", 100, 200, 0},
      {sub_image, "sub", 200, 100, 100},    {sub_image, "sub", 7, 7, 0},
      {and_image, "and", 0xF0, 0x3C, 0x30},
  };
  for (const auto& c : cases) {
    imgdes a = filled(37, 2, c.a);  // past one vector step, with a rest
    imgdes b = filled(37, 2, c.b);
    imgdes r = filled(37, 2, 1);
    ASSERT_EQ(c.operation(a, b, r), 0) << c.name;
    EXPECT_EQ(pixels(r), pixels(filled(37, 2, c.expected))) << c.name << " " << c.a << "," << c.b;
  }
}

// The result may be either source, or overlap them at a shifted corner of one buffer:
// every result row comes from the source rows as they were before it was written.
TEST(TwoImageOperations, ResultMayShareTheSourcesBuffer) {
  std::mt19937 rng(11);
  for (const auto& op : all_operations) {
    for (int shift : {0, 1, 5}) {
      imgdes a = random_image(40, 6, rng);
      imgdes b = random_image(40, 6, rng);
      // 34 columns of the 40 are used, so that even with shift 5 the result ends at column 38,
      // inside the buffer.
      setimagearea(a, 0, 0, 33, 5);
      // Expected: the same operation from copies of the sources into a separate buffer.
      imgdes a_copy = clone(a);
      imgdes b_copy = clone(b);
      // Cloned from `a` and not filled with a constant, because the shared buffer keeps its old
      // pixels outside the result and the comparison covers the whole buffer.
      imgdes expected = clone(a);
      setimagearea(expected, static_cast<int16_t>(shift), 0, 39, 5);
      ASSERT_EQ(op.operation(a_copy, b_copy, expected), 0) << op.name << " shift " << shift;

      imgdes res = a;  // same buffer, corner moved right by `shift` columns
      setimagearea(res, static_cast<int16_t>(shift), 0, 39, 5);
      ASSERT_EQ(op.operation(a, b, res), 0) << op.name << " shift " << shift;
      // `res` writes into the buffer of `a`, so the outcome is read through `a`.
      EXPECT_EQ(pixels(a), pixels(expected)) << op.name << " shift " << shift;
    }
  }
}

// The vector rows against one pixel at a time, over widths around the vector steps,
// with and without a corner offset (whole rows are joined into one run only without).
TEST(TwoImageOperations, RowsMatchOnePixelAtATime) {
  std::mt19937 rng(3);
  // The widths run 1, 4, 7 up to 139. As 3 shares no factor with 32, they leave every possible
  // rest after steps of 16 or 32 pixels.
  for (int width = 1; width <= 140; width += 3) {
    for (int offset : {0, 3}) {
      // The offset is added to the buffer, so the area is `width` columns wide either way; with
      // offset 0 it fills the whole buffer.
      const auto buffer_width = static_cast<int16_t>(width + offset);
      imgdes a = random_image(buffer_width, 3, rng);
      imgdes b = random_image(buffer_width, 3, rng);
      imgdes sum = filled(buffer_width, 3, 0);
      imgdes diff = filled(buffer_width, 3, 0);
      imgdes mask = filled(buffer_width, 3, 0);
      imgdes bin = filled(buffer_width, 3, 0);
      imgdes mapped = filled(buffer_width, 3, 0);
      imgdes inverse = filled(buffer_width, 3, 0);
      std::array<uint8_t, 256> table;
      for (auto& entry : table) entry = static_cast<uint8_t>(rng());
      for (imgdes* img : {&a, &b, &sum, &diff, &mask, &bin, &mapped, &inverse})
        setimagearea(*img, static_cast<int16_t>(offset), 0, static_cast<int16_t>(buffer_width - 1),
                     2);
      // Kept within 0 to 255, since Binarize answers any other level with -5.
      const int level = static_cast<int>(rng() % 256);
      ASSERT_EQ(add_image(a, b, sum), 0);
      ASSERT_EQ(sub_image(a, b, diff), 0);
      ASSERT_EQ(and_image(a, b, mask), 0);
      ASSERT_EQ(Binarize(static_cast<int16_t>(level), a, bin), 0);
      ASSERT_EQ(lookup_table(table, a, mapped), 0);
      ASSERT_EQ(Inverse(a, inverse), 0);
      for (int y = 0; y < 3; ++y) {
        for (int x = offset; x < buffer_width; ++x) {
          // Reading the sources after the operations is fine because every result has a buffer of
          // its own.
          const int p = getpixelgray(a, x, y), q = getpixelgray(b, x, y);
          ASSERT_EQ(getpixelgray(sum, x, y), std::min(p + q, 255)) << width;
          ASSERT_EQ(getpixelgray(diff, x, y), std::max(p - q, 0)) << width;
          ASSERT_EQ(getpixelgray(mask, x, y), p & q) << width;
          ASSERT_EQ(getpixelgray(bin, x, y), p < level ? 0 : 255) << width;
          ASSERT_EQ(getpixelgray(mapped, x, y), table[p]) << width;
          ASSERT_EQ(getpixelgray(inverse, x, y), 255 - p) << width;
        }
        // With offset 3, columns 0 to 2 lie left of the area and must keep their initial 0; with
        // offset 0 the loop does nothing.
        for (int x = 0; x < offset; ++x) ASSERT_EQ(getpixelgray(sum, x, y), 0);
      }
    }
  }
}

// ---- Copy_image ------------------------------------------------------------------------

TEST(CopyImage, OverlappingCopyWithinOneBufferIsCorrectBothWays) {
  struct Case {
    const char* name;
    int16_t src_x, src_y, dst_x, dst_y;
  };
  // Each direction needs its own copying order. In "down", source rows 0 to 4 go to rows 2 to 6,
  // so starting at the top would overwrite row 2 before it is read; in "up" starting at the bottom
  // does the same damage.
  const Case cases[] = {
      {"down", 0, 0, 0, 2}, {"up", 0, 3, 0, 1},         {"right", 0, 1, 3, 1},
      {"left", 4, 1, 1, 1}, {"down right", 1, 0, 3, 2}, {"up left", 3, 3, 0, 1},
  };
  std::mt19937 rng(5);
  for (const auto& c : cases) {
    imgdes img = random_image(12, 9, rng);
    const Rows before = pixels(img);
    // Three descriptors now refer to one pixel buffer, each with its own area, so setting the
    // areas below leaves `img` as it was.
    imgdes src = img, dst = img;
    setimagearea(src, c.src_x, c.src_y, static_cast<int16_t>(c.src_x + 6),
                 static_cast<int16_t>(c.src_y + 4));
    // The area reaches to the buffer's last pixel and is larger than the 7 by 5 block; the source
    // decides how much is copied.
    setimagearea(dst, c.dst_x, c.dst_y, 11, 8);
    ASSERT_EQ(Copy_image(src, dst), 0) << c.name;
    Rows expected = before;
    // Built from the snapshot, so the overlap can't affect the expected picture.
    for (int j = 0; j < 5; ++j)
      for (int i = 0; i < 7; ++i)
        expected[c.dst_y + j][c.dst_x + i] = before[c.src_y + j][c.src_x + i];
    EXPECT_EQ(pixels(img), expected) << c.name;
    EXPECT_EQ(dst.endx, 11) << "the destination's area is not changed";
  }
}

// ---- rotate_90degree -------------------------------------------------------------------

TEST(Rotate, TurnsTheSquareOneLessThanTheSmallerSideAndMirrorsTheRest) {
  imgdes img = image_of({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  ASSERT_EQ(rotate_90degree(img), 0);
  // The square has side 2: exchanging its axes turns the rows into 1 4 3, 2 5 6 and 7 8 9, and
  // mirroring each whole row then gives the result here.
  EXPECT_EQ(pixels(img), (Rows{{3, 4, 1}, {6, 5, 2}, {9, 8, 7}}));
}

TEST(Rotate, StandardAreaMapping) {
  imgdes img = standard_image();
  // Every source pixel distinct enough to be traced: value from its position.
  auto source = [](int x, int y) { return (x * 7 + y * 13) % 251; };
  // source(1, 0) is 7 and source(0, 1) is 13, so exchanged coordinates give a different value; the
  // remainder by 251 keeps every value within a byte.
  for (int y = 0; y < 244; ++y)
    for (int x = 0; x < 256; ++x) setpixelgray(img, x, y, source(x, y));
  ASSERT_EQ(rotate_90degree(img), 0);
  for (int y = 0; y < 244; ++y) {
    for (int x = 0; x < 256; ++x) {
      int expected;
      // The area is 256 by 234, so the square covers columns and rows 0 to 232. After the mirror,
      // column x holds what was in column 255 - x: for x up to 22 that is 233 or more, outside the
      // square and only mirrored, as is row 233. From x = 23 on, the pixel came from inside the
      // square and has its axes exchanged as well.
      if (y >= 234)
        expected = source(x, y);  // outside the area: untouched
      else if (x <= 22)
        expected = source(255 - x, y);
      else if (y == 233)
        expected = source(255 - x, 233);
      else
        expected = source(y, 255 - x);
      ASSERT_EQ(getpixelgray(img, x, y), expected) << x << "," << y;
    }
  }
}

TEST(Rotate, FailingAxisExchangeSaysSoAndSkipsTheMirror) {
  imgdes img = filled(4, 4, 1);
  setimagearea(img, 0, 0, 4, 3);  // one column past the buffer
  testing::internal::CaptureStdout();
  EXPECT_EQ(rotate_90degree(img), -1);
  // The whole output is compared, so any further text after this message would fail the test.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nError at xchgxyaxis() while rotating\n");
}

// ---- calchisto -------------------------------------------------------------------------

TEST(Histogram, CountsTheAreaOnly) {
  imgdes img = image_of({{0, 0, 9, 255}, {9, 255, 255, 1}, {3, 3, 3, 3}});
  setimagearea(img, 0, 0, 3, 1);
  std::array<uint32_t, 256> table;
  // Levels that don't occur must come back as 0, so calchisto has to clear the table first and not
  // add to the 99s.
  table.fill(99);
  ASSERT_EQ(calchisto(table, img), 0);
  // The counts add up to the eight pixels of rows 0 and 1. The 3s stand only in row 2, outside the
  // area, so entry 3 stays 0.
  std::array<uint32_t, 256> expected{};
  expected[0] = 2;
  expected[9] = 2;
  expected[255] = 3;
  expected[1] = 1;
  EXPECT_EQ(table, expected);
  // Row 3 is one past the last row of the buffer, so the count is refused.
  setimagearea(img, 0, 0, 3, 3);
  EXPECT_EQ(calchisto(table, img), -1);
}

}  // namespace
