#pragma once
// The body of the io reader fuzzers: the input, as an in-memory stream, read by one of
// our own readers, which must end in an image within the limit or in an Error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/error.h"
#include "io/formats.h"

template <class Reader>
int fuzz_io_read(const uint8_t* data, size_t size, Reader read) {
  if (size == 0) return 0;
  std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!file) std::abort();
  // Small enough that no header can make the fuzzer run out of memory.
  const thinlab::io::ReadLimits limits{int64_t{1} << 22};
  try {
    const thinlab::Image image = read(file, limits);
    if (image.empty() || image.width() * image.height() > limits.max_pixels) std::abort();
  } catch (const thinlab::Error&) {
  }
  std::fclose(file);
  return 0;
}
