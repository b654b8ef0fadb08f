// Phases on a team gathered once: every item of every phase runs once, no item of a phase
// runs before the one before it is done, and the counts reach the next phase summed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "core/parallel.h"
#include "core/subiteration_phases.h"

namespace thinlab {
namespace {

// Phases of team and alone items, empty ones among them, many more than the run keeps
// state for at once. Each item checks that its phase is the one open, and next_phase that
// every item of it has run exactly once and what the items counted.
class CheckingDriver {
 public:
  explicit CheckingDriver(int64_t phases) {
    std::mt19937 random(5);
    for (int64_t phase = 0; phase < phases; ++phase) {
      const int64_t sizes[] = {0, 1, 3, 40, 300};
      plans_.push_back({.items = sizes[random() % 5], .alone = random() % 3 == 0});
    }
    runs_.resize(plans_.size());
    for (size_t phase = 0; phase < plans_.size(); ++phase)
      runs_[phase] = std::vector<std::atomic<int>>(static_cast<size_t>(plans_[phase].items));
  }
  PhasePlan first() const { return plans_[0]; }

  int64_t run_item(int64_t phase, int64_t item) {
    if (phase != open_.load()) wrong_phase_ = true;
    // Some items take a while, so that others overtake them.
    if (item % 7 == 3) {
      std::atomic<int> spin{0};
      while (spin.fetch_add(1, std::memory_order_relaxed) < 20'000) {
      }
    }
    ++runs_[static_cast<size_t>(phase)][static_cast<size_t>(item)];
    return item + 1;
  }

  std::optional<PhasePlan> next_phase(int64_t phase, int64_t count) {
    EXPECT_EQ(phase, open_.load());
    const std::vector<std::atomic<int>>& runs = runs_[static_cast<size_t>(phase)];
    int64_t expected = 0;
    for (size_t item = 0; item < runs.size(); ++item) {
      EXPECT_EQ(runs[item].load(), 1) << "phase " << phase << ", item " << item;
      expected += static_cast<int64_t>(item) + 1;
    }
    EXPECT_EQ(count, expected) << "phase " << phase;
    ++phases_done_;
    if (phase + 1 == static_cast<int64_t>(plans_.size())) return std::nullopt;
    open_ = phase + 1;
    return plans_[static_cast<size_t>(phase + 1)];
  }

  int64_t phases_done() const { return phases_done_; }
  bool wrong_phase() const { return wrong_phase_; }

 private:
  std::vector<PhasePlan> plans_;
  std::vector<std::vector<std::atomic<int>>> runs_;
  std::atomic<int64_t> open_{0};
  std::atomic<bool> wrong_phase_{false};
  int64_t phases_done_ = 0;
};

TEST(Phases, EveryItemOnceEachPhaseAfterTheOneBefore) {
  for (const int threads : {1, 2, 4, 0}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    ThreadTeam team(threads);
    for (int repeat = 0; repeat < 3; ++repeat) {
      CheckingDriver driver(400);
      run_phases(team, driver, driver.first());
      EXPECT_EQ(driver.phases_done(), 400);
      EXPECT_FALSE(driver.wrong_phase());
    }
  }
}

}  // namespace
}  // namespace thinlab
