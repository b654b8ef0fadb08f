// Bridging in row bands on threads: for every cut of the rows and every thread count, what
// one sweep of the rule over the whole plane gives, also where a band's guess of the rows
// above it is wrong and the band is swept again, to a checkpoint or to its end.
#include "core/bridging.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bench/line_drawing.h"
#include "core/both_directions.h"
#include "core/join_rule.h"
#include "random_strokes.h"

namespace thinlab {
namespace {

// The rule's own sweep over a plane, a pixel at a time.
struct PlanePixels {
  BitPlane& plane;
  int get(int64_t x, int64_t y) const { return plane.bit(x, y) ? 255 : 0; }
  void set(int64_t x, int64_t y, int level) const { plane.set_bit(x, y, level > 0); }
  int64_t next_set_in_row(int64_t x, int64_t y, int64_t last) const {
    while (x <= last && !plane.bit(x, y)) ++x;
    return x;
  }
  int64_t next_set_up_column(int64_t x, int64_t y, int64_t first) const {
    while (y >= first && !plane.bit(x, y)) --y;
    return y;
  }
};

BitPlane plane_of(const Image& image) {
  ThreadTeam one(1);
  return BitPlane(image, one);
}

std::string first_difference(const BitPlane& expected, const BitPlane& actual) {
  for (int64_t y = 0; y < expected.height(); ++y)
    for (int64_t x = 0; x < expected.width(); ++x)
      if (expected.bit(x, y) != actual.bit(x, y))
        return std::to_string(x) + ", " + std::to_string(y);
  return "";
}

// Short random strokes, dense enough for every rule to act and for bridges to set pixels
// that later bridges find.
Image random_strokes(int64_t width, int64_t height, unsigned seed) {
  std::mt19937 random(seed);
  return thinlab_test::random_strokes(width, height, width * height / 30, random);
}

// Pairs of lines two columns apart down the whole image, from row 1: the sweep bridges
// them at rows 1, 3, 5 and so on, each bridge keeping the rule off the row below. A band
// that starts with the rows above it as they were bridges at its first row whatever its
// parity, and so every row of the band the other way, down to its end and into the next
// band. Pairs at both edges, in the middle, and a slanted one that crosses words.
Image ladders(int64_t width, int64_t height) {
  Image mask(width, height);
  for (int64_t y = 1; y < height; ++y) {
    for (const int64_t x : {int64_t{10}, width / 2, width - 3, 60 + y / 4}) {
      mask.at(x, y) = 255;
      mask.at(x + 2, y) = 255;
    }
  }
  return mask;
}

TEST(BridgingInBands, GivesTheOneSweepForEveryCutAndThreadCount) {
  std::vector<std::pair<std::string, Image>> masks;
  masks.emplace_back("ladders", ladders(400, 300));
  // Ladders slanted either way, whose bridges a band swept again must follow across words
  // to the right and to the left.
  for (const int64_t slope : {1, 2, -1, -2}) {
    Image mask(400, 300);
    const int64_t start = slope > 0 ? 20 : 360;
    for (int64_t y = 1; y < 300; ++y)
      mask.at(start + y / slope, y) = mask.at(start + 2 + y / slope, y) = 255;
    mask.at(201, 40) = 255;
    masks.emplace_back("slanted ladder " + std::to_string(slope), std::move(mask));
  }
  masks.emplace_back("strokes 200 x 300", random_strokes(200, 300, 5));
  masks.emplace_back(
      "thinned line drawing",
      thin_down_and_along(bench_drawing::dark_ink(bench_drawing::line_drawing(700, 600, 4)), 1));
  masks.emplace_back("strokes 64 x 97", random_strokes(64, 97, 6));
  masks.emplace_back("strokes 1000 x 120", random_strokes(1000, 120, 7));
  Image crossed = random_strokes(300, 200, 8);  // strokes with ladders through them
  for (int64_t y = 1; y < 200; ++y) crossed.at(100, y) = crossed.at(102, y) = 255;
  masks.emplace_back("strokes and a ladder", std::move(crossed));
  const BridgeBands cuts[] = {{6, 0}, {7, 1}, {13, 0}, {13, 5}, {64, 16}, {150, 0}, {0, -1}};
  for (const auto& [name, mask] : masks) {
    BitPlane expected = plane_of(mask);
    PlanePixels pixels{expected};
    bridge_gaps(pixels, JoinArea{0, mask.width() - 1, 0, mask.height() - 1});
    const BitPlane before = plane_of(mask);
    for (const BridgeBands& cut : cuts) {
      for (const int threads : {1, 2, 3, 0}) {
        ThreadTeam team(threads);
        BitPlane bridged = BitPlane::shaped_like(before);
        bridge_gaps_on_plane(before, bridged, team, cut);
        EXPECT_EQ(first_difference(expected, bridged), "")
            << name << ", bands of " << cut.band_rows << " rows from " << cut.lead_rows
            << " above, " << threads << " threads";
      }
    }
  }
}

}  // namespace
}  // namespace thinlab
