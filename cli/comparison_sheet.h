#pragma once
// The comparison sheet: pictures side by side as tiles, each with lines of caption below,
// on one gray image.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/image.h"

namespace thinlab::cli {

// How a picture is made smaller: by the mean of each block (a photograph, a drawing) or
// by its darkest pixel (a skeleton drawn dark, whose one-pixel lines must not fade).
enum class Reduction { mean, darkest };

struct SheetTile {
  ConstImageView picture;  // full size, gray
  Reduction reduction = Reduction::mean;
  std::vector<std::string> caption;  // one line each
};

// A result as the sheet shows it: the skeleton black, over the ink it was thinned from in
// light gray, on white. Both the same size.
Image result_picture(ConstImageView skeleton, ConstImageView ink);

// The picture reduced by the smallest whole factor that brings both sides to at most
// max_side pixels (none when it fits already).
Image reduced(ConstImageView picture, Reduction reduction, int64_t max_side);

// Tiles in rows of up to `columns`, each picture reduced to at most max_side pixels a
// side, framed, with its caption below; white ground, black text.
Image comparison_sheet(std::span<const SheetTile> tiles, int64_t max_side, int64_t columns = 4);

}  // namespace thinlab::cli
