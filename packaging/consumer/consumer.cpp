// A program built against the installed package: reads an image, finds its ink and runs
// every scheme on it, printing what each gives.
#include <cstdio>
#include <string>

#include "core/error.h"
#include "core/preprocess.h"
#include "core/scheme.h"
#include "io/image_file.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  try {
    const thinlab::Image gray = thinlab::io::read_image(argv[1]);
    const thinlab::Image ink = thinlab::ink_mask(gray, thinlab::find_scheme("thin")->defaults);
    std::printf("%lld x %lld\n", static_cast<long long>(ink.width()),
                static_cast<long long>(ink.height()));
    for (const thinlab::Scheme& scheme : thinlab::schemes()) {
      try {
        const thinlab::Image skeleton = scheme.thin(ink, {});
        std::printf("%s: %lld x %lld\n", std::string(scheme.name).c_str(),
                    static_cast<long long>(skeleton.width()),
                    static_cast<long long>(skeleton.height()));
      } catch (const thinlab::Error& error) {
        std::printf("%s: %s\n", std::string(scheme.name).c_str(), error.what());
      }
    }
  } catch (const thinlab::Error& error) {
    std::printf("consumer: %s\n", error.what());
    return 1;
  }
  return 0;
}
