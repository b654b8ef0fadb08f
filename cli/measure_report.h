#pragma once
// Skeleton measures as the command prints them: a table with a row per image, or JSON.
#include <span>
#include <string>

#include "core/measures.h"

namespace thinlab::cli {

struct MeasuredImage {
  std::string name;  // the file, or the scheme on a comparison sheet
  SkeletonMeasures measures;
};

// A header line and a line per image, columns aligned; the topology column only when some
// image was measured against its input.
std::string measures_table(std::span<const MeasuredImage> images);

// A JSON array of one object per image: "file" and every measure by its field name;
// branch_length to three decimals; the input's counts and topology_kept only when known.
std::string measures_json(std::span<const MeasuredImage> images);

// Text as a JSON string, quotes included.
std::string json_string(std::string_view text);

}  // namespace thinlab::cli
