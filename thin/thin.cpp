// thin: smooths TEST.TIF, thresholds it at its mean + 60 and thins it down the columns.
#include "thin/thin_program.h"

int main() {
  if (const int status = run_thin(); status != 0) return status;
  end_thin_run();
  return 0;
}
