// Read, thin and write one file, with its stages when asked.
#include "cli/thin_file.h"

#include <optional>
#include <utility>

#include "cli/overlay.h"
#include "cli/stage_writer.h"
#include "core/preprocess.h"
#include "io/image_file.h"

namespace thinlab::cli {

std::optional<SkeletonMeasures> thin_file(const FileTask& task, const ThinSettings& settings,
                                          const ProgressSink& progress, ThreadTeam* team) {
  // A name that cannot be written is refused before the work.
  if (settings.overlay)
    io::check_color_output_path(task.output);
  else
    io::check_output_path(task.output, io::Content::two_level);
  Image gray =
      io::read_image(task.input, {.max_pixels = settings.max_pixels, .threads = settings.threads});
  // The gray input is drawn again only under the overlay and the stages; otherwise the ink
  // mask takes its pixels, so that a large scan is not held twice while it is thinned.
  const bool keep_gray = settings.overlay || !task.stages.empty();
  RunOptions options{.threads = settings.threads, .stages = {}, .progress = progress, .team = team};
  std::optional<StageWriter> stages;
  Image two_level;
  if (!task.stages.empty()) {
    stages.emplace(task.stages);
    stages->write("input", gray);
    options.stages = [&](std::string_view name, ConstImageView image) {
      stages->write(name, image);
      if (name == "two-level") two_level = Image::copy_of(image);
    };
  }
  Image skeleton;
  std::optional<SkeletonMeasures> measures;
  {
    // thin_image's two steps, so that the ink stays for the measures (and only so long);
    // without them the mask is given up, and most schemes make the skeleton in its block.
    Image ink = keep_gray ? ink_mask(gray, settings.preprocessing, options.stages, options.threads)
                          : ink_mask(std::move(gray), settings.preprocessing, options.stages,
                                     options.threads);
    if (settings.measure) {
      skeleton = settings.scheme->thin(ink, options);
      measures = measure(skeleton, ink);
    } else {
      skeleton = thin_mask(*settings.scheme, std::move(ink), options);
    }
  }
  if (stages) {
    stages->write("skeleton", skeleton);
    stages->write("skeleton-over-two-level", overlay(skeleton, two_level));
    stages->write("skeleton-over-input", overlay(skeleton, gray));
  }
  if (settings.overlay)
    io::write_color_png(task.output, overlay(skeleton, gray).view());
  else
    io::write_image(task.output, skeleton, io::Content::two_level);
  return measures;
}

}  // namespace thinlab::cli
