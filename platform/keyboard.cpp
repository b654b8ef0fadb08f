// Standard input as the keyboard of the text screen and of headless runs.
#include "platform/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace platform {
namespace {

// The terminal settings to put back if a signal ends the program during a key read.
struct termios saved_terminal;
volatile sig_atomic_t terminal_is_raw = 0;

void restore_and_reraise(int signal_number) {
  if (terminal_is_raw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void guard_signal(int signal_number) {
  struct sigaction current {};
  sigaction(signal_number, nullptr, &current);
  if (current.sa_handler == SIG_DFL) {
    struct sigaction guard {};
    guard.sa_handler = restore_and_reraise;
    sigemptyset(&guard.sa_mask);
    sigaction(signal_number, &guard, nullptr);
  }
}

// Single keys, no echo, while it lives; the terminal is restored on every way out.
class RawTerminal {
 public:
  RawTerminal() {
    if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) {
      return;
    }
    static const bool guarded = [] {
      for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        guard_signal(signal_number);
      }
      return true;
    }();
    (void)guarded;
    struct termios raw = saved_terminal;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    terminal_is_raw = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
      terminal_is_raw = 0;
    }
  }
  ~RawTerminal() {
    if (terminal_is_raw) {
      tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
      terminal_is_raw = 0;
    }
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
};

int read_byte() {
  unsigned char byte = 0;
  for (;;) {
    ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1) {
      return byte;
    }
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Standard input was left non-blocking by whoever started us: wait as a read would.
      struct pollfd input = {STDIN_FILENO, POLLIN, 0};
      if (poll(&input, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return -1;
  }
}

bool ready_now() {
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  int result = poll(&input, 1, 0);
  // The end of input also counts: the key read that follows returns at once.
  return result > 0 && (input.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

bool input_is_terminal() { return isatty(STDIN_FILENO) == 1; }
bool output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

int read_input_key() {
  if (input_is_terminal()) {
    RawTerminal raw;
    return read_byte();
  }
  return read_byte();
}

bool input_key_waiting() {
  if (input_is_terminal()) {
    RawTerminal raw;
    return ready_now();
  }
  return ready_now();
}

std::optional<std::string> read_input_line() {
  std::string line;
  for (;;) {
    int byte = read_byte();
    if (byte < 0) {
      if (line.empty()) {
        return std::nullopt;
      }
      return line;
    }
    if (byte == '\n') {
      return line;
    }
    line += static_cast<char>(byte);
  }
}

}  // namespace platform
