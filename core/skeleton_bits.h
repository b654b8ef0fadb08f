#pragma once
// A skeleton's pixels as one bit each, for the join passes: the set pixels of a sparse
// skeleton found a word at a time, and every read of a pass within a few cache lines.
#include <cstdint>
#include <memory>

#include "core/image.h"
#include "core/parallel.h"

namespace thinlab {

// The rows of an image as lines of bits, with `pad` zero bits before and after each line
// and `pad` zero lines above and below, so that reads a few pixels past the image need no
// check. Word w of padded line l holds padded bits 64 w to 64 w + 63, bit i as
// 1 << (i % 64); image pixel (x, y) is padded bit x + pad of padded line y + pad.
class BitPlane {
 public:
  static constexpr int64_t pad = 64;

  // The image's bits, set where a pixel is above 0, in row bands on the team.
  BitPlane(ConstImageView image, ThreadTeam& team);
  // A plane for an image of that size whose image lines are left unset, for fill_rows.
  static BitPlane to_fill(int64_t width, int64_t height);
  // Lines of image rows first to end - 1, pad words and all: the image's bits there.
  void fill_rows(ConstImageView image, int64_t first, int64_t end);
  // A plane of the size of `other` whose image lines are left unset, pad words and all,
  // for a pass to fill whole (so that threads first touch the pages they fill).
  static BitPlane shaped_like(const BitPlane& other);

  bool bit(int64_t x, int64_t y) const {
    const auto b = static_cast<uint64_t>(x + pad);
    return (line(y + pad)[b / 64] >> (b % 64)) & 1;
  }
  void set_bit(int64_t x, int64_t y, bool value) {
    const auto b = static_cast<uint64_t>(x + pad);
    uint64_t& word = line(y + pad)[b / 64];
    const uint64_t mask = uint64_t{1} << (b % 64);
    word = value ? word | mask : word & ~mask;
  }

  uint64_t* line(int64_t l) { return &words_[static_cast<size_t>(l * words_per_line_)]; }
  const uint64_t* line(int64_t l) const {
    return &words_[static_cast<size_t>(l * words_per_line_)];
  }
  // Words per line, and the first and last that hold image pixels (the words on either
  // side of them are background).
  int64_t words() const { return words_per_line_; }
  static constexpr int64_t first_word = 1;
  int64_t last_word() const { return (width_ - 1 + pad) / 64; }
  int64_t width() const { return width_; }
  int64_t height() const { return height_; }

 private:
  BitPlane(int64_t width, int64_t height);  // the pad lines and words clear, the rest unset
  void clear_pads_of_lines(int64_t first, int64_t end);

  int64_t width_;
  int64_t height_;
  int64_t words_per_line_;
  std::unique_ptr<uint64_t[]> words_;  // first touched by the bands that fill them
};

// Bits 0 to count - 1 of the result: whether bytes 0 to count - 1 are above 0, for a
// count of 1 to 64.
uint64_t set_bytes(const uint8_t* bytes, int64_t count);

// The join passes' pixel access (core/join_rule.h) on a plane, everything outside the
// image background. Writes change only the plane.
struct BitPixels {
  BitPlane& plane;

  int get(int64_t x, int64_t y) const { return plane.bit(x, y) ? 255 : 0; }
  void set(int64_t x, int64_t y, int level) const { plane.set_bit(x, y, level > 0); }
};

}  // namespace thinlab
