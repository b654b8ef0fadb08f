// The steps that every image program runs the same way: loads, tiles, captions, the end.
#include "imageops/program_steps.h"

#include "imageops/imageops.h"
#include "platform/console.h"
#include "platform/video.h"

// Thin wrappers over the display, image and console calls, with no state of their own. A tile
// carries a pixel position for the picture and a character position for its text, so drawing and
// captioning are separate calls. Only loading hands a status back to the caller.
int load_test_file(const char* name, imgdes& img) {
  const int16_t rcode = loadfile(name, FORMAT_TIFF, img);
  if (rcode == 0) return 0;
  setvideomode(text_mode);
  console::printf("\nError in loading %s, rcode = %d", name, rcode);
  return fatal_exit_status;
}

void show_in_tile(imgdes& img, const TilePosition& tile) {
  display_gray_image(graphics_mode, tile.x, tile.y, img);
}

void caption(int column, int line, const char* text) {
  console::gotoxy(column, line);
  console::printf("%s", text);
}

void caption_tile(const TilePosition& tile, const char* text) {
  caption(tile.caption_column, tile.caption_line, text);
}

void show_original(imgdes& original) {
  const int16_t rcode =
      display_gray_image(graphics_mode, top_left_tile.x, top_left_tile.y, original);
  if (rcode != 0) {
    setvideomode(text_mode);
    console::printf("\n error displaying image, rcode = %d", rcode);
  }
  // Runs after a failed display too, and then the caption lands on the text screen.
  caption_tile(top_left_tile, "ORIGINAL IMAGE          ");
}

void show_thinned_three_ways(imgdes& thinned, imgdes& under_right, imgdes& under_left,
                             imgdes& sum, const char* text) {
  show_in_tile(thinned, top_right_tile);
  add_image(thinned, under_right, sum);
  show_in_tile(sum, bottom_right_tile);
  // `sum` is reused, so the first sum has to be on screen before this call overwrites it.
  add_image(thinned, under_left, sum);
  show_in_tile(sum, bottom_left_tile);
  caption_tile(bottom_right_tile, text);
}

void wait_for_key_and_restore_text_mode() {
  console::getch();
  setvideomode(text_mode);
}
