#pragma once
// An output file that appears whole or not at all: written under a temporary name in
// the target's folder and renamed over the target only by commit(). Destroyed without
// commit (an error, an exception), the temporary file is removed and the target, if it
// existed, is untouched.
#include <cstdio>
#include <filesystem>

namespace thinlab::io {

class AtomicOutput {
 public:
  // Creates the temporary file; throws Error when the folder does not allow it.
  explicit AtomicOutput(std::filesystem::path target);
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  // The open descriptor, for libraries that write through their own calls.
  int descriptor() const { return descriptor_; }
  // A buffered stream on the descriptor, made on first use.
  std::FILE* stream();

  // Flushes and closes the file and renames it over the target; throws Error on failure.
  void commit();

 private:
  void close_file();

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  int descriptor_ = -1;
  std::FILE* stream_ = nullptr;
};

}  // namespace thinlab::io
