#pragma once
// The distpeel program as a callable pipeline, so that tests and the benchmark can run it
// in process with their own answer to the prompt.
#include <functional>
#include <optional>

#include "distpeel/work_grid.h"
#include "platform/console.h"

namespace distpeel {

enum class EndOfRun {
  key_then_text_mode,  // a normal run: one key, then the 80 x 25 text screen
  leave_screen,        // in process: no key wait, the screen stays as drawn
};

struct DistpeelSources {
  // The answer to "Please enter binary value ".
  std::function<console::IntAnswer()> read_level = console::read_int;
  std::function<std::optional<WorkGrid>()> obtain_grid = obtain_work_grid;
  EndOfRun end = EndOfRun::key_then_text_mode;
};

// Loads "TEST.TIF" and "test1.tif", smooths twice, asks for the binarization level,
// makes the image two-level, thins it on the work grid and shows the result in the
// bottom-left tile. Returns 0, or the exit status 1 after a fatal failure, already
// reported on the text screen.
[[nodiscard]] int run_distpeel(const DistpeelSources& sources = {});

}  // namespace distpeel
