// Skeleton measures from the skeleton graph, the topology counts and one sweep of the
// neighbourhood table.
#include "core/measures.h"

#include "core/error.h"
#include "core/neighbourhood.h"
#include "core/row_scan.h"
#include "core/topology.h"

namespace thinlab {

// Every pixel is judged against the unchanged image, so the result is not how many could be
// removed in turn: in a lone 2 x 2 square all four pixels count, though removing one leaves only
// one that still would.
int64_t removable_pixel_count(ConstImageView skeleton) {
  // A zero margin lets every pixel read its eight neighbours unchecked.
  const Image padded = Image::copy_of(skeleton, 1);
  const int64_t stride = padded.stride();
  int64_t removable = 0;
  for (int64_t y = 0; y < padded.height(); ++y) {
    const uint8_t* row = padded.row(y);
    for (int64_t x = row_scan::next_ink(row, 0, padded.width()); x < padded.width();
         x = row_scan::next_ink(row, x + 1, padded.width())) {
      const auto& meaning = neighbourhood::meanings[neighbourhood::pattern_at(row + x, stride)];
      // An end point is simple too, but has one link; asking for two keeps line tips out of the
      // count.
      if (meaning.simple && meaning.link_count >= 2) ++removable;
    }
  }
  return removable;
}

// The graph must come from this same skeleton: sizes, nodes and lengths are summed from it, while
// components, holes and removable pixels are read from the image. The input fields stay empty.
SkeletonMeasures measure(const SkeletonGraph& graph, ConstImageView skeleton) {
  SkeletonMeasures measures;
  for (const Node& node : graph.nodes) {
    measures.ink_pixels += node.pixel_count;
    measures.end_points += node.kind == NodeKind::end;
    measures.junctions += node.kind == NodeKind::junction;
    measures.isolated_pixels += node.kind == NodeKind::isolated;
  }
  // An open edge of 5 pixels adds 3; a closed loop meets no node, so it adds them all.
  for (const Edge& edge : graph.edges) {
    // Node pixels at an edge's two ends were counted with the nodes.
    measures.ink_pixels += edge.closed() ? edge.pixel_count : edge.pixel_count - 2;
    measures.loops += edge.closed();
    measures.branch_length += edge.length;
  }
  measures.branches = static_cast<int64_t>(graph.edges.size());
  const Topology counts = topology(skeleton);
  measures.components = counts.components;
  measures.holes = counts.holes;
  measures.removable_pixels = removable_pixel_count(skeleton);
  return measures;
}

SkeletonMeasures measure(ConstImageView skeleton) {
  return measure(skeleton_graph(skeleton), skeleton);
}

SkeletonMeasures measure(ConstImageView skeleton, ConstImageView input_ink) {
  if (skeleton.width() != input_ink.width() || skeleton.height() != input_ink.height())
    throw Error("the skeleton and the input ink differ in size");
  SkeletonMeasures measures = measure(skeleton);
  const Topology input = topology(input_ink);
  measures.input_components = input.components;
  measures.input_holes = input.holes;
  // Compares totals only: a component lost while another splits in two still gives true.
  measures.topology_kept = input == Topology{measures.components, measures.holes};
  return measures;
}

}  // namespace thinlab
