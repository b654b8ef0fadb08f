#pragma once
// An output file that appears whole or not at all. Where the system allows it the file is
// written without a name in the target's folder and given one only by commit(), so that
// even a killed run leaves nothing behind; elsewhere it is written under a hidden
// temporary name and renamed over the target. Destroyed without commit (an error, an
// exception), nothing of it stays and the target, if it existed, is untouched.
#include <cstdio>
#include <filesystem>

namespace thinlab::io {

class AtomicOutput {
 public:
  // Creates the file; throws Error when the folder does not allow it.
  explicit AtomicOutput(std::filesystem::path target);
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  // The open descriptor, for libraries that write through their own calls.
  int descriptor() const { return descriptor_; }
  // A buffered stream on the descriptor, made on first use.
  std::FILE* stream();

  // Flushes and closes the file and puts it in place of the target; throws Error on
  // failure, leaving the target as it was.
  void commit();

 private:
  void close_file();
  // Gives the nameless file a hidden temporary name in the folder; false on failure.
  bool name_unnamed_file();

  std::filesystem::path target_;
  std::filesystem::path temporary_;  // empty while the file has no name
  int descriptor_ = -1;
  std::FILE* stream_ = nullptr;
};

}  // namespace thinlab::io
