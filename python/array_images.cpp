// NumPy arrays in and out of the library's images.
#include "python/array_images.h"

#include <memory>
#include <string>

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

const uint8_t* pixel_address(const ArrayPixels& pixels, int64_t x, int64_t y) {
  return pixels.data + y * pixels.row_stride + x * pixels.column_stride;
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

ByteImage byte_image(const ArrayPixels& pixels) {
  const bool rows_in_place =
      pixels.column_stride == 1 && (pixels.height <= 1 || pixels.row_stride >= pixels.width);
  if (rows_in_place || pixels.height == 0 || pixels.width == 0) {
    const int64_t stride = pixels.height <= 1 ? pixels.width : pixels.row_stride;
    return {Image(), ConstImageView(pixels.data, pixels.width, pixels.height, stride)};
  }
  Image copy(pixels.width, pixels.height);
  for (int64_t y = 0; y < pixels.height; ++y) {
    uint8_t* row = copy.row(y);
    for (int64_t x = 0; x < pixels.width; ++x) row[x] = *pixel_address(pixels, x, y);
  }
  const ConstImageView view = copy.view();
  return {std::move(copy), view};
}

Image ink_image(const ArrayPixels& pixels) {
  Image ink(pixels.width, pixels.height);
  for (int64_t y = 0; y < pixels.height; ++y) {
    uint8_t* row = ink.row(y);
    if (pixels.column_stride == 1) {
      const uint8_t* source = pixel_address(pixels, 0, y);
      for (int64_t x = 0; x < pixels.width; ++x) row[x] = source[x] != 0 ? 255 : 0;
    } else {
      for (int64_t x = 0; x < pixels.width; ++x)
        row[x] = *pixel_address(pixels, x, y) != 0 ? 255 : 0;
    }
  }
  return ink;
}

py::array_t<bool> bool_array(Image image) {
  const int64_t height = image.height(), width = image.width();
  if (image.margin() != 0 || image.empty()) {
    py::array_t<bool> result({height, width});
    bool* target = result.mutable_data();
    py::gil_scoped_release unlocked;
    for (int64_t y = 0; y < height; ++y) {
      const uint8_t* row = image.row(y);
      for (int64_t x = 0; x < width; ++x) target[y * width + x] = row[x] != 0;
    }
    return result;
  }
  // The common case: the image's own rows become the array's, its 255s turned to 1s in
  // place, so that no second block of memory is taken and filled.
  uint8_t* pixels = image.row(0);
  {
    py::gil_scoped_release unlocked;
    for (int64_t index = 0; index < height * width; ++index) pixels[index] = pixels[index] != 0;
  }
  auto owner = std::make_unique<Image>(std::move(image));
  // The capsule owns the image from here on and frees it with the array.
  const py::capsule keeper(owner.get(), [](void* held) { delete static_cast<Image*>(held); });
  owner.release();
  return py::array_t<bool>({height, width}, {width, int64_t{1}}, reinterpret_cast<bool*>(pixels),
                           keeper);
}

}  // namespace thinlab::python
