// gridpeel: its two thinning passes on small figures and on the built-in grid, and the
// text that a whole run prints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gridpeel/grid_thinning.h"
#include "run_program.h"

namespace {

using gridpeel::Grid;
using gridpeel::Pass;
using gridpeel::thinning_pass;

// THINLAB_BIN_DIR is defined for this test, so the programs are found wherever it runs.
std::filesystem::path built_program(const std::string& name) {
  return std::filesystem::path(THINLAB_BIN_DIR) / name;
}

using Picture = std::vector<std::string>;  // ten rows of ten cells, '#' set, '.' clear

Grid grid_from(const Picture& picture) {
  Grid grid{};
  for (int row = 0; row < gridpeel::grid_size; ++row)
    for (int column = 0; column < gridpeel::grid_size; ++column)
      grid[row][column] = picture.at(row).at(column) == '#' ? 1 : 0;
  return grid;
}

std::string drawn(const Grid& grid) {
  std::string text;
  for (const auto& row : grid) {
    for (int16_t value : row) text += value == 1 ? '#' : value == 0 ? '.' : '?';
    text += '\n';
  }
  return text;
}

std::string drawn(const Picture& picture) { return drawn(grid_from(picture)); }

const Picture built_in = {
    "..........",  //
    ".###..###.",  //
    ".###..###.",  //
    ".########.",  //
    ".########.",  //
    ".########.",  //
    ".########.",  //
    ".###..###.",  //
    ".###..###.",  //
    "..........",
};

// The grid after each pass of the first two cycles; the third cycle changes nothing.
const Picture after_cycle1_pass1 = {
    "..........", "..........", "..........", "..........", "..........",
    "..........", "...#####..", "...#..##..", ".###...#..", "..........",
};
const Picture after_cycle1_pass2 = {
    "..........", "..........", "..........", "..........", "..........",
    "..........", "...####...", "...#..##..", ".###......", "..........",
};
const Picture after_cycle2_pass1 = {
    "..........", "..........", "..........", "..........", "..........",
    "..........", "...####...", "...#..#...", ".###......", "..........",
};
const Picture thinned = {
    "..........", "..........", "..........", "..........", "..........",
    "..........", "...####...", "...#......", ".###......", "..........",
};

TEST(GridThinning, BuiltInTableIsTheFigure) {
  EXPECT_EQ(drawn(gridpeel::built_in_grid), drawn(built_in));
}

TEST(GridThinning, BuiltInFigureThroughThreeCycles) {
  const Picture* expected[] = {&after_cycle1_pass1, &after_cycle1_pass2, &after_cycle2_pass1,
                               &thinned,            &thinned,            &thinned};
  Grid buffer = gridpeel::built_in_grid;
  for (int step = 0; step < 6; ++step) {
    thinning_pass(buffer, step % 2 == 0 ? Pass::first : Pass::second);
    EXPECT_EQ(drawn(buffer), drawn(*expected[step])) << "after pass " << step + 1;
  }
}

struct PassCase {
  const char* name;
  Pass pass;
  Picture before;
  Picture after;
};

TEST(GridThinning, SmallFigures) {
  const PassCase cases[] = {
      // A cell cleared earlier in the pass is background for the later centres: the
      // bottom row of the square survives. Clearing at the end of the pass would
      // erase the whole square.
      {"square keeps its bottom row",
       Pass::first,
       {"..........", ".##.......", ".##.......", "..........", "..........", "..........",
        "..........", "..........", "..........", ".........."},
       {"..........", "..........", ".##.......", "..........", "..........", "..........",
        "..........", "..........", "..........", ".........."}},
      {"border cells are never centres",
       Pass::first,
       {"##........", "##........", "..........", "..........", "..........", "..........",
        "..........", "..........", "..........", ".........."},
       {"##........", "#.........", "..........", "..........", "..........", "..........",
        "..........", "..........", "..........", ".........."}},
      {"a one-cell line is already thin (first pass)",
       Pass::first,
       {"..........", "..#.......", "..#.......", "..#.......", "...#......", "....####..",
        "........#.", "..........", "..........", ".........."},
       {"..........", "..#.......", "..#.......", "..#.......", "...#......", "....####..",
        "........#.", "..........", "..........", ".........."}},
      {"a one-cell line is already thin (second pass)",
       Pass::second,
       {"..........", "..#.......", "..#.......", "..#.......", "...#......", "....####..",
        "........#.", "..........", "..........", ".........."},
       {"..........", "..#.......", "..#.......", "..#.......", "...#......", "....####..",
        "........#.", "..........", "..........", ".........."}},
  };
  for (const PassCase& c : cases) {
    Grid buffer = grid_from(c.before);
    thinning_pass(buffer, c.pass);
    EXPECT_EQ(drawn(buffer), drawn(c.after)) << c.name;
  }
}

std::string printed(const Picture& picture) {
  std::string text = "\n\n\n\n";
  for (const auto& row : grid_from(picture)) {
    for (int16_t value : row) text += "  " + std::to_string(value) + "  ";
    text += "\n\n";
  }
  return text;
}

TEST(GridpeelProgram, PrintsTheGridBeforeAndAfterEveryPass) {
  // Standard input is empty, so every key wait returns at once; standard output is a
  // pipe, so clearing the screen prints nothing.
  const RunResult run = run_program(built_program("gridpeel"));
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 0);
  const std::string expected = printed(built_in) + printed(after_cycle1_pass1) +
                               printed(after_cycle1_pass2) + printed(after_cycle2_pass1) +
                               printed(thinned) + printed(thinned) + printed(thinned);
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "");
}

}  // namespace
