// jointhin's pipeline: addthin's sum, joined across short gaps.
#include "colrun/band_steps.h"
#include "colrun/both_directions.h"
#include "colrun/join_passes.h"
#include "colrun/two_direction_programs.h"
#include "platform/console.h"

namespace {

// Steps 29-32 on the result in image2. The message goes where the cursor stands, right
// after the "RESULT  " caption; its newline starts the next text line.
void join_interrupted_lines(ColumnRunImages& images) {
  bridge_gaps(images.image2);
  remove_side_isolated(images.image2);
  console::printf("\n ok! then connect interrupted points.");
  connect_interrupted_points(images.image2);
}

// Steps 33-34: the joined result bottom left, then over the two-level image bottom
// right as addthin shows its result. Both "RESULT  " captions go under the bottom-right
// tile, so the bottom-left tile keeps "AFTER BINARIZATION      ".
void show_joined(ColumnRunImages& images) {
  show_in_tile(images.image2, bottom_left_tile);
  caption_tile(bottom_right_tile, "RESULT  ");
  show_result_over_two_level(images);
}

}  // namespace

int run_jointhin() {
  ColumnRunImages images;
  if (const int status = thin_both_directions(images); status != 0) return status;
  join_interrupted_lines(images);
  show_joined(images);
  return 0;
}
