// libtiff on a plain descriptor, its errors and warnings collected per handle so that
// nothing reaches standard error and every failure carries libtiff's own words.
#include "io/tiff_support.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/error.h"

namespace thinlab::io {

namespace {

// The handle is the TiffAccess pointer that the constructor gives to TIFFClientOpenExt, so the
// callbacks of one TiffFile share one position.
TiffAccess& access_of(thandle_t handle) {
  return *static_cast<TiffAccess*>(handle);
}

// Repeats pread until the request is filled, since one call may return less. At the end of the
// file or on an error it returns the bytes got so far, and the position moves by just that many.
tmsize_t read_proc(thandle_t handle, void* buffer, tmsize_t size) {
  TiffAccess& access = access_of(handle);
  tmsize_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(access.descriptor, static_cast<char*>(buffer) + done,
                                static_cast<size_t>(size - done), access.position);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += got;
    access.position += got;
  }
  return done;
}

// Unlike read_proc, a partial write is a failure and returns -1. The system error is stored in the
// TiffAccess, where finish_writing finds it.
tmsize_t write_proc(thandle_t handle, void* buffer, tmsize_t size) {
  TiffAccess& access = access_of(handle);
  tmsize_t done = 0;
  while (done < size) {
    const ssize_t put = ::pwrite(access.descriptor, static_cast<const char*>(buffer) + done,
                                 static_cast<size_t>(size - done), access.position);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // The first error is kept, as later ones may only follow from it. A write that makes no
      // progress sets no errno, so it is recorded as a full disk.
      if (access.write_errno == 0) access.write_errno = put < 0 ? errno : ENOSPC;
      return -1;
    }
    done += put;
    access.position += put;
  }
  return done;
}

// A failed fstat counts as size 0, which also makes map_proc decline to map.
toff_t size_proc(thandle_t handle) {
  struct stat status {};
  if (::fstat(access_of(handle).descriptor, &status) != 0) return 0;
  return static_cast<toff_t>(status.st_size);
}

// Moves only the stored position; the descriptor's own offset is never used, so handles sharing a
// descriptor do not disturb each other.
toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
  TiffAccess& access = access_of(handle);
  int64_t base = 0;
  if (whence == SEEK_CUR)
    base = access.position;
  else if (whence == SEEK_END)
    base = static_cast<int64_t>(size_proc(handle));
  // toff_t is unsigned, so a backward seek arrives wrapped round and the cast restores its sign:
  // at position 100, SEEK_CUR with -8 gives 92.
  const int64_t target = base + static_cast<int64_t>(offset);
  if (target < 0) return static_cast<toff_t>(-1);
  access.position = target;
  return static_cast<toff_t>(target);
}

// The descriptor belongs to the caller.
int close_proc(thandle_t) {
  return 0;
}

// For Mode::read_mapped; libtiff checks every strip against the mapped size.
int map_proc(thandle_t handle, void** base, toff_t* size) {
  const toff_t bytes = size_proc(handle);
  // Returning 0 tells libtiff there is no mapping, and it falls back to read_proc; mmap would
  // refuse a length of 0 anyway.
  if (bytes == 0) return 0;
  void* mapped = ::mmap(nullptr, static_cast<size_t>(bytes), PROT_READ, MAP_PRIVATE,
                        access_of(handle).descriptor, 0);
  if (mapped == MAP_FAILED) return 0;
  *base = mapped;
  *size = bytes;
  return 1;
}
void unmap_proc(thandle_t, void* base, toff_t size) {
  ::munmap(base, static_cast<size_t>(size));
}

// Keeps the first message of its kind and drops later ones. Text over 399 characters is cut, and
// no exception may leave here, because the callers are run from libtiff's C code.
void keep_message(std::string& kept, const char* module, const char* format, va_list args) {
  if (!kept.empty()) return;
  char text[400];
  std::vsnprintf(text, sizeof text, format, args);
  try {
    kept = module && *module ? std::string(module) + ": " + text : std::string(text);
  } catch (...) {
    // Out of memory while keeping a message: the fallback text will do.
  }
}

int on_error(TIFF*, void* user_data, const char* module, const char* format, va_list args) {
  keep_message(static_cast<TiffMessages*>(user_data)->error, module, format, args);
  return 1;  // handled: libtiff prints nothing
}

int on_warning(TIFF*, void* user_data, const char* module, const char* format, va_list args) {
  keep_message(static_cast<TiffMessages*>(user_data)->warning, module, format, args);
  return 1;
}

struct FreeOptions {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

}  // namespace

std::string TiffMessages::text(const std::string& fallback) const {
  std::string text = error.empty() ? fallback : error;
  if (!warning.empty()) text += " (after the warning: " + warning + ")";
  return text;
}

// If this throws, the destructor does not run, but tiff_ is still null then and the smart pointers
// free the rest.
TiffFile::TiffFile(int descriptor, Mode mode) {
  access_->descriptor = descriptor;
  std::unique_ptr<TIFFOpenOptions, FreeOptions> options(TIFFOpenOptionsAlloc());
  if (!options) throw Error("not enough memory for the TIFF library");
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, messages_.get());
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, messages_.get());
  // "m": not mapped. Written files never are: libtiff would map what is not yet written.
  const char* open_mode = mode == Mode::read          ? "rm"
                          : mode == Mode::read_mapped ? "r"
                          : mode == Mode::write       ? "wm"
                                                      : "w8m";
  // The options are needed only during this call, since libtiff copies the handlers into the
  // handle; messages_ and access_ must outlive it.
  tiff_ = TIFFClientOpenExt("TIFF", open_mode, access_.get(), read_proc, write_proc, seek_proc,
                            close_proc, size_proc, map_proc, unmap_proc, options.get());
  if (!tiff_) {
    if (mode == Mode::read || mode == Mode::read_mapped)
      throw Error("corrupt TIFF header: " + messages_->text("libtiff cannot open it"));
    throw Error("cannot write: " + messages_->text("libtiff cannot start the file"));
  }
}

// Closing an unfinished written file may still write, but a failure there goes unreported, so
// writers call finish_writing first.
TiffFile::~TiffFile() {
  if (tiff_) TIFFClose(tiff_);
}

// To be called once, as the last use of the handle: get() returns null afterwards.
void TiffFile::finish_writing() {
  const bool flushed = TIFFFlush(tiff_) == 1;
  // Closing can write too, so the errors are checked only after it. Clearing tiff_ before any
  // throw keeps the destructor from closing the handle twice.
  TIFFClose(tiff_);
  tiff_ = nullptr;
  if (access_->write_errno != 0)
    throw Error(std::string("cannot write: ") + std::strerror(access_->write_errno));
  // Reached only when no system error was recorded, so the failure is libtiff's own and its
  // message explains it.
  if (!flushed) throw Error("cannot write: " + messages_->text("libtiff could not finish"));
}

}  // namespace thinlab::io
