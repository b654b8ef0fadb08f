// addthin's pipeline: the band image thinned along both directions and summed.
#include "colrun/band_steps.h"
#include "colrun/both_directions.h"
#include "colrun/two_direction_programs.h"

int run_addthin() {
  ColumnRunImages images;
  if (const int status = thin_both_directions(images); status != 0) return status;
  show_result_over_two_level(images);
  return 0;
}
