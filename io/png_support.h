#pragma once
// What the PNG reader and writer share: libpng's messages kept (never printed) and its
// errors, which libpng reports by a longjmp, turned into a thrown Error.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "core/error.h"

namespace thinlab::io {

// The first error and warning of one libpng struct, kept in fixed buffers because they
// are filled inside libpng, where nothing may throw.
struct PngMessages {
  char error[200] = "";
  char warning[200] = "";

  std::string text() const {
    std::string text = error[0] ? error : "unknown libpng error";
    if (warning[0]) text += std::string(" (after the warning: ") + warning + ")";
    return text;
  }
};

inline void keep_message(char (&buffer)[200], png_const_charp message) {
  if (buffer[0]) return;
  std::strncpy(buffer, message ? message : "", sizeof buffer - 1);
}

inline void png_error_to_messages(png_structp png, png_const_charp message) {
  keep_message(static_cast<PngMessages*>(png_get_error_ptr(png))->error, message);
  png_longjmp(png, 1);
}

inline void png_warning_to_messages(png_structp png, png_const_charp message) {
  keep_message(static_cast<PngMessages*>(png_get_error_ptr(png))->warning, message);
}

// Runs `step`, a lambda of plain libpng calls. An error inside it comes back here by a
// longjmp, which skips the lambda's frame without running destructors: `step` must
// create no objects that have one. The error is then thrown as Error(prefix + message).
template <class Step>
void run_guarded(png_structp png, const PngMessages& messages, Step step,
                 const std::string& prefix = "") {
  if (setjmp(png_jmpbuf(png))) throw Error(prefix + messages.text());
  step();
}

// libpng's own default refuses sides over a million; the pixel limit is the check here.
constexpr png_uint_32 png_largest_side = 0x7fffffff;

}  // namespace thinlab::io
