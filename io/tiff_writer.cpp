// TIFF through libtiff: 8-bit gray with fast Deflate and the horizontal predictor, which
// suits smooth gray, or two-level as CCITT Group 4 (min-is-white, 1 bits black: white
// where a pixel is non-zero), in one strip as fax readers expect. BigTIFF once the pixels
// pass 4 GB.
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "io/bit_rows.h"
#include "io/formats.h"
#include "io/tiff_support.h"

namespace thinlab::io {

namespace {

// Past this a classic TIFF's 32-bit offsets may not reach the end of the data.
constexpr int64_t classic_tiff_bytes = int64_t{4000} << 20;

void set_tags(TIFF* tiff, ConstImageView image, Content content) {
  const bool two_level = content == Content::two_level;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width()));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height()));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, two_level ? 1 : 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (two_level) {
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(image.height()));
  } else {
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // Deflate's fastest level, as for gray PNG: these files are large and noisy.
    TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 1);
    // Strips of about 256 KB: large enough for Deflate, small enough to read in pieces.
    const int64_t rows = std::max<int64_t>(1, (int64_t{256} << 10) / image.width());
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP,
                 static_cast<uint32_t>(std::min<int64_t>(rows, image.height())));
  }
}

}  // namespace

void write_tiff(AtomicOutput& output, ConstImageView image, Content content) {
  if (image.width() > UINT32_MAX || image.height() > UINT32_MAX)
    throw Error("TIFF cannot hold an image of " + std::to_string(image.width()) + " x " +
                std::to_string(image.height()) + " pixels");
  const bool big = image.pixel_count() > classic_tiff_bytes;
  TiffFile file(output.descriptor(), big ? TiffFile::Mode::write_big : TiffFile::Mode::write);
  TIFF* tiff = file.get();
  set_tags(tiff, image, content);
  const bool two_level = content == Content::two_level;
  std::vector<uint8_t> row(
      static_cast<size_t>(two_level ? (image.width() + 7) / 8 : image.width()));
  for (int64_t y = 0; y < image.height(); ++y) {
    const uint8_t* pixels = image.row(y);
    if (two_level) {
      pack_bits(pixels, image.width(), row.data(), true);  // min-is-white: 1 bits black
    } else {
      // libtiff's predictor works in the row it is given, so the image's row is copied.
      std::memcpy(row.data(), pixels, row.size());
    }
    if (TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) < 0) {
      if (file.access().write_errno != 0)
        throw Error(std::string("cannot write: ") + std::strerror(file.access().write_errno));
      throw Error("cannot write: " + file.messages().text("libtiff failed"));
    }
  }
  file.finish_writing();
}

}  // namespace thinlab::io
