#pragma once
// addthin and jointhin as callable pipelines, so that the benchmark can run them in
// process. Each runs from its first step up to, not including, the final key wait
// (wait_for_key_and_restore_text_mode in imageops/program_steps.h) and returns 0, or the
// exit status 1 after a fatal failure already reported on the text screen.

// Thins the band image down the columns and along the rows and shows their sum, alone
// and over the two-level image.
[[nodiscard]] int run_addthin();
// addthin's sum, then joined across short gaps and shown alone and over the two-level
// image.
[[nodiscard]] int run_jointhin();
