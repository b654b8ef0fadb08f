#pragma once
// Measures of a skeleton: its size, topology and graph in numbers, and how thin it is.
//
//   SkeletonMeasures m = thinlab::measure(skeleton);            // any two-level image
//   SkeletonMeasures m = thinlab::measure(skeleton, ink_mask);  // also against the input
//
// Ink is any nonzero pixel; pixels outside the image count as background. End points,
// junctions, branches and loops are those of skeleton_graph() (see core/skeleton_graph.h
// for the precise definitions).
#include <cstdint>
#include <optional>

#include "core/image.h"
#include "core/skeleton_graph.h"

namespace thinlab {

struct SkeletonMeasures {
  int64_t ink_pixels = 0;
  int64_t components = 0;       // 8-connected components of ink
  int64_t holes = 0;            // 4-connected background components not touching the border
  int64_t end_points = 0;       // nodes of kind end
  int64_t junctions = 0;        // nodes of kind junction (clusters of junction pixels)
  int64_t isolated_pixels = 0;  // nodes of kind isolated: ink with no ink neighbour
  int64_t branches = 0;         // edges of the graph, closed loops included
  int64_t loops = 0;            // closed loops that meet no node (also counted in branches)
  double branch_length = 0;     // total length of the branches, diagonal steps sqrt 2
  // Ink pixels that a thinning could still remove: simple pixels (removing one changes
  // neither the 8-connected ink nor the 4-connected background) that are not end points.
  // 0 for a thin skeleton.
  int64_t removable_pixels = 0;
  // Only when measured against the input ink:
  std::optional<int64_t> input_components;
  std::optional<int64_t> input_holes;
  std::optional<bool> topology_kept;  // components and holes equal the input's
};

SkeletonMeasures measure(ConstImageView skeleton);
// Also compares with the ink that was thinned. Throws Error when the sizes differ.
SkeletonMeasures measure(ConstImageView skeleton, ConstImageView input_ink);
// The same from a graph already made from this skeleton.
SkeletonMeasures measure(const SkeletonGraph& graph, ConstImageView skeleton);

// Ink pixels of the skeleton that are simple and not end points (see removable_pixels).
int64_t removable_pixel_count(ConstImageView skeleton);

}  // namespace thinlab
