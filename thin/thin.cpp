// thin: smooths TEST.TIF, thresholds it at its mean + 60 and thins it down the columns.
#include "imageops/program_steps.h"
#include "thin/thin_program.h"

int main() {
  if (const int status = run_thin(); status != 0) return status;
  wait_for_key_and_restore_text_mode();
  return 0;
}
