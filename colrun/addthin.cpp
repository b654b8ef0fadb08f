// addthin: thins the band of TEST.TIF down the columns and along the rows and adds both.
#include "colrun/two_direction_programs.h"
#include "imageops/program_steps.h"

int main() {
  if (const int status = run_addthin(); status != 0) return status;
  wait_for_key_and_restore_text_mode();
  return 0;
}
