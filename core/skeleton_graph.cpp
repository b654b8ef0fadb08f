// Builds the skeleton graph in three sweeps over a cell image: nodes, edges from the nodes,
// then the loops that no node reached.
#include "core/skeleton_graph.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numbers>

#include "core/error.h"
#include "core/neighbourhood.h"
#include "core/row_scan.h"

namespace thinlab {
namespace {

using neighbourhood::meanings;
using neighbourhood::Role;

// Cell values past 0, the background: ink not yet on an edge or in a node, chain pixel
// already on an edge, node pixel (whose node's index is in the ids).
constexpr uint8_t unvisited = 1;
constexpr uint8_t visited = 2;
constexpr uint8_t in_node = 3;

class Builder {
 public:
  explicit Builder(ConstImageView skeleton)
      : skeleton_(skeleton),
        stride_(skeleton.width() + 2),
        cells_(allocate<uint8_t>(static_cast<size_t>(stride_ * (skeleton.height() + 2)))),
        ids_(allocate<uint32_t>(static_cast<size_t>(stride_ * (skeleton.height() + 2)))) {
    graph_.width = skeleton.width();
    graph_.height = skeleton.height();
    for_each_ink([this](int64_t index) { cells_[index] = unvisited; });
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
  struct Free {
    void operator()(void* cells) const { std::free(cells); }
  };
  template <class Cell>
  using Cells = std::unique_ptr<Cell[], Free>;

  // Zero cells from calloc: fresh zero pages, so that the background of a sparse skeleton
  // is never written, and the ids, read and written at node pixels only, mostly never
  // touched.
  template <class Cell>
  static Cells<Cell> allocate(size_t count) {
    Cells<Cell> cells(static_cast<Cell*>(std::calloc(count, sizeof(Cell))));
    if (!cells) throw Error("not enough memory for the skeleton's graph");
    return cells;
  }

  int64_t index_of(int64_t x, int64_t y) const { return (y + 1) * stride_ + x + 1; }
  Point point_of(int64_t index) const { return {index % stride_ - 1, index / stride_ - 1}; }
  const neighbourhood::Meaning& meaning(int64_t index) const {
    return meanings[neighbourhood::pattern_at(&cells_[index], stride_)];
  }

  uint32_t new_node(NodeKind kind) {
    const int64_t id = static_cast<int64_t>(graph_.nodes.size());
    if (id >= int64_t{std::numeric_limits<uint32_t>::max()})
      throw Error("the skeleton has too many nodes for its graph");
    graph_.nodes.push_back({kind, static_cast<int64_t>(graph_.node_pixels.size()), 0, 0});
    return static_cast<uint32_t>(id);
  }

  void label(int64_t index, uint32_t id) {
    cells_[index] = in_node;
    ids_[index] = id;
  }

  void add_node_pixel(int64_t index, int64_t parent) {
    graph_.node_pixels.push_back(point_of(index));
    graph_.node_pixel_parent.push_back(parent);
    ++graph_.nodes.back().pixel_count;
  }

  // Calls visit(index) for each ink pixel in row order; the skeleton's rows, a byte a
  // pixel, are skipped through faster than the cells.
  template <class Visit>
  void for_each_ink(Visit visit) {
    for (int64_t y = 0; y < graph_.height; ++y) {
      const uint8_t* row = skeleton_.row(y);
      const int64_t first = index_of(0, y);
      for (int64_t x = row_scan::next_ink(row, 0, graph_.width); x < graph_.width;
           x = row_scan::next_ink(row, x + 1, graph_.width))
        visit(first + x);
    }
  }

  // Row by row; a junction pixel not yet in a node starts a node holding every junction
  // pixel linked to it, found depth first.
  void find_nodes() {
    for_each_ink([this](int64_t index) {
      if (cells_[index] != unvisited) return;
      const Role role = meaning(index).role;
      if (role == Role::chain) {
        ++chain_pixels_;
        return;
      }
      if (role == Role::junction) {
        collect_junction(index);
        return;
      }
      label(index, new_node(role == Role::end ? NodeKind::end : NodeKind::isolated));
      add_node_pixel(index, -1);
    });
  }

  void collect_junction(int64_t start) {
    const uint32_t id = new_node(NodeKind::junction);
    std::vector<Pending>& stack = pending_;
    label(start, id);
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
        label(next, id);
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
        const uint8_t cell = cells_[next];
        if (cell == unvisited) {
          trace_chain(index, bit);
        } else if (cell == in_node && ids_[next] != ids_[index] && index < next) {
          begin_edge(index);
          add_step(next, bit);
          finish_edge(next);
        }
      }
    }
  }

  // The index of the node that the pixel is in, -1 when it is in none.
  int64_t node_of(int64_t index) const {
    return cells_[index] == in_node ? int64_t{ids_[index]} : -1;
  }

  void begin_edge(int64_t index) {
    Edge edge;
    edge.start_node = node_of(index);
    edge.first_pixel = static_cast<int64_t>(graph_.edge_pixels.size());
    graph_.edges.push_back(edge);
    graph_.edge_pixels.push_back(point_of(index));
  }

  void add_step(int64_t index, int bit) {
    graph_.edge_pixels.push_back(point_of(index));
    graph_.edges.back().length += step_length_[bit];
  }

  // Ends the edge at the pixel `index`, or with `index` -1 as a loop with no node.
  void finish_edge(int64_t index) {
    Edge& edge = graph_.edges.back();
    edge.end_node = index < 0 ? -1 : node_of(index);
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
      if (cells_[index] == in_node) break;
      cells_[index] = visited;
      ++chain_pixels_on_edges_;
      bit = next_bit(index, previous);
      previous = index;
      index += step_[bit];
    }
    finish_edge(index);
  }

  // Chain pixels left unvisited lie on loops through chain pixels only; a sweep for them
  // is needed only when some are left.
  void trace_loops() {
    if (chain_pixels_on_edges_ == chain_pixels_) return;
    for_each_ink([this](int64_t index) {
      if (cells_[index] != unvisited) return;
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
      finish_edge(-1);
    });
  }

  struct Pending {
    int64_t index;
    int64_t node_pixel;
  };

  ConstImageView skeleton_;
  int64_t stride_;
  Cells<uint8_t> cells_;
  Cells<uint32_t> ids_;  // the node's index, at node pixels
  int64_t chain_pixels_ = 0;
  int64_t chain_pixels_on_edges_ = 0;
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
