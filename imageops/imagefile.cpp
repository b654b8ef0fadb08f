// loadfile and savefile: the format selector, the fixed-name lookup, then the format's
// check and load, or its save.
#include "imageops/imagefile.h"

#include <string>

#include "imageops/file_name.h"
#include "imageops/gif.h"
#include "imageops/pcx.h"
#include "imageops/tiff.h"
#include "platform/console.h"

namespace {

// The check runs first and decides the status; the load reads the file again.
template <typename Info, typename Check, typename Load>
int16_t check_then_load(const std::string& path, Check check, Load load, imgdes& img) {
  Info info;
  if (const int16_t checked = check(path.c_str(), info); checked != status::ok) return checked;
  return load(path.c_str(), img);
}

}  // namespace

int16_t loadfile(const char* fname, int16_t format, imgdes& img) {
  switch (format) {
    case FORMAT_TIFF:
      return check_then_load<TiffInfo>(find_file_name(fname), tiffinfo, loadtif, img);
    case FORMAT_PCX:
      return check_then_load<PcxInfo>(find_file_name(fname), pcxinfo, loadpcx, img);
    case FORMAT_GIF:
      return check_then_load<GifInfo>(find_file_name(fname), gifinfo, loadgif, img);
    default:
      console::puts("\nError in File Format");
      return status::bad_argument;
  }
}

int16_t savefile(const char* fname, int16_t format, imgdes& img) {
  switch (format) {
    case FORMAT_TIFF:
      return savetif(find_file_name(fname).c_str(), img, 0);
    case FORMAT_PCX:
      return savepcx(find_file_name(fname).c_str(), img);
    case FORMAT_GIF:
      return savegif(find_file_name(fname).c_str(), img);
    default:
      console::puts("\nError in File_Format");
      return status::bad_argument;
  }
}
