// rawpeel: thins the first 256 x 256 block of a headerless byte file named on the
// command line with two neighbourhood passes and plots the whole file as four blocks.
#include <cstdlib>

#include "platform/console.h"
#include "rawpeel/raw_buffer.h"
#include "rawpeel/raw_display.h"
#include "rawpeel/raw_loading.h"
#include "rawpeel/raw_thinning.h"

int main(int argc, char** argv) {
  auto storage = rawpeel::allocate_buffer();
  if (!storage) {
    console::printf("Not enough memory for the 262144-byte buffer\n");
    return EXIT_FAILURE;
  }
  const rawpeel::RawBuffer start(storage->data(), rawpeel::buffer_size);

  if (argc != 2) {
    console::printf("You forget to enter a filename\n");
    return EXIT_FAILURE;
  }
  const char* fname = argv[1];
  rawpeel::InputFile img_pt = rawpeel::open_input(fname);
  if (!img_pt) {
    console::printf("Cannot open %s\n", fname);
    return EXIT_FAILURE;
  }
  if (rawpeel::load(img_pt.get(), start).status != rawpeel::LoadStatus::complete) {
    console::printf("Cannot read %s\n", fname);
    return EXIT_FAILURE;
  }
  img_pt.reset();

  rawpeel::thinning_pass(start, rawpeel::pass1_offsets);
  rawpeel::thinning_pass(start, rawpeel::pass2_offsets);
  rawpeel::display_img(start);
  return EXIT_SUCCESS;
}
