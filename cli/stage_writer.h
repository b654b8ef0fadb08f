#pragma once
// Writes each stage of a run as a numbered PNG in a folder: 01-input.png, 02-smoothed.png...
#include <filesystem>
#include <string_view>

#include "cli/overlay.h"
#include "core/image.h"

namespace thinlab::cli {

class StageWriter {
 public:
  // Creates the folder when it is missing; throws Error when it cannot.
  explicit StageWriter(std::filesystem::path folder);

  // A gray stage; one holding only 0 and 255 is stored as a 1-bit PNG.
  void write(std::string_view name, ConstImageView image);
  void write(std::string_view name, const ColorImage& image);

 private:
  std::filesystem::path next_path(std::string_view name);

  std::filesystem::path folder_;
  int count_ = 0;
};

}  // namespace thinlab::cli
