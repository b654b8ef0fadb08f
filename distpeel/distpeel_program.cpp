// The distpeel program's pipeline: a typed binarization level and distance-coded thinning
// on the work grid.
#include "distpeel/distpeel_program.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "distpeel/grid_image.h"
#include "distpeel/thin_work_grid.h"
#include "imageops/imageops.h"
#include "imageops/program_steps.h"
#include "platform/video.h"

namespace distpeel {
namespace {

struct DistpeelImages {
  imgdes image1;  // "TEST.TIF", then twice smoothed, at the end the thinned result
  imgdes image2;  // "test1.tif" (only has to load), once smoothed, then two-level
  imgdes image3;  // set up and never used
  imgdes image4;  // set up and never used
};

void initialize_images(DistpeelImages& images) {
  initialize_image(images.image1);
  initialize_image(images.image2);
  initialize_image(images.image3);
  initialize_image(images.image4);
}

[[nodiscard]] int fail(const char* message) {
  setvideomode(text_mode);
  console::printf("%s", message);
  return fatal_exit_status;
}

void smooth_twice(DistpeelImages& images) {
  Lopass(images.image1, images.image2);
  Lopass(images.image2, images.image1);
}

// The typed level; an answer that is not a number asks again. Nothing at end of input.
std::optional<int> ask_binary_value(const std::function<console::IntAnswer()>& read_level) {
  for (;;) {
    console::printf("\nPlease enter binary value ");
    const console::IntAnswer answer = read_level();
    if (answer.kind == console::Answer::number) return answer.value;
    if (answer.kind == console::Answer::end_of_input) return std::nullopt;
  }
}

// A level outside 0 to 255 is refused (-5) and image2 keeps the once-smoothed image. The
// level is held to 16 bits first so that a large answer cannot wrap into that range.
void binarize_and_show(int sel, DistpeelImages& images) {
  const auto level = static_cast<int16_t>(std::clamp<int>(sel, std::numeric_limits<int16_t>::min(),
                                                          std::numeric_limits<int16_t>::max()));
  Binarize(level, images.image1, images.image2);
  show_in_tile(images.image2, bottom_left_tile);
  caption_tile(bottom_left_tile, "AFTER BINARIZATION      ");
}

// Drawn over the two-level image, without a caption of its own.
void show_thinned(imgdes& image1) {
  show_in_tile(image1, bottom_left_tile);
}

}  // namespace

int run_distpeel(const DistpeelSources& sources) {
  DistpeelImages images;
  initialize_images(images);
  initialize_display();
  std::optional<WorkGrid> grid = sources.obtain_grid();
  if (!grid) return fail("\nNot enough memory for the 64 KiB work grid");
  if (const int status = load_test_file(fname, images.image1); status != 0) return status;
  if (const int status = load_test_file(fname1, images.image2); status != 0) return status;
  show_original(images.image1);
  smooth_twice(images);
  const std::optional<int> sel = ask_binary_value(sources.read_level);
  if (!sel) return fail("\nNo binary value entered: the input has ended");
  binarize_and_show(*sel, images);
  grid_from_image(images.image2, grid->cells());
  thin_work_grid(grid->cells());
  grid_to_image(grid->cells(), images.image1);
  show_thinned(images.image1);
  if (sources.end == EndOfRun::key_then_text_mode) wait_for_key_and_restore_text_mode();
  return 0;
}

}  // namespace distpeel
