#pragma once
// The thin program as a callable pipeline, so that the benchmark can run it in process.

// Runs thin from its first step up to, not including, the final key wait
// (wait_for_key_and_restore_text_mode in imageops/program_steps.h): loads "TEST.TIF" and
// "test1.tif", smooths twice, thresholds at the mean + 60, thins the two-level image down
// its columns and leaves the four tiles on the screen. Returns 0, or the exit status 1
// after a fatal failure, already reported on the text screen.
[[nodiscard]] int run_thin();
