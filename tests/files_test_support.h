#pragma once
// Helpers of the image-file tests: a TIFF builder for hand-made directories, file
// writing, libtiff's own decoding as the reference, and the fixtures, images and loads
// that several of the test files share.
#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imageops/imagefile.h"
#include "imageops/imgdes.h"
#include "run_program.h"
#include "image_helpers.h"

namespace files_test {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t BYTE = 1, ASCII = 2, SHORT = 3, LONG = 4, RATIONAL = 5;

struct Field {
  uint16_t tag;
  uint16_t type;
  std::vector<uint32_t> values;  // for ASCII: the characters
};

struct TiffLayout {
  bool big_endian = false;
  uint16_t version = 42;
  uint32_t directory_offset = 0;  // 0: right after the data
};

// Where the data bytes of build_tiff begin: strip offsets count from here.
constexpr uint32_t data_at = 8;

// A TIFF file: header, `data` at offset 8, then one directory with `fields` in the order
// given, then the values that do not fit in an entry.
inline Bytes build_tiff(const std::vector<Field>& fields, const Bytes& data,
                        TiffLayout layout = {}) {
  Bytes out;
  auto put = [&](size_t at, uint64_t v, int size) {
    if (out.size() < at + size) out.resize(at + size);
    for (int i = 0; i < size; ++i)
      out[at + i] = static_cast<uint8_t>(v >> (8 * (layout.big_endian ? size - 1 - i : i)));
  };
  out = {static_cast<uint8_t>(layout.big_endian ? 'M' : 'I'),
         static_cast<uint8_t>(layout.big_endian ? 'M' : 'I')};
  put(2, layout.version, 2);
  out.insert(out.end(), {0, 0, 0, 0});
  out.insert(out.end(), data.begin(), data.end());
  if (out.size() % 2) out.push_back(0);
  const uint32_t directory = static_cast<uint32_t>(out.size());
  put(4, layout.directory_offset ? layout.directory_offset : directory, 4);
  put(directory, fields.size(), 2);
  size_t extra = directory + 2 + 12 * fields.size() + 4;
  out.resize(extra);
  for (size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    const size_t at = directory + 2 + 12 * i;
    const int size = f.type == SHORT ? 2 : (f.type == BYTE || f.type == ASCII) ? 1 : 4;
    put(at, f.tag, 2);
    put(at + 2, f.type, 2);
    put(at + 4, f.values.size(), 4);
    size_t value_at = at + 8;
    if (f.values.size() * size > 4) {
      put(at + 8, extra, 4);
      value_at = extra;
      extra += f.values.size() * size;
    }
    for (size_t k = 0; k < f.values.size(); ++k) put(value_at + k * size, f.values[k], size);
  }
  return out;
}

// The directory of an uncompressed 8-bit gray image in one strip at data_at.
inline std::vector<Field> gray_fields(uint32_t width, uint32_t length) {
  return {{256, LONG, {width}}, {257, LONG, {length}}, {258, SHORT, {8}},
          {259, SHORT, {1}},    {262, SHORT, {1}},     {273, LONG, {data_at}},
          {277, SHORT, {1}},    {278, LONG, {length}}, {279, LONG, {width * length}}};
}

// `fields` with `field` in place of the one of its tag (or added at the end).
inline std::vector<Field> with(std::vector<Field> fields, const Field& field) {
  for (Field& f : fields)
    if (f.tag == field.tag) {
      f = field;
      return fields;
    }
  fields.push_back(field);
  return fields;
}

inline std::vector<Field> without(std::vector<Field> fields, uint16_t tag) {
  std::erase_if(fields, [&](const Field& f) { return f.tag == tag; });
  return fields;
}

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

inline Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The gray pattern of the fixtures: (3x + 5y) mod 256.
inline uint8_t pattern(int x, int y) {
  return static_cast<uint8_t>((3 * x + 5 * y) % 256);
}

struct Decoded {
  uint32_t width = 0, length = 0;
  Bytes pixels;  // one byte a sample, samples under 8 bits moved to the high bits
};

// The image as libtiff itself decodes it, scanline by scanline.
inline Decoded libtiff_decode(const std::filesystem::path& path) {
  Decoded d;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return d;
  uint16_t bits = 8;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &d.width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &d.length);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  Bytes line(TIFFScanlineSize(tiff));
  d.pixels.resize(size_t{d.width} * d.length);
  for (uint32_t y = 0; y < d.length; ++y) {
    if (TIFFReadScanline(tiff, line.data(), y) < 0) break;
    for (uint32_t x = 0; x < d.width; ++x) {
      uint32_t sample = 0;
      for (uint32_t b = 0; b < bits; ++b) {
        const uint64_t bit = uint64_t{x} * bits + b;
        sample = sample << 1 | ((line[bit / 8] >> (7 - bit % 8)) & 1);
      }
      d.pixels[size_t{y} * d.width + x] = static_cast<uint8_t>(sample << (8 - bits));
    }
  }
  TIFFClose(tiff);
  return d;
}

inline const std::filesystem::path fixtures =
    std::filesystem::path(THINLAB_SOURCE_DIR) / "tests/fixtures/files";

// The standard image with the pattern over its default area.
inline imgdes patterned_standard_image() {
  imgdes img = standard_image();
  for (int y = 0; y < 234; ++y)
    for (int x = 0; x < 256; ++x) setpixelgray(img, x, y, pattern(x, y));
  return img;
}

inline Bytes text_bytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Loads `bytes` written to a scratch file, as `format`.
inline int16_t load_bytes(const Bytes& bytes, int16_t format, imgdes& img) {
  ScratchDir dir;
  write_file(dir / "image", bytes);
  return loadfile((dir / "image").c_str(), format, img);
}

inline int16_t load_bytes(const Bytes& bytes, int16_t format) {
  imgdes img = standard_image();
  return load_bytes(bytes, format, img);
}

}  // namespace files_test
