// Polylines from the skeleton graph, each simplified on its own.
#include "core/trace.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/error.h"

namespace thinlab {
namespace {

// Distance from p to the segment from a to b (to a itself when the two coincide).
double distance_to_segment(Point p, Point a, Point b) {
  const double dx = static_cast<double>(b.x - a.x);
  const double dy = static_cast<double>(b.y - a.y);
  const double px = static_cast<double>(p.x - a.x);
  const double py = static_cast<double>(p.y - a.y);
  const double squared = dx * dx + dy * dy;
  // Projects p onto the line through a and b as a fraction of its length. For a (0,0), b (4,0) and
  // p (6,3) that is 24 / 16 = 1.5, clamped to 1, so the distance is measured to b: hypot(2, 3).
  // The zero test avoids dividing 0 by 0.
  double along = squared > 0 ? (px * dx + py * dy) / squared : 0;
  along = std::clamp(along, 0.0, 1.0);
  return std::hypot(px - along * dx, py - along * dy);
}

// Left squared because simplify_loop only compares these distances, which needs no root.
double squared_distance(Point a, Point b) {
  const double dx = static_cast<double>(a.x - b.x);
  const double dy = static_cast<double>(a.y - b.y);
  return dx * dx + dy * dy;
}

// A closed loop is cut at its first point and the point farthest from it, and the two
// halves are simplified as open chains.
std::vector<Point> simplify_loop(std::span<const Point> points, double tolerance) {
  if (tolerance == 0 || points.size() < 4) return {points.begin(), points.end()};
  size_t far = 0;
  for (size_t i = 1; i < points.size(); ++i)
    if (squared_distance(points[i], points[0]) > squared_distance(points[far], points[0])) far = i;
  std::vector<Point> result = simplify(points.subspan(0, far + 1), tolerance);
  // The second half runs from the far point back round to the first. With eight points and far =
  // 4, the halves are 0 to 4 and 4 to 7 followed by 0.
  std::vector<Point> second(points.begin() + static_cast<std::ptrdiff_t>(far), points.end());
  second.push_back(points[0]);
  const std::vector<Point> rest = simplify(second, tolerance);
  // simplify keeps both ends, so rest begins with the far point and ends with points[0]. Both are
  // already in result, and the loop is returned without repeating its first point.
  result.insert(result.end(), rest.begin() + 1, rest.end() - 1);
  return result;
}

}  // namespace

// Douglas-Peucker with an explicit stack instead of recursion. The kept points are marked by
// index, so the order in which spans are handled does not affect the order of the result.
std::vector<Point> simplify(std::span<const Point> points, double tolerance) {
  if (tolerance == 0 || points.size() < 3) return {points.begin(), points.end()};
  std::vector<bool> keep(points.size(), false);
  keep.front() = keep.back() = true;
  struct Span {
    size_t first;
    size_t last;
  };
  std::vector<Span> pending{{0, points.size() - 1}};
  while (!pending.empty()) {
    const Span span = pending.back();
    pending.pop_back();
    // Below any valid tolerance, so a span with no points between its ends is dropped below and
    // never split at its own end.
    double farthest = -1;
    size_t split = span.first;
    for (size_t i = span.first + 1; i < span.last; ++i) {
      const double distance = distance_to_segment(points[i], points[span.first], points[span.last]);
      if (distance > farthest) {
        farthest = distance;
        split = i;
      }
    }
    if (farthest <= tolerance) continue;
    keep[split] = true;
    pending.push_back({span.first, split});
    pending.push_back({split, span.last});
  }
  std::vector<Point> result;
  for (size_t i = 0; i < points.size(); ++i)
    if (keep[i]) result.push_back(points[i]);
  return result;
}

std::vector<Polyline> trace(const SkeletonGraph& graph, double tolerance) {
  // Written as a negation so that NaN, which fails every comparison, is rejected too.
  if (!(tolerance >= 0))
    throw Error("the tolerance must be a number of pixels, 0 or more, not " +
                std::to_string(tolerance));
  std::vector<Polyline> lines;
  for (const Edge& edge : graph.edges) {
    Polyline line;
    if (edge.closed()) {
      line.kind = PolylineKind::loop;
      line.points = simplify_loop(graph.pixels(edge), tolerance);
    } else {
      line.points = simplify(graph.pixels(edge), tolerance);
      line.start_kind = graph.nodes[edge.start_node].kind;
      line.end_kind = graph.nodes[edge.end_node].kind;
    }
    lines.push_back(std::move(line));
  }
  for (const Node& node : graph.nodes) {
    if (node.kind == NodeKind::isolated) {
      lines.push_back({PolylineKind::point,
                       {graph.node_pixels[node.first_pixel]},
                       NodeKind::isolated,
                       NodeKind::isolated});
      continue;
    }
    // The spanning tree's links, joined into one polyline while each pixel hangs from
    // the one before it.
    for (int64_t i = node.first_pixel + 1; i < node.first_pixel + node.pixel_count; ++i) {
      const int64_t parent = graph.node_pixel_parent[i];
      // If pixels 1, 2 and 3 have parents 0, 1 and 1, the lines are 0-1-2 and then 1-3.
      const bool extends = !lines.empty() && lines.back().kind == PolylineKind::junction &&
                           lines.back().points.back() == graph.node_pixels[parent];
      if (!extends)
        lines.push_back({PolylineKind::junction,
                         {graph.node_pixels[parent]},
                         NodeKind::junction,
                         NodeKind::junction});
      lines.back().points.push_back(graph.node_pixels[i]);
    }
  }
  return lines;
}

std::vector<Polyline> trace(ConstImageView skeleton, double tolerance) {
  return trace(skeleton_graph(skeleton), tolerance);
}

}  // namespace thinlab
