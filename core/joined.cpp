// The joined scheme: the two-direction thinning, then the three join passes over the
// whole image, with background outside it, a word of pixels at a time.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "core/both_directions.h"
#include "core/bridging.h"
#include "core/join_rule.h"
#include "core/parallel.h"
#include "core/skeleton_bits.h"
#include "core/thinnings.h"

namespace thinlab {
namespace {

constexpr int64_t pad = BitPlane::pad;

// Where connect_interrupted_points may act in word w of row y, on the bits as they stand,
// into masks[w] for every word of row y: set, nothing in the three pixels beside it in the
// next column, and something in the column after, up to two rows off. At every other
// pixel the rule reads only what makes it do nothing. The neighbours of a word's pixels are
// the words of the rows around it, shifted by a column or more, with the bits of the words
// after shifted in.
void connect_candidates(const BitPlane& plane, int64_t y, uint64_t* __restrict masks) {
  const int64_t l = y + pad;
  const uint64_t* __restrict r0 = plane.line(l - 2);
  const uint64_t* __restrict r1 = plane.line(l - 1);
  const uint64_t* __restrict r2 = plane.line(l);
  const uint64_t* __restrict r3 = plane.line(l + 1);
  const uint64_t* __restrict r4 = plane.line(l + 2);
  for (int64_t w = BitPlane::first_word; w <= plane.last_word(); ++w) {
    const uint64_t near = r1[w] | r2[w] | r3[w], near_next = r1[w + 1] | r2[w + 1] | r3[w + 1];
    const uint64_t all = near | r0[w] | r4[w], all_next = near_next | r0[w + 1] | r4[w + 1];
    masks[w] = r2[w] & ~((near >> 1) | (near_next << 63)) & ((all >> 2) | (all_next << 62));
  }
}

struct Pixel {
  int64_t x, y;
};

// The pixels of rows first to end - 1 where connect_interrupted_points may act, on the
// plane as it stands.
void find_connections(const BitPlane& plane, int64_t first, int64_t end,
                      std::vector<uint64_t>& masks, std::vector<Pixel>& found) {
  for (int64_t y = first; y < end; ++y) {
    connect_candidates(plane, y, masks.data());
    for (int64_t w = BitPlane::first_word; w <= plane.last_word(); ++w)
      for (uint64_t todo = masks[static_cast<size_t>(w)]; todo != 0; todo &= todo - 1)
        found.push_back({64 * w + std::countr_zero(todo) - pad, y});
  }
}

// remove_side_isolated clears a set pixel with nothing set in the columns beside it, rows
// y - 1 to y + 1, and sets nothing. Its result does not depend on the order: a pixel
// that has a set neighbour q beside it at the start is kept, since q could only have gone
// before it with nothing set beside q, yet the pixel itself was still set then; one
// without has none later. So the pass keeps exactly the set pixels of `bridged` with a
// set pixel beside them there. Those are written over `image`'s bits in `bits` (which
// hold the image as it was, two-level: 0 and 255 alone), and each pixel whose bit that
// changes is written into the image: word by word in row bands, each row reading its own
// line of `bits` alone, so that the bits of the image need no plane of their own.
//
// The same bands then find where connect_interrupted_points may act on the result (the
// next pass, which needs rows y - 2 to y + 2 as kept): each row two rows behind the one
// kept, from the band's third row to its third last; the band's first two and last two
// rows, which read rows of the bands beside it, once every band is kept. Found into
// `found`, in no order.
void keep_side_neighboured(const BitPlane& bridged, BitPlane& bits, ImageView image,
                           ThreadTeam& team, std::vector<Pixel>& found) {
  // Bands of many rows, so that few are left for the second round.
  const int64_t least_rows = std::max<int64_t>(64, 65536 / bridged.width());
  const int64_t band_rows = band_height(bridged.height(), least_rows);
  std::vector<std::vector<Pixel>> bands(
      static_cast<size_t>(band_count(bridged.height(), least_rows)));
  // Row y of the plane as kept, into `bits` and, where that changes a pixel, the image.
  const auto keep_row = [&](int64_t y, uint64_t* __restrict kept) {
    // Read once: the stores could change anything the lambda refers to.
    const int64_t first_word = BitPlane::first_word, last_word = bridged.last_word();
    const int64_t l = y + pad;
    const uint64_t* __restrict above = bridged.line(l - 1);
    const uint64_t* __restrict row = bridged.line(l);
    const uint64_t* __restrict below = bridged.line(l + 1);
    // The row's kept words first, without branches, so that the compiler does
    // several words at once; then the few that change.
    for (int64_t w = first_word; w <= last_word; ++w) {
      const uint64_t here = above[w] | row[w] | below[w];
      const uint64_t before = above[w - 1] | row[w - 1] | below[w - 1];
      const uint64_t next = above[w + 1] | row[w + 1] | below[w + 1];
      kept[w] = row[w] & ((here << 1) | (before >> 63) | (here >> 1) | (next << 63));
    }
    uint64_t* __restrict out = bits.line(l);
    uint8_t* __restrict pixels = image.row(y);
    for (int64_t w = first_word; w <= last_word; ++w) {
      const uint64_t changed = out[w] ^ kept[w];
      if (changed == 0) continue;
      for (uint64_t left = changed; left != 0; left &= left - 1) {
        const int bit = std::countr_zero(left);
        pixels[64 * w - pad + bit] = (kept[w] >> bit) & 1 ? 255 : 0;
      }
      out[w] = kept[w];
    }
  };
  team.for_each_band(
      bridged.height(),
      [&](int64_t first, int64_t end) {
        std::vector<uint64_t> kept_words(static_cast<size_t>(bridged.words()));
        std::vector<uint64_t> masks(static_cast<size_t>(bridged.words()));
        std::vector<Pixel>& band_found = bands[static_cast<size_t>(first / band_rows)];
        for (int64_t y = first; y < end; ++y) {
          keep_row(y, kept_words.data());
          if (y - 2 >= first + 2) find_connections(bits, y - 2, y - 1, masks, band_found);
        }
      },
      least_rows);
  team.for_each_band(
      bridged.height(),
      [&](int64_t first, int64_t end) {
        std::vector<uint64_t> masks(static_cast<size_t>(bits.words()));
        std::vector<Pixel>& band_found = bands[static_cast<size_t>(first / band_rows)];
        find_connections(bits, first, std::min(first + 2, end), masks, band_found);
        find_connections(bits, std::max(first + 2, end - 2), end, masks, band_found);
      },
      least_rows);
  for (const std::vector<Pixel>& band : bands) found.insert(found.end(), band.begin(), band.end());
}

// Writes of connect_interrupted_points: to the plane and the image.
struct ConnectPixels {
  BitPixels bits;
  ImageView image;

  int get(int64_t x, int64_t y) const { return bits.get(x, y); }
  void set(int64_t x, int64_t y, int level) const {
    bits.set(x, y, level);
    image.row(y)[x] = static_cast<uint8_t>(level);
  }
};

// connect_interrupted_points over the whole plane. Its rule at a set pixel (x, y) reads
// columns x + 1 and x + 2 and only sets a pixel of column x + 1, next to a set pixel of
// column x + 2 that it found. Column x + 2 so holds, while column x is swept, what it
// held at the start, and column x + 1 only gains pixels: a pixel where the rule would
// do nothing at the start (something beside it in the next column, or nothing in the
// one after) does nothing when the sweep gets there, and neither does a pixel the sweep
// sets, which has the pixel it was set for beside it. The sweep so visits, in its order
// (columns left to right, each from the bottom up), only the pixels where the rule may
// act at the start, found by keep_side_neighboured: a few thousand on a large drawing,
// on one thread.
void connect_interrupted(ImageView image, BitPlane& plane, std::vector<Pixel>& sweep) {
  std::sort(sweep.begin(), sweep.end(),
            [](const Pixel& a, const Pixel& b) { return a.x != b.x ? a.x < b.x : a.y > b.y; });
  const ConnectPixels pixels{{plane}, image};
  for (const Pixel& at : sweep) join_detail::connect_at(pixels, at.x, at.y);
}

// The three join passes, each giving what its one sweep over the whole image gives. The
// passes read bit planes of the skeleton, which hold background outside the image, and
// every write lies between a set pixel and the one under examination, so inside the
// image. The image is brought up to the plane after the first two passes; the third,
// which writes a few pixels, writes the image too.
void join_lines(ImageView skeleton, BitPlane& bits, ThreadTeam& team) {
  BitPlane bridged = BitPlane::shaped_like(bits);
  bridge_gaps_on_plane(bits, bridged, team);
  std::vector<Pixel> connections;
  keep_side_neighboured(bridged, bits, skeleton, team, connections);
  connect_interrupted(skeleton, bits, connections);
}

}  // namespace

// The passes examine every pixel of the image, its edges too: pixels outside it are
// background, where the programs read -1 above row 0 and leave edge rows unexamined.
Image joined_thinning(ConstImageView ink, const RunOptions& options) {
  send_direction_stages(ink, options);
  const TeamForCall team_for_call(options.team, options.threads);
  ThreadTeam& team = *team_for_call;
  // The skeleton's bits as it was, beside the plane the first two passes change: a copy
  // costs less than keeping each written word's first value as the sweep goes. They
  // then take the second pass's result.
  BitPlane bits = BitPlane::to_fill(ink.width(), ink.height());
  Image skeleton = thin_down_and_along(ink, team, bits);
  if (skeleton.empty()) return skeleton;
  if (options.stages) options.stages("before-joining", skeleton);
  join_lines(skeleton.view(), bits, team);
  return skeleton;
}

}  // namespace thinlab
