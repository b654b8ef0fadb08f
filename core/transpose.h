#pragma once
// Transposition of 8-bit pixel blocks: what stands in rows comes to stand in columns.
#include <cstdint>

namespace thinlab {

// How a transposed pixel meets what the target holds.
enum class Placing { replace, saturating_add };

// target(y, x) = source(x, y) (or target + source, 255 at most) for a width x height
// source: the target is height pixels wide and width rows high. Either stride may be
// negative (a view read or written from its last row up), which mirrors the block top to
// bottom on that side.
void transpose(const uint8_t* source, int64_t source_stride, uint8_t* target,
               int64_t target_stride, int64_t width, int64_t height,
               Placing placing = Placing::replace);

}  // namespace thinlab
