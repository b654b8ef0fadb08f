// NumPy arrays in and out of the library's images.
#include "python/array_images.h"

#include <algorithm>
#include <memory>
#include <string>

#include "core/parallel.h"

namespace py = pybind11;

namespace thinlab::python {
namespace {

std::string shape_text(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t axis = 0; axis < array.ndim(); ++axis) {
    if (axis > 0) text += ", ";
    text += std::to_string(array.shape(axis));
  }
  return text + (array.ndim() == 1 ? ",)" : ")");
}

// Runs work(first_row, end_row) over the rows in bands of at least some 64 K pixels, so
// that a small image is one band on the calling thread and a large one is spread, page
// faults of its fresh memory included, over `threads` threads.
void for_each_row_band(int64_t height, int64_t width, int threads, const BandWork& work) {
  constexpr int64_t band_pixels = 64 * 1024;
  for_each_band(height, threads, work, band_pixels / std::max<int64_t>(width, 1));
}

const uint8_t* row_start(const ArrayPixels& pixels, int64_t y) {
  return pixels.data + y * pixels.row_stride;
}

// The row loops take plain values: a byte written may alias anything, so loops over
// members or captured variables would reload them at every pixel and not vectorise.
void copy_row(const uint8_t* source, int64_t step, uint8_t* target, int64_t width) {
  for (int64_t x = 0; x < width; ++x) target[x] = source[x * step];
}

void ink_row(const uint8_t* source, int64_t step, uint8_t* target, int64_t width) {
  if (step == 1) {
    for (int64_t x = 0; x < width; ++x) target[x] = source[x] != 0 ? 255 : 0;
  } else {
    for (int64_t x = 0; x < width; ++x) target[x] = source[x * step] != 0 ? 255 : 0;
  }
}

void bool_row(const uint8_t* source, bool* target, int64_t width) {
  for (int64_t x = 0; x < width; ++x) target[x] = source[x] != 0;
}

void bool_in_place(uint8_t* pixels, int64_t count) {
  for (int64_t index = 0; index < count; ++index) pixels[index] = pixels[index] != 0;
}

}  // namespace

py::array as_array(py::handle object, const char* argument) {
  py::array array = py::array::ensure(object);
  if (!array)
    throw py::type_error(std::string(argument) + " must be a NumPy array or convertible to one");
  return array;
}

ArrayPixels array_pixels(const py::array& array, const char* argument) {
  const py::dtype type = array.dtype();
  const bool is_bool = type.kind() == 'b';
  const bool is_uint8 = type.kind() == 'u' && type.itemsize() == 1;
  if (array.ndim() != 2)
    throw py::value_error(std::string(argument) + " must be a 2-D array (rows, columns), not " +
                          std::to_string(array.ndim()) + "-D with shape " + shape_text(array) +
                          (array.ndim() == 3 ? "; make a colour image gray first" : ""));
  if (!is_bool && !is_uint8)
    throw py::value_error(std::string(argument) +
                          " must be an array of bool (ink is True) or uint8 (gray), not " +
                          type.attr("name").cast<std::string>());
  return {static_cast<const uint8_t*>(array.data()),
          array.shape(0),
          array.shape(1),
          array.strides(0),
          array.strides(1),
          is_bool ? PixelKind::mask : PixelKind::gray};
}

ByteImage byte_image(const ArrayPixels& pixels, int threads) {
  const bool rows_in_place =
      pixels.column_stride == 1 && (pixels.height <= 1 || pixels.row_stride >= pixels.width);
  if (rows_in_place || pixels.height == 0 || pixels.width == 0) {
    const int64_t stride = pixels.height <= 1 ? pixels.width : pixels.row_stride;
    return {Image(), ConstImageView(pixels.data, pixels.width, pixels.height, stride)};
  }
  Image copy = Image::for_overwrite(pixels.width, pixels.height);
  for_each_row_band(pixels.height, pixels.width, threads, [&](int64_t first, int64_t end) {
    for (int64_t y = first; y < end; ++y)
      copy_row(row_start(pixels, y), pixels.column_stride, copy.row(y), pixels.width);
  });
  const ConstImageView view = copy.view();
  return {std::move(copy), view};
}

Image ink_image(const ArrayPixels& pixels, int threads) {
  Image ink = Image::for_overwrite(pixels.width, pixels.height);
  for_each_row_band(pixels.height, pixels.width, threads, [&](int64_t first, int64_t end) {
    for (int64_t y = first; y < end; ++y)
      ink_row(row_start(pixels, y), pixels.column_stride, ink.row(y), pixels.width);
  });
  return ink;
}

py::array_t<bool> bool_array(Image image, int threads) {
  const int64_t height = image.height(), width = image.width();
  if (image.margin() != 0 || image.empty()) {
    py::array_t<bool> result({height, width});
    bool* target = result.mutable_data();
    py::gil_scoped_release unlocked;
    for_each_row_band(height, width, threads, [&](int64_t first, int64_t end) {
      for (int64_t y = first; y < end; ++y) bool_row(image.row(y), target + y * width, width);
    });
    return result;
  }
  // The common case: the image's own rows become the array's, its 255s turned to 1s in
  // place, so that no second block of memory is taken and filled.
  uint8_t* pixels = image.row(0);
  {
    py::gil_scoped_release unlocked;
    for_each_row_band(height, width, threads, [&](int64_t first, int64_t end) {
      bool_in_place(pixels + first * width, (end - first) * width);
    });
  }
  auto owner = std::make_unique<Image>(std::move(image));
  // The capsule owns the image from here on and frees it with the array.
  const py::capsule keeper(owner.get(), [](void* held) { delete static_cast<Image*>(held); });
  owner.release();
  return py::array_t<bool>({height, width}, {width, int64_t{1}}, reinterpret_cast<bool*>(pixels),
                           keeper);
}

}  // namespace thinlab::python
