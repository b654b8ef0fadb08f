#pragma once
// The graph of a skeleton: its end points and junctions as nodes, the pixel chains between
// them as edges, and closed loops that meet no node.
//
// Input: any two-level image, ink any nonzero value; pixels outside the image are
// background. Ink pixels are linked by 8-connectivity with one refinement: a diagonal pair
// is linked only when both orthogonal pixels between them are background (beside an ink
// corner the diagonal is a shortcut of the two orthogonal links). The links connect
// exactly the 8-connected components, and a 4-connected staircase line stays a line.
//
// Each ink pixel then has a role by its number of links:
//   0 links                     isolated pixel: a node of its own (kind isolated)
//   1 link                      end point: a node of its own (kind end)
//   2 links                     chain pixel, part of an edge
//   3 or more links, or a corner
//   of a 2 x 2 square of ink    junction pixel
// Junction pixels linked to each other form one node (kind junction); a 2 x 2 block is
// thus one junction with no edge rather than a loop around nothing.
//
// An edge runs from a pixel of one node through chain pixels (none for two linked node
// pixels: a spur of length 0) to a pixel of a node, possibly the same one. Chain pixels
// that meet no node form closed loops, edges without nodes. Every chain pixel lies on
// exactly one edge. Time and memory grow linearly with the image (while building, a
// byte a pixel and a 32-bit node index at node pixels, in fresh zero pages that only ink
// touches) plus the ink pixels kept in the graph.
#include <cstdint>
#include <span>
#include <vector>

#include "core/image.h"

namespace thinlab {

struct Point {
  int64_t x = 0;  // column
  int64_t y = 0;  // row
  bool operator==(const Point&) const = default;
};

enum class NodeKind : uint8_t { end, junction, isolated };

struct Node {
  NodeKind kind = NodeKind::end;
  int64_t first_pixel = 0;  // the node's pixels: node_pixels[first_pixel, + pixel_count)
  int64_t pixel_count = 0;
  int64_t degree = 0;  // edge ends at this node; an edge back to the same node counts twice
};

struct Edge {
  int64_t start_node = -1;  // -1 for a closed loop with no node
  int64_t end_node = -1;
  // edge_pixels[first_pixel, + pixel_count): the start node's pixel, the chain pixels in
  // order, the end node's pixel. A closed loop holds only its chain, starting anywhere.
  int64_t first_pixel = 0;
  int64_t pixel_count = 0;
  double length = 0;  // steps between successive pixels, 1 or sqrt 2; a loop's closing too
  bool closed() const { return start_node < 0; }
};

struct SkeletonGraph {
  int64_t width = 0;
  int64_t height = 0;
  std::vector<Node> nodes;  // ordered by each node's first pixel in row order
  std::vector<Point> node_pixels;
  // For each node pixel, the index in node_pixels of the pixel of the same node it is
  // linked to on a spanning tree of the node, -1 for the node's first pixel.
  std::vector<int64_t> node_pixel_parent;
  std::vector<Edge> edges;
  std::vector<Point> edge_pixels;

  std::span<const Point> pixels(const Node& node) const {
    return std::span(node_pixels).subspan(node.first_pixel, node.pixel_count);
  }
  std::span<const Point> pixels(const Edge& edge) const {
    return std::span(edge_pixels).subspan(edge.first_pixel, edge.pixel_count);
  }
};

// The graph of the skeleton's ink. Throws Error only for an image of more than about
// four thousand million nodes.
SkeletonGraph skeleton_graph(ConstImageView skeleton);

}  // namespace thinlab
