// The 3 x 3 convolution (the kit's matrixconv, and Convolution over it): the checks, the
// copy of the source area, and the inner pixels computed from three saved source rows.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "imageops/convolution_path.h"
#include "imageops/convolution_rows.h"
#include "imageops/cpu_features.h"
#include "imageops/imageops.h"
#include "imageops/row_walk.h"

namespace {

// Writes the result block from `source`, whose area is w x h: the border as copied, the
// inner pixels from the three saved source rows, which make the result independent of
// the order in which rows are written back into a shared buffer. Only the border is
// copied because every inner pixel is written anyway.
void convolve(std::span<const int8_t, 10> kernel, const imgdes& source, imgdes& res,
              std::span<uint8_t> work, convolution::Path path) {
  const int w = area_width(source);
  const int h = area_height(source);
  const auto source_row = [&](int j) { return pixel_at(source, source.stx, source.sty + j); };
  const auto result_row = [&](int j) { return pixel_at(res, res.stx, res.sty + j); };
  std::memmove(result_row(0), source_row(0), static_cast<size_t>(w));
  std::memmove(result_row(h - 1), source_row(h - 1), static_cast<size_t>(w));

  const bool vector_path = path == convolution::Path::fastest && have_avx2();
  const convolution::VectorKernel prepared = convolution::vector_kernel(kernel);
  uint8_t* saved[3] = {work.data(), work.data() + w, work.data() + 2 * w};
  std::memcpy(saved[0], source_row(0), static_cast<size_t>(w));
  std::memcpy(saved[1], source_row(1), static_cast<size_t>(w));
  for (int j = 1; j + 1 < h; ++j) {
    std::memcpy(saved[2], source_row(j + 1), static_cast<size_t>(w));
    const uint8_t* above = saved[0];
    const uint8_t* row = saved[1];
    const uint8_t* below = saved[2];
    uint8_t* out = result_row(j);
    out[0] = row[0];
    out[w - 1] = row[w - 1];
    int x = 1;
    if (vector_path) x = convolution::convolve_row_avx2(prepared, above, row, below, out, w);
    for (; x + 1 < w; ++x) out[x] = convolution::plain_pixel(kernel, above, row, below, x);
    std::rotate(saved, saved + 1, saved + 3);
  }
}

}  // namespace

int16_t matrixconv_by(convolution::Path path, std::span<const int8_t, 10> kernel, imgdes& src,
                      imgdes& res) {
  if (kernel[9] == 0) return status::bad_argument;
  if (check_image_area(src) != status::ok || check_image_area(res) != status::ok)
    return status::bad_area;
  if (src.endy - src.sty < 1 || src.endx - src.stx < 2) return status::bad_area;
  const int w = area_width(src);
  const int h = area_height(src);
  if (!has_room(res, w, h)) return status::bad_area;  // the copy into res would fail
  // A result block that overlaps the source at another corner would overwrite source
  // pixels before they are read, so such a source is set aside whole first.
  imgdes source = src;
  const bool same_corner = src.ibuff == res.ibuff && src.stx == res.stx && src.sty == res.sty;
  if (!same_corner && row_walk::blocks_may_overlap(src, res, w, h)) {
    imgdes copy;
    if (cmallocimage(copy, static_cast<int16_t>(w), static_cast<int16_t>(h)) != status::ok)
      return status::no_memory;
    copyimage(src, copy);
    source = copy;
  }
  std::vector<uint8_t> work;
  try {
    work.resize(3 * static_cast<size_t>(w) + 2);
  } catch (const std::bad_alloc&) {
    copyimage(source, res);  // the result holds the plain copy, as when the copy came first
    return status::no_memory;
  }
  convolve(kernel, source, res, work, path);
  return status::ok;
}

int16_t matrixconv(std::span<const int8_t, 10> kernel, imgdes& src, imgdes& res) {
  return matrixconv_by(convolution::Path::fastest, kernel, src, res);
}

int16_t Convolution(std::span<const int8_t, 10> kernel, imgdes& src, imgdes& res) {
  return matrixconv(kernel, src, res);
}
