// TIFF saving: an uncompressed 8-bit gray file written by libtiff into a new file that
// replaces the target only when it is complete.
#include <tiffio.h>

#include <memory>

#include "imageops/area_rows.h"
#include "imageops/file_io.h"
#include "imageops/tiff.h"

namespace {

constexpr int max_strip_bytes = 8192;

// The state behind the libtiff callbacks below. The file reads and writes at explicit offsets, so
// the current position is kept here and moved by the bytes really transferred.
struct Sink {
  OutputFile file;
  uint64_t position = 0;
};

tmsize_t sink_read(thandle_t handle, void* buffer, tmsize_t size) {
  auto& sink = *static_cast<Sink*>(handle);
  const size_t got =
      sink.file.read_at(sink.position, std::span(static_cast<uint8_t*>(buffer), size));
  sink.position += got;
  return static_cast<tmsize_t>(got);
}
tmsize_t sink_write(thandle_t handle, void* buffer, tmsize_t size) {
  auto& sink = *static_cast<Sink*>(handle);
  const size_t put =
      sink.file.write_at(sink.position, std::span(static_cast<const uint8_t*>(buffer), size));
  sink.position += put;
  return static_cast<tmsize_t>(put);
}
// SEEK_SET needs no adjustment. Seeking only moves the position and does not touch the file.
toff_t sink_seek(thandle_t handle, toff_t offset, int whence) {
  auto& sink = *static_cast<Sink*>(handle);
  if (whence == SEEK_CUR) offset += sink.position;
  if (whence == SEEK_END) offset += sink.file.size();
  sink.position = offset;
  return offset;
}
// Closing does nothing because savetif still needs the file for commit() after TIFFClose.
int sink_close(thandle_t) {
  return 0;
}
toff_t sink_size(thandle_t handle) {
  return static_cast<Sink*>(handle)->file.size();
}
// Returning 0 tells libtiff that the file cannot be mapped, so it goes through the read callback.
int no_map(thandle_t, void**, toff_t*) {
  return 0;
}
void no_unmap(thandle_t, void*, toff_t) {}
// A non-zero result marks the message as handled, so libtiff does not pass it on to its global
// handler.
int silent(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct OptionsFreer {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// Writes every strip and the directory; false when libtiff reports any failure.
bool write_image(TIFF* tiff, const imgdes& img) {
  const int width = area_width(img);
  const int height = area_height(img);
  // An image of 100 by 200 pixels exceeds 8192 bytes, so it gets 81 rows a strip (8100 bytes) and
  // strips of 81, 81 and 38 rows.
  const int rows_per_strip = width * height <= max_strip_bytes ? height : max_strip_bytes / width;
  // TIFFSetField is variadic and converts nothing: each value must already have the type libtiff
  // takes for that tag, hence the casts and the floating-point resolutions.
  bool fields = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width)) &&
                TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height)) &&
                TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) &&
                TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) &&
                TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
                TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
                TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rows_per_strip)) &&
                TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 72.0) &&
                TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 72.0) &&
                TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (!fields) return false;
  std::vector<uint8_t> strip(static_cast<size_t>(rows_per_strip) * width);
  for (int first = 0, index = 0; first < height; first += rows_per_strip, ++index) {
    const int rows = std::min(rows_per_strip, height - first);
    for (int r = 0; r < rows; ++r) {
      const auto row = area_row(img, first + r);
      std::copy(row.begin(), row.end(), strip.begin() + static_cast<ptrdiff_t>(r) * width);
    }
    // The last strip may be shorter, so the size comes from the rows copied, not from the buffer.
    const auto bytes = static_cast<tmsize_t>(rows) * width;
    if (TIFFWriteEncodedStrip(tiff, index, strip.data(), bytes) != bytes) return false;
  }
  // The directory goes last because it records where each strip landed and how long it is.
  return TIFFWriteDirectory(tiff) != 0;
}

}  // namespace

int16_t savetif(const char* fname, imgdes& img, int16_t compression) {
  // Both arguments are checked before the file is created, so a refused call creates nothing.
  if (check_image_area(img) != status::ok) return status::bad_area;
  if (compression != 0) return status::bad_argument;
  Sink sink;
  if (const int16_t created = sink.file.create(fname); created != status::ok) return created;
  std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
  if (!options) return status::no_memory;
  // The handlers belong to this one open, so the process-wide libtiff handlers stay as they are.
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), silent, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), silent, nullptr);
  // The "l" asks for little-endian output on any host. All input and output goes through `sink`,
  // which must outlive the TIFF handle.
  TIFF* tiff = TIFFClientOpenExt(fname, "wl", &sink, sink_read, sink_write, sink_seek, sink_close,
                                 sink_size, no_map, no_unmap, options.get());
  if (!tiff) return status::write_failed;
  // A failure is recorded instead of returned, so the handle is still closed and commit() gives
  // the final status.
  if (!write_image(tiff, img)) sink.file.mark_failed();
  TIFFClose(tiff);  // writes nothing more: the directory is out already
  return sink.file.commit();
}
