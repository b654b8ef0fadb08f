// loadfile and savefile: the format selector, the fixed-name lookup, then the format's
// check and load, or its save.
#include "imageops/imagefile.h"

#include <string>

#include "imageops/file_name.h"
#include "imageops/tiff.h"
#include "platform/console.h"

int16_t loadfile(const char* fname, int16_t format, imgdes& img) {
  if (format != FORMAT_TIFF) {
    console::puts("\nError in File Format");
    return status::bad_argument;
  }
  const std::string path = find_file_name(fname);
  TiffInfo info;
  if (const int16_t checked = tiffinfo(path.c_str(), info); checked != status::ok) return checked;
  return loadtif(path.c_str(), img);
}

int16_t savefile(const char* fname, int16_t format, imgdes& img) {
  if (format != FORMAT_TIFF) {
    console::puts("\nError in File_Format");
    return status::bad_argument;
  }
  const std::string path = find_file_name(fname);
  return savetif(path.c_str(), img, 0);
}
