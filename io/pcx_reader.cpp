// PCX, our own decoder: 1, 2, 4 or 8 bits in one plane, 1 bit in two to four planes
// (EGA colours) and 8 bits in three or four planes (RGB, a fourth plane ignored), run-
// length coded or not. Indexes take their colour from the 256-colour palette at the
// file's end (8-bit), the header's 16-colour palette (2 to 4 bits), or black and white
// (1 bit, 1 white); an 8-bit file without the end palette is read as gray levels. Colour
// becomes gray by the readers' luma rule. Scan lines are decoded one at a time.
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "core/error.h"
#include "io/formats.h"
#include "io/reader_support.h"

namespace thinlab::io {

namespace {

constexpr long header_bytes = 128;
constexpr long end_palette_bytes = 769;  // the marker 12, then 256 RGB triples

struct Header {
  int version = 0, encoding = 0, bits = 0, planes = 0;
  int64_t width = 0, height = 0, line_bytes = 0;
  std::array<uint8_t, 48> ega_palette{};
};

unsigned little16(const uint8_t* bytes) {
  return bytes[0] | unsigned{bytes[1]} << 8;
}

Header read_header(std::FILE* file) {
  std::array<uint8_t, header_bytes> bytes{};
  if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
    throw Error("truncated in the header");
  Header header;
  header.version = bytes[1];
  header.encoding = bytes[2];
  header.bits = bytes[3];
  const int64_t left = little16(&bytes[4]), top = little16(&bytes[6]);
  const int64_t right = little16(&bytes[8]), bottom = little16(&bytes[10]);
  std::copy(bytes.begin() + 16, bytes.begin() + 64, header.ega_palette.begin());
  header.planes = bytes[65];
  header.line_bytes = little16(&bytes[66]);
  if (bytes[0] != 0x0A || header.encoding > 1) throw Error("not a supported image format");
  if (right < left || bottom < top) throw Error("corrupt header: the window ends before it starts");
  header.width = right - left + 1;
  header.height = bottom - top + 1;
  return header;
}

enum class Kind { indexed, planar_indexed, rgb };

Kind check_kind(const Header& header) {
  const int bits = header.bits, planes = header.planes;
  Kind kind;
  if (planes == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8))
    kind = Kind::indexed;
  else if (bits == 1 && planes >= 2 && planes <= 4)
    kind = Kind::planar_indexed;
  else if (bits == 8 && (planes == 3 || planes == 4))
    kind = Kind::rgb;
  else
    throw Error("unsupported PCX: " + std::to_string(bits) + " bits in " + std::to_string(planes) +
                " planes");
  if (header.line_bytes * 8 < header.width * bits)  // each plane holds every pixel
    throw Error("corrupt header: " + std::to_string(header.line_bytes) +
                "-byte lines cannot hold " + std::to_string(header.width) + " pixels");
  return kind;
}

// Gray of every index: from the palette at the end, the header's, or black and white.
// Sets data_end to where the pixel data stops (before the end palette, if there is one).
std::array<uint8_t, 256> gray_palette(std::FILE* file, const Header& header, Kind kind,
                                      long& data_end) {
  std::array<uint8_t, 256> gray{};
  struct stat status {};
  data_end = ::fstat(::fileno(file), &status) == 0 ? static_cast<long>(status.st_size) : -1;
  if (data_end < 0 && std::fseek(file, 0, SEEK_END) == 0) data_end = std::ftell(file);
  const int index_bits = kind == Kind::indexed ? header.bits : header.planes;
  if (index_bits == 1) {
    gray[1] = 255;
  } else if (index_bits == 8) {
    std::array<uint8_t, end_palette_bytes> palette{};
    const bool has_room = data_end >= header_bytes + end_palette_bytes;
    if (has_room && std::fseek(file, data_end - end_palette_bytes, SEEK_SET) == 0 &&
        std::fread(palette.data(), 1, palette.size(), file) == palette.size() && palette[0] == 12) {
      for (int i = 0; i < 256; ++i)
        gray[i] = luma(palette[1 + 3 * i], palette[2 + 3 * i], palette[3 + 3 * i]);
      data_end -= end_palette_bytes;
    } else {
      for (int i = 0; i < 256; ++i) gray[i] = static_cast<uint8_t>(i);
    }
  } else {
    const auto& ega = header.ega_palette;
    for (int i = 0; i < 16; ++i) gray[i] = luma(ega[3 * i], ega[3 * i + 1], ega[3 * i + 2]);
  }
  if (std::fseek(file, header_bytes, SEEK_SET) != 0) throw Error("cannot seek in the file");
  return gray;
}

// The run-length decoder: a byte with its two high bits set repeats the next byte its
// low six bits' times; any other byte stands for itself. Runs may cross scan lines.
class Decoder {
 public:
  Decoder(std::FILE* file, bool encoded, long data_end)
      : file_(file), encoded_(encoded), remaining_(data_end - header_bytes) {}

  // Fills `line`; false when the data ends first.
  bool read_line(std::vector<uint8_t>& line) {
    size_t done = 0;
    while (done < line.size()) {
      if (run_ == 0) {
        const int c = next_byte();
        if (c < 0) return false;
        value_ = static_cast<uint8_t>(c);
        run_ = 1;
        if (encoded_ && (c & 0xC0) == 0xC0) {
          run_ = c & 0x3F;
          const int v = next_byte();
          if (v < 0) return false;
          value_ = static_cast<uint8_t>(v);
        }
      }
      const size_t take = std::min<size_t>(run_, line.size() - done);
      std::fill_n(line.begin() + static_cast<long>(done), take, value_);
      done += take;
      run_ -= static_cast<int>(take);
    }
    return true;
  }

 private:
  int next_byte() {
    if (remaining_ <= 0) return -1;
    --remaining_;
    return std::getc(file_);
  }

  std::FILE* file_;
  bool encoded_;
  long remaining_;
  int run_ = 0;
  uint8_t value_ = 0;
};

void line_to_gray(const Header& header, Kind kind, const std::array<uint8_t, 256>& gray,
                  const std::vector<uint8_t>& line, uint8_t* out) {
  const size_t width = static_cast<size_t>(header.width);
  const size_t plane = static_cast<size_t>(header.line_bytes);
  switch (kind) {
    case Kind::indexed: {
      const int bits = header.bits, per_byte = 8 / bits, mask = (1 << bits) - 1;
      for (size_t x = 0; x < width; ++x) {
        const int shift = 8 - bits * (1 + static_cast<int>(x % per_byte));
        out[x] = gray[(line[x / per_byte] >> shift) & mask];
      }
      break;
    }
    case Kind::planar_indexed:
      for (size_t x = 0; x < width; ++x) {
        int index = 0;
        for (int p = 0; p < header.planes; ++p)
          index |= ((line[p * plane + x / 8] >> (7 - x % 8)) & 1) << p;
        out[x] = gray[index];
      }
      break;
    case Kind::rgb:
      for (size_t x = 0; x < width; ++x)
        out[x] = luma(line[x], line[plane + x], line[2 * plane + x]);
      break;
  }
}

}  // namespace

Image read_pcx(std::FILE* file, const ReadLimits& limits) {
  const Header header = read_header(file);
  const Kind kind = check_kind(header);
  check_image_size(header.width, header.height, limits);
  long data_end = 0;
  const std::array<uint8_t, 256> gray = gray_palette(file, header, kind, data_end);
  Decoder decoder(file, header.encoding == 1, data_end);
  std::vector<uint8_t> line(static_cast<size_t>(header.line_bytes * header.planes));
  Image image(header.width, header.height);
  for (int64_t y = 0; y < header.height; ++y) {
    if (!decoder.read_line(line)) throw Error(truncated_at(y));
    line_to_gray(header, kind, gray, line, image.row(y));
  }
  return image;
}

}  // namespace thinlab::io
