// A skeleton file to an ink mask, by the level threshold of the preprocessing.
#include "cli/skeleton_input.h"

#include "core/preprocess.h"
#include "io/image_file.h"

namespace thinlab::cli {

Ink ink_choice(const std::string& text) {
  return text == "dark" ? Ink::dark : text == "auto" ? Ink::automatic : Ink::light;
}

Image read_skeleton(const std::filesystem::path& path, Ink ink, int64_t max_pixels) {
  return ink_mask(io::read_image(path, {.max_pixels = max_pixels}),
                  {.smooth = 0, .rule = ThresholdRule::level, .level = 128, .ink = ink});
}

}  // namespace thinlab::cli
