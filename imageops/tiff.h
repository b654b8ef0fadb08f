#pragma once
// TIFF files: the check of the header and first directory, loading, and saving.
//
// Accepted: byte order "II" or "MM", version 42, the first directory only (at most 682
// entries), strips, one sample per pixel, 8 bits uncompressed, PackBits or LZW with
// Predictor 1, and 4 to 7 bits uncompressed (a sample lands in the high bits of its
// byte). Our own code reads the header and directory and decides every status; libtiff
// only decodes the strips, from a directory that we hand it.
//
// Statuses: -1 invalid area; -4 no such file; -6 not a TIFF of the accepted kind (byte
// order, version, a tag of the wrong type or count, no strips, not one sample a pixel,
// no or zero size); -7 a directory or strip that cannot be read, a directory over 682
// entries, a strip that holds fewer rows than it should; -9 compression, bits per sample
// or Predictor not accepted; -14 no memory.
#include <cstdint>
#include <vector>

#include "imageops/imgdes.h"

// The parts of the first directory that loading uses.
struct TiffInfo {
  bool big_endian = false;
  uint64_t file_size = 0;
  uint32_t width = 0;
  uint32_t length = 0;
  uint32_t bits_per_sample = 1;
  uint32_t compression = 1;
  uint32_t photometric = 1;
  uint32_t samples_per_pixel = 1;
  uint32_t planar_configuration = 1;
  uint32_t predictor = 1;
  uint32_t rows_per_strip = 0;  // 0 when absent: one strip holds every row
  std::vector<uint32_t> strip_offsets;
  std::vector<uint32_t> strip_byte_counts;  // clamped to the file, or derived from it
  uint32_t colormap_count = 0;              // SHORT values; 0 when there is no ColorMap
  uint32_t colormap_offset = 0;
};

constexpr uint32_t tiff_no_compression = 1;
constexpr uint32_t tiff_lzw = 5;
constexpr uint32_t tiff_packbits = 32773;
constexpr int tiff_max_directory_entries = 682;

// Reads and checks the header and first directory of `fname`: 0 or a status above.
int16_t tiffinfo(const char* fname, TiffInfo& info);
// Loads `fname` into the area of `img` from its top-left corner, cut at the area's
// edges; where the image is smaller the rest of the area is left as it was. When `img`
// has a palette (768 bytes) and the file a ColorMap with PhotometricInterpretation 3,
// the colours are read into it as well.
int16_t loadtif(const char* fname, imgdes& img);
// Writes the area as an uncompressed 8-bit gray TIFF in strips of at most 8192 bytes.
// `compression` must be 0. Returns 0, -1 invalid area, -5 other compression, -10 file
// cannot be created, -3 not written whole; no partial file is left on failure.
int16_t savetif(const char* fname, imgdes& img, int16_t compression);
