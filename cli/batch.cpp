// The batch: files through a pipeline of `jobs` tokens, so that at most that many are in
// memory at once while the schemes' own threads share the machine.
#include "cli/batch.h"

#include <tbb/parallel_pipeline.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/progress_bar.h"

namespace thinlab::cli {
namespace {

// The reason a file failed, or nothing when it was thinned.
std::optional<std::string> try_file(const FileTask& task, const ThinSettings& settings,
                                    ProgressBar& bar, size_t index,
                                    std::optional<SkeletonMeasures>& measures) {
  if (!task.refusal.empty()) return task.refusal;
  try {
    measures =
        thin_file(task, settings, [&bar, index](double fraction) { bar.update(index, fraction); });
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return "not enough memory";
  } catch (const std::exception& error) {
    return error.what();
  }
}

std::string summary(size_t thinned, size_t failed) {
  std::string line =
      "thinlab: " + std::to_string(thinned) + (thinned == 1 ? " file" : " files") + " thinned";
  if (failed > 0) line += ", " + std::to_string(failed) + " failed";
  return line;
}

}  // namespace

int run_batch(std::span<const FileTask> tasks, const ThinSettings& settings, int jobs,
              std::vector<MeasuredImage>* measured) {
  ProgressBar bar(tasks.size(), isatty(STDERR_FILENO) == 1);
  std::vector<std::optional<std::string>> failures(tasks.size());
  std::vector<std::optional<SkeletonMeasures>> measures(tasks.size());
  size_t next = 0;
  size_t failed = 0;
  tbb::parallel_pipeline(
      static_cast<size_t>(jobs < 1 ? 1 : jobs),
      tbb::make_filter<void, size_t>(tbb::filter_mode::serial_in_order,
                                     [&](tbb::flow_control& control) -> size_t {
                                       if (next == tasks.size()) control.stop();
                                       return next++;
                                     }) &
          tbb::make_filter<size_t, size_t>(tbb::filter_mode::parallel,
                                           [&](size_t index) {
                                             failures[index] = try_file(tasks[index], settings, bar,
                                                                        index, measures[index]);
                                             bar.update(index, 1.0);
                                             return index;
                                           }) &
          // Messages in input order, whatever order the files end in.
          tbb::make_filter<size_t, void>(tbb::filter_mode::serial_in_order, [&](size_t index) {
            if (measured && measures[index])
              measured->push_back({tasks[index].input.string(), *measures[index]});
            if (!failures[index]) return;
            ++failed;
            bar.message("thinlab: " + tasks[index].input.string() + ": " + *failures[index]);
          }));
  if (tasks.size() > 1) bar.message(summary(tasks.size() - failed, failed));
  return failed > 0 ? exit_status::some_failed : exit_status::all_well;
}

}  // namespace thinlab::cli
