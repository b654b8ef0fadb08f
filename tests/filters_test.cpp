// The 3 x 3 convolution and the filters over it: kernels on small pictures, the checks,
// in-place use, the vector path against the plain rule, and a filter's fatal failure.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "imageops/convolution_path.h"
#include "imageops/convolution_rows.h"
#include "imageops/imageops.h"
#include "platform/screen.h"
#include "platform/video.h"
#include "image_helpers.h"

namespace {

using Kernel = std::array<int8_t, 10>;

// The first row sets the width, so `rows` must not be empty and no row may be longer than the
// first. The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that
// returns a value.
imgdes image_of(const Rows& rows) {
  imgdes img;
  EXPECT_EQ(cmallocimage(img, static_cast<int16_t>(rows.front().size()),
                         static_cast<int16_t>(rows.size())),
            0);
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x)
      setpixelgray(img, static_cast<int>(x), static_cast<int>(y), rows[y][x]);
  return img;
}

Rows uniform(int width, int height, int level) {
  return Rows(static_cast<size_t>(height), std::vector<int>(static_cast<size_t>(width), level));
}

// ---- Filters on small pictures ------------------------------------------------------

struct FilterCase {
  const char* name;
  int16_t (*filter)(imgdes&, imgdes&);
  Rows in, out;
};

TEST(Filters, KernelsOnUniformSinglePixelAndStepPictures) {
  // In each picture the outermost rows and columns come out as they went in, though they still
  // count for their neighbours: the 255 on the border gives 255 / 9 = 28 beside it. For Sobel, a
  // rise of 200 gives 4 x 200 = 800, clamped to 255, and the same fall gives -800, clamped to 0.
  const FilterCase cases[] = {
      {"Lopass uniform", Lopass, uniform(5, 4, 100), uniform(5, 4, 100)},
      {"Highpass uniform", Highpass, uniform(5, 4, 100), uniform(5, 4, 100)},
      {"Laplacian uniform",
       Laplacian,
       uniform(5, 4, 100),
       {{100, 100, 100, 100, 100},
        {100, 0, 0, 0, 100},
        {100, 0, 0, 0, 100},
        {100, 100, 100, 100, 100}}},
      {"Lopass single pixel",
       Lopass,
       {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 255, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
       {{0, 0, 0, 0, 0},
        {0, 28, 28, 28, 0},
        {0, 28, 28, 28, 0},
        {0, 28, 28, 28, 0},
        {0, 0, 0, 0, 0}}},
      {"Lopass border pixel",
       Lopass,
       {{0, 0, 0, 0, 0}, {255, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
       {{0, 0, 0, 0, 0}, {255, 28, 0, 0, 0}, {0, 28, 0, 0, 0}, {0, 0, 0, 0, 0}}},
      {"Lopass 3x3 mean rounded down",
       Lopass,
       {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}},
       {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}},  // 46 / 9 = 5: the centre stays 5
      {"Lopass 3x3 centre",
       Lopass,
       {{9, 9, 9}, {9, 0, 9}, {9, 9, 9}},
       {{9, 9, 9}, {9, 8, 9}, {9, 9, 9}}},
      {"Sobel rising step",
       Sobel,
       {{0, 0, 0, 200, 200, 200}, {0, 0, 0, 200, 200, 200}, {0, 0, 0, 200, 200, 200}},
       {{0, 0, 0, 200, 200, 200}, {0, 0, 255, 255, 0, 200}, {0, 0, 0, 200, 200, 200}}},
      {"Sobel falling step",
       Sobel,
       {{200, 200, 0, 0}, {200, 200, 0, 0}, {200, 200, 0, 0}},
       {{200, 200, 0, 0}, {200, 0, 0, 0}, {200, 200, 0, 0}}},
      {"Sobel 0 to 100 gives 400 clamped",
       Sobel,
       {{0, 0, 100, 100}, {0, 0, 100, 100}, {0, 0, 100, 100}},
       {{0, 0, 100, 100}, {0, 255, 255, 100}, {0, 0, 100, 100}}},
      {"Sharpening",
       Sharpening,
       {{10, 10, 10}, {10, 40, 10}, {10, 10, 10}},
       {{10, 10, 10}, {10, 255, 10}, {10, 10, 10}}},  // 360 - 80 = 280
  };
  for (const auto& c : cases) {
    imgdes src = image_of(c.in);
    // The result starts filled with 1, so a border pixel that the filter forgot to copy would show
    // up.
    imgdes res =
        image_of(uniform(static_cast<int>(c.in[0].size()), static_cast<int>(c.in.size()), 1));
    EXPECT_EQ(c.filter(src, res), 0) << c.name;
    EXPECT_EQ(pixels(res), c.out) << c.name;
    EXPECT_EQ(pixels(src), c.in) << c.name << ": the source is not changed";
    // The source has just been found unchanged, so this second run starts from the same picture,
    // now with source and result in one buffer.
    EXPECT_EQ(c.filter(src, src), 0) << c.name;
    EXPECT_EQ(pixels(src), c.out) << c.name << " in place";
  }
}

TEST(Filters, LopassOnTheStandardImageKeepsTheAreaBorderAndTheRowsBelow) {
  imgdes img;
  initialize_image(img);
  std::mt19937 rng(1);
  // The rows below the default area get random levels too, so that a write past row 233 is
  // noticed.
  for (int y = 0; y < 244; ++y)
    for (int x = 0; x < 256; ++x) setpixelgray(img, x, y, static_cast<int>(rng() % 256));
  const Rows before = pixels(img);
  ASSERT_EQ(Lopass(img, img), 0);
  for (int y = 0; y < 244; ++y) {
    for (int x = 0; x < 256; ++x) {
      int expected = before[y][x];
      // The area covers rows 0 to 233, so the mean applies to columns 1 to 254 and rows 1 to 232.
      // The area's border and rows 234 to 243 must keep their old levels.
      if (x > 0 && x < 255 && y > 0 && y < 233) {
        int sum = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) sum += before[y + dy][x + dx];
        expected = sum / 9;
      }
      ASSERT_EQ(getpixelgray(img, x, y), expected) << x << "," << y;
    }
  }
}

TEST(Filters, GrayBandBecomesBlack) {
  // The levels stand on both sides of the band's limits: 120 and 140 still become 0, while 119 and
  // 141 stay.
  Rows in = {{0, 119, 120, 130, 140, 141, 255}};
  imgdes src = image_of(in);
  gray_transformation(src, src);
  EXPECT_EQ(pixels(src), (Rows{{0, 119, 0, 0, 0, 141, 255}}));
}

// ---- Convolution's checks --------------------------------------------------------------

TEST(Convolution, RefusesDivisorZeroAndAreasTooSmall) {
  // A kernel holds nine coefficients row by row and then the divisor in element 9.
  const Kernel zero_divisor = {1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
  const Kernel mean = {1, 1, 1, 1, 1, 1, 1, 1, 1, 9};
  struct Case {
    const char* name;
    Kernel kernel;
    int16_t stx, sty, endx, endy;
    int16_t expected;
  };
  // A zero divisor is reported before a bad area, so -5 wins when both are wrong. Two rows are
  // accepted while two columns are not: with no inner row there is nothing to filter, and the area
  // is only copied.
  const Case cases[] = {
      {"divisor 0", zero_divisor, 0, 0, 4, 4, -5},
      {"divisor 0 before the area check", zero_divisor, 0, 0, 9, 9, -5},
      {"2 columns wide", mean, 0, 0, 1, 4, -1},
      {"1 row high", mean, 0, 0, 4, 0, -1},
      {"area past the buffer", mean, 0, 0, 5, 4, -1},
      {"3 x 2: a copy only", mean, 1, 1, 3, 2, 0},
  };
  for (const auto& c : cases) {
    std::mt19937 rng(2);
    imgdes src = random_image(5, 5, rng);
    setimagearea(src, c.stx, c.sty, c.endx, c.endy);
    imgdes res = image_of(uniform(5, 5, 7));
    setimagearea(res, c.stx, c.sty, 4, 4);
    // After a refusal the result must still be all 7. Only the copying case puts source pixels in,
    // at the same corner.
    Rows expected = uniform(5, 5, 7);
    if (c.expected == 0)
      for (int y = c.sty; y <= c.endy; ++y)
        for (int x = c.stx; x <= c.endx; ++x) expected[y][x] = getpixelgray(src, x, y);
    EXPECT_EQ(Convolution(c.kernel, src, res), c.expected) << c.name;
    EXPECT_EQ(pixels(res), expected) << c.name;
  }
}

TEST(Convolution, ResultWithoutRoomFails) {
  const Kernel mean = {1, 1, 1, 1, 1, 1, 1, 1, 1, 9};
  imgdes src = image_of(uniform(5, 5, 50));
  imgdes res = image_of(uniform(5, 5, 7));
  // From column 1 only four columns are left for a source five wide, so the call must fail before
  // it writes a pixel.
  setimagearea(res, 1, 0, 4, 4);
  EXPECT_EQ(Convolution(mean, src, res), -1);
  EXPECT_EQ(pixels(res), uniform(5, 5, 7));
}

// ---- The vector path against the plain rule -------------------------------------------

// Small coefficients give kernels whose sums fit 16 bits, large ones the others.
Kernel random_kernel(std::mt19937& rng) {
  Kernel k;
  const bool small = rng() % 2 == 0;
  for (int i = 0; i < 9; ++i)
    k[i] = static_cast<int8_t>(small ? static_cast<int>(rng() % 31) - 15 : static_cast<int>(rng()));
  // A quarter of the kernels get a -128, the one int8_t value whose negative does not fit the
  // type.
  if (rng() % 4 == 0) k[static_cast<size_t>(rng() % 9)] = -128;
  // The unsigned rng() % 17 - 8 may wrap, but the cast to int8_t brings it back to -8 to 8. The
  // loop draws again on 0, which Convolution refuses.
  do k[9] = static_cast<int8_t>(rng() % 4 == 0 ? rng() : rng() % 17 - 8);
  while (k[9] == 0);
  return k;
}

TEST(Convolution, VectorPathMatchesThePlainRule) {
  std::mt19937 rng(42);
  for (int trial = 0; trial < 400; ++trial) {
    Kernel kernel = random_kernel(rng);
    // The random kernel is drawn even when the mean replaces it, so the draws that follow do not
    // depend on this choice.
    if (trial % 10 == 0) kernel = {1, 1, 1, 1, 1, 1, 1, 1, 1, 9};
    // Widths from 3, the smallest accepted, to 152 give many row lengths that leave a remainder
    // after whole vectors. Two rows is the case with nothing to filter.
    const auto width = static_cast<int16_t>(3 + rng() % 150);
    const auto height = static_cast<int16_t>(2 + rng() % 8);
    // The area starts 0 to 2 columns into the buffer and at row 1, so rows do not always begin at
    // the same alignment, and pixels outside the area exist to be damaged.
    const auto offset = static_cast<int16_t>(rng() % 3);
    imgdes src =
        random_image(static_cast<int16_t>(width + offset), static_cast<int16_t>(height + 1), rng);
    if (trial % 3 == 0)  // smooth pictures give sums near the clamping limits
      for (int32_t i = 1; i < int32_t{src.iwidth} * src.ilength; ++i)
        src.ibuff[i] = static_cast<uint8_t>((src.ibuff[i - 1] * 7 + src.ibuff[i]) / 8);
    setimagearea(src, offset, 1, static_cast<int16_t>(offset + width - 1), height);
    // Both results start as copies of the source, so comparing all their pixels also catches a
    // path that writes outside the area.
    imgdes fast = clone(src);
    imgdes plain = clone(src);
    ASSERT_EQ(matrixconv_by(convolution::Path::fastest, kernel, src, fast), 0);
    ASSERT_EQ(matrixconv_by(convolution::Path::plain, kernel, src, plain), 0);
    ASSERT_EQ(pixels(fast), pixels(plain)) << "trial " << trial << " width " << width;
    const bool in_place = trial % 2 == 0;
    if (in_place) {
      ASSERT_EQ(matrixconv_by(convolution::Path::fastest, kernel, src, src), 0);
      ASSERT_EQ(pixels(src), pixels(plain)) << "in place, trial " << trial;
    }
  }
}

// Every clamped sum of every divisor: the multiply-shift quotient is C division.
TEST(Convolution, VectorQuotientIsExactForEveryDivisor) {
  for (int divisor = -128; divisor <= 127; ++divisor) {
    if (divisor == 0) continue;
    Kernel kernel{};
    kernel[9] = static_cast<int8_t>(divisor);
    const convolution::VectorKernel prepared = convolution::vector_kernel(kernel);
    const int sign = divisor < 0 ? -1 : 1;
    // The largest sum a kernel can reach is 9 x 128 x 255 = 293760, so the range covers it on both
    // sides. Each sum within about 40000 of zero is tried, the rest in steps of 97 to save time.
    for (int32_t sum = -300000; sum <= 300000; sum += (sum > -40000 && sum < 40000) ? 1 : 97) {
      const int32_t q = sum / divisor;
      const int32_t expected = q < 0 ? 0 : (q > 255 ? 255 : q);
      // The divisor's sign moves to the sum, so that only magnitudes are divided: -900 / -9
      // becomes 900 / 9 = 100. A sum that is negative after this would give a quotient of 0 or
      // less, which clamps to 0, so it can be set to 0 beforehand.
      const int32_t signed_sum = sign * sum;
      const uint32_t clamped = static_cast<uint32_t>(
          signed_sum < 0 ? 0 : std::min<int32_t>(signed_sum, prepared.largest_sum));
      ASSERT_EQ(convolution::vector_quotient(prepared, clamped), static_cast<uint32_t>(expected))
          << "sum " << sum << " divisor " << divisor;
    }
  }
}

// A result at another corner of the source's own buffer still sees the source as it was.
TEST(Convolution, OverlappingResultAtAnotherCornerReadsTheOldSource) {
  std::mt19937 rng(9);
  const Kernel kernel = {1, -2, 3, 0, 4, 0, -1, 2, 1, 3};
  // The shifts go right, down, down-right and up-left, because a filter that overwrites its source
  // row by row could pass in one direction and fail in another.
  for (auto [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{2, 2}, std::pair{-1, -1}}) {
    imgdes img = random_image(40, 12, rng);
    // Copying an imgdes shares its buffer, so src and res both name pixels of img, while clone
    // makes a separate one. The expected picture is computed from such a clone, where nothing
    // overlaps.
    imgdes src = img;
    setimagearea(src, 2, 2, 30, 8);
    imgdes expected = clone(img);
    imgdes expected_res = expected;
    setimagearea(expected_res, static_cast<int16_t>(2 + dx), static_cast<int16_t>(2 + dy), 39, 11);
    imgdes source_copy = clone(src);
    ASSERT_EQ(Convolution(kernel, source_copy, expected_res), 0);
    imgdes res = img;
    setimagearea(res, static_cast<int16_t>(2 + dx), static_cast<int16_t>(2 + dy), 39, 11);
    ASSERT_EQ(Convolution(kernel, src, res), 0);
    // The whole buffers are compared, so pixels outside the result's area must also be the same.
    EXPECT_EQ(pixels(img), pixels(expected)) << dx << "," << dy;
  }
}

// ---- A failing filter ends the program ------------------------------------------------

struct ChildResult {
  int exit_status;
  std::string out;
};

// Runs `body` in a child process and collects its standard output and exit status.
template <class Body>
ChildResult run_in_child(Body body) {
  int pipe_ends[2];
  EXPECT_EQ(pipe(pipe_ends), 0);
  // Text still waiting in stdout's buffer would be copied by fork, and the child would then write
  // it into the pipe ahead of its own output.
  fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    body();
    // _exit skips the exit handlers and gtest's remaining work, which must not run a second time
    // in the child. The 99 makes a body that returned visible in the status.
    _exit(99);  // the body was meant to end the process itself
  }
  // The parent must close its own write end, or read would never see the end of the input after
  // the child has gone.
  close(pipe_ends[1]);
  ChildResult result{-1, {}};
  char buffer[256];
  // The pipe is read to its end before waitpid, since a child blocked on a full pipe would never
  // exit.
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    result.out.append(buffer, static_cast<size_t>(n));
  close(pipe_ends[0]);
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  if (WIFEXITED(wait_status)) result.exit_status = WEXITSTATUS(wait_status);
  return result;
}

TEST(Filters, FailingConvolutionRestoresTextModeAndExitsWithStatus1) {
  using Filter = int16_t (*)(imgdes&, imgdes&);
  // The call is expected to end the process, so each filter needs a child of its own.
  for (Filter filter : {Lopass, Highpass, Sharpening, Laplacian, Sobel}) {
    const ChildResult result = run_in_child([filter] {
      platform::set_mode_pause(std::chrono::milliseconds(0));
      // Runs inside std::exit, after the message: the mode that the program ended in.
      std::atexit([] {
        // write bypasses stdio's buffer, so the expected order, message first and mode second,
        // holds only if the message has reached the pipe before the exit handlers run.
        const std::string mode = " [mode " + std::to_string(platform::screen().mode()) + "]";
        if (write(STDOUT_FILENO, mode.data(), mode.size()) < 0) _exit(98);
      });
      // Mode 18 is set first, so that "[mode 3]" in the output proves that the failing filter
      // changed the mode back.
      setvideomode(18);
      imgdes no_buffer;
      imgdes res;
      initialize_image(res);
      filter(no_buffer, res);
    });
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "\nError in Convolution, rcode = -1 [mode 3]");
  }
}

}  // namespace
