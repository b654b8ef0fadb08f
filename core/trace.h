#pragma once
// Centre-line vectors of a skeleton: every branch of its graph as a polyline of pixel
// positions, simplified by Ramer-Douglas-Peucker.
//
//   std::vector<Polyline> lines = thinlab::trace(skeleton, 1.0);
//
// Points are pixel positions (x column, y row) of the skeleton; the centre of pixel (x, y)
// is at (x + 0.5, y + 0.5) in a drawing of the image's size. Every point of a polyline is
// a skeleton pixel, and every skeleton pixel lies within `tolerance` pixels of a polyline.
// Besides the branches (see core/skeleton_graph.h), a junction of several pixels gives
// the links of a spanning tree of its pixels, so that the drawing stays joined, and an
// isolated pixel gives a polyline of one point.
#include <optional>
#include <span>
#include <vector>

#include "core/image.h"
#include "core/skeleton_graph.h"

namespace thinlab {

enum class PolylineKind : uint8_t {
  branch,    // an edge between two nodes, or from a node back to the same node
  loop,      // a closed loop that meets no node: the last point joins the first
  junction,  // links inside a junction of several pixels
  point,     // an isolated pixel: one point
};

struct Polyline {
  PolylineKind kind = PolylineKind::branch;
  std::vector<Point> points;
  // The kinds of the nodes at the first and the last point; none for a loop.
  std::optional<NodeKind> start_kind;
  std::optional<NodeKind> end_kind;
  bool closed() const { return kind == PolylineKind::loop; }
};

// Every polyline of the skeleton, simplified so that no dropped pixel lies farther than
// `tolerance` pixels from its polyline; tolerance 0 keeps every pixel, an infinite one
// only the ends. Throws Error when the tolerance is negative or not a number.
std::vector<Polyline> trace(ConstImageView skeleton, double tolerance);
std::vector<Polyline> trace(const SkeletonGraph& graph, double tolerance);

// Ramer-Douglas-Peucker on one open chain of points: the first and last points are kept,
// and no dropped point lies farther than tolerance from the segment that replaces it.
std::vector<Point> simplify(std::span<const Point> points, double tolerance);

}  // namespace thinlab
