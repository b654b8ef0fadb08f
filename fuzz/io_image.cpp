// Fuzzes read_image whatever the format: the library readers' wrappers (TIFF strips,
// tiles and RGBA bands, PNG rows and passes, GIF lines, orientation) as well as our own.
// The input becomes a file in memory that read_image opens by its /proc path.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/error.h"
#include "fuzz/memory_file.h"
#include "io/image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = memory_file(data, size);
  const thinlab::io::ReadLimits limits{int64_t{1} << 22};
  try {
    const thinlab::Image image = thinlab::io::read_image(path, limits);
    if (image.empty() || image.width() * image.height() > limits.max_pixels) std::abort();
  } catch (const thinlab::Error&) {
  }
  return 0;
}
