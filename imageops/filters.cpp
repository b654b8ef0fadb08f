// The programs' filters: five fixed 3 x 3 kernels over Convolution, whose failure ends
// the program, and the gray band table.
#include <array>
#include <cstdlib>

#include "imageops/imageops.h"
#include "platform/console.h"
#include "platform/video.h"

namespace {

using Kernel = std::array<int8_t, 10>;  // nine coefficients row by row, then the divisor

constexpr Kernel lopass_kernel = {1, 1, 1, 1, 1, 1, 1, 1, 1, 9};
constexpr Kernel highpass_kernel = {0, -1, 0, -1, 5, -1, 0, -1, 0, 1};
constexpr Kernel sharpening_kernel = {-1, -1, -1, -1, 9, -1, -1, -1, -1, 1};
constexpr Kernel laplacian_kernel = {-1, -1, -1, -1, 8, -1, -1, -1, -1, 1};
// Right-hand neighbours weigh positively: a rise from left to right gives a response.
constexpr Kernel sobel_kernel = {-1, 0, 1, -2, 0, 2, -1, 0, 1, 1};

// A filter that cannot run leaves the program nothing to show: text mode, the status,
// exit status 1.
int16_t filter(const Kernel& conv, imgdes& srcimg, imgdes& resimg) {
  const int16_t rcode = Convolution(conv, srcimg, resimg);
  if (rcode == status::ok) return status::ok;
  setvideomode(3);
  console::printf("\nError in Convolution, rcode = %d", rcode);
  std::exit(1);
}

}  // namespace

int16_t Lopass(imgdes& srcimg, imgdes& resimg) {
  return filter(lopass_kernel, srcimg, resimg);
}
int16_t Highpass(imgdes& srcimg, imgdes& resimg) {
  return filter(highpass_kernel, srcimg, resimg);
}
int16_t Sharpening(imgdes& srcimg, imgdes& resimg) {
  return filter(sharpening_kernel, srcimg, resimg);
}
int16_t Laplacian(imgdes& srcimg, imgdes& resimg) {
  return filter(laplacian_kernel, srcimg, resimg);
}
int16_t Sobel(imgdes& srcimg, imgdes& resimg) {
  return filter(sobel_kernel, srcimg, resimg);
}

void gray_transformation(imgdes& srcimg, imgdes& resimg) {
  std::array<uint8_t, 256> newtab;
  for (int j = 0; j < 256; ++j) newtab[j] = static_cast<uint8_t>(j >= 120 && j <= 140 ? 0 : j);
  if (lookup_table(newtab, srcimg, resimg) != status::ok) console::printf("\nError at usetable()");
}
