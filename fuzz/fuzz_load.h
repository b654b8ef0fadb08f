#pragma once
// The body of the reader fuzzers: the input becomes a file (in memory, never on disk)
// that loadfile reads into a standard image with a palette, and into an image as wide
// as the standard one's rows but taller, so that rows decode straight into the buffer.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/memory_file.h"
#include "imageops/imagefile.h"
#include "imageops/imgdes.h"

inline int fuzz_load(const uint8_t* data, size_t size, int16_t format) {
  const std::string& path = memory_file(data, size);
  imgdes standard;
  initialize_image(standard);
  standard.palette = std::make_shared<uint8_t[]>(768);
  if (loadfile(path.c_str(), format, standard) > 0) std::abort();
  if (standard.palsize < 0 || standard.palsize > 768) std::abort();
  imgdes tall;
  if (cmallocimage(tall, 256, 600) != 0) std::abort();
  if (loadfile(path.c_str(), format, tall) > 0) std::abort();
  return 0;
}
