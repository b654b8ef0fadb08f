// Numbered stage files, in the order the stages come.
#include "cli/stage_writer.h"

#include <cstdio>
#include <string>
#include <system_error>

#include "core/error.h"
#include "io/image_file.h"

namespace thinlab::cli {
namespace {

// Writes images as numbered PNG files into one folder. The constructor makes the folder and throws
// when it cannot, so a finished writer has had its folder made. Both forms of write take their
// path from next_path, which advances the count, so gray and colour stages share one sequence in
// the order of the calls.
bool is_two_level(ConstImageView image) {
  for (int64_t y = 0; y < image.height(); ++y) {
    const uint8_t* row = image.row(y);
    for (int64_t x = 0; x < image.width(); ++x)
      if (row[x] != 0 && row[x] != 255) return false;
  }
  return true;
}

}  // namespace

StageWriter::StageWriter(std::filesystem::path folder) : folder_(std::move(folder)) {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  if (error)
    throw Error("cannot make the stages folder " + folder_.string() + ": " + error.message());
}

std::filesystem::path StageWriter::next_path(std::string_view name) {
  char number[16];
  // Raised before use, so the first file gets 01-, and a third stage named ink becomes 03-ink.png.
  // From the hundredth on the number simply takes three digits.
  std::snprintf(number, sizeof number, "%02d-", ++count_);
  return folder_ / (number + std::string(name) + ".png");
}

void StageWriter::write(std::string_view name, ConstImageView image) {
  // A single pixel other than 0 and 255 is enough to have the stage written as gray, so no level
  // is lost.
  io::write_image(next_path(name), image,
                  is_two_level(image) ? io::Content::two_level : io::Content::gray);
}

void StageWriter::write(std::string_view name, const ColorImage& image) {
  io::write_color_png(next_path(name), image.view());
}

}  // namespace thinlab::cli
