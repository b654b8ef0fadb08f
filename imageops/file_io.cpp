// Positioned file reads, block reads, and the write-then-rename writer.
#include "imageops/file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "imageops/status.h"

namespace {

// Reads up to out.size() bytes at `offset`, going on after short reads and interrupts;
// returns how many were read (fewer at the end of the file or on an error).
size_t read_fully_at(int fd, uint64_t offset, std::span<uint8_t> out) {
  size_t done = 0;
  while (fd >= 0 && done < out.size()) {
    const ssize_t got =
        ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

}  // namespace

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

InputFile::Mapping& InputFile::Mapping::operator=(Mapping&& other) noexcept {
  std::swap(base, other.base);
  std::swap(size, other.size);
  return *this;
}

InputFile::Mapping::~Mapping() {
  if (base) ::munmap(base, size);
}

size_t file_page_size() {
  return static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

InputFile::Mapping InputFile::map_after(std::span<const uint8_t> prefix) const {
  Mapping mapping;
  if (fd_ < 0 || size_ == 0 || prefix.size() % file_page_size() != 0) return mapping;
  const size_t total = prefix.size() + size_;
  void* start = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) return mapping;
  mapping.base = static_cast<uint8_t*>(start);
  mapping.size = total;
  std::memcpy(mapping.base, prefix.data(), prefix.size());
  // The file goes over the anonymous pages after the prefix, so the two read as one.
  if (::mmap(mapping.base + prefix.size(), size_, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd_, 0) ==
      MAP_FAILED)
    return Mapping{};
  return mapping;
}

int16_t InputFile::open(const std::string& path) {
  // O_NONBLOCK keeps a pipe of that name from blocking the open; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return status::cannot_open;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return status::cannot_open;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  size_ = static_cast<uint64_t>(info.st_size);
  return status::ok;
}

size_t InputFile::read_some_at(uint64_t offset, std::span<uint8_t> out) const {
  if (offset >= size_) return 0;
  return read_fully_at(fd_, offset, out.first(std::min<uint64_t>(out.size(), size_ - offset)));
}

bool InputFile::read_at(uint64_t offset, std::span<uint8_t> out) const {
  if (offset > size_ || out.size() > size_ - offset) return false;
  return read_some_at(offset, out) == out.size();
}

bool BlockReader::refill() {
  filled_ = file_.read_some_at(position_, buffer_);
  position_ += filled_;
  index_ = 0;
  return filled_ > 0;
}

OutputFile::~OutputFile() {
  discard();
}

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

int16_t OutputFile::create(const std::string& path) {
  discard();
  struct stat info {};
  if (path.empty()) return status::cannot_create;
  if (::stat(path.c_str(), &info) == 0) {
    // The rename would replace a read-only file or fail on a folder: neither can be
    // created over, as with an ordinary open for writing.
    if (S_ISDIR(info.st_mode) || ::access(path.c_str(), W_OK) != 0) return status::cannot_create;
  }
  // A short name of its own in the target's folder: the target's name may already be as
  // long as a name can be.
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string own =
        ".thinlab-save-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    std::string name = (folder / own).string();
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      temporary_ = std::move(name);
      target_ = path;
      position_ = size_ = 0;
      failed_ = false;
      return status::ok;
    }
    if (errno != EEXIST) break;
  }
  return status::cannot_create;
}

size_t OutputFile::write_at(uint64_t offset, std::span<const uint8_t> data) {
  size_t done = 0;
  while (fd_ >= 0 && done < data.size()) {
    const ssize_t put =
        ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  if (done < data.size()) failed_ = true;
  if (offset + done > size_) size_ = offset + done;
  return done;
}

void OutputFile::write(std::span<const uint8_t> data) {
  position_ += write_at(position_, data);
}

size_t OutputFile::read_at(uint64_t offset, std::span<uint8_t> out) const {
  return read_fully_at(fd_, offset, out);
}

int16_t OutputFile::commit() {
  if (fd_ < 0 || temporary_.empty()) return status::cannot_create;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  if (failed_ || !closed) {
    discard();
    return status::write_failed;
  }
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    discard();
    return status::cannot_create;
  }
  temporary_.clear();
  return status::ok;
}
