// Fuzzes read_image whatever the format: the library readers' wrappers (TIFF strips,
// tiles and RGBA bands, PNG rows and passes, GIF lines, orientation) as well as our own.
// The input becomes a file in memory that read_image opens by its /proc path.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/error.h"
#include "io/image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("thinlab-io-fuzz", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
  for (size_t done = 0; done < size;) {
    const ssize_t put = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (put <= 0) std::abort();
    done += static_cast<size_t>(put);
  }
  const thinlab::io::ReadLimits limits{int64_t{1} << 22};
  try {
    const thinlab::Image image = thinlab::io::read_image(path, limits);
    if (image.empty() || image.width() * image.height() > limits.max_pixels) std::abort();
  } catch (const thinlab::Error&) {
  }
  return 0;
}
