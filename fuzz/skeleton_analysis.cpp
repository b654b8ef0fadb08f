// The skeleton graph, measures and trace on two-level images the fuzzer makes (1 to 64
// pixels wide, any content), checking what must hold for any input: every ink pixel is on
// the graph once, the measures agree with the graph, every traced point is an ink pixel and
// every ink pixel lies within the tolerance of a polyline.
//
// Input: one byte of width, one of tolerance (in tenths of a pixel), then one byte a pixel
// (odd bytes ink), as many rows as the bytes fill.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/measures.h"
#include "core/skeleton_graph.h"
#include "core/trace.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

double distance_to_segment(double px, double py, thinlab::Point a, thinlab::Point b) {
  const double dx = static_cast<double>(b.x - a.x), dy = static_cast<double>(b.y - a.y);
  const double ux = px - static_cast<double>(a.x), uy = py - static_cast<double>(a.y);
  const double squared = dx * dx + dy * dy;
  double t = squared == 0 ? 0 : (ux * dx + uy * dy) / squared;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  return std::hypot(ux - t * dx, uy - t * dy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int64_t width = 1 + data[0] % 64;
  const double tolerance = data[1] / 10.0;
  const int64_t height = static_cast<int64_t>(size - 2) / width;
  thinlab::Image image(width, height);
  int64_t ink = 0;
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x) {
      const bool on = data[2 + y * width + x] & 1u;
      image.at(x, y) = on ? 255 : 0;
      ink += on;
    }

  const thinlab::SkeletonGraph graph = thinlab::skeleton_graph(image);
  std::vector<uint8_t> seen(static_cast<size_t>(width * height));
  auto mark = [&](thinlab::Point p) {
    check(p.x >= 0 && p.y >= 0 && p.x < width && p.y < height && image.at(p.x, p.y) != 0);
    check(seen[static_cast<size_t>(p.y * width + p.x)]++ == 0);
  };
  for (const thinlab::Point p : graph.node_pixels) mark(p);
  for (const thinlab::Edge& edge : graph.edges) {
    const auto points = graph.pixels(edge);
    const size_t first = edge.closed() ? 0 : 1;
    const size_t end = edge.closed() ? points.size() : points.size() - 1;
    for (size_t i = first; i < end; ++i) mark(points[i]);
  }
  for (const uint8_t count : seen) check(count <= 1);

  const thinlab::SkeletonMeasures measures = thinlab::measure(graph, image);
  check(measures.ink_pixels == ink);
  check(measures.components <= ink && measures.removable_pixels <= ink);
  check(measures.branches == static_cast<int64_t>(graph.edges.size()));

  const auto lines = thinlab::trace(graph, tolerance);
  for (const thinlab::Polyline& line : lines)
    for (const thinlab::Point p : line.points) check(image.at(p.x, p.y) != 0);
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x) {
      if (image.at(x, y) == 0) continue;
      double best = INFINITY;
      for (const thinlab::Polyline& line : lines) {
        const auto& p = line.points;
        best = std::fmin(best, distance_to_segment(x, y, p.front(), p.front()));
        for (size_t i = 1; i < p.size(); ++i)
          best = std::fmin(best, distance_to_segment(x, y, p[i - 1], p[i]));
        if (line.closed()) best = std::fmin(best, distance_to_segment(x, y, p.back(), p.front()));
      }
      check(best <= tolerance + 1e-9);
    }
  return 0;
}
