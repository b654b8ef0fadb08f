#pragma once
// The comparison as a web page: the measures table and every tile at full size.
#include <filesystem>
#include <span>
#include <string>

#include "core/image.h"
#include "core/measures.h"

namespace thinlab::cli {

// One scheme's run on the compared image.
struct ComparedScheme {
  std::string name;
  double milliseconds = 0;  // preprocessing and thinning
  SkeletonMeasures measures;
  Image picture;  // see result_picture()
};

// Writes SHEET.html beside the sheet (same stem) and the full-size tiles it shows as
// SHEET-input.png and SHEET-SCHEME.png. Throws Error with the reason.
void write_comparison_page(const std::filesystem::path& sheet, const std::string& input_name,
                           ConstImageView input, std::span<const ComparedScheme> results);

// The page's text, for the names of the tile files given.
std::string comparison_page(const std::string& input_name, const std::string& input_tile,
                            std::span<const ComparedScheme> results,
                            std::span<const std::string> tile_files);

}  // namespace thinlab::cli
