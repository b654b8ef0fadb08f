#pragma once
// The steps that every image program (thin, distpeel and the column-run programs) runs
// the same way: the sample files, the four screen tiles and their captions, the first
// display and the end of a run.
//
// A fatal failure (a file that does not load) is reported here: text mode 3, then
// "\nError in loading %s, rcode = %d"; the function returns the exit status 1 and the
// program must end with it. 0 means go on.
#include <cstdint>

#include "imageops/imgdes.h"

constexpr const char* fname = "TEST.TIF";
constexpr const char* fname1 = "test1.tif";
constexpr int16_t graphics_mode = 18;  // every display passes it, even on an EGA
constexpr int16_t text_mode = 3;
constexpr int fatal_exit_status = 1;

// Screen positions of the four tiles (top-left pixel) and of their captions (column, line).
struct TilePosition {
  int16_t x, y;
  int caption_column, caption_line;
};
constexpr TilePosition top_left_tile{42, 2, 15, 1};
constexpr TilePosition top_right_tile{340, 2, 53, 1};
constexpr TilePosition bottom_left_tile{42, 262, 15, 17};
constexpr TilePosition bottom_right_tile{340, 262, 53, 17};

// Loads the TIFF file `name` into `img`. 0, or 1 after the failure is reported.
[[nodiscard]] int load_test_file(const char* name, imgdes& img);

// Draws `img` in the tile; the result is ignored as the programs do after the first display.
void show_in_tile(imgdes& img, const TilePosition& tile);
// Writes `text` with its first character at (column, line) of the text screen.
void caption(int column, int line, const char* text);
// Writes `text` at the tile's caption position.
void caption_tile(const TilePosition& tile, const char* text);

// The loaded image in the top-left tile, then "ORIGINAL IMAGE          ". Only this first
// display is checked: a failure sets text mode 3, prints
// "\n error displaying image, rcode = %d" and the pipeline goes on.
void show_original(imgdes& original);

// The thinned image three ways: alone in the top-right tile, `thinned` + `under_right` in
// the bottom-right tile and `thinned` + `under_left` in the bottom-left tile, both sums
// made in `sum`; then `text` under the bottom-right tile. The other tiles keep their
// captions.
void show_thinned_three_ways(imgdes& thinned, imgdes& under_right, imgdes& under_left,
                             imgdes& sum, const char* text);

// The last step of every program: one key with getch, then setvideomode(3).
void wait_for_key_and_restore_text_mode();
