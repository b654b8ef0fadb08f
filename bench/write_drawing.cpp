// Writes bench_drawing's line drawing of any size as a gray file, for measuring the command
// on images too large to keep in the repository: write_drawing WIDTH HEIGHT FILE [SEED].
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "bench/line_drawing.h"
#include "io/image_file.h"

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: write_drawing WIDTH HEIGHT FILE [SEED]\n");
    return 2;
  }
  try {
    const int64_t width = std::atoll(argv[1]);
    const int64_t height = std::atoll(argv[2]);
    const unsigned seed = argc == 5 ? static_cast<unsigned>(std::atoll(argv[4])) : 1;
    const thinlab::Image gray = bench_drawing::line_drawing(width, height, seed);
    thinlab::io::write_image(argv[3], gray, thinlab::io::Content::gray);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "write_drawing: %s\n", error.what());
    return 1;
  }
  return 0;
}
