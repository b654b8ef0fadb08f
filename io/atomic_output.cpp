// Temporary-file-and-rename output, so that no partial image is ever left under the name.
#include "io/atomic_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "core/error.h"

namespace thinlab::io {

namespace {

std::string system_reason() {
  return std::strerror(errno);
}

// A name that no other writer in the folder picks: random, short (the target's own name
// may already be as long as names go) and hidden from directory listings.
std::string temporary_name(std::mt19937_64& random) {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".thinlab-";
  for (int i = 0; i < 12; ++i) name += letters[random() % (sizeof letters - 1)];
  return name + ".tmp";
}

}  // namespace

AtomicOutput::AtomicOutput(std::filesystem::path target) : target_(std::move(target)) {
  std::filesystem::path folder = target_.parent_path();
  if (folder.empty()) folder = ".";
  std::mt19937_64 random(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = folder / temporary_name(random);
    // Mode 0666 lets the umask decide the permissions, as for any newly created file.
    descriptor_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor_ >= 0) return;
    if (errno != EEXIST) break;
  }
  throw Error("cannot create a file in the output's folder: " + system_reason());
}

AtomicOutput::~AtomicOutput() {
  if (descriptor_ < 0) return;
  close_file();
  ::unlink(temporary_.c_str());
}

std::FILE* AtomicOutput::stream() {
  if (!stream_) {
    stream_ = ::fdopen(descriptor_, "wb");
    if (!stream_) throw Error("cannot write: " + system_reason());
  }
  return stream_;
}

void AtomicOutput::close_file() {
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  } else {
    ::close(descriptor_);
  }
  descriptor_ = -1;
}

void AtomicOutput::commit() {
  bool written = true;
  int saved_errno = 0;
  if (stream_) {
    written = std::fflush(stream_) == 0 && !std::ferror(stream_);
    if (!written) saved_errno = errno;
    if (std::fclose(stream_) != 0 && written) {
      written = false;
      saved_errno = errno;
    }
    stream_ = nullptr;
  } else if (::close(descriptor_) != 0) {
    written = false;
    saved_errno = errno;
  }
  descriptor_ = -1;
  if (!written) {
    ::unlink(temporary_.c_str());
    throw Error("cannot write: " + std::string(std::strerror(saved_errno ? saved_errno : EIO)));
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const std::string reason = system_reason();
    ::unlink(temporary_.c_str());
    throw Error("cannot replace the output: " + reason);
  }
}

}  // namespace thinlab::io
