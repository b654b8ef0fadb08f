#pragma once
// The topology of a two-level image: its 8-connected components of ink and its holes, the
// 4-connected components of background that do not touch the image's border.
#include <cstdint>

#include "core/image.h"

namespace thinlab {

struct Topology {
  int64_t components = 0;
  int64_t holes = 0;
  bool operator==(const Topology&) const = default;
};

// Ink is any nonzero pixel; pixels outside the image count as background.
Topology topology(ConstImageView image);

}  // namespace thinlab
