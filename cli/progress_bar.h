#pragma once
// A one-line progress bar for a batch, and the messages printed around it. Safe to call
// from several threads. When the bar is off (standard error is no terminal), messages are
// plain lines and nothing else is printed.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace thinlab::cli {

class ProgressBar {
 public:
  ProgressBar(size_t files, bool shown, std::FILE* out = stderr);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // The fraction done (0 to 1) of file `index`; 1 when it is finished, failed or not.
  void update(size_t index, double fraction);
  // One line, above the bar.
  void message(const std::string& line);

 private:
  void draw(bool force);
  void clear();

  std::mutex mutex_;
  std::vector<double> done_;
  size_t finished_ = 0;
  bool shown_;
  bool drawn_ = false;
  std::FILE* out_;
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace thinlab::cli
