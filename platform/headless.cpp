// The headless backend: nothing is shown; keys come from standard input.
#include <thread>

#include "platform/display.h"
#include "platform/keyboard.h"

namespace platform {
namespace {

class HeadlessDisplay final : public Display {
 public:
  void mode_set(int16_t) override {}
  void changed() override {}
  void wait_until(std::chrono::steady_clock::time_point deadline) override {
    std::this_thread::sleep_until(deadline);
  }
  int wait_key() override { return read_input_key(); }
  bool key_waiting() override { return input_key_waiting(); }
  std::optional<Line> read_line() override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<Display> make_headless_display() { return std::make_unique<HeadlessDisplay>(); }

}  // namespace platform
