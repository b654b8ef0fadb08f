#pragma once
// Opening and loading rawpeel's input file.
#include <cstdio>
#include <memory>

#include "rawpeel/raw_buffer.h"

namespace rawpeel {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens `name` for reading in binary mode; empty when it cannot be opened or names a
// directory (which fopen opens on Linux, but which holds no bytes to read).
InputFile open_input(const char* name);

enum class LoadStatus { complete, read_error };

struct LoadResult {
  LoadStatus status;
  std::size_t stored;  // bytes stored from offset 0
};

// Stores the file's first bytes, in order and from offset 0, in up to 512 batches of
// up to 512 reads: at most the buffer's 262,144 bytes. A batch ends at the end of the
// file. The rest of the buffer keeps its bytes.
LoadResult load(std::FILE* img_pt, RawBuffer buffer);

}  // namespace rawpeel
