// Every scheme of the registry on images the fuzzer makes (1 to 300 pixels a side, any
// content), checking what must hold for any input: the skeleton has the image's size, holds
// only 0 and 255, and a peeling scheme keeps nothing that was not ink (distpeel: nothing but
// ink and the one-pixel holes it fills).
//
// Input: two bytes of width, two of height, one of preprocessing choices, then the pixels
// (cycled when short; no pixels at all leaves the image black).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/preprocess.h"
#include "core/scheme.h"

namespace {

// Schemes that only ever remove ink pixels.
bool peels(std::string_view name) {
  return name == "distpeel" || name == "rawpeel" || name == "gridpeel" || name == "zhang-suen" ||
         name == "guo-hall";
}

// distpeel's coding pass also fills a background cell whose four edge neighbours are all
// object; no two such cells can touch, so each filled cell is a one-pixel hole of the ink.
bool fills_holes(std::string_view name) {
  return name == "distpeel";
}

bool is_one_pixel_hole(const thinlab::Image& ink, int64_t x, int64_t y) {
  return x > 0 && y > 0 && x + 1 < ink.width() && y + 1 < ink.height() && ink.at(x - 1, y) &&
         ink.at(x + 1, y) && ink.at(x, y - 1) && ink.at(x, y + 1);
}

int64_t side(const uint8_t* bytes) {
  return 1 + (bytes[0] | (bytes[1] << 8)) % 300;
}

// The scheme's own preprocessing or, by the choice byte, another smoothing and ink.
thinlab::Preprocessing preprocessing_of(const thinlab::Scheme& scheme, uint8_t choice) {
  thinlab::Preprocessing p = scheme.defaults;
  if (choice & 1) p.smooth = (choice >> 1) % 3;
  p.ink = static_cast<thinlab::Ink>((choice >> 3) % 3);
  return p;
}

// A broken rule names the scheme and what broke, then ends the run as a crash.
void check(bool holds, std::string_view scheme, const char* what, int64_t x = 0, int64_t y = 0) {
  if (holds) return;
  std::fprintf(stderr, "%.*s: %s at (%lld, %lld)\n", static_cast<int>(scheme.size()), scheme.data(),
               what, static_cast<long long>(x), static_cast<long long>(y));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  thinlab::Image gray(side(data), side(data + 2));
  const uint8_t choice = data[4];
  const uint8_t* pixels = data + 5;
  const size_t count = size - 5;
  if (count > 0)
    for (int64_t y = 0, i = 0; y < gray.height(); ++y)
      for (int64_t x = 0; x < gray.width(); ++x, ++i)
        gray.at(x, y) = pixels[static_cast<size_t>(i) % count];

  for (const thinlab::Scheme& scheme : thinlab::schemes()) {
    const thinlab::Image ink = thinlab::ink_mask(gray, preprocessing_of(scheme, choice), {}, 1);
    thinlab::Image skeleton;
    try {
      skeleton = scheme.thin(ink, {.threads = 1, .stages = {}, .progress = {}});
    } catch (const thinlab::Error& error) {
      if (std::string_view(error.what()).find("not available yet") != std::string_view::npos)
        continue;
      throw;
    }
    check(skeleton.width() == gray.width() && skeleton.height() == gray.height(), scheme.name,
          "the skeleton's size differs");
    for (int64_t y = 0; y < gray.height(); ++y)
      for (int64_t x = 0; x < gray.width(); ++x) {
        const uint8_t value = skeleton.at(x, y);
        check(value == 0 || value == 255, scheme.name, "a pixel neither 0 nor 255", x, y);
        if (peels(scheme.name))
          check(value == 0 || ink.at(x, y) == 255 ||
                    (fills_holes(scheme.name) && is_one_pixel_hole(ink, x, y)),
                scheme.name, "a pixel kept that was not ink", x, y);
      }
  }
  return 0;
}
