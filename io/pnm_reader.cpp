// PBM, PGM and PPM in their plain (text) and raw (binary) forms, the first image of a file.
// Samples are scaled from the file's maxval to 0-255; PBM's 1 is black; PPM's colours are
// turned to gray by the readers' luma rule. Rows are read one at a time into the image.
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "core/error.h"
#include "io/formats.h"
#include "io/reader_support.h"

namespace thinlab::io {

namespace {

struct Header {
  int kind = 0;  // the digit after 'P': 1-3 plain, 4-6 raw; 1 and 4 PBM, 2 and 5 PGM, 3 and 6 PPM
  int64_t width = 0;
  int64_t height = 0;
  unsigned maxval = 1;
  bool raw() const { return kind >= 4; }
  bool bitmap() const { return kind == 1 || kind == 4; }
  int channels() const { return kind == 3 || kind == 6 ? 3 : 1; }
};

// Skips white space and '#' comments (which run to the line's end).
void skip_space(std::FILE* file) {
  for (int c = std::getc(file); c != EOF; c = std::getc(file)) {
    if (c == '#') {
      do c = std::getc(file);
      while (c != EOF && c != '\n' && c != '\r');
      if (c == EOF) return;
    } else if (!std::isspace(c)) {
      std::ungetc(c, file);
      return;
    }
  }
}

// A decimal number after optional space; -1 at the end of the file, -2 for a non-digit.
int64_t read_number(std::FILE* file, int64_t ceiling) {
  skip_space(file);
  int c = std::getc(file);
  if (c == EOF) return -1;
  if (!std::isdigit(c)) return -2;
  int64_t value = 0;
  for (; c != EOF && std::isdigit(c); c = std::getc(file)) {
    value = value * 10 + (c - '0');
    if (value > ceiling) return ceiling + 1;
  }
  if (c != EOF) std::ungetc(c, file);
  return value;
}

int64_t header_number(std::FILE* file, const char* what, int64_t ceiling) {
  const int64_t value = read_number(file, ceiling);
  if (value == -1) throw Error(std::string("truncated in the header, before the ") + what);
  if (value == -2) throw Error(std::string("corrupt header: the ") + what + " is not a number");
  if (value > ceiling)
    throw Error(std::string("corrupt header: the ") + what + " is larger than " +
                std::to_string(ceiling));
  return value;
}

Header read_header(std::FILE* file) {
  Header header;
  if (std::getc(file) != 'P') throw Error("not a supported image format");
  header.kind = std::getc(file) - '0';
  if (header.kind < 1 || header.kind > 6) throw Error("not a supported image format");
  constexpr int64_t side_ceiling = int64_t{1} << 32;  // beyond any limit; stops overflow
  header.width = header_number(file, "width", side_ceiling);
  header.height = header_number(file, "height", side_ceiling);
  if (!header.bitmap()) {
    header.maxval = static_cast<unsigned>(header_number(file, "maxval", 65535));
    if (header.maxval == 0) throw Error("corrupt header: the maxval is 0");
  }
  // One white-space byte ends the header of a raw file; plain files skip space anyway.
  const int c = std::getc(file);
  if (c != EOF && !std::isspace(c)) {
    if (header.raw()) throw Error("corrupt header: no space after its last number");
    std::ungetc(c, file);
  }
  return header;
}

// Maps every sample value to 0-255, rounding to the nearest level.
std::vector<uint8_t> scale_table(const Header& header) {
  std::vector<uint8_t> table(header.maxval + 1);
  for (unsigned v = 0; v <= header.maxval; ++v) {
    if (header.bitmap())
      table[v] = v ? 0 : 255;  // PBM's 1 is ink, black
    else
      table[v] = static_cast<uint8_t>((v * 255u + header.maxval / 2) / header.maxval);
  }
  return table;
}

// One row of samples, scaled to 0-255, in `samples` (width * channels values).
bool read_raw_row(std::FILE* file, const Header& header, const std::vector<uint8_t>& table,
                  std::vector<uint8_t>& bytes, std::vector<uint8_t>& samples) {
  if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) return false;
  const size_t count = samples.size();
  if (header.bitmap()) {
    for (size_t x = 0; x < count; ++x) samples[x] = table[(bytes[x / 8] >> (7 - x % 8)) & 1];
  } else if (header.maxval < 256) {
    // A sample above maxval is corrupt; it is taken as maxval rather than refused.
    for (size_t x = 0; x < count; ++x)
      samples[x] = bytes[x] > header.maxval ? 255 : table[bytes[x]];
  } else {
    for (size_t x = 0; x < count; ++x) {
      const unsigned v = unsigned{bytes[2 * x]} << 8 | bytes[2 * x + 1];
      samples[x] = v > header.maxval ? 255 : table[v];
    }
  }
  return true;
}

// One row of a plain file; PBM's digits may stand without space between them.
void read_plain_row(std::FILE* file, const Header& header, const std::vector<uint8_t>& table,
                    std::vector<uint8_t>& samples, int64_t row) {
  for (uint8_t& sample : samples) {
    int64_t value;
    if (header.bitmap()) {
      skip_space(file);
      const int c = std::getc(file);
      value = c == EOF ? -1 : c == '0' ? 0 : c == '1' ? 1 : -2;
    } else {
      value = read_number(file, header.maxval);
    }
    if (value == -1) throw Error(truncated_at(row));
    if (value == -2) throw Error("corrupt at row " + std::to_string(row) + ": not a number");
    if (value > header.maxval)
      throw Error("corrupt at row " + std::to_string(row) + ": a sample exceeds the maxval " +
                  std::to_string(header.maxval));
    sample = table[static_cast<size_t>(value)];
  }
}

}  // namespace

Image read_pnm(std::FILE* file, const ReadLimits& limits) {
  const Header header = read_header(file);
  check_image_size(header.width, header.height, limits);
  const std::vector<uint8_t> table = scale_table(header);
  const size_t width = static_cast<size_t>(header.width);
  const size_t row_samples = width * header.channels();
  std::vector<uint8_t> bytes(header.bitmap() ? (width + 7) / 8
                                             : row_samples * (header.maxval > 255 ? 2 : 1));
  std::vector<uint8_t> samples(row_samples);
  Image image(header.width, header.height);
  for (int64_t y = 0; y < header.height; ++y) {
    if (header.raw()) {
      if (!read_raw_row(file, header, table, bytes, samples)) throw Error(truncated_at(y));
    } else {
      read_plain_row(file, header, table, samples, y);
    }
    samples_to_gray(samples, header.channels(), image.view().row_span(y));
  }
  return image;
}

}  // namespace thinlab::io
