#pragma once
// The body of the reader fuzzers: the input becomes a file (in memory, never on disk)
// that loadfile reads into a standard image with a palette, and into an image as wide
// as the standard one's rows but taller, so that rows decode straight into the buffer.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "imageops/imagefile.h"
#include "imageops/imgdes.h"

inline int fuzz_load(const uint8_t* data, size_t size, int16_t format) {
  static const int fd = memfd_create("thinlab-fuzz", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
  for (size_t done = 0; done < size;) {
    const ssize_t put = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (put <= 0) std::abort();
    done += static_cast<size_t>(put);
  }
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
