// The batch: files through a pipeline of `jobs` tokens, so that at most that many are in
// memory at once while the schemes' own threads share the machine.
#include "cli/batch.h"

#include <tbb/parallel_pipeline.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/progress_bar.h"
#include "core/parallel.h"

namespace thinlab::cli {
namespace {

// Thread teams for the files under way, each kept for a later file once its own is done, so
// that a file's scheme does not gather threads of its own: as many teams as files run at
// once, each serving one file at a time.
class TeamShelf {
 public:
  explicit TeamShelf(int threads) : threads_(threads) {}

  // A team while the file is thinned, back on the shelf afterwards.
  class Lent {
   public:
    explicit Lent(TeamShelf& shelf) : shelf_(shelf), team_(shelf.take()) {}
    ~Lent() { shelf_.put_back(std::move(team_)); }
    Lent(const Lent&) = delete;
    Lent& operator=(const Lent&) = delete;
    ThreadTeam* get() const { return team_.get(); }

   private:
    TeamShelf& shelf_;
    std::unique_ptr<ThreadTeam> team_;
  };

 private:
  std::unique_ptr<ThreadTeam> take() {
    {
      const std::lock_guard lock(guard_);
      if (!teams_.empty()) {
        std::unique_ptr<ThreadTeam> team = std::move(teams_.back());
        teams_.pop_back();
        return team;
      }
    }
    return std::make_unique<ThreadTeam>(threads_);
  }
  void put_back(std::unique_ptr<ThreadTeam> team) {
    const std::lock_guard lock(guard_);
    teams_.push_back(std::move(team));
  }

  int threads_;
  std::mutex guard_;
  std::vector<std::unique_ptr<ThreadTeam>> teams_;
};

// The reason a file failed, or nothing when it was thinned.
std::optional<std::string> try_file(const FileTask& task, const ThinSettings& settings,
                                    ProgressBar& bar, size_t index, TeamShelf& teams,
                                    std::optional<SkeletonMeasures>& measures) {
  if (!task.refusal.empty()) return task.refusal;
  try {
    const TeamShelf::Lent team(teams);
    measures = thin_file(
        task, settings, [&bar, index](double fraction) { bar.update(index, fraction); },
        team.get());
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
  TeamShelf teams(settings.threads);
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
                                             failures[index] =
                                                 try_file(tasks[index], settings, bar, index, teams,
                                                          measures[index]);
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
