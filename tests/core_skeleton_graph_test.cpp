// The skeleton graph: the shapes that trip junction detection, and invariants on random
// images checked against plain pixel-by-pixel counts.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <utility>

#include "ascii_image.h"
#include "core/skeleton_graph.h"

namespace {

using thinlab::ConstImageView;
using thinlab::NodeKind;
using thinlab::Point;
using thinlab::SkeletonGraph;

bool ink(ConstImageView image, int64_t x, int64_t y) {
  return x >= 0 && y >= 0 && x < image.width() && y < image.height() && image.at(x, y) != 0;
}

// Linked as the graph defines it, written out plainly.
bool linked(ConstImageView image, Point a, Point b) {
  const int64_t dx = b.x - a.x;
  const int64_t dy = b.y - a.y;
  if (!ink(image, a.x, a.y) || !ink(image, b.x, b.y)) return false;
  if (std::abs(dx) + std::abs(dy) == 1) return true;
  return std::abs(dx) == 1 && std::abs(dy) == 1 && !ink(image, a.x + dx, a.y) &&
         !ink(image, a.x, a.y + dy);
}

double step(Point a, Point b) {
  return a.x != b.x && a.y != b.y ? std::numbers::sqrt2 : 1.0;
}

// Checks that the graph accounts for the image: every ink pixel once, as a node pixel or
// on one edge; edges step along links between the nodes they name; node degrees; and the
// branch lengths add up to the length of all links less those inside junctions.
void expect_graph_accounts_for(ConstImageView image, const SkeletonGraph& graph) {
  std::map<std::pair<int64_t, int64_t>, int64_t> node_of;  // pixel -> node
  for (int64_t n = 0; n < static_cast<int64_t>(graph.nodes.size()); ++n)
    for (Point p : graph.pixels(graph.nodes[n])) {
      ASSERT_TRUE(ink(image, p.x, p.y));
      ASSERT_TRUE(node_of.emplace(std::pair{p.x, p.y}, n).second) << "node pixel twice";
    }
  std::set<std::pair<int64_t, int64_t>> chain;
  std::vector<int64_t> degree(graph.nodes.size());
  double branch_length = 0;
  for (const thinlab::Edge& edge : graph.edges) {
    const auto points = graph.pixels(edge);
    ASSERT_GE(points.size(), edge.closed() ? 3u : 2u);
    const size_t first_chain = edge.closed() ? 0 : 1;
    const size_t end_chain = edge.closed() ? points.size() : points.size() - 1;
    for (size_t i = first_chain; i < end_chain; ++i) {
      ASSERT_FALSE(node_of.count({points[i].x, points[i].y}));
      ASSERT_TRUE(chain.emplace(points[i].x, points[i].y).second) << "chain pixel twice";
    }
    double length = 0;
    for (size_t i = 1; i < points.size(); ++i) {
      ASSERT_TRUE(linked(image, points[i - 1], points[i]));
      length += step(points[i - 1], points[i]);
    }
    if (edge.closed()) {
      ASSERT_TRUE(linked(image, points.back(), points.front()));
      length += step(points.back(), points.front());
    } else {
      EXPECT_EQ(node_of.at({points.front().x, points.front().y}), edge.start_node);
      EXPECT_EQ(node_of.at({points.back().x, points.back().y}), edge.end_node);
      ++degree[edge.start_node];
      ++degree[edge.end_node];
    }
    EXPECT_NEAR(edge.length, length, 1e-9);
    branch_length += edge.length;
  }
  double all_links = 0;
  double inside_junctions = 0;
  int64_t ink_pixels = 0;
  for (int64_t y = 0; y < image.height(); ++y)
    for (int64_t x = 0; x < image.width(); ++x) {
      if (!ink(image, x, y)) continue;
      ++ink_pixels;
      for (Point next : {Point{x + 1, y}, Point{x - 1, y + 1}, Point{x, y + 1}, Point{x + 1, y + 1}}) {
        if (!linked(image, {x, y}, next)) continue;
        all_links += step({x, y}, next);
        const auto a = node_of.find({x, y});
        const auto b = node_of.find({next.x, next.y});
        if (a != node_of.end() && b != node_of.end() && a->second == b->second)
          inside_junctions += step({x, y}, next);
      }
    }
  EXPECT_EQ(ink_pixels, static_cast<int64_t>(node_of.size() + chain.size()));
  EXPECT_NEAR(branch_length + inside_junctions, all_links, 1e-6);
  for (size_t n = 0; n < graph.nodes.size(); ++n) {
    const thinlab::Node& node = graph.nodes[n];
    EXPECT_EQ(node.degree, degree[n]);
    if (node.kind != NodeKind::junction) {
      EXPECT_EQ(node.pixel_count, 1);
    }
    EXPECT_EQ(node.kind == NodeKind::end, node.degree == 1 && node.pixel_count == 1);
  }
}

struct Shape {
  const char* name;
  const char* picture;
  int ends, junctions, isolated, edges, loops;
};

const Shape shapes[] = {
    // One pixel beside the junction both orthogonally and diagonally: it joins the
    // junction once, through the orthogonal link.
    {"T", "XXXXX\n"
          "..X..\n"
          "..X..",
     3, 1, 0, 3, 0},
    {"Y of diagonals", "X...X\n"
                       ".X.X.\n"
                       "..X..\n"
                       "..X..",
     3, 1, 0, 3, 0},
    // The 2 x 2 block in a line is one junction of degree 2, not a loop.
    {"line through a 2 x 2 block", "XXX.....\n"
                                   "..XX....\n"
                                   "..XXXXXX",
     2, 1, 0, 2, 0},
    {"diamond loop", ".X.\n"
                     "X.X\n"
                     ".X.",
     0, 0, 0, 1, 1},
    // A loop through a junction: the edge starts and ends at the same node.
    {"loop with a tail", "XXX...\n"
                         "X.XXXX\n"
                         "XXX...",
     1, 1, 0, 2, 0},
    {"two end points side by side", "XX", 2, 0, 0, 1, 0},
    {"X of diagonals", "X.X\n"
                       ".X.\n"
                       "X.X",
     4, 1, 0, 4, 0},
    {"two junctions next to each other", "X..X\n"
                                         ".XX.\n"
                                         "X..X",
     4, 1, 0, 4, 0},
};

TEST(SkeletonGraph, ShapesThatTripJunctionDetection) {
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const thinlab::Image image = ascii_image(shape.picture);
    const SkeletonGraph graph = thinlab::skeleton_graph(image);
    int counts[3] = {};
    for (const thinlab::Node& node : graph.nodes) ++counts[static_cast<int>(node.kind)];
    int loops = 0;
    for (const thinlab::Edge& edge : graph.edges) loops += edge.closed();
    EXPECT_EQ(counts[static_cast<int>(NodeKind::end)], shape.ends);
    EXPECT_EQ(counts[static_cast<int>(NodeKind::junction)], shape.junctions);
    EXPECT_EQ(counts[static_cast<int>(NodeKind::isolated)], shape.isolated);
    EXPECT_EQ(static_cast<int>(graph.edges.size()), shape.edges);
    EXPECT_EQ(loops, shape.loops);
    expect_graph_accounts_for(image, graph);
  }
}

TEST(SkeletonGraph, LoopThroughAJunctionEndsWhereItStarts) {
  const thinlab::Image image = ascii_image(
      ".XXX.\n"
      "X...X\n"
      ".XXX.\n"
      "..X..\n"
      "..X..");
  const SkeletonGraph graph = thinlab::skeleton_graph(image);
  ASSERT_EQ(graph.edges.size(), 2u);
  const thinlab::Edge& loop = graph.edges[0];
  EXPECT_EQ(loop.start_node, loop.end_node);
  EXPECT_FALSE(loop.closed());
  EXPECT_EQ(graph.nodes[loop.start_node].degree, 3);
}

TEST(SkeletonGraph, RandomImagesAreAccountedFor) {
  std::mt19937 rng(12);
  for (double chance : {0.05, 0.2, 0.35, 0.5, 0.8}) {
    for (auto [width, height] : {std::pair{1, 40}, {40, 1}, {37, 23}, {64, 64}}) {
      SCOPED_TRACE(testing::Message() << chance << " " << width << "x" << height);
      const thinlab::Image image = random_ink(width, height, chance, rng);
      expect_graph_accounts_for(image, thinlab::skeleton_graph(image));
    }
  }
}

TEST(SkeletonGraph, ReadsAViewWithAStride) {
  // The view skips a column of ink on each side; they must not show in the graph.
  const thinlab::Image image = ascii_image(
      "XX.XX\n"
      "X.X.X\n"
      "X...X");
  const auto view = ConstImageView(image).sub(1, 0, 3, 3);
  const SkeletonGraph graph = thinlab::skeleton_graph(view);
  EXPECT_EQ(graph.width, 3);
  ASSERT_EQ(graph.edges.size(), 1u);
  EXPECT_EQ(graph.pixels(graph.edges[0]).size(), 3u);
  EXPECT_EQ(graph.pixels(graph.edges[0]).front(), (Point{0, 0}));
}

}  // namespace
