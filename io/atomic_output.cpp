// Nameless-file-then-link (or temporary-file-and-rename) output, so that no partial image
// is ever left under the name.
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

std::filesystem::path folder_of(const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  return folder.empty() ? "." : folder;
}

}  // namespace

AtomicOutput::AtomicOutput(std::filesystem::path target) : target_(std::move(target)) {
  const std::filesystem::path folder = folder_of(target_);
#ifdef O_TMPFILE
  // A file without a name vanishes with its descriptor, however the run ends; file
  // systems without this give an error and take the named form below.
  descriptor_ = ::open(folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
  if (descriptor_ >= 0) return;
#endif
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
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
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

bool AtomicOutput::name_unnamed_file() {
  // The descriptor's entry under /proc names the file for linkat without the privilege
  // that linking a descriptor directly needs.
  const std::string self = "/proc/self/fd/" + std::to_string(descriptor_);
  std::mt19937_64 random(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path name = folder_of(target_) / temporary_name(random);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temporary_ = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

void AtomicOutput::commit() {
  int failure = 0;  // the errno of the first step that failed
  if (stream_ && (std::fflush(stream_) != 0 || std::ferror(stream_))) failure = errno ? errno : EIO;
  // A name, only now that every byte is written: rename cannot take a nameless file.
  if (failure == 0 && temporary_.empty() && !name_unnamed_file()) failure = errno;
  const int descriptor = descriptor_;
  const bool closed = stream_ ? std::fclose(stream_) == 0 : ::close(descriptor) == 0;
  stream_ = nullptr;
  descriptor_ = -1;
  if (!closed && failure == 0) failure = errno;
  if (failure != 0) {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    throw Error("cannot write: " + std::string(std::strerror(failure)));
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const std::string reason = system_reason();
    ::unlink(temporary_.c_str());
    throw Error("cannot replace the output: " + reason);
  }
}

}  // namespace thinlab::io
