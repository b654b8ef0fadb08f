// Opening and loading rawpeel's input file.
#include "rawpeel/raw_loading.h"

#include <sys/stat.h>

namespace rawpeel {

namespace {

constexpr int batches = 512;
constexpr int reads_per_batch = 512;
static_assert(std::size_t{batches} * reads_per_batch == buffer_size);

}  // namespace

InputFile open_input(const char* name) {
  InputFile file(std::fopen(name, "rb"));
  if (!file) return file;
  struct stat status {};
  if (fstat(fileno(file.get()), &status) != 0 || S_ISDIR(status.st_mode)) file.reset();
  return file;
}

LoadResult load(std::FILE* img_pt, RawBuffer buffer) {
  std::size_t stored = 0;
  for (int batch = 0; batch < batches; ++batch) {
    for (int read = 0; read < reads_per_batch; ++read) {
      // getc's int result keeps a 0xFF byte apart from the end of the file.
      const int c = std::getc(img_pt);
      if (c == EOF) break;
      buffer[stored++] = static_cast<uint8_t>(c);
    }
  }
  return {std::ferror(img_pt) ? LoadStatus::read_error : LoadStatus::complete, stored};
}

}  // namespace rawpeel
