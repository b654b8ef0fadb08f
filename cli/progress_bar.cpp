// The batch's progress bar on a terminal: [#####-----]  40%  2/5 files
#include "cli/progress_bar.h"

#include <numeric>

namespace thinlab::cli {
namespace {

// Draws one terminal line from a fraction kept for each file. The public methods take the mutex
// and then call draw or clear, which expect it held and do not lock it themselves. drawn_ tells
// whether a bar is on the screen, so clear prints nothing when there is none, and a message first
// wipes the bar, then prints, then draws it again.
constexpr int bar_width = 30;
// Redrawing more often than this costs terminal time and shows nothing new to the eye.
constexpr auto redraw_interval = std::chrono::milliseconds(100);

}  // namespace

// A batch of no files never shows a bar, which also keeps draw from dividing by zero.
ProgressBar::ProgressBar(size_t files, bool shown, std::FILE* out)
    : done_(files, 0.0), shown_(shown && files > 0), out_(out) {}

ProgressBar::~ProgressBar() {
  std::lock_guard lock(mutex_);
  clear();
}

void ProgressBar::update(size_t index, double fraction) {
  std::lock_guard lock(mutex_);
  fraction = fraction < 0 ? 0 : (fraction > 1 ? 1 : fraction);
  // Counted only on the step up to 1, so a repeated final update does not count the file twice.
  if (fraction == 1.0 && done_[index] < 1.0) ++finished_;
  done_[index] = fraction;
  draw(fraction == 1.0);
}

void ProgressBar::message(const std::string& line) {
  std::lock_guard lock(mutex_);
  clear();
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
  draw(true);
}

void ProgressBar::draw(bool force) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && drawn_ && now - last_draw_ < redraw_interval) return;
  last_draw_ = now;
  const double total = std::accumulate(done_.begin(), done_.end(), 0.0) / done_.size();
  // Rounded down to whole cells: five files at 1, 1, 0.5, 0 and 0 make a total of 0.5, so 15 of
  // the 30 cells are filled.
  const int filled = static_cast<int>(total * bar_width);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(bar_width - filled), '-');
  std::fprintf(out_, "\r[%s] %3d%%  %zu/%zu files", bar.c_str(), static_cast<int>(total * 100),
               finished_, done_.size());
  std::fflush(out_);
  drawn_ = true;
}

void ProgressBar::clear() {
  if (!drawn_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  drawn_ = false;
}

}  // namespace thinlab::cli
