#pragma once
// A pixel's 3 x 3 neighbourhood as eight bits, and what each of the 256 patterns means for
// the skeleton graph and for the pixel's removability; the table is made at compile time
// from the definitions below.
#include <array>
#include <cstdint>

namespace thinlab::neighbourhood {

struct Offset {
  int dx;
  int dy;
};

// Bit k of a pattern is the neighbour at offsets[k]: counter-clockwise on the screen from
// the east, so the even bits are the four orthogonal neighbours and diagonal bit k lies
// between the orthogonal bits k - 1 and k + 1 (mod 8).
constexpr std::array<Offset, 8> offsets{
    {{1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}}};

constexpr bool is_diagonal(int bit) {
  return bit % 2 == 1;
}

// What an ink pixel is in the skeleton graph, by the number of its links.
enum class Role : uint8_t { isolated, end, chain, junction };

struct Meaning {
  // The neighbours linked to the pixel in the graph: every orthogonal ink neighbour, and a
  // diagonal ink neighbour only when both orthogonal pixels between the two are
  // background. A diagonal step beside an ink corner is a shortcut of two orthogonal
  // links; dropping it keeps 8-connectivity and stops a staircase of a 4-connected line
  // from looking like a row of junctions.
  uint8_t links = 0;
  uint8_t link_count = 0;
  bool in_square = false;  // the pixel is a corner of a 2 x 2 square of ink
  Role role = Role::isolated;
  // Removing the pixel keeps the topology: its ink neighbours form one 8-connected set
  // and its background neighbours one 4-connected set touching it orthogonally.
  bool simple = false;
};

namespace detail {

constexpr bool bit_set(unsigned pattern, int bit) {
  return (pattern >> (bit & 7)) & 1u;
}

constexpr uint8_t links_of(unsigned pattern) {
  uint8_t links = 0;
  for (int bit = 0; bit < 8; ++bit) {
    const bool linked =
        bit_set(pattern, bit) &&
        (!is_diagonal(bit) || (!bit_set(pattern, bit + 7) && !bit_set(pattern, bit + 1)));
    if (linked) links |= static_cast<uint8_t>(1u << bit);
  }
  return links;
}

constexpr bool in_square(unsigned pattern) {
  for (int bit = 0; bit < 8; bit += 2)
    if (bit_set(pattern, bit) && bit_set(pattern, bit + 1) && bit_set(pattern, bit + 2))
      return true;
  return false;
}

// For each neighbour, the neighbours next to it (bits as the pattern): 8-adjacent, or
// with `eight` false only 4-adjacent.
constexpr std::array<uint8_t, 8> adjacency(bool eight) {
  std::array<uint8_t, 8> next{};
  for (int a = 0; a < 8; ++a)
    for (int b = 0; b < 8; ++b) {
      const int dx = offsets[a].dx - offsets[b].dx;
      const int dy = offsets[a].dy - offsets[b].dy;
      const int ax = dx < 0 ? -dx : dx;
      const int ay = dy < 0 ? -dy : dy;
      const bool touching = eight ? (ax <= 1 && ay <= 1) : (ax + ay == 1);
      if (a != b && touching) next[a] |= static_cast<uint8_t>(1u << b);
    }
  return next;
}

constexpr unsigned orthogonal_bits = 0x55;

// The number of connected sets among the neighbours in `members` (bits as the pattern),
// grown set by set over `next`; with `need_orthogonal`, only sets holding an orthogonal
// neighbour count. Bit masks keep the compile-time work small for every compiler.
constexpr int count_sets(unsigned members, const std::array<uint8_t, 8>& next,
                         bool need_orthogonal) {
  int sets = 0;
  while (members != 0) {
    unsigned set = members & (~members + 1);  // the lowest member
    unsigned grown = set;
    do {
      set = grown;
      for (int bit = 0; bit < 8; ++bit)
        if ((set >> bit) & 1u) grown |= next[bit] & members;
    } while (grown != set);
    members &= ~set;
    if (!need_orthogonal || (set & orthogonal_bits) != 0) ++sets;
  }
  return sets;
}

constexpr std::array<Meaning, 256> make_meanings() {
  std::array<Meaning, 256> table{};
  for (unsigned pattern = 0; pattern < 256; ++pattern) {
    Meaning& meaning = table[pattern];
    meaning.links = links_of(pattern);
    for (int bit = 0; bit < 8; ++bit) meaning.link_count += (meaning.links >> bit) & 1u;
    meaning.in_square = in_square(pattern);
    meaning.role = meaning.link_count == 0                         ? Role::isolated
                   : meaning.link_count == 1                       ? Role::end
                   : meaning.link_count == 2 && !meaning.in_square ? Role::chain
                                                                   : Role::junction;
    meaning.simple = count_sets(pattern, adjacency(true), false) == 1 &&
                     count_sets(~pattern & 0xffu, adjacency(false), true) == 1;
  }
  return table;
}

}  // namespace detail

inline constexpr std::array<Meaning, 256> meanings = detail::make_meanings();

// The pattern of the pixel at `centre` in a buffer with at least one background cell past
// every edge, rows `stride` cells apart; a cell is ink when it is not zero.
template <class Cell>
unsigned pattern_at(const Cell* centre, int64_t stride) {
  unsigned pattern = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (centre[offsets[bit].dy * stride + offsets[bit].dx] != 0) pattern |= 1u << bit;
  return pattern;
}

}  // namespace thinlab::neighbourhood
