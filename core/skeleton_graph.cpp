// Builds the skeleton graph in three sweeps over a cell image: nodes, edges from the nodes,
// then the loops that no node reached.
#include "core/skeleton_graph.h"

#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/error.h"
#include "core/neighbourhood.h"

namespace thinlab {
namespace {

using neighbourhood::meanings;
using neighbourhood::Role;

// Cell values: background, ink not yet on an edge, chain pixel already on an edge, and
// from node_base on the node's index + node_base.
constexpr uint32_t background = 0;
constexpr uint32_t unvisited = 1;
constexpr uint32_t visited = 2;
constexpr uint32_t node_base = 3;

class Builder {
 public:
  explicit Builder(ConstImageView skeleton)
      : stride_(skeleton.width() + 2), cells_(static_cast<size_t>(stride_ * (skeleton.height() + 2))) {
    graph_.width = skeleton.width();
    graph_.height = skeleton.height();
    for (int64_t y = 0; y < skeleton.height(); ++y) {
      const uint8_t* source = skeleton.row(y);
      uint32_t* cell = &cells_[index_of(0, y)];
      for (int64_t x = 0; x < skeleton.width(); ++x) cell[x] = source[x] != 0 ? unvisited : background;
    }
    for (int bit = 0; bit < 8; ++bit) {
      step_[bit] = neighbourhood::offsets[bit].dy * stride_ + neighbourhood::offsets[bit].dx;
      step_length_[bit] = neighbourhood::is_diagonal(bit) ? std::numbers::sqrt2 : 1.0;
    }
  }

  SkeletonGraph build() && {
    find_nodes();
    trace_edges_from_nodes();
    trace_loops();
    for (const Edge& edge : graph_.edges) {
      if (edge.closed()) continue;
      ++graph_.nodes[edge.start_node].degree;
      ++graph_.nodes[edge.end_node].degree;
    }
    return std::move(graph_);
  }

 private:
  int64_t index_of(int64_t x, int64_t y) const { return (y + 1) * stride_ + x + 1; }
  Point point_of(int64_t index) const { return {index % stride_ - 1, index / stride_ - 1}; }
  const neighbourhood::Meaning& meaning(int64_t index) const {
    return meanings[neighbourhood::pattern_at(&cells_[index], stride_)];
  }

  uint32_t new_node(NodeKind kind) {
    const int64_t id = static_cast<int64_t>(graph_.nodes.size());
    if (id >= int64_t{std::numeric_limits<uint32_t>::max()} - node_base)
      throw Error("the skeleton has too many nodes for its graph");
    graph_.nodes.push_back({kind, static_cast<int64_t>(graph_.node_pixels.size()), 0, 0});
    return static_cast<uint32_t>(id) + node_base;
  }

  void add_node_pixel(int64_t index, int64_t parent) {
    graph_.node_pixels.push_back(point_of(index));
    graph_.node_pixel_parent.push_back(parent);
    ++graph_.nodes.back().pixel_count;
  }

  // Row by row; a junction pixel not yet in a node starts a node holding every junction
  // pixel linked to it, found depth first.
  void find_nodes() {
    for (int64_t y = 0; y < graph_.height; ++y) {
      for (int64_t index = index_of(0, y), end = index + graph_.width; index < end; ++index) {
        if (cells_[index] != unvisited) continue;
        const Role role = meaning(index).role;
        if (role == Role::chain) continue;
        if (role == Role::junction) {
          collect_junction(index);
          continue;
        }
        cells_[index] = new_node(role == Role::end ? NodeKind::end : NodeKind::isolated);
        add_node_pixel(index, -1);
      }
    }
  }

  void collect_junction(int64_t start) {
    const uint32_t label = new_node(NodeKind::junction);
    std::vector<Pending>& stack = pending_;
    cells_[start] = label;
    add_node_pixel(start, -1);
    stack.push_back({start, static_cast<int64_t>(graph_.node_pixels.size()) - 1});
    while (!stack.empty()) {
      const Pending pixel = stack.back();
      stack.pop_back();
      const uint8_t links = meaning(pixel.index).links;
      for (int bit = 0; bit < 8; ++bit) {
        if (!((links >> bit) & 1u)) continue;
        const int64_t next = pixel.index + step_[bit];
        if (cells_[next] != unvisited || meaning(next).role != Role::junction) continue;
        cells_[next] = label;
        add_node_pixel(next, pixel.node_pixel);
        stack.push_back({next, static_cast<int64_t>(graph_.node_pixels.size()) - 1});
      }
    }
  }

  // Every link from a node pixel starts an edge, unless it leads inside the same node or
  // the edge was already traced from its other end.
  void trace_edges_from_nodes() {
    for (int64_t pixel = 0; pixel < static_cast<int64_t>(graph_.node_pixels.size()); ++pixel) {
      const Point point = graph_.node_pixels[pixel];
      const int64_t index = index_of(point.x, point.y);
      const uint8_t links = meaning(index).links;
      for (int bit = 0; bit < 8; ++bit) {
        if (!((links >> bit) & 1u)) continue;
        const int64_t next = index + step_[bit];
        const uint32_t cell = cells_[next];
        if (cell == unvisited) {
          trace_chain(index, bit);
        } else if (cell >= node_base && cell != cells_[index] && index < next) {
          begin_edge(index);
          add_step(next, bit);
          finish_edge(cell);
        }
      }
    }
  }

  // The node index a cell holds, -1 when it holds none.
  static int64_t node_of(uint32_t cell) {
    return cell >= node_base ? int64_t{cell} - node_base : -1;
  }

  void begin_edge(int64_t index) {
    Edge edge;
    edge.start_node = node_of(cells_[index]);
    edge.first_pixel = static_cast<int64_t>(graph_.edge_pixels.size());
    graph_.edges.push_back(edge);
    graph_.edge_pixels.push_back(point_of(index));
  }

  void add_step(int64_t index, int bit) {
    graph_.edge_pixels.push_back(point_of(index));
    graph_.edges.back().length += step_length_[bit];
  }

  void finish_edge(uint32_t end_cell) {
    Edge& edge = graph_.edges.back();
    edge.end_node = node_of(end_cell);
    edge.pixel_count = static_cast<int64_t>(graph_.edge_pixels.size()) - edge.first_pixel;
  }

  // The linked neighbour of a chain pixel other than the one it was entered from.
  int next_bit(int64_t index, int64_t previous) const {
    const uint8_t links = meaning(index).links;
    for (int bit = 0; bit < 8; ++bit)
      if (((links >> bit) & 1u) && index + step_[bit] != previous) return bit;
    assert(false && "a chain pixel has two links");
    return 0;
  }

  // From node pixel `start` through the chain that its link `bit` enters, to a node pixel.
  void trace_chain(int64_t start, int bit) {
    begin_edge(start);
    int64_t previous = start;
    int64_t index = start + step_[bit];
    while (true) {
      add_step(index, bit);
      if (cells_[index] >= node_base) break;
      cells_[index] = visited;
      bit = next_bit(index, previous);
      previous = index;
      index += step_[bit];
    }
    finish_edge(cells_[index]);
  }

  // Chain pixels left unvisited lie on loops through chain pixels only.
  void trace_loops() {
    for (int64_t y = 0; y < graph_.height; ++y) {
      for (int64_t index = index_of(0, y), end = index + graph_.width; index < end; ++index) {
        if (cells_[index] != unvisited) continue;
        begin_edge(index);
        cells_[index] = visited;
        int64_t previous = index;
        int bit = next_bit(index, -1);
        int64_t current = index + step_[bit];
        while (current != index) {
          add_step(current, bit);
          cells_[current] = visited;
          bit = next_bit(current, previous);
          previous = current;
          current += step_[bit];
        }
        graph_.edges.back().length += step_length_[bit];
        finish_edge(background);
      }
    }
  }

  struct Pending {
    int64_t index;
    int64_t node_pixel;
  };

  int64_t stride_;
  std::vector<uint32_t> cells_;
  std::vector<Pending> pending_;  // junction pixels whose links are still to be followed
  int64_t step_[8] = {};
  double step_length_[8] = {};
  SkeletonGraph graph_;
};

}  // namespace

SkeletonGraph skeleton_graph(ConstImageView skeleton) {
  return Builder(skeleton).build();
}

}  // namespace thinlab
