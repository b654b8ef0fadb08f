// The any-size rawpeel and gridpeel thinnings: the same result as the programs' own
// passes where the programs can see the image, and sound results on any size.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ascii_image.h"
#include "stage_recorder.h"
#include "core/thinnings.h"
#include "gridpeel/grid_thinning.h"
#include "image_difference.h"
#include "rawpeel/raw_buffer.h"
#include "rawpeel/raw_thinning.h"
#include "run_program.h"

namespace {

using thinlab::ConstImageView;
using thinlab::Image;

// A mask of random discs and rectangles with speckle, ink 255, drawn only inside
// [inside_from, inside_to) in both directions.
Image blob_mask(int width, int height, int inside_from, int inside_to, unsigned seed) {
  std::mt19937 random(seed);
  Image mask(width, height);
  const auto inside = [&](int x, int y) {
    return x >= inside_from && y >= inside_from && x < std::min(inside_to, width) &&
           y < std::min(inside_to, height);
  };
  std::uniform_int_distribution<int> place(inside_from, inside_to);
  for (int shape = 0; shape < 12; ++shape) {
    const int cx = place(random), cy = place(random), r = 2 + static_cast<int>(random() % 18);
    const bool disc = random() % 2 == 0;
    for (int y = cy - r; y <= cy + r; ++y)
      for (int x = cx - r; x <= cx + r; ++x)
        if (inside(x, y) && (!disc || (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r))
          mask.at(x, y) = 255;
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (inside(x, y) && random() % 9 == 0) mask.at(x, y) ^= 255;
  return mask;
}

// ---- rawpeel: core against the program's two passes over its buffer

// The program's result for `mask` stored in its buffer with the top-left pixel at
// (column, row), as the mask's size, set bytes 255.
Image rawpeel_program_result(ConstImageView mask, int column, int row) {
  std::vector<uint8_t> bytes(rawpeel::buffer_size, 0);
  const rawpeel::RawBuffer buffer(bytes.data(), rawpeel::buffer_size);
  for (int64_t y = 0; y < mask.height(); ++y)
    for (int64_t x = 0; x < mask.width(); ++x)
      bytes[(row + y) * rawpeel::row_width + column + x] = mask.at(x, y);
  rawpeel::thinning_pass(buffer, rawpeel::pass1_offsets);
  rawpeel::thinning_pass(buffer, rawpeel::pass2_offsets);
  Image result(mask.width(), mask.height());
  for (int64_t y = 0; y < mask.height(); ++y)
    for (int64_t x = 0; x < mask.width(); ++x)
      result.at(x, y) = (bytes[(row + y) * rawpeel::row_width + column + x] & 1) ? 255 : 0;
  return result;
}

TEST(CoreRawPeel, EqualsTheProgramOnItsFirstBlock) {
  // The mask as a raw file's first bytes: rows of 256 from offset 0, 234 rows.
  for (unsigned seed = 1; seed <= 8; ++seed) {
    const Image mask = blob_mask(256, 234, 24, 210, seed);
    const Image core = thinlab::raw_peel_thinning(mask, {});
    EXPECT_EQ(first_difference(rawpeel_program_result(mask, 0, 0), core), "") << "seed " << seed;
  }
}

TEST(CoreRawPeel, EdgesAreBackgroundAsInsideTheProgramsBuffer) {
  // Ink up to the image's edges: inside the buffer, away from its row ends and from the
  // first and last centres, the program sees the same background around it.
  struct Case {
    int width, height, ink_percent;
  };
  const Case cases[] = {{3, 3, 100}, {1, 9, 100}, {9, 1, 100}, {17, 5, 70}, {240, 240, 55},
                        {101, 77, 85}};
  for (const Case& c : cases) {
    const Image mask = random_ink_by_percent(c.width, c.height, c.ink_percent, c.width * 31 + c.height);
    const Image core = thinlab::raw_peel_thinning(mask, {});
    EXPECT_EQ(first_difference(rawpeel_program_result(mask, 8, 8), core), "")
        << c.width << " x " << c.height;
  }
}

// ---- gridpeel: core against the program's passes on a grid holding the mask

// Three cycles of the program's two passes over a grid one background cell larger than
// the mask on every side, so that every mask pixel is a centre.
template <std::size_t Rows, std::size_t Columns>
Image gridpeel_passes_result(ConstImageView mask) {
  auto grid = std::make_unique<gridpeel::GridOf<Rows, Columns>>();
  for (int64_t y = 0; y < mask.height(); ++y)
    for (int64_t x = 0; x < mask.width(); ++x) (*grid)[y + 1][x + 1] = mask.at(x, y) ? 1 : 0;
  for (int cycle = 0; cycle < 3; ++cycle) {
    gridpeel::thinning_pass(*grid, gridpeel::Pass::first);
    gridpeel::thinning_pass(*grid, gridpeel::Pass::second);
  }
  Image result(mask.width(), mask.height());
  for (int64_t y = 0; y < mask.height(); ++y)
    for (int64_t x = 0; x < mask.width(); ++x) result.at(x, y) = (*grid)[y + 1][x + 1] ? 255 : 0;
  return result;
}

TEST(CoreGridPeel, EqualsTheProgramsPassesOnALargerGrid) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    const Image blobs = blob_mask(256, 234, 24, 210, seed);
    EXPECT_EQ(first_difference(gridpeel_passes_result<236, 258>(blobs),
                               thinlab::grid_peel_thinning(blobs, {})),
              "")
        << "blobs, seed " << seed;
    // Ink up to every edge of the image.
    const Image speckle = random_ink_by_percent(256, 234, 40 + 15 * static_cast<int>(seed), seed);
    EXPECT_EQ(first_difference(gridpeel_passes_result<236, 258>(speckle),
                               thinlab::grid_peel_thinning(speckle, {})),
              "")
        << "speckle, seed " << seed;
  }
}

std::vector<int> numbers_in(const std::string& text) {
  std::istringstream in(text);
  std::vector<int> numbers;
  for (int value; in >> value;) numbers.push_back(value);
  return numbers;
}

TEST(CoreGridPeel, BuiltInFigureShowsWhatTheProgramPrints) {
  // The program prints the grid before the first pass and after each of its six.
  const RunResult run = run_program(std::filesystem::path(THINLAB_BIN_DIR) / "gridpeel");
  ASSERT_EQ(run.exit_status, 0);
  const std::vector<int> printed = numbers_in(run.out);
  constexpr int cells = gridpeel::grid_size * gridpeel::grid_size;
  ASSERT_EQ(printed.size(), 7u * cells);

  Image figure(gridpeel::grid_size, gridpeel::grid_size);
  for (int y = 0; y < gridpeel::grid_size; ++y)
    for (int x = 0; x < gridpeel::grid_size; ++x)
      figure.at(x, y) = gridpeel::built_in_grid[y][x] ? 255 : 0;
  thinlab_test::StageRecorder stages;
  thinlab::RunOptions options;
  options.stages = stages.sink();
  const Image result = thinlab::grid_peel_thinning(figure, options);
  const std::vector<std::string>& names = stages.names;
  const std::vector<Image>& shown = stages.images;
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_EQ(names.front(), "cycle-1-pass-1");
  EXPECT_EQ(names.back(), "cycle-3-pass-2");
  for (int step = 0; step < 6; ++step) {
    for (int i = 0; i < cells; ++i) {
      const int x = i % gridpeel::grid_size, y = i / gridpeel::grid_size;
      ASSERT_EQ(shown[step].at(x, y) ? 1 : 0, printed[(step + 1) * cells + i])
          << names[step] << " at " << x << "," << y;
    }
  }
  EXPECT_EQ(first_difference(shown.back(), result), "");
}

// ---- both: any size

struct PeelScheme {
  const char* name;
  thinlab::ThinFunction thin;
};
const PeelScheme peel_schemes[] = {{"rawpeel", thinlab::raw_peel_thinning},
                                   {"gridpeel", thinlab::grid_peel_thinning}};

TEST(CorePeel, AnySizeGivesATwoLevelSubsetOfTheInk) {
  struct Case {
    int64_t width, height;
    int ink_percent;
  };
  const Case cases[] = {
      {1, 1, 100}, {1, 1, 0},   {1, 40, 100}, {40, 1, 100}, {1, 57, 60},  {57, 1, 60},
      {7, 13, 65}, {33, 17, 50}, {31, 31, 100}, {31, 31, 0}, {20'000, 300, 55},
  };
  for (const PeelScheme& scheme : peel_schemes) {
    for (const Case& c : cases) {
      const Image ink = random_ink_by_percent(c.width, c.height, c.ink_percent, 5);
      const Image result = scheme.thin(ink, {});
      const std::string what = std::string(scheme.name) + " on " + std::to_string(c.width) +
                               " x " + std::to_string(c.height) + ", " +
                               std::to_string(c.ink_percent) + "% ink";
      ASSERT_EQ(result.width(), c.width) << what;
      ASSERT_EQ(result.height(), c.height) << what;
      int64_t kept = 0;
      for (int64_t y = 0; y < c.height; ++y) {
        const uint8_t* kept_row = result.row(y);
        const uint8_t* ink_row = ink.row(y);
        for (int64_t x = 0; x < c.width; ++x) {
          if (kept_row[x] == 0) continue;
          ASSERT_TRUE(kept_row[x] == 255 && ink_row[x] != 0) << what << " at " << x << "," << y;
          ++kept;
        }
      }
      if (c.ink_percent > 0) {
        EXPECT_GT(kept, 0) << what;
      }
    }
  }
}

TEST(CorePeel, EmptyImage) {
  for (const PeelScheme& scheme : peel_schemes) {
    for (const auto& [width, height] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}}) {
      const Image result = scheme.thin(Image(width, height), {});
      EXPECT_EQ(result.width(), width) << scheme.name;
      EXPECT_EQ(result.height(), height) << scheme.name;
    }
  }
}

}  // namespace
