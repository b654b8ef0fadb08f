// Reducing, framing and laying out the sheet's tiles.
#include "cli/comparison_sheet.h"

#include <algorithm>

#include "cli/text_drawing.h"

namespace thinlab::cli {
namespace {

constexpr int64_t gap = 12;  // around and between tiles
constexpr uint8_t white = 255;
constexpr uint8_t ink_gray = 200;
constexpr uint8_t frame_gray = 160;

// Rounds up so that the reduced side fits: 4000 pixels into 320 give 4319 / 320 = 13, and
// thirteenfold reduction leaves 308, where 12 would leave 334. Smaller pictures get 1 and are
// never enlarged. `max_side` must be at least 1.
int64_t factor_for(ConstImageView picture, int64_t max_side) {
  const int64_t side = std::max(picture.width(), picture.height());
  return side <= max_side ? 1 : (side + max_side - 1) / max_side;
}

}  // namespace

// The skeleton is tested first, so it covers the ink beneath it. The loops follow the skeleton's
// size, so `ink` must be at least as large.
Image result_picture(ConstImageView skeleton, ConstImageView ink) {
  Image picture(skeleton.width(), skeleton.height());
  for (int64_t y = 0; y < skeleton.height(); ++y) {
    const uint8_t* s = skeleton.row(y);
    const uint8_t* i = ink.row(y);
    uint8_t* out = picture.row(y);
    for (int64_t x = 0; x < skeleton.width(); ++x)
      out[x] = s[x] != 0 ? 0 : i[x] != 0 ? ink_gray : white;
  }
  return picture;
}

Image reduced(ConstImageView picture, Reduction reduction, int64_t max_side) {
  const int64_t factor = factor_for(picture, std::max<int64_t>(max_side, 1));
  // Rounding up keeps the partial blocks at the right and bottom edges: 10 pixels at factor 4
  // become 3, the last made from columns 8 and 9 alone.
  const int64_t width = (picture.width() + factor - 1) / factor;
  const int64_t height = (picture.height() + factor - 1) / factor;
  Image small(width, height);
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x) {
      const int64_t x_end = std::min(picture.width(), (x + 1) * factor);
      const int64_t y_end = std::min(picture.height(), (y + 1) * factor);
      int64_t sum = 0;
      int darkest = 255;
      for (int64_t v = y * factor; v < y_end; ++v)
        for (int64_t u = x * factor; u < x_end; ++u) {
          const uint8_t value = picture.row(v)[u];
          sum += value;
          darkest = std::min<int>(darkest, value);
        }
      // Counts the pixels really inside the picture, so edge blocks average correctly. It is at
      // least 1, since each block starts inside the picture.
      const int64_t count = (x_end - x * factor) * (y_end - y * factor);
      // For a black line one pixel wide down a white 4 x 4 block, the mean is 3060 / 16 = 191, a
      // pale gray, while the darkest stays 0.
      small.at(x, y) =
          static_cast<uint8_t>(reduction == Reduction::darkest ? darkest : sum / count);
    }
  return small;
}

// A first pass reduces the pictures and finds the largest extents, giving all cells one size; a
// second pass draws each tile into its cell.
Image comparison_sheet(std::span<const SheetTile> tiles, int64_t max_side, int64_t columns) {
  std::vector<Image> pictures;
  int64_t cell_width = 0;
  int64_t picture_height = 0;
  size_t caption_lines = 0;
  for (const SheetTile& tile : tiles) {
    pictures.push_back(reduced(tile.picture, tile.reduction, max_side));
    // The 2 leaves room for the frame, one pixel on each side.
    cell_width = std::max(cell_width, pictures.back().width() + 2);
    picture_height = std::max(picture_height, pictures.back().height() + 2);
    caption_lines = std::max(caption_lines, tile.caption.size());
    for (const std::string& line : tile.caption)
      cell_width = std::max(cell_width, static_cast<int64_t>(line.size()) * glyph_width);
  }
  const int64_t count = static_cast<int64_t>(tiles.size());
  // At least one column even without tiles, which keeps the divisions below valid; no more columns
  // than tiles, so no empty ones widen the sheet.
  columns = std::clamp<int64_t>(columns, 1, std::max<int64_t>(count, 1));
  const int64_t rows = (count + columns - 1) / columns;
  const int64_t cell_height =
      picture_height + 4 + static_cast<int64_t>(caption_lines) * glyph_height;
  // Each cell brings one gap and the leading gap closes the margin: two columns of 322 make 12 + 2
  // * 334 = 680. Without tiles a blank 24 x 12 sheet remains.
  Image sheet(gap + columns * (cell_width + gap), gap + rows * (cell_height + gap));
  // One fill from row 0 covers the sheet only as long as an Image's rows lie back to back.
  std::fill_n(sheet.row(0), sheet.width() * sheet.height(), white);
  for (int64_t i = 0; i < count; ++i) {
    // Tiles fill row by row: with three columns, tile 4 lands in column 1 of row 1, counting from
    // 0.
    const int64_t left = gap + (i % columns) * (cell_width + gap);
    const int64_t top = gap + (i / columns) * (cell_height + gap);
    const Image& picture = pictures[static_cast<size_t>(i)];
    // A frame one pixel outside the picture shows its extent on the white ground.
    const ImageView frame = sheet.view().sub(left, top, picture.width() + 2, picture.height() + 2);
    // Fills the whole rectangle; the picture copied over it next leaves just the outer pixel
    // visible as the frame.
    for (int64_t y = 0; y < frame.height(); ++y)
      std::fill_n(frame.row(y), frame.width(), frame_gray);
    copy_pixels(picture, frame.sub(1, 1, picture.width(), picture.height()));
    // Measured from the tallest picture, not this one, so the captions in a row line up.
    int64_t line_top = top + picture_height + 4;
    for (const std::string& line : tiles[static_cast<size_t>(i)].caption) {
      draw_text(sheet, left, line_top, line, 0);
      line_top += glyph_height;
    }
  }
  return sheet;
}

}  // namespace thinlab::cli
