// The steps that the column-run programs share: images, loads, the first tiles, the band.
#include "colrun/band_steps.h"

#include "imageops/imageops.h"
#include "platform/console.h"
#include "platform/video.h"

namespace {

[[nodiscard]] int load_test_file(const char* name, imgdes& img) {
  const int16_t rcode = loadfile(name, FORMAT_TIFF, img);
  if (rcode == 0) return 0;
  setvideomode(text_mode);
  console::printf("\nError in loading %s, rcode = %d", name, rcode);
  return fatal_exit_status;
}

}  // namespace

void show_in_tile(imgdes& img, const TilePosition& tile) {
  display_gray_image(graphics_mode, tile.x, tile.y, img);
}

void caption_tile(const TilePosition& tile, const char* text) {
  console::gotoxy(tile.caption_column, tile.caption_line);
  console::printf("%s", text);
}

void set_up_images_and_screen(ColumnRunImages& images) {
  initialize_image(images.image1);
  initialize_image(images.image2);
  initialize_image(images.image3);
  initialize_image(images.image4);
  initialize_image(images.oprimg);
  initialize_display();
}

int load_test_files(ColumnRunImages& images) {
  if (const int status = load_test_file(fname, images.image1); status != 0) return status;
  return load_test_file(fname1, images.image2);
}

void show_original(ColumnRunImages& images) {
  const int16_t rcode =
      display_gray_image(graphics_mode, top_left_tile.x, top_left_tile.y, images.image1);
  if (rcode != 0) {
    setvideomode(text_mode);
    console::printf("\n error displaying image, rcode = %d", rcode);
  }
  caption_tile(top_left_tile, "ORIGINAL IMAGE          ");
}

void smooth_and_show(ColumnRunImages& images) {
  Lopass(images.image1, images.image3);
  show_in_tile(images.image3, top_right_tile);
  caption_tile(top_right_tile, "AFTER LOWPASS           ");
}

void binarize_and_show(ColumnRunImages& images, imgdes& two_level) {
  Binarize(two_level_threshold, images.image3, two_level);
  show_in_tile(two_level, bottom_left_tile);
  caption_tile(bottom_left_tile, "AFTER BINARIZATION      ");
}

void make_band_image(ColumnRunImages& images) {
  Inverse(images.oprimg, images.image2);  // overwrites the pixels of "test1.tif"
  Lopass(images.image3, images.image4);
  Binarize(band_dark_threshold, images.image4, images.image3);
  Inverse(images.image3, images.image4);
  sub_image(images.image2, images.image4, images.image3);
}

int start_column_run_program(ColumnRunImages& images) {
  set_up_images_and_screen(images);
  if (const int status = load_test_files(images); status != 0) return status;
  show_original(images);
  smooth_and_show(images);
  return 0;
}

int prepare_band_image(ColumnRunImages& images) {
  if (const int status = start_column_run_program(images); status != 0) return status;
  binarize_and_show(images, images.oprimg);
  make_band_image(images);
  return 0;
}

void wait_for_key_and_restore_text_mode() {
  console::getch();
  setvideomode(text_mode);
}
