// bandthin: thins the band of TEST.TIF between the levels 210 and 50 down the columns.
#include "colrun/column_run_programs.h"
#include "imageops/program_steps.h"

int main() {
  if (const int status = run_bandthin(); status != 0) return status;
  wait_for_key_and_restore_text_mode();
  return 0;
}
