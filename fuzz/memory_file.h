#pragma once
// The fuzzers' input as a file that lives in memory, never on disk: one memfd per program,
// rewritten for each input, opened by its /proc path like any other file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

// Puts the input in the memory file and returns the file's path.
inline const std::string& memory_file(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("thinlab-fuzz", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
  for (size_t done = 0; done < size;) {
    const ssize_t put = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (put <= 0) std::abort();
    done += static_cast<size_t>(put);
  }
  return path;
}
