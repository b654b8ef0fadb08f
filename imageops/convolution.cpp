// The 3 x 3 convolution (the kit's matrixconv, and Convolution over it): the checks, the
// copy of the source area, and the inner pixels computed from three saved source rows.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "imageops/convolution_rows.h"
#include "imageops/convolution_path.h"
#include "imageops/imageops.h"

namespace convolution {

bool have_avx2() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}

}  // namespace convolution

namespace {

// True when the w x h blocks at the two corners may share pixels of one buffer (their
// address spans meet; a false alarm only costs a copy).
bool blocks_overlap(const imgdes& a, const imgdes& b, int w, int h) {
  if (a.ibuff != b.ibuff) return false;
  const uint8_t* last_a = pixel_at(a, a.stx + w - 1, a.sty + h - 1);
  const uint8_t* last_b = pixel_at(b, b.stx + w - 1, b.sty + h - 1);
  return pixel_at(a, a.stx, a.sty) <= last_b && pixel_at(b, b.stx, b.sty) <= last_a;
}

// Fills the inner pixels of the result block from `source`, whose area is w x h. The
// saved rows are what make the result independent of the order in which rows are
// written back into a shared buffer.
int16_t convolve_inner(std::span<const int8_t, 10> kernel, const imgdes& source, imgdes& res,
                       convolution::Path path) {
  const int w = area_width(source);
  const int h = area_height(source);
  std::vector<uint8_t> work;
  try {
    work.resize(3 * static_cast<size_t>(w) + 2);
  } catch (const std::bad_alloc&) {
    return status::no_memory;
  }
  const bool vector_path = path == convolution::Path::fastest && convolution::have_avx2();
  const convolution::VectorKernel prepared = convolution::vector_kernel(kernel);
  uint8_t* saved[3] = {work.data(), work.data() + w, work.data() + 2 * w};
  const auto save = [&](uint8_t* to, int j) {
    std::memcpy(to, pixel_at(source, source.stx, source.sty + j), static_cast<size_t>(w));
  };
  save(saved[0], 0);
  save(saved[1], 1);
  for (int j = 1; j + 1 < h; ++j) {
    save(saved[2], j + 1);
    const uint8_t* above = saved[0];
    const uint8_t* row = saved[1];
    const uint8_t* below = saved[2];
    uint8_t* out = pixel_at(res, res.stx, res.sty + j);
    int x = 1;
    if (vector_path) x = convolution::convolve_row_avx2(prepared, above, row, below, out, w);
    for (; x + 1 < w; ++x) out[x] = convolution::plain_pixel(kernel, above, row, below, x);
    std::rotate(saved, saved + 1, saved + 3);
  }
  return status::ok;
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
  // A result block that overlaps the source at another corner would overwrite source
  // pixels before they are read, so such a source is set aside whole first.
  imgdes source = src;
  const bool same_corner = src.ibuff == res.ibuff && src.stx == res.stx && src.sty == res.sty;
  if (!same_corner && has_room(res, w, h) && blocks_overlap(src, res, w, h)) {
    imgdes copy;
    if (cmallocimage(copy, static_cast<int16_t>(w), static_cast<int16_t>(h)) != status::ok)
      return status::no_memory;
    copyimage(src, copy);
    source = copy;
  }
  if (const int16_t rcode = copyimage(source, res); rcode != status::ok) return rcode;
  return convolve_inner(kernel, source, res, path);
}

int16_t matrixconv(std::span<const int8_t, 10> kernel, imgdes& src, imgdes& res) {
  return matrixconv_by(convolution::Path::fastest, kernel, src, res);
}

int16_t Convolution(std::span<const int8_t, 10> kernel, imgdes& src, imgdes& res) {
  return matrixconv(kernel, src, res);
}
