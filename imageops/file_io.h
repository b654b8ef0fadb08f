#pragma once
// The file access under the image readers and writers: a whole-file reader with
// positioned reads, and a writer that replaces its target only once every byte is out.
#include <cstdint>
#include <span>
#include <string>
#include <utility>

// A regular file opened for reading. Reads name their offset, so several decoders can
// share one open file without a common position.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // 0, or -4 when `path` cannot be opened or is not a regular file (a pipe or a device
  // would block or never end).
  int16_t open(const std::string& path);
  uint64_t size() const { return size_; }
  // Reads out.size() bytes at `offset`; false when the file holds fewer.
  bool read_at(uint64_t offset, std::span<uint8_t> out) const;
  // Reads up to out.size() bytes at `offset`; the number read (0 at or past the end).
  size_t read_some_at(uint64_t offset, std::span<uint8_t> out) const;
  // Maps the whole file for reading behind `prefix` (whose size is a multiple of the page
  // size), as one block of memory that lives as long as the returned owner.
  struct Mapping {
    Mapping() = default;
    Mapping(Mapping&& other) noexcept { *this = std::move(other); }
    Mapping& operator=(Mapping&& other) noexcept;
    ~Mapping();
    uint8_t* base = nullptr;
    size_t size = 0;
  };
  // Empty (base null) when the file cannot be mapped; reads then go through read_some_at.
  Mapping map_after(std::span<const uint8_t> prefix) const;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// The size that a prefix of InputFile::map_after must be a multiple of.
size_t file_page_size();

// Sequential reads through a block buffer of at most 8192 bytes.
class BlockReader {
 public:
  BlockReader(const InputFile& file, uint64_t offset) : file_(file), position_(offset) {}
  // The next byte, or -1 at the end of the file.
  int next() {
    if (index_ == filled_ && !refill()) return -1;
    return buffer_[index_++];
  }

 private:
  bool refill();
  const InputFile& file_;
  uint64_t position_;
  uint8_t buffer_[8192];
  size_t index_ = 0;
  size_t filled_ = 0;
};

// Writes a new file beside `path` and renames it over `path` on commit(), so that a
// failed save leaves neither a partial file nor a damaged old one. Without commit() the
// new file is removed.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // 0, or -10 when the file cannot be created (no folder, not writable, a folder there).
  int16_t create(const std::string& path);
  // Writes at the current position; a failure is remembered and reported by commit().
  void write(std::span<const uint8_t> data);
  // Positioned access for writers that go back (the TIFF writer seeks and reads).
  size_t write_at(uint64_t offset, std::span<const uint8_t> data);
  size_t read_at(uint64_t offset, std::span<uint8_t> out) const;
  uint64_t size() const { return size_; }
  void mark_failed() { failed_ = true; }
  // Closes and puts the file in place: 0, -3 when any write failed, -10 when it cannot
  // take the target's name.
  int16_t commit();

 private:
  void discard();
  int fd_ = -1;
  std::string temporary_;
  std::string target_;
  uint64_t position_ = 0;
  uint64_t size_ = 0;
  bool failed_ = false;
};
