// Child processes for end-to-end tests: fork, exec, feed stdin, collect both outputs.
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <tuple>

#ifndef THINLAB_BIN_DIR
#define THINLAB_BIN_DIR "."
#endif

std::filesystem::path program_path(const std::string& name) {
  return std::filesystem::path(THINLAB_BIN_DIR) / name;
}

namespace {

// Applied to this process's pipe ends only; the child's ends keep blocking as usual.
void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

// Input is fed and both outputs are drained in one poll loop, so neither process can get stuck on
// a full pipe while the other waits.
RunResult run_program(const std::filesystem::path& program, const RunOptions& options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // The terminal's own end stays open until the child has ended, so that its input
  // never ends: the child waits as at a keyboard nobody uses.
  int terminal_end = -1, terminal = -1;
  if (options.stdin_terminal && openpty(&terminal_end, &terminal, nullptr, nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  std::vector<std::string> argv_storage{program.string()};
  argv_storage.insert(argv_storage.end(), options.args.begin(), options.args.end());

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(options.stdin_terminal ? terminal : in_pipe[0], 0);
    if (options.stdin_terminal) {
      close(terminal);
      close(terminal_end);
    }
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // The child must drop its copy of the input pipe's write end, or it would never see end of
    // file on its own stdin.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      close(fd);
    }
    signal(SIGPIPE, SIG_DFL);  // as a shell starts it, whatever this process ignores
    for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and stdio buffers copied from the
    // parent; the caller sees status 127, as from a shell.
    _exit(127);
  }
  // While the parent held these write ends open, reading the outputs would never report end of
  // file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (terminal >= 0) close(terminal);
  // A child that exits without reading its input must make write() fail with EPIPE, not kill this
  // process.
  signal(SIGPIPE, SIG_IGN);
  set_nonblocking(in_pipe[1]);
  set_nonblocking(out_pipe[0]);
  set_nonblocking(err_pipe[0]);

  RunResult result;
  size_t written = 0;
  int in_fd = in_pipe[1];
  // With nothing to send, closing at once gives the child an immediate end of file.
  if (options.stdin_data.empty() || options.stdin_terminal) {
    close(in_fd);
    in_fd = -1;
  }
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  // Runs until both outputs are closed, which may be before the child itself has ended.
  while (out_fd >= 0 || err_fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    // poll ignores negative descriptors, so a closed stream keeps its slot and the indices stay
    // fixed.
    pollfd fds[3] = {{in_fd, POLLOUT, 0}, {out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    // With a callback the wait is capped at 20 ms, so it keeps being called even when the child is
    // silent.
    const int wait_ms = options.while_running ? std::min<int>(20, left.count()) : left.count();
    if (options.while_running) options.while_running(result.out);
    if (poll(fds, 3, wait_ms) < 0) continue;
    if (in_fd >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(in_fd, options.stdin_data.data() + written,
                              options.stdin_data.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // A partial write resumes at `written` next time; an error ends the feeding.
      if (n < 0 || written == options.stdin_data.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
    for (auto [index, fd, text] : {std::tuple{1, &out_fd, &result.out},
                                   std::tuple{2, &err_fd, &result.err}}) {
      if (*fd >= 0 && (fds[index].revents & (POLLIN | POLLHUP | POLLERR))) {
        char chunk[65536];
        const ssize_t n = read(*fd, chunk, sizeof chunk);
        // A hang-up can arrive with data still queued, so the stream is closed only when read
        // returns 0 or a real error.
        if (n > 0) {
          text->append(chunk, static_cast<size_t>(n));
        } else if (n == 0 || errno != EAGAIN) {
          close(*fd);
          *fd = -1;
        }
      }
    }
  }
  for (int fd : {in_fd, out_fd, err_fd}) {
    if (fd >= 0) close(fd);
  }
  int wait_status = 0;
  // Reaps the child, including one killed at the deadline, and supplies its exit code or signal.
  waitpid(pid, &wait_status, 0);
  if (terminal_end >= 0) close(terminal_end);
  if (WIFEXITED(wait_status)) {
    result.exit_status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    result.signal = WTERMSIG(wait_status);
  }
  return result;
}

ScratchDir::ScratchDir() {
  // mkdtemp writes the unique name over the X's, so it needs this modifiable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "thinlab-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload does not report failures by throwing, which would end the program from
  // inside a destructor.
  std::filesystem::remove_all(path_, ignored);
}
