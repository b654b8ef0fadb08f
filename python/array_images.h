#pragma once
// NumPy arrays in and out of the library's images: reading a 2-D bool or uint8 array as
// an image view (copied only when its columns are not adjacent bytes) and returning a
// skeleton as a bool array.
#include <pybind11/numpy.h>

#include "core/image.h"

namespace thinlab::python {

enum class PixelKind { mask, gray };  // bool (ink is True) or uint8 gray

// Where a 2-D array's bytes lie, read while the GIL is held so that the pixels can then be
// read without it.
struct ArrayPixels {
  const uint8_t* data = nullptr;
  int64_t height = 0;
  int64_t width = 0;
  int64_t row_stride = 0;     // in bytes, any sign
  int64_t column_stride = 0;  // in bytes, any sign
  PixelKind kind = PixelKind::gray;
};

// `object` as a NumPy array (an array as it is; a nested list and the like converted as
// numpy.asarray converts them). Throws TypeError naming `argument` when it cannot be one.
pybind11::array as_array(pybind11::handle object, const char* argument);

// The layout of `array`; throws ValueError naming `argument` unless it is a 2-D array of
// bool or uint8.
ArrayPixels array_pixels(const pybind11::array& array, const char* argument);

// The conversions below use up to `threads` threads for a large image, 0 meaning all cores.

// The array's bytes as an image view (a bool array's as 0 and 1): the array's own buffer
// when each row's bytes are adjacent and the rows lie at a forward stride, else a copy,
// kept in `copy`.
struct ByteImage {
  Image copy;
  ConstImageView view;
};
ByteImage byte_image(const ArrayPixels& pixels, int threads);

// The ink mask of a bool array (or of a uint8 array whose non-zero pixels are ink): ink
// 255, background 0, as the thinning functions take it. Always a new image.
Image ink_image(const ArrayPixels& pixels, int threads);

// A bool array of the image's size, True where the image is non-zero: the image's own
// block when it has no margin (the array then owns it), else a copy. Needs the GIL; lets
// it go while the pixels are written.
pybind11::array_t<bool> bool_array(Image image, int threads);

}  // namespace thinlab::python
