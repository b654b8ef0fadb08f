#pragma once
// Phases of work, one after another, on a team of threads gathered once for all of them:
// the sub-iteration driver's packing, sub-iterations and unpacking. Gathering threads
// costs tens of microseconds; a barrier between phases of threads already there, spinning
// a moment or yielding, costs about one.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "core/parallel.h"

namespace thinlab {

// A phase to run: `items` pieces of work, run by the team or, when `alone`, one after
// another by one thread (work too small to be worth the threads' caches).
struct PhasePlan {
  int64_t items = 0;
  bool alone = false;
};

// Runs phase 0 as `first` plans it, then each phase that driver.next_phase plans, until it
// plans none. The driver has
//   int64_t run_item(int64_t phase, int64_t item): runs one item of a phase, returns a
//       count (the rows it deleted, say), and throws nothing;
//   std::optional<PhasePlan> next_phase(int64_t phase, int64_t count): the phase after
//       the given one, from the sum of that phase's counts.
// Every item of a phase returns before next_phase is called for it, on one thread, and
// next_phase returns before any item of the next phase starts: a phase sees everything the
// phases before it wrote. Items of one phase run at once, in any order, on any thread.
//
// The items are split into one share a thread, in order; a thread runs its own share
// first and then takes what is left of the others', so threads that come late, or are
// stopped a while by the system, hold up no more than the item they run.
template <class Driver>
void run_phases(ThreadTeam& team, Driver& driver, PhasePlan first);

namespace phases_detail {

// The word of the phase the team runs: its number and its items; or `finished`. Only the
// thread that opens a phase writes it; `nothing_seen` it never holds.
constexpr int item_bits = 24;
constexpr uint64_t item_mask = (uint64_t{1} << item_bits) - 1;
constexpr uint64_t finished = ~uint64_t{0};
constexpr uint64_t nothing_seen = finished - 1;

inline uint64_t phase_word(int64_t phase, int64_t items) {
  return static_cast<uint64_t>(phase) << item_bits | static_cast<uint64_t>(items);
}
inline int64_t phase_of(uint64_t word) {
  return static_cast<int64_t>(word >> item_bits);
}
inline int64_t items_of(uint64_t word) {
  return static_cast<int64_t>(word & item_mask);
}

// A share's next item, tagged with its phase: a thread that looks at it late, after the
// share has been set up for a later phase, finds another phase's tag and takes nothing.
struct alignas(64) Share {
  std::atomic<uint64_t> next{0};
};
// The open phase's items done and counts summed, on a cache line of their own: set to zero when a
// phase opens, which is after every item of the phase before has been counted.
struct alignas(64) Tally {
  std::atomic<int64_t> done{0};
  std::atomic<int64_t> count{0};
};

template <class Driver>
class PhaseRun {
 public:
  PhaseRun(int threads, Driver& driver) : threads_(threads), driver_(driver), shares_(threads) {}

  // On the thread that counted a phase's last item (or before the team starts, for the
  // first): the phases from the given one that run alone, here, then the next one for the
  // team, or the end.
  void advance(int64_t phase, std::optional<PhasePlan> plan) {
    for (;; ++phase) {
      if (!plan) {
        publish(finished);
        return;
      }
      if (plan->items > 0 && !plan->alone && threads_ > 1) {
        open(phase, plan->items);
        return;
      }
      int64_t count = 0;
      for (int64_t item = 0; item < plan->items; ++item) count += driver_.run_item(phase, item);
      plan = driver_.next_phase(phase, count);
    }
  }

  // One thread's part: a share of its own, then the phases as they open, until the last.
  void take_part() {
    const int64_t slot = joined_.fetch_add(1);
    if (slot >= threads_) return;
    uint64_t seen = nothing_seen;
    for (;;) {
      const uint64_t word = wait_for_change(seen);
      seen = word;
      if (word == finished) return;
      const int64_t phase = phase_of(word), items = items_of(word);
      int64_t taken = 0, count = 0;
      for (int64_t k = 0; k < threads_; ++k) {
        const int64_t share = (slot + k) % threads_;
        for (int64_t item; (item = take(share, phase, items)) >= 0; ++taken)
          count += driver_.run_item(phase, item);
      }
      if (taken == 0) continue;
      // Nothing of the phase is touched after this: its last item may be counted here.
      tally_.count.fetch_add(count, std::memory_order_relaxed);
      if (tally_.done.fetch_add(taken, std::memory_order_acq_rel) + taken == items)
        advance(phase + 1, driver_.next_phase(phase, tally_.count.load(std::memory_order_relaxed)));
    }
  }

 private:
  // Share k's items: [k items / threads, (k + 1) items / threads).
  int64_t share_first(int64_t share, int64_t items) const { return share * items / threads_; }

  int64_t take(int64_t share, int64_t phase, int64_t items) {
    std::atomic<uint64_t>& next = shares_[static_cast<size_t>(share)].next;
    const uint64_t tag = static_cast<uint64_t>(phase) << item_bits;
    const int64_t end = share_first(share + 1, items);
    uint64_t now = next.load(std::memory_order_relaxed);
    for (;;) {
      if ((now & ~item_mask) != tag || static_cast<int64_t>(now & item_mask) >= end) return -1;
      if (next.compare_exchange_weak(now, now + 1, std::memory_order_relaxed))
        return static_cast<int64_t>(now & item_mask);
    }
  }

  // Opens the phase to the team: shares and tally set up, then the word that the waiting
  // threads see. The phase's items fit the word, as the driver's phases are bands of rows.
  void open(int64_t phase, int64_t items) {
    for (int64_t share = 0; share < threads_; ++share)
      shares_[static_cast<size_t>(share)].next.store(
          static_cast<uint64_t>(phase) << item_bits |
              static_cast<uint64_t>(share_first(share, items)),
          std::memory_order_relaxed);
    tally_.done.store(0, std::memory_order_relaxed);
    tally_.count.store(0, std::memory_order_relaxed);
    publish(phase_word(phase, items));
  }

  // A full fence between the word and the look for sleepers (see wait_for_change).
  void publish(uint64_t word) {
    word_.store(word);
    if (sleepers_.load() > 0) word_.notify_all();
  }

  // Waits for a phase word other than `seen`. A short spin covers the usual wait, for the
  // other threads' last items; past it the thread yields its core to any other thread
  // that wants it, and only a long wait (a phase run alone, say) puts it to sleep.
  uint64_t wait_for_change(uint64_t seen) {
    uint64_t word = word_.load(std::memory_order_acquire);
    for (int spin = 0; spin < 2000 && word == seen; ++spin) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      word = word_.load(std::memory_order_acquire);
    }
    if (word != seen) return word;
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(1000);
    while (std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
      word = word_.load(std::memory_order_acquire);
      if (word != seen) return word;
    }
    // A thread about to sleep says so first and looks once more: it sees the new word, or
    // the publisher sees it (all in one order).
    sleepers_.fetch_add(1);
    while ((word = word_.load()) == seen) word_.wait(seen);
    sleepers_.fetch_sub(1);
    return word;
  }

  int64_t threads_;
  Driver& driver_;
  std::vector<Share> shares_;
  Tally tally_;
  alignas(64) std::atomic<uint64_t> word_{finished};
  std::atomic<int> sleepers_{0};
  alignas(64) std::atomic<int64_t> joined_{0};
};

}  // namespace phases_detail

template <class Driver>
void run_phases(ThreadTeam& team, Driver& driver, PhasePlan first) {
  phases_detail::PhaseRun<Driver> run(team.size(), driver);
  run.advance(0, first);
  team.on_every_thread([&run] { run.take_part(); });
}

}  // namespace thinlab
