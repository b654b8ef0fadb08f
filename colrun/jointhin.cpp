// jointhin: addthin's two-direction thinning, then the lines joined across short gaps.
#include "colrun/two_direction_programs.h"
#include "imageops/program_steps.h"

int main() {
  if (const int status = run_jointhin(); status != 0) return status;
  wait_for_key_and_restore_text_mode();
  return 0;
}
