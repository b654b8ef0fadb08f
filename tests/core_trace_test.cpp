// Traced polylines: every skeleton pixel near a polyline, every vertex on a skeleton
// pixel, loops closed and node kinds kept; simplification on its own.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "ascii_image.h"
#include "core/error.h"
#include "core/thinnings.h"
#include "core/trace.h"

namespace {

using thinlab::NodeKind;
using thinlab::Point;
using thinlab::Polyline;
using thinlab::PolylineKind;

// Projects the point onto the line through a and b and clamps the position t to 0..1, so a point
// past an end is measured to that end. For (5,0) against (0,0)-(3,0), t is 15/9, clamped to 1, and
// the distance is 2. When a equals b, t stays 0, which avoids dividing by zero and gives the
// distance to a.
double distance_to_segment(double px, double py, Point a, Point b) {
  const double dx = static_cast<double>(b.x - a.x), dy = static_cast<double>(b.y - a.y);
  const double ux = px - static_cast<double>(a.x), uy = py - static_cast<double>(a.y);
  const double squared = dx * dx + dy * dy;
  const double t = squared == 0 ? 0 : std::clamp((ux * dx + uy * dy) / squared, 0.0, 1.0);
  return std::hypot(ux - t * dx, uy - t * dy);
}

// Returns infinity for an empty list, so an ink pixel without any line fails the caller's check.
// Each line must have at least one point, because front() and back() are read unconditionally;
// expect_lines_follow asserts that first.
double distance_to_lines(const std::vector<Polyline>& lines, int64_t x, int64_t y) {
  double best = std::numeric_limits<double>::infinity();
  for (const Polyline& line : lines) {
    const auto& p = line.points;
    const double px = static_cast<double>(x), py = static_cast<double>(y);
    // Covers lines of a single point, for which the loop over consecutive pairs does not run.
    best = std::min(best, distance_to_segment(px, py, p.front(), p.front()));
    for (size_t i = 1; i < p.size(); ++i) best = std::min(best, distance_to_segment(px, py, p[i - 1], p[i]));
    // The pairs above stop at the last point, so pixels along a loop's closing side would
    // otherwise be measured to the wrong segments.
    if (line.closed()) best = std::min(best, distance_to_segment(px, py, p.back(), p.front()));
  }
  return best;
}

// Checks both directions: vertices must lie on ink, and ink must lie near a line. A failed ASSERT
// leaves only this helper, so the calling test goes on with its next image or tolerance.
void expect_lines_follow(thinlab::ConstImageView skeleton, double tolerance) {
  const std::vector<Polyline> lines = thinlab::trace(skeleton, tolerance);
  for (const Polyline& line : lines) {
    ASSERT_FALSE(line.points.empty());
    for (Point p : line.points) ASSERT_NE(skeleton.at(p.x, p.y), 0) << p.x << "," << p.y;
  }
  for (int64_t y = 0; y < skeleton.height(); ++y)
    for (int64_t x = 0; x < skeleton.width(); ++x)
      if (skeleton.at(x, y) != 0) {
        // The small margin absorbs rounding in the projection, which matters most at tolerance 0.
        ASSERT_LE(distance_to_lines(lines, x, y), tolerance + 1e-9) << x << "," << y;
      }
}

TEST(Trace, EverySkeletonPixelLiesNearALineAndEveryVertexOnThePixels) {
  std::mt19937 rng(7);
  std::vector<thinlab::Image> images;
  // All random images draw from one generator, so adding or reordering them changes the ones that
  // follow.
  for (double chance : {0.1, 0.3, 0.6}) images.push_back(random_ink(41, 29, chance, rng));
  // Thinned blobs: realistic skeletons with long branches and loops.
  images.push_back(thinlab::distance_coded_peeling(random_blobs(96, 64, rng), {}));
  // This and the next image are traced as drawn, without thinning, so solid blocks of ink are
  // covered too.
  images.push_back(ascii_image("XX\nXX"));
  images.push_back(ascii_image("XXX..\nXXX.X\nXXX.."));
  for (const thinlab::Image& image : images)
    for (double tolerance : {0.0, 0.5, 1.0, 2.0, 5.0}) {
      SCOPED_TRACE(testing::Message() << image.width() << "x" << image.height() << " T " << tolerance);
      expect_lines_follow(image, tolerance);
    }
}

TEST(Trace, ToleranceZeroKeepsEveryPixelAndMoreDropsStraightRuns) {
  const thinlab::Image plus = ascii_image(
      "...X...\n"
      "...X...\n"
      "...X...\n"
      "XXXXXXX\n"
      "...X...\n"
      "...X...\n"
      "...X...");
  const auto every = thinlab::trace(plus, 0);
  ASSERT_EQ(every.size(), 4u);
  for (const Polyline& line : every) {
    EXPECT_EQ(line.kind, PolylineKind::branch);
    // Three pixels of the arm plus the shared centre.
    EXPECT_EQ(line.points.size(), 4u);
    // From whichever end the branch was found, the centre is its junction end.
    const bool from_centre = line.points.front() == Point{3, 3};
    EXPECT_EQ(from_centre ? line.points.front() : line.points.back(), (Point{3, 3}));
    EXPECT_EQ(line.start_kind, from_centre ? NodeKind::junction : NodeKind::end);
    EXPECT_EQ(line.end_kind, from_centre ? NodeKind::end : NodeKind::junction);
  }
  // Each arm is straight, so only its two ends remain.
  for (const Polyline& line : thinlab::trace(plus, 0.5)) EXPECT_EQ(line.points.size(), 2u);
}

TEST(Trace, LoopsAreClosedAndLooseEndsKeepTheirKinds) {
  const thinlab::Image image = ascii_image(
      ".XXX.....\n"
      "X...X..X.\n"
      "X...X....\n"
      ".XXX..XXX");
  const auto lines = thinlab::trace(image, 1.0);
  // Branches first, then loops, then the points and junction links.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].kind, PolylineKind::branch);
  EXPECT_EQ(lines[0].start_kind, NodeKind::end);
  EXPECT_EQ(lines[0].end_kind, NodeKind::end);
  EXPECT_EQ(lines[1].kind, PolylineKind::loop);
  EXPECT_TRUE(lines[1].closed());
  EXPECT_FALSE(lines[1].start_kind.has_value());
  EXPECT_GE(lines[1].points.size(), 3u);
  EXPECT_EQ(lines[2].kind, PolylineKind::point);
  EXPECT_EQ(lines[2].points, (std::vector<Point>{{7, 1}}));
  EXPECT_EQ(lines[2].start_kind, NodeKind::isolated);
}

TEST(Trace, JunctionOfSeveralPixelsIsDrawnJoined) {
  // Three end points hang on different pixels of one 2 x 2 junction.
  const auto lines = thinlab::trace(ascii_image("X..\n.XX\n.XX\nX..X"), 0);
  int junction_links = 0;
  // Counting segments, points less one, gives the same total however the links are divided among
  // polylines.
  for (const Polyline& line : lines)
    if (line.kind == PolylineKind::junction) junction_links += static_cast<int>(line.points.size()) - 1;
  EXPECT_EQ(junction_links, 3);  // a spanning tree of four pixels
}

TEST(Simplify, KeepsCornersAndDropsPointsWithinTheTolerance) {
  const std::vector<Point> bent{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}};
  EXPECT_EQ(thinlab::simplify(bent, 0.9), (std::vector<Point>{{0, 0}, {3, 0}, {3, 3}}));
  // The corner (3,0) lies 3/√2, about 2.12, from the chord (0,0)-(3,3): beyond 0.9 above, but
  // within 2.2 here.
  EXPECT_EQ(thinlab::simplify(bent, 2.2), (std::vector<Point>{{0, 0}, {3, 3}}));
  EXPECT_EQ(thinlab::simplify(bent, 0), bent);
  // A chain that comes back to where it started keeps its far end.
  const std::vector<Point> back{{0, 0}, {1, 1}, {2, 2}, {1, 1}, {0, 0}};
  // First and last point coincide, so the chord has no length; (2,2) is about 2.83 from it and
  // stays, while both (1,1) lie on the resulting segments and go.
  EXPECT_EQ(thinlab::simplify(back, 0.5), (std::vector<Point>{{0, 0}, {2, 2}, {0, 0}}));
}

TEST(Trace, RefusesAToleranceThatIsNoDistance) {
  const thinlab::Image image = ascii_image("XXX");
  EXPECT_THROW(thinlab::trace(image, -1), thinlab::Error);
  // NaN compares false with everything, so a plain test for negative values would let it through.
  EXPECT_THROW(thinlab::trace(image, std::nan("")), thinlab::Error);
  // Infinity is accepted, and even then an open line keeps both ends.
  EXPECT_EQ(thinlab::trace(image, std::numeric_limits<double>::infinity())[0].points.size(), 2u);
  EXPECT_TRUE(thinlab::trace(thinlab::Image(0, 3), 1).empty());
}

}  // namespace
