#pragma once
// Runs a thinlab program as a child process, as a user would from a shell, and gives
// back what it printed and how it ended. Also a scratch folder that cleans up after
// itself.
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct RunOptions {
  std::vector<std::string> args;
  std::string stdin_data;  // fed to standard input, which is then closed
  bool stdin_terminal = false;  // instead: a pseudo-terminal on which nobody types
  std::vector<std::pair<std::string, std::string>> env;  // added to the test's own
  std::filesystem::path cwd;                             // empty: the test's own
  int timeout_seconds = 60;                              // the child is killed after this
  // Called about every 20 ms while the child runs, with its standard output so far.
  std::function<void(const std::string& out)> while_running{};
};

struct RunResult {
  int exit_status = -1;  // the exit status, or -1 when killed by a signal
  int signal = 0;        // the signal that ended it, 0 if none
  bool timed_out = false;
  std::string out;
  std::string err;
};

// The path of a built program, e.g. program_path("thin").
std::filesystem::path program_path(const std::string& name);

// Runs `program` (a path) with the options; never throws for a failing child.
RunResult run_program(const std::filesystem::path& program, const RunOptions& options = {});

// A fresh folder under the system's temporary folder, removed with its contents.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};
