#pragma once
// bandthin, runthin and runthin2 as callable pipelines, so that the benchmark can run
// them in process. Each runs from its first step up to, not including, the final key
// wait (wait_for_key_and_restore_text_mode in imageops/program_steps.h) and returns 0,
// or the exit status 1 after a fatal failure already reported on the text screen.

// Thins the band image and lays it over the loaded and the two-level image.
[[nodiscard]] int run_bandthin();
// Thins the inverse of the two-level image.
[[nodiscard]] int run_runthin();
// Thins the low-pass of the two-level image.
[[nodiscard]] int run_runthin2();
