#pragma once
// The choice of row kernel for the 3 x 3 convolution, so that tests and benchmarks can
// hold the vector path against the plain rule.
#include <cstdint>
#include <span>

#include "imageops/imgdes.h"

namespace convolution {
enum class Path { fastest, plain };
}  // namespace convolution

// matrixconv with the given row kernel; the same results either way.
int16_t matrixconv_by(convolution::Path path, std::span<const int8_t, 10> kernel, imgdes& src,
                      imgdes& res);
