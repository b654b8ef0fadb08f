// The distance-coded thinning of the work grid: figures with known outcomes, the row-end
// wrap-around, the cells that are never centres, cycles, and the fast passes against a
// plain reference on random grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "distpeel/state_history.h"
#include "distpeel/thin_work_grid.h"
#include "distpeel/thinning_passes.h"
#include "work_grid_reference.h"

namespace {

using namespace distpeel;
using namespace work_grid_reference;

using Cells = std::vector<uint8_t>;
using Picture = std::vector<std::string>;  // '.' background, '#' object, '0'-'4' a code

Cells empty_grid() {
  return Cells(grid_cells, 0);
}
GridCells cells_of(Cells& grid) {
  return GridCells(grid.data(), grid_cells);
}
int32_t at(int x, int y) {
  return y * grid_side + x;
}

// Draws `picture` with its top-left cell at (x, y); '#' is written as 1.
void draw(Cells& grid, const Picture& picture, int x, int y) {
  for (size_t row = 0; row < picture.size(); ++row) {
    for (size_t column = 0; column < picture[row].size(); ++column) {
      const char c = picture[row][column];
      grid[at(x + static_cast<int>(column), y + static_cast<int>(row))] =
          c == '#'   ? 1
          : c == '.' ? 0
                     : static_cast<uint8_t>(c - '0');
    }
  }
}

// The codes of the width x height block at (x, y), as a picture with '.' for 0.
Picture block(const Cells& grid, int x, int y, int width, int height) {
  Picture picture;
  for (int row = 0; row < height; ++row) {
    std::string line;
    for (int column = 0; column < width; ++column) {
      const uint8_t code = grid[at(x + column, y + row)];
      line += code == 0 ? '.' : static_cast<char>('0' + code);
    }
    picture.push_back(line);
  }
  return picture;
}

int object_cells(const Cells& grid) {
  int count = 0;
  for (uint8_t code : grid) count += code != 0;
  return count;
}

struct ThinRun {
  ThinningOutcome outcome;
  std::string printed;
};

ThinRun thin(Cells& grid) {
  testing::internal::CaptureStdout();
  const ThinningOutcome outcome = thin_work_grid(cells_of(grid));
  return {outcome, testing::internal::GetCapturedStdout()};
}

Cells random_grid(std::mt19937& random, double density, int highest_code) {
  std::bernoulli_distribution object(density);
  std::uniform_int_distribution<int> code(1, highest_code);
  Cells grid = empty_grid();
  for (uint8_t& cell : grid) cell = object(random) ? static_cast<uint8_t>(code(random)) : 0;
  return grid;
}

// ---- Figures with known outcomes -----------------------------------------------------

struct FigureCase {
  const char* name;
  Picture figure;
  int steps;
  Picture result;  // the codes left in the figure's bounding box
};

class Figures : public testing::TestWithParam<FigureCase> {};

TEST_P(Figures, ThinToTheirKnownResultInTheirNumberOfSteps) {
  const FigureCase& figure = GetParam();
  constexpr int x = 100, y = 60;
  Cells grid = empty_grid();
  draw(grid, figure.figure, x, y);
  const ThinRun run = thin(grid);
  EXPECT_EQ(run.outcome.steps, figure.steps);
  EXPECT_EQ(run.outcome.end, ThinningEnd::nothing_deleted);
  const int width = static_cast<int>(figure.figure[0].size());
  const int height = static_cast<int>(figure.figure.size());
  EXPECT_EQ(block(grid, x, y, width, height), figure.result);
  int expected_cells = 0;
  for (const std::string& row : figure.result) {
    for (char c : row) expected_cells += c != '.';
  }
  EXPECT_EQ(object_cells(grid), expected_cells) << "cells changed outside the figure";
  const std::string last_line =
      " \n *****   thinning step : " + std::to_string(figure.steps) + "   **** \n";
  EXPECT_TRUE(run.printed.ends_with(last_line));
}

Picture filled(int width, int height) {
  return Picture(height, std::string(width, '#'));
}
Picture background(int width, int height) {
  return Picture(height, std::string(width, '.'));
}

Picture rectangle_band() {
  Picture result = background(30, 10);
  for (int row : {4, 5}) result[row].replace(4, 22, std::string(22, '1'));
  return result;
}

INSTANTIATE_TEST_SUITE_P(
    WorkGrid, Figures,
    testing::Values(
        FigureCase{"isolated_cell", {"#"}, 1, {"."}},
        FigureCase{"horizontal_line", {"#######"}, 1, {"......."}},
        FigureCase{"vertical_line", Picture(6, "#"), 1, Picture(6, ".")},
        FigureCase{
            "falling_diagonal", {"#....", ".#...", "..#..", "...#.", "....#"}, 1, background(5, 5)},
        FigureCase{
            "rising_diagonal", {"....#", "...#.", "..#..", ".#...", "#...."}, 1, background(5, 5)},
        FigureCase{"apex",
                   {"...#...", "..#.#..", ".#...#.", "#.....#"},
                   1,
                   {"...1...", "..1.1..", ".1...1.", "......."}},
        FigureCase{"block_3x3", filled(3, 3), 2, background(3, 3)},
        FigureCase{"block_4x4", filled(4, 4), 2, {"....", ".11.", ".11.", "...."}},
        FigureCase{"block_5x5_with_hole",
                   {"#####", "#####", "##.##", "#####", "#####"},
                   3,
                   {".....", ".....", "...1.", "..11.", "....."}},
        FigureCase{"rectangle_30x10", filled(30, 10), 5, rectangle_band()}),
    [](const testing::TestParamInfo<FigureCase>& info) { return info.param.name; });

TEST(WorkGrid, ThreeByThreeBlockKeepsItsCentreAndBottomRightCornerAfterTheFirstStep) {
  Cells grid = empty_grid();
  draw(grid, filled(3, 3), 10, 10);
  EXPECT_TRUE(reference_step(grid));
  // Checked with the fast passes too, since the table above only sees the end.
  Cells fast = empty_grid();
  draw(fast, filled(3, 3), 10, 10);
  initialise_pass(cells_of(fast));
  encoding_pass(cells_of(fast));
  forward_scan(cells_of(fast));
  backward_scan(cells_of(fast));
  EXPECT_TRUE(thinning_pass(cells_of(fast)));
  const Picture expected = {"...", ".4.", "..3"};
  EXPECT_EQ(block(grid, 10, 10, 3, 3), expected);
  EXPECT_EQ(block(fast, 10, 10, 3, 3), expected);
}

TEST(WorkGrid, EncodingFillsAnEnclosedCellAndCodesItByItsNeighbours) {
  Cells grid = empty_grid();
  draw(grid, {".#.", "#.#", ".#."}, 10, 10);  // four edge neighbours only
  draw(grid, {"###", "#.#", "###"}, 20, 10);  // all eight
  initialise_pass(cells_of(grid));
  encoding_pass(cells_of(grid));
  EXPECT_EQ(grid[at(11, 11)], 1);
  EXPECT_EQ(grid[at(21, 11)], 4);
}

// ---- Row ends, row 0, and the last rows ---------------------------------------------

TEST(WorkGrid, NeighboursWrapAroundTheRowEnds) {
  // A 3 x 3 block in linear terms, centred on the last cell of a row or on the first:
  // whole only when E, NE and SE of column 255 (W, NW and SW of column 0) wrap.
  for (int centre_column : {255, 0}) {
    SCOPED_TRACE(centre_column);
    Cells grid = empty_grid();
    const int32_t centre = at(centre_column, 50);
    for (int32_t row_offset : {-256, 0, 256}) {
      for (int32_t column_offset : {-1, 0, 1}) grid[centre + row_offset + column_offset] = 1;
    }
    initialise_pass(cells_of(grid));
    encoding_pass(cells_of(grid));
    EXPECT_EQ(grid[centre], 4);
  }
}

TEST(WorkGrid, RowZeroAndTheFirstCellOfRowOneAreNeverCentres) {
  Cells grid = empty_grid();
  draw(grid, {"#.#", "##.", "..."}, 0, 0);  // cells that the rules would change
  draw(grid, {"##"}, 100, 0);
  draw(grid, filled(6, 6), 100, 1);
  Cells start = grid;
  const ThinRun run = thin(grid);
  EXPECT_EQ(run.outcome.end, ThinningEnd::nothing_deleted);
  EXPECT_TRUE(std::equal(grid.begin(), grid.begin() + 257, start.begin()));
}

TEST(WorkGrid, CellsInTheLastRowsSeeBackgroundPastTheEnd) {
  // Rows 254 and 255 filled: past the last cell reads 0, so the band thins like any
  // figure on a background, and nothing is read outside the grid.
  Cells grid = empty_grid();
  std::fill(grid.begin() + at(0, 250), grid.end(), 1);
  Cells reference = grid;
  const ThinRun run = thin(grid);
  int steps = 0;
  while (reference_step(reference)) ++steps;
  EXPECT_EQ(run.outcome.steps, steps + 1);
  EXPECT_EQ(grid, reference);
}

// ---- Progress lines and cycles -------------------------------------------------------

std::string step_lines(int step) {
  return "\n initalize \n"
         "\n ****   encoding   **** \n"
         " \n**** forward scan  **** \n"
         "\n  ****  backward scan  **** \n "
         " \n *****   thinning step : " +
         std::to_string(step) + "   **** \n";
}

TEST(WorkGrid, PrintsFiveLinesAStepAndNumbersTheStepsWithoutGaps) {
  Cells grid = empty_grid();
  draw(grid, filled(30, 10), 100, 100);
  const ThinRun run = thin(grid);
  std::string expected;
  for (int step = 1; step <= 5; ++step) expected += step_lines(step);
  EXPECT_EQ(run.printed, expected);
}

bool fast_step(Cells& grid) {
  initialise_pass(cells_of(grid));
  encoding_pass(cells_of(grid));
  forward_scan(cells_of(grid));
  backward_scan(cells_of(grid));
  return thinning_pass(cells_of(grid));
}

// The step at which the grid first holds an earlier step's object cells (the passes are
// checked against the reference below); minus the last step when it ends by itself.
int first_repeat(Cells grid, int limit) {
  std::vector<Cells> states;
  for (int step = 1; step <= limit; ++step) {
    if (!fast_step(grid)) return -step;
    Cells state = grid;
    for (uint8_t& cell : state) cell = cell != 0;
    if (std::find(states.begin(), states.end(), state) != states.end()) return step;
    states.push_back(std::move(state));
  }
  return 0;
}

// Row 0 is never thinned. Each of these figures under it turns into the other, deleting
// cells only on the way from `rising` to `falling`.
const Picture rising = {".####..", "#.#.##.", ".#.#...", "#.#....", "#..#...", ".##...."};
const Picture falling = {".####..", "######.", ".###...", "#.#....", "#..#...", ".##...."};

TEST(WorkGrid, TwoFiguresOnRowZeroThatDeleteOnAlternateStepsStopWhenTheGridRepeats) {
  struct Case {
    const char* name;
    std::vector<int> figure_columns_rising, figure_columns_falling;
    std::string printed;
  };
  const std::string repeat_line = " \n thinning stopped at step 3: the grid repeats itself \n";
  const Case cases[] = {
      {"rising alone ends at once", {100}, {}, step_lines(1)},
      {"falling alone ends after two steps", {}, {100}, step_lines(1) + step_lines(2)},
      {"together they never end",
       {100},
       {140},
       step_lines(1) + step_lines(2) + step_lines(3) + repeat_line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cells grid = empty_grid();
    for (int x : c.figure_columns_rising) draw(grid, rising, x, 0);
    for (int x : c.figure_columns_falling) draw(grid, falling, x, 0);
    const ThinRun run = thin(grid);
    EXPECT_EQ(run.printed, c.printed);
  }
}

TEST(WorkGrid, AGridThatCyclesStopsAtItsFirstRepeatWithALineSayingSo) {
  // Dense random grids that reach row 0 often fall into a cycle of two steps.
  std::mt19937 random(1);
  int cycling = 0;
  for (int trial = 0; trial < 30 && cycling < 2; ++trial) {
    SCOPED_TRACE(trial);
    Cells grid = random_grid(random, 0.9, 1);
    const int repeat = first_repeat(grid, 100);
    if (repeat < 0) continue;
    ASSERT_GT(repeat, 0) << "neither ends nor repeats within 100 steps";
    ++cycling;
    const ThinRun run = thin(grid);
    EXPECT_EQ(run.outcome.end, ThinningEnd::grid_repeats);
    EXPECT_EQ(run.outcome.steps, repeat);
    EXPECT_TRUE(run.printed.ends_with(step_lines(repeat) + " \n thinning stopped at step " +
                                      std::to_string(repeat) + ": the grid repeats itself \n"));
  }
  EXPECT_EQ(cycling, 2);
}

TEST(WorkGrid, HistoryCatchesShortCyclesAtOnceAndLongOnesAPeriodLate) {
  constexpr int kept = StateHistory::recent_states;
  struct Case {
    int period;
    int caught_at;  // the step whose repeats() says so
  };
  const Case cases[] = {
      {1, 2},
      {3, 4},
      {kept, kept + 1},
      // Past what is kept exactly: the hash matches at 2 + kept, confirmed a period on.
      {kept + 1, 2 * (kept + 1) + 1},
      {600, 1201},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    StateHistory history;
    Cells grid = empty_grid();
    int caught = 0;
    for (int step = 1; step <= 3 * c.period + 1 && caught == 0; ++step) {
      // One object cell, moving on each step and starting again after a period.
      std::fill(grid.begin(), grid.end(), 0);
      grid[(step - 1) % c.period * 97 % grid_cells] = 3;
      if (history.repeats(cells_of(grid), step)) caught = step;
    }
    EXPECT_EQ(caught, c.caught_at);
  }
}

// ---- The fast passes against the reference -------------------------------------------

TEST(WorkGrid, FastPassesMatchTheReferenceOnRandomGrids) {
  std::mt19937 random(2024);
  struct Pass {
    const char* name;
    int highest_code;  // the codes the pass is given
    void (*fast)(GridCells);
    void (*reference)(Cells&);
  };
  const Pass passes[] = {
      {"encoding", 1, encoding_pass, reference_encoding},
      {"forward", 4, forward_scan, reference_forward},
      {"backward", 4, backward_scan, reference_backward},
      {"thinning", 4, [](GridCells grid) { thinning_pass(grid); },
       [](Cells& grid) { reference_thinning(grid); }},
  };
  for (const Pass& pass : passes) {
    for (double density : {0.02, 0.3, 0.5, 0.7, 0.97}) {
      SCOPED_TRACE(std::string(pass.name) + " at density " + std::to_string(density));
      Cells fast = random_grid(random, density, pass.highest_code);
      Cells reference = fast;
      pass.fast(cells_of(fast));
      pass.reference(reference);
      ASSERT_EQ(fast, reference);
    }
  }
}

TEST(WorkGrid, FastStepsMatchTheReferenceOnRandomGrids) {
  std::mt19937 random(99);
  for (int trial = 0; trial < 12; ++trial) {
    SCOPED_TRACE(trial);
    Cells fast = random_grid(random, 0.2 + 0.06 * trial, 1);
    Cells reference = fast;
    for (int step = 1; step <= 4; ++step) {
      const bool fast_deleted = fast_step(fast);
      ASSERT_EQ(fast_deleted, reference_step(reference)) << "step " << step;
      ASSERT_EQ(fast, reference) << "step " << step;
    }
  }
}

TEST(WorkGrid, FastStepsMatchTheReferenceOnLargeRegions) {
  // Wide areas of background, of object and of code 4 are where the fast passes skip.
  std::mt19937 random(5);
  std::uniform_int_distribution<int> coordinate(0, 255), size(4, 48);
  for (int trial = 0; trial < 3; ++trial) {
    SCOPED_TRACE(trial);
    Cells fast = empty_grid();
    for (int block = 0; block < 12; ++block) {
      const int x = coordinate(random), y = coordinate(random);
      const int width = size(random), height = size(random);
      for (int row = y; row < std::min(y + height, 256); ++row) {
        std::fill_n(fast.begin() + at(x, row), std::min(width, grid_side - x), 1);
      }
    }
    // To the end, through the thin lines that the last steps work on.
    Cells reference = fast;
    bool deleted = true;
    for (int step = 1; deleted && step <= 200; ++step) {
      deleted = reference_step(reference);
      ASSERT_EQ(fast_step(fast), deleted) << "step " << step;
      ASSERT_EQ(fast, reference) << "step " << step;
    }
    EXPECT_FALSE(deleted);
  }
}

TEST(WorkGrid, InitialiseTreatsBytesOfHalfAndAboveAsNegativeCodes) {
  Cells grid = empty_grid();
  grid[0] = 3;
  grid[1] = 127;
  grid[2] = 128;
  grid[3] = 255;
  initialise_pass(cells_of(grid));
  EXPECT_EQ(block(grid, 0, 0, 5, 1), Picture{"11..."});
}

TEST(WorkGrid, GetMaxKeepsTheLargestSignedValue) {
  const std::array<std::array<int, 5>, 4> cases = {{
      {3, 0, 0, 0, 0},
      {-4, -2, -9, -3, -2},
      {1, 2, 3, 4, 3},
      {0, 0, 0, 0, 2},
  }};
  const std::array<int, 4> expected = {3, -2, 4, 2};
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(get_max(cases[i]), expected[i]) << i;
}

}  // namespace
