// Skeleton measures on hand-drawn fixtures whose counts are known, and the removability
// table against a brute-force topology check.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ascii_image.h"
#include "core/error.h"
#include "core/measures.h"
#include "core/neighbourhood.h"
#include "core/topology.h"

namespace {

using thinlab::SkeletonMeasures;
constexpr double r2 = std::numbers::sqrt2;

struct Expected {
  int64_t ink, components, holes, end_points, junctions, isolated, branches, loops;
  double length;
  int64_t removable;
};

struct Fixture {
  const char* name;
  const char* picture;
  Expected expected;
};

const Fixture fixtures[] = {
    {"plus", "..X..\n"
             "..X..\n"
             "XXXXX\n"
             "..X..\n"
             "..X..",
     {9, 1, 0, 4, 1, 0, 4, 0, 8, 0}},
    // Arms of one pixel: end points linked straight to the junction, spurs of length 0.
    {"small plus", ".X.\n"
                   "XXX\n"
                   ".X.",
     {5, 1, 0, 4, 1, 0, 4, 0, 4, 0}},
    {"ring", ".XXX.\n"
             "X...X\n"
             "X...X\n"
             "X...X\n"
             ".XXX.",
     {12, 1, 1, 0, 0, 0, 1, 1, 8 + 4 * r2, 0}},
    {"eight", ".XXX.\n"
              "X...X\n"
              ".XXX.\n"
              "X...X\n"
              ".XXX.",
     {13, 1, 2, 0, 2, 0, 3, 0, 6 + 8 * r2, 0}},
    // Every pixel could go, one at a time; as a graph one junction, not a loop.
    {"2 x 2 block", "XX\n"
                    "XX",
     {4, 1, 0, 0, 1, 0, 0, 0, 0, 4}},
    {"single pixel", "...\n"
                     ".X.\n"
                     "...",
     {1, 1, 0, 0, 0, 1, 0, 0, 0, 0}},
    {"empty", "....\n"
              "....",
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    // The background inside the V reaches the border: no hole.
    {"V touching the border", "X...X\n"
                              ".X.X.\n"
                              "..X..",
     {5, 1, 0, 2, 0, 0, 1, 0, 4 * r2, 0}},
    // A 4-connected frame along the border: one hole, and its four corners could go.
    {"frame on the border", "XXXXX\n"
                            "X...X\n"
                            "XXXXX",
     {12, 1, 1, 0, 0, 0, 1, 1, 12, 4}},
    // A 4-connected staircase is one branch, not a row of junctions; each of its corner
    // pixels could go (one at a time).
    {"staircase", "XX...\n"
                  ".XX..\n"
                  "..XX.",
     {6, 1, 0, 2, 0, 0, 1, 0, 5, 4}},
    {"two pieces and a dot", "XXX..X\n"
                             ".....X\n"
                             "..X...",
     {6, 3, 0, 4, 0, 1, 2, 0, 3, 0}},
    // A thick bar is one junction cluster with its end pixels as spurs.
    {"3 x 3 block with a tail", "XXX...\n"
                                "XXXXXX\n"
                                "XXX...",
     {12, 1, 0, 1, 1, 0, 1, 0, 3, 7}},
};

TEST(Measures, FixturesHaveTheirKnownCounts) {
  for (const Fixture& fixture : fixtures) {
    SCOPED_TRACE(fixture.name);
    const SkeletonMeasures m = thinlab::measure(ascii_image(fixture.picture));
    const Expected& e = fixture.expected;
    EXPECT_EQ(m.ink_pixels, e.ink);
    EXPECT_EQ(m.components, e.components);
    EXPECT_EQ(m.holes, e.holes);
    EXPECT_EQ(m.end_points, e.end_points);
    EXPECT_EQ(m.junctions, e.junctions);
    EXPECT_EQ(m.isolated_pixels, e.isolated);
    EXPECT_EQ(m.branches, e.branches);
    EXPECT_EQ(m.loops, e.loops);
    EXPECT_NEAR(m.branch_length, e.length, 1e-9);
    EXPECT_EQ(m.removable_pixels, e.removable);
    EXPECT_FALSE(m.topology_kept.has_value());
  }
}

TEST(Measures, ComparesTopologyWithTheInput) {
  const thinlab::Image input = ascii_image(
      "XXXXXXX\n"
      "XXXXXXX\n"
      "XX...XX\n"
      "XXXXXXX\n"
      "......X");
  const thinlab::Image kept = ascii_image(
      ".XXXXX.\n"
      ".X...X.\n"
      ".X...X.\n"
      ".XXXXX.\n"
      ".......");
  const thinlab::Image broken = ascii_image(
      ".XXXXX.\n"
      ".X...X.\n"
      ".X.....\n"
      ".XXXXX.\n"
      ".......");
  const SkeletonMeasures good = thinlab::measure(kept, input);
  EXPECT_EQ(good.input_components, 1);
  EXPECT_EQ(good.input_holes, 1);
  EXPECT_EQ(good.topology_kept, true);
  const SkeletonMeasures bad = thinlab::measure(broken, input);
  EXPECT_EQ(bad.components, 1);
  EXPECT_EQ(bad.holes, 0);
  EXPECT_EQ(bad.topology_kept, false);
  EXPECT_THROW(thinlab::measure(kept, ascii_image("X")), thinlab::Error);
}

TEST(Measures, ImagesWithoutPixels) {
  for (const auto& [width, height] : {std::pair{0, 0}, {0, 5}, {7, 0}}) {
    const thinlab::Image image(width, height);
    const SkeletonMeasures m = thinlab::measure(image, image);
    EXPECT_EQ(m.ink_pixels, 0);
    EXPECT_EQ(m.branches, 0);
    EXPECT_EQ(m.topology_kept, true);
  }
}

TEST(Topology, HolesAre4ConnectedAndInkIs8Connected) {
  // Two hollows that meet only at a corner stay two holes.
  const thinlab::Image image = ascii_image(
      "XXXXXX\n"
      "X.XXXX\n"
      "XX.XXX\n"
      "XXXXXX");
  EXPECT_EQ(thinlab::topology(image), (thinlab::Topology{1, 2}));
  // Single pixels that meet only diagonally, across rows: one component.
  EXPECT_EQ(thinlab::topology(ascii_image("X.X.\n.X.X\nX...")), (thinlab::Topology{1, 0}));
}

// Simple means the topology stays when the pixel goes; checked on every neighbourhood
// drawn in the middle of a 5 x 5 image, against the run-based counts.
TEST(Neighbourhood, SimplePixelsAreThoseWhoseRemovalKeepsTheTopology) {
  for (unsigned pattern = 0; pattern < 256; ++pattern) {
    thinlab::Image image(5, 5);
    image.at(2, 2) = 255;
    for (int bit = 0; bit < 8; ++bit)
      if ((pattern >> bit) & 1u) {
        const auto offset = thinlab::neighbourhood::offsets[bit];
        image.at(2 + offset.dx, 2 + offset.dy) = 255;
      }
    const thinlab::Topology before = thinlab::topology(image);
    image.at(2, 2) = 0;
    const bool kept = thinlab::topology(image) == before;
    EXPECT_EQ(thinlab::neighbourhood::meanings[pattern].simple, kept) << "pattern " << pattern;
  }
}

}  // namespace
