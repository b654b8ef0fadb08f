#pragma once
// The row walk shared by the operations that map one or two source areas into a result:
// the checks in front of them and the row-by-row loop, safe when images share a buffer.
#include <array>
#include <cstdint>
#include <cstring>

#include "imageops/imgdes.h"

namespace row_walk {

// True when [a, a + n) and [b, b + n) share bytes without being the same row: such a
// row is computed into a spare row first so that every input byte is read before the
// result row is written.
inline bool partly_overlaps(const uint8_t* a, const uint8_t* b, int n) {
  // Compared as addresses: the two may belong to different buffers.
  const auto first = reinterpret_cast<uintptr_t>(a);
  const auto second = reinterpret_cast<uintptr_t>(b);
  return first != second && first < second + n && second < first + n;
}

// True when the w x h blocks at the corners of `a` and `b` may share pixels of one
// buffer: their address spans meet (a false alarm only costs the careful path).
inline bool blocks_may_overlap(const imgdes& a, const imgdes& b, int w, int h) {
  if (a.ibuff != b.ibuff) return false;
  // Past this point both blocks lie in one buffer, so their addresses compare.
  const uint8_t* last_a = pixel_at(a, a.stx + w - 1, a.sty + h - 1);
  const uint8_t* last_b = pixel_at(b, b.stx + w - 1, b.sty + h - 1);
  return pixel_at(a, a.stx, a.sty) <= last_b && pixel_at(b, b.stx, b.sty) <= last_a;
}

// Area check on `img` followed by its room for a w x h block at its corner.
inline int16_t check_corner(imgdes& img, int w, int h) {
  if (check_image_area(img) != status::ok) return status::bad_area;
  return has_room(img, w, h) ? status::ok : status::bad_area;
}

// Area checks on `src` and `res` and the room of `res` for the source area; 0 or -1.
inline int16_t check_source_and_result(imgdes& src, imgdes& res) {
  if (check_image_area(src) != status::ok) return status::bad_area;
  return check_corner(res, area_width(src), area_height(src));
}

// Whether an operation maps each pixel on its own, so that rows that follow each other
// in memory may be passed as one long row, or needs its rows as they are (a mirror).
enum class RowShape { pixelwise, whole_rows };

// Calls row_op(in, out, width) for every row of the source area from the top, `out`
// being the corresponding row of `res`. The caller has made the checks.
template <class RowOp>
void each_row(const imgdes& src, const imgdes& res, RowOp row_op,
              RowShape shape = RowShape::pixelwise) {
  const int width = area_width(src);
  const int height = area_height(src);
  const uint8_t* in = pixel_at(src, src.stx, src.sty);
  uint8_t* out = pixel_at(res, res.stx, res.sty);
  // Areas as wide as their buffers are one run of bytes, taken in one call.
  if (shape == RowShape::pixelwise && width == src.iwidth && width == res.iwidth &&
      !partly_overlaps(in, out, width * height)) {
    row_op(in, out, width * height);
    return;
  }
  std::array<uint8_t, max_image_width> spare;  // areas are never wider (endx < 4048)
  for (int j = 0; j < height; ++j, in += src.iwidth, out += res.iwidth) {
    if (!partly_overlaps(in, out, width)) {
      row_op(in, out, width);
    } else {
      row_op(in, spare.data(), width);
      std::memcpy(out, spare.data(), static_cast<size_t>(width));
    }
  }
}

// The same for two sources, pixel by pixel: row_op(in1, in2, out, width).
template <class RowOp>
void each_row(const imgdes& src1, const imgdes& src2, const imgdes& res, RowOp row_op) {
  const int width = area_width(src1);
  const int height = area_height(src1);
  const uint8_t* in1 = pixel_at(src1, src1.stx, src1.sty);
  const uint8_t* in2 = pixel_at(src2, src2.stx, src2.sty);
  uint8_t* out = pixel_at(res, res.stx, res.sty);
  const int total = width * height;
  if (width == src1.iwidth && width == src2.iwidth && width == res.iwidth &&
      !partly_overlaps(in1, out, total) && !partly_overlaps(in2, out, total)) {
    row_op(in1, in2, out, total);
    return;
  }
  std::array<uint8_t, max_image_width> spare;
  for (int j = 0; j < height; ++j, in1 += src1.iwidth, in2 += src2.iwidth, out += res.iwidth) {
    if (!partly_overlaps(in1, out, width) && !partly_overlaps(in2, out, width)) {
      row_op(in1, in2, out, width);
    } else {
      row_op(in1, in2, spare.data(), width);
      std::memcpy(out, spare.data(), static_cast<size_t>(width));
    }
  }
}

}  // namespace row_walk
