// PCX loading and saving: the 128-byte header, run-length coded lines, the colour table.
#include "imageops/pcx.h"

#include <algorithm>
#include <array>
#include <vector>

#include "imageops/area_rows.h"
#include "imageops/file_io.h"

namespace {

// Reads and writes PCX images of 8 bits a pixel in one plane. Loading checks the header, runs one
// LineDecoder over the coded lines and then looks for a colour table in the last 769 bytes. Saving
// goes through the same layout in order: header, coded lines, table. The load and save paths both
// work on lines of bytes_per_line bytes, which may be longer than the image is wide.
constexpr size_t header_size = 128;
constexpr size_t palette_size = 769;  // the mark 12 and 256 colours
constexpr uint8_t palette_mark = 12;

uint16_t u16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Low byte first, the order u16 reads back: 319 is stored as 0x3f, 0x01.
void put_u16(std::array<uint8_t, header_size>& header, size_t at, int value) {
  header[at] = static_cast<uint8_t>(value);
  header[at + 1] = static_cast<uint8_t>(value >> 8);
}

int16_t read_header(const InputFile& file, PcxInfo& info) {
  std::array<uint8_t, header_size> header{};
  if (!file.read_at(0, header)) return status::not_pcx;
  if (header[0] != 10 || header[2] != 1 || header[3] != 8 || header[65] != 1)
    return status::not_pcx;
  const int xmin = u16(&header[4]), ymin = u16(&header[6]);
  const int xmax = u16(&header[8]), ymax = u16(&header[10]);
  info.width = xmax - xmin + 1;
  info.height = ymax - ymin + 1;
  info.bytes_per_line = u16(&header[66]);
  // Rejecting lines shorter than the width is what lets loadpcx take the first width bytes of each
  // line. The fields of info are already filled here, so they count only when the status is 0.
  if (xmax < xmin || ymax < ymin || info.bytes_per_line < info.width) return status::not_pcx;
  return status::ok;
}

// One line of run-length coded bytes: a byte with its two high bits set repeats the next
// byte (its low six bits) times, any other byte stands for itself. A run may go on into
// the next line, as some writers let it.
class LineDecoder {
 public:
  LineDecoder(const InputFile& file) : reader_(file, header_size) {}
  // With lines of 4 bytes, the code 0xc6 followed by 9 fills one line with nines and leaves
  // pending_ at 2 for the next call. A run length of 0 adds nothing and the loop reads on. False
  // means the data ended before the line was full.
  bool decode(std::span<uint8_t> line) {
    size_t filled = 0;
    while (filled < line.size()) {
      if (pending_ == 0) {
        const int code = reader_.next();
        if (code < 0) return false;
        if ((code & 0xc0) == 0xc0) {
          pending_ = code & 0x3f;
          const int value = reader_.next();
          if (value < 0) return false;
          value_ = static_cast<uint8_t>(value);
        } else {
          pending_ = 1;
          value_ = static_cast<uint8_t>(code);
        }
      }
      const size_t count = std::min<size_t>(pending_, line.size() - filled);
      std::fill_n(line.begin() + filled, count, value_);
      filled += count;
      pending_ -= static_cast<int>(count);
    }
    return true;
  }

 private:
  BlockReader reader_;
  int pending_ = 0;
  uint8_t value_ = 0;
};

// Appends to out, so the caller clears it between lines. A run stops at 63, the most six bits
// hold, and a single byte of 0xc0 or more still needs a count, or it would be read as one: 5 5 5
// 200 becomes c3 05 c1 c8.
void encode_line(std::span<const uint8_t> line, std::vector<uint8_t>& out) {
  for (size_t i = 0; i < line.size();) {
    size_t run = 1;
    while (i + run < line.size() && run < 63 && line[i + run] == line[i]) ++run;
    if (run > 1 || (line[i] & 0xc0) == 0xc0) out.push_back(static_cast<uint8_t>(0xc0 | run));
    out.push_back(line[i]);
    i += run;
  }
}

}  // namespace

int16_t pcxinfo(const char* fname, PcxInfo& info) {
  info = PcxInfo{};
  InputFile file;
  if (const int16_t opened = file.open(fname); opened != status::ok) return opened;
  return read_header(file, info);
}

int16_t loadpcx(const char* fname, imgdes& img) {
  if (check_image_area(img) != status::ok) return status::bad_area;
  InputFile file;
  if (const int16_t opened = file.open(fname); opened != status::ok) return opened;
  PcxInfo info;
  if (const int16_t checked = read_header(file, info); checked != status::ok) return checked;
  const int rows = std::min(info.height, area_height(img));
  std::vector<uint8_t> line(info.bytes_per_line);
  // One decoder serves all rows, since it carries both the file position and any unfinished run
  // from line to line.
  LineDecoder decoder(file);
  for (int y = 0; y < rows; ++y) {
    if (!decoder.decode(line)) return status::cannot_read;
    put_area_row(img, y, std::span(line).first(info.width));
  }
  // The size test keeps the subtraction below from wrapping and the table from overlapping the
  // header. Without a table the load still succeeds, and the palette keeps its values.
  if (img.palette && file.size() >= header_size + palette_size) {
    std::array<uint8_t, palette_size> table{};
    if (file.read_at(file.size() - palette_size, table) && table[0] == palette_mark) {
      std::copy(table.begin() + 1, table.end(), img.palette.get());
      img.palsize = 768;
    }
  }
  return status::ok;
}

int16_t savepcx(const char* fname, imgdes& img) {
  if (check_image_area(img) != status::ok) return status::bad_area;
  OutputFile file;
  if (const int16_t created = file.create(fname); created != status::ok) return created;
  const int width = area_width(img);
  const int height = area_height(img);
  const int bytes_per_line = width + width % 2;  // lines hold an even number of bytes
  std::array<uint8_t, header_size> header{};
  header[0] = 10;  // maker's mark
  header[1] = 5;   // version with a 256-colour table
  header[2] = 1;   // run-length coding
  header[3] = 8;   // bits a pixel
  // The fields at 4 and 6 stay 0, so the last column and row are width - 1 and height - 1.
  put_u16(header, 8, width - 1);
  put_u16(header, 10, height - 1);
  put_u16(header, 12, 72);
  put_u16(header, 14, 72);
  header[65] = 1;  // planes
  put_u16(header, 66, bytes_per_line);
  put_u16(header, 68, 1);  // colour table
  file.write(header);
  // Only the first width bytes are overwritten per row, so the padding byte of an odd width stays
  // 0.
  std::vector<uint8_t> line(bytes_per_line, 0);
  std::vector<uint8_t> coded;
  for (int y = 0; y < height; ++y) {
    const auto row = area_row(img, y);
    std::copy(row.begin(), row.end(), line.begin());
    coded.clear();
    encode_line(line, coded);
    file.write(coded);
  }
  std::array<uint8_t, palette_size> table{};
  table[0] = palette_mark;
  fill_palette(img, std::span<uint8_t, 768>(table.data() + 1, 768));
  // The table has to be the last thing written, because loadpcx finds it by counting back from the
  // end of the file.
  file.write(table);
  return file.commit();
}
