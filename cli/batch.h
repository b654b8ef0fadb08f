#pragma once
// Runs a list of files through thin_file, several at a time, and reports each failure in
// one line and the whole batch in one summary line.
#include <span>
#include <vector>

#include "cli/measure_report.h"
#include "cli/thin_file.h"

namespace thinlab::cli {

// Thins every task, `jobs` files at a time; a failing file is reported as
// "thinlab: FILE: reason" on standard error and the others go on. Returns the exit
// status: 0 all thinned, 1 any failed. With settings.measure, the measures of the files
// thinned are added to `measured` in input order.
int run_batch(std::span<const FileTask> tasks, const ThinSettings& settings, int jobs,
              std::vector<MeasuredImage>* measured = nullptr);

}  // namespace thinlab::cli
