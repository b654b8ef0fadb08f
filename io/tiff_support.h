#pragma once
// What the TIFF reader and writer share: a libtiff handle on an open descriptor whose
// messages are kept for the Error text instead of being printed.
#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>

namespace thinlab::io {

// The descriptor libtiff reads and writes through, with its own position (pread and
// pwrite), and the first system error of a failed write.
struct TiffAccess {
  int descriptor = -1;
  int64_t position = 0;
  int write_errno = 0;
};

struct TiffMessages {
  std::string error;
  std::string warning;
  // The first error (and warning, when there was one), or `fallback` when libtiff said nothing.
  std::string text(const std::string& fallback) const;
};

class TiffFile {
 public:
  // read_mapped maps the file, which libtiff's RGBA interface needs for uncompressed
  // tiles of less than 1 KB (through a read buffer it misjudges their size); otherwise
  // reading goes through read calls, so that the file's pages stay out of memory.
  enum class Mode { read, read_mapped, write, write_big };
  // Opens libtiff on `descriptor`, which stays open after the TiffFile; throws Error.
  TiffFile(int descriptor, Mode mode);
  ~TiffFile();
  TiffFile(const TiffFile&) = delete;
  TiffFile& operator=(const TiffFile&) = delete;

  TIFF* get() const { return tiff_; }
  const TiffMessages& messages() const { return *messages_; }
  const TiffAccess& access() const { return *access_; }
  // Writes what libtiff still holds and the directory; throws Error on failure.
  void finish_writing();

 private:
  // Kept at a fixed address: libtiff holds pointers to both.
  std::unique_ptr<TiffMessages> messages_ = std::make_unique<TiffMessages>();
  std::unique_ptr<TiffAccess> access_ = std::make_unique<TiffAccess>();
  TIFF* tiff_ = nullptr;
};

}  // namespace thinlab::io
