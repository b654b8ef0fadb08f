// Raw PGM (8-bit gray) and raw PBM (two-level: any non-zero pixel white, stored as 0,
// since PBM's 1 is black ink).
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "io/bit_rows.h"
#include "io/formats.h"

namespace thinlab::io {

namespace {

void put(std::FILE* stream, const void* bytes, size_t size) {
  if (std::fwrite(bytes, 1, size, stream) != size)
    throw Error(std::string("cannot write: ") + std::strerror(errno));
}

}  // namespace

void write_pnm(AtomicOutput& output, ConstImageView image, Content content) {
  std::FILE* stream = output.stream();
  const bool bitmap = content == Content::two_level;
  const std::string header = std::string(bitmap ? "P4\n" : "P5\n") + std::to_string(image.width()) +
                             " " + std::to_string(image.height()) + (bitmap ? "\n" : "\n255\n");
  put(stream, header.data(), header.size());
  const size_t width = static_cast<size_t>(image.width());
  std::vector<uint8_t> packed(bitmap ? (width + 7) / 8 : 0);
  for (int64_t y = 0; y < image.height(); ++y) {
    const uint8_t* row = image.row(y);
    if (!bitmap) {
      put(stream, row, width);
      continue;
    }
    pack_bits(row, image.width(), packed.data(), true);  // PBM's 1 is black
    put(stream, packed.data(), packed.size());
  }
}

}  // namespace thinlab::io
