#pragma once
// Drawing rawpeel's buffer by plotting single pixels.
#include "rawpeel/raw_buffer.h"

namespace rawpeel {

// Where each 256 x 256 block is drawn. On a 480-line screen rows 224-255 of blocks 2 and
// 3 fall below the screen; they are plotted all the same and the plots are dropped.
struct BlockOrigin {
  int x0, y0;
};
constexpr BlockOrigin block_origins[block_count] = {{64, 0}, {320, 0}, {64, 256}, {320, 256}};

constexpr int plot_color = 7;

// Starts graphics with automatic detection (its result is not examined: without an
// adapter nothing shows and the run goes on), plots every byte whose lowest bit is set
// in colour 7, block by block and row by row, waits for a key and closes graphics.
void display_img(ConstRawBuffer start);

}  // namespace rawpeel
