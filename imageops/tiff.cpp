// TIFF loading: the strips that our directory check accepted are decoded by libtiff,
// which reads the file through a directory that we write for it.
//
// libtiff sees a file made of our own header and directory followed by the real file.
// That directory lists only what is loaded (the rows the area takes, the strips that
// hold them, their sizes as checked against the file), so libtiff never parses the
// file's own tags, and everything it reads lies inside the file.
#include "imageops/tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "imageops/area_rows.h"
#include "imageops/file_io.h"

namespace {

// A strip cannot decode to more bytes than this many times its size: an LZW code of at
// least 9 bits yields at most 4096 bytes, a PackBits pair at most 128.
constexpr uint64_t max_expansion(uint32_t compression) {
  return compression == tiff_lzw ? 4096 : compression == tiff_packbits ? 64 : 1;
}

void put_u16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put_u32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The file as libtiff sees it: `prefix` (header and directory) and then the real file,
// mapped as one block of memory when the system allows, read piece by piece otherwise.
struct VirtualFile {
  std::vector<uint8_t> prefix;
  const InputFile* file = nullptr;
  InputFile::Mapping mapping;
  uint64_t position = 0;
  uint64_t size() const { return prefix.size() + file->size(); }
};

tmsize_t virtual_read(thandle_t handle, void* buffer, tmsize_t size) {
  auto& v = *static_cast<VirtualFile*>(handle);
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  const auto wanted = static_cast<size_t>(size);
  if (v.position < v.prefix.size()) {
    done = std::min(wanted, static_cast<size_t>(v.prefix.size() - v.position));
    std::memcpy(out, v.prefix.data() + v.position, done);
  }
  if (done < wanted && v.position + done >= v.prefix.size())
    done += v.file->read_some_at(v.position + done - v.prefix.size(),
                                 std::span(out + done, wanted - done));
  v.position += done;
  return static_cast<tmsize_t>(done);
}
tmsize_t virtual_write(thandle_t, void*, tmsize_t) {
  return 0;
}
toff_t virtual_seek(thandle_t handle, toff_t offset, int whence) {
  auto& v = *static_cast<VirtualFile*>(handle);
  if (whence == SEEK_CUR) offset += v.position;
  if (whence == SEEK_END) offset += v.size();
  v.position = offset;
  return offset;
}
int virtual_close(thandle_t) {
  return 0;
}
toff_t virtual_size(thandle_t handle) {
  return static_cast<VirtualFile*>(handle)->size();
}
int virtual_map(thandle_t handle, void** base, toff_t* size) {
  auto& v = *static_cast<VirtualFile*>(handle);
  if (!v.mapping.base) return 0;
  *base = v.mapping.base;
  *size = v.mapping.size;
  return 1;
}
void virtual_unmap(thandle_t, void*, toff_t) {}  // the mapping goes with the VirtualFile
int silent(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

// What libtiff is asked to decode: `rows` rows in strips of `rows_per_strip`, each strip
// an offset into the real file and a byte count that the file holds.
struct StripPlan {
  struct Strip {
    uint64_t offset;
    uint64_t count;
  };
  uint32_t rows = 0;
  uint32_t rows_per_strip = 1;
  std::vector<Strip> strips;
  bool complete = true;  // false when the file holds fewer rows than the area takes
};

// The strips of the first rows_wanted rows. A strip too small for its rows ends the plan
// before it. Uncompressed strips are given exactly the bytes their rows take: libtiff
// distrusts uncompressed byte counts that differ between the first two strips and would
// guess its own, so two strips of which the second is short are cut into equal parts.
StripPlan plan_strips(const TiffInfo& info, uint32_t rows_wanted, uint64_t row_bytes) {
  StripPlan plan;
  const uint32_t per_strip =
      info.rows_per_strip == 0 ? info.length : std::min(info.rows_per_strip, info.length);
  plan.rows_per_strip = per_strip;
  const bool uncompressed = info.compression == tiff_no_compression;
  for (size_t i = 0; i < info.strip_offsets.size() && plan.rows < rows_wanted; ++i) {
    const uint32_t rows = std::min(per_strip, rows_wanted - plan.rows);
    const uint64_t bytes = rows * row_bytes;
    const uint64_t stored = info.strip_byte_counts[i];
    if (stored == 0 || bytes > stored * max_expansion(info.compression)) break;
    plan.strips.push_back({info.strip_offsets[i], uncompressed ? bytes : stored});
    plan.rows += rows;
  }
  plan.complete = plan.rows == rows_wanted;
  if (uncompressed && plan.strips.size() == 2 && plan.rows < 2 * per_strip) {
    const uint32_t part = std::gcd(per_strip, plan.rows);
    std::vector<StripPlan::Strip> parts;
    for (const auto& strip : plan.strips)
      for (uint64_t at = 0; at < strip.count; at += part * row_bytes)
        parts.push_back({strip.offset + at, part * row_bytes});
    plan.strips = std::move(parts);
    plan.rows_per_strip = part;
  }
  return plan;
}

// Header and a little-endian directory for the plan; the strip offsets are moved by the
// size of this prefix.
std::vector<uint8_t> directory_for(const TiffInfo& info, const StripPlan& plan) {
  struct Field {
    uint16_t tag, type;
    uint32_t count, value;
  };
  constexpr uint16_t short_type = 3, long_type = 4;
  constexpr size_t entries = 10;
  constexpr size_t directory_at = 8;
  const auto strips = static_cast<uint32_t>(plan.strips.size());
  const size_t arrays_at = directory_at + 2 + entries * 12 + 4;
  // Padded to whole pages, so that the real file can be mapped right behind it.
  const size_t page = file_page_size();
  const size_t prefix_size = (arrays_at + 8 * size_t{strips} + page - 1) / page * page;
  const auto offsets_at = static_cast<uint32_t>(arrays_at);
  const auto counts_at = static_cast<uint32_t>(arrays_at + 4 * size_t{strips});
  std::vector<uint8_t> out(prefix_size);
  out[0] = out[1] = 'I';
  put_u16(out, 2, 42);
  put_u32(out, 4, directory_at);
  const bool one = strips == 1;
  const auto shifted = [&](uint32_t i) {
    return static_cast<uint32_t>(plan.strips[i].offset + prefix_size);
  };
  // Strips too near the 4 GiB mark to move are cut to what the moved offsets reach.
  const auto count_of = [&](uint32_t i) {
    const uint64_t room = uint64_t{0xffffffff} - (plan.strips[i].offset + uint64_t{prefix_size});
    return static_cast<uint32_t>(std::min<uint64_t>(plan.strips[i].count, room));
  };
  const std::array<Field, entries> fields{{
      {256, long_type, 1, info.width},
      {257, long_type, 1, plan.rows},
      {258, short_type, 1, info.bits_per_sample},
      {259, short_type, 1, info.compression},
      {262, short_type, 1, 1},
      {273, long_type, strips, one ? shifted(0) : offsets_at},
      {277, short_type, 1, 1},
      {278, long_type, 1, plan.rows_per_strip},
      {279, long_type, strips, one ? count_of(0) : counts_at},
      {284, short_type, 1, 1},
  }};
  put_u16(out, directory_at, entries);
  for (size_t i = 0; i < entries; ++i) {
    const size_t at = directory_at + 2 + i * 12;
    put_u16(out, at, fields[i].tag);
    put_u16(out, at + 2, fields[i].type);
    put_u32(out, at + 4, fields[i].count);
    put_u32(out, at + 8, fields[i].value);  // a SHORT sits in the low bytes, as it should
  }
  if (!one) {
    for (uint32_t i = 0; i < strips; ++i) {
      put_u32(out, offsets_at + 4 * i, shifted(i));
      put_u32(out, counts_at + 4 * i, count_of(i));
    }
  }
  return out;
}

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct OptionsFreer {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// Packed samples of 4 to 7 bits, first sample in the high bits, to one byte each with
// the sample in the byte's high bits.
void unpack_row(const uint8_t* in, uint8_t* out, uint32_t count, uint32_t bits) {
  uint64_t bit = 0;
  for (uint32_t x = 0; x < count; ++x, bit += bits) {
    const uint32_t pair = uint32_t{in[bit / 8]} << 8 | (bit % 8 + bits > 8 ? in[bit / 8 + 1] : 0);
    const uint32_t sample = (pair >> (16 - bit % 8 - bits)) & ((1u << bits) - 1);
    out[x] = static_cast<uint8_t>(sample << (8 - bits));
  }
}

// Reads the colour table: the high byte of each 16-bit value, reds, greens and blues
// stored as separate runs in the file and as triples in the palette.
int16_t load_colormap(const InputFile& file, const TiffInfo& info, imgdes& img) {
  const uint32_t colours = std::min<uint32_t>(info.colormap_count / 3, 256);
  if (colours == 0) return status::ok;
  // Only the first 256 values of each run are used, so only those are read.
  const uint64_t run_bytes = uint64_t{info.colormap_count / 3} * 2;
  std::array<uint8_t, 512> values{};
  for (int c = 0; c < 3; ++c) {
    if (!file.read_at(info.colormap_offset + c * run_bytes, std::span(values).first(2 * colours)))
      return status::cannot_read;
    for (uint32_t i = 0; i < colours; ++i)
      img.palette[3 * i + c] = values[2 * i + (info.big_endian ? 0 : 1)];
  }
  img.palsize = static_cast<int16_t>(3 * colours);
  return status::ok;
}

}  // namespace

int16_t loadtif(const char* fname, imgdes& img) {
  if (check_image_area(img) != status::ok) return status::bad_area;
  TiffInfo info;
  if (const int16_t checked = tiffinfo(fname, info); checked != status::ok) return checked;
  InputFile file;
  if (const int16_t opened = file.open(fname); opened != status::ok) return opened;

  const uint32_t rows_wanted = std::min<uint32_t>(info.length, area_height(img));
  const uint32_t columns = std::min<uint32_t>(info.width, area_width(img));
  const uint64_t row_bytes = (uint64_t{info.width} * info.bits_per_sample + 7) / 8;
  // A file with too few strips, or too small ones, loads the rows it has, then fails.
  const StripPlan plan = plan_strips(info, rows_wanted, row_bytes);
  if (plan.strips.empty()) return status::cannot_read;

  VirtualFile source{directory_for(info, plan), &file, {}, 0};
  source.mapping = file.map_after(source.prefix);
  std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
  if (!options) return status::no_memory;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), silent, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), silent, nullptr);
  // libtiff holds at most one raw strip, which our directory keeps inside the file.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(),
                                      static_cast<tmsize_t>(2 * source.size() + (1 << 20)));
  std::unique_ptr<TIFF, TiffCloser> tiff(
      TIFFClientOpenExt(fname, "rc", &source, virtual_read, virtual_write, virtual_seek,
                        virtual_close, virtual_size, virtual_map, virtual_unmap, options.get()));
  if (!tiff) return status::cannot_read;

  // Rows that fill the buffer rows edge to edge are decoded in place a strip at a time;
  // the rest go a row at a time through a row buffer, so that a wide image costs a row.
  const bool in_place = info.bits_per_sample == 8 && img.stx == 0 &&
                        info.width == static_cast<uint32_t>(img.iwidth) && columns == info.width;
  std::unique_ptr<uint8_t[]> row;  // not zero-filled: only decoded bytes are read
  std::vector<uint8_t> unpacked(info.bits_per_sample == 8 ? 0 : columns);
  if (!in_place) {
    try {
      row = std::make_unique_for_overwrite<uint8_t[]>(row_bytes);
    } catch (const std::bad_alloc&) {
      return status::no_memory;
    }
  }
  for (uint32_t strip = 0; strip < plan.strips.size(); ++strip) {
    const uint32_t first_row = strip * plan.rows_per_strip;
    const uint32_t strip_rows = std::min(plan.rows_per_strip, plan.rows - first_row);
    if (in_place) {
      const uint64_t bytes = strip_rows * row_bytes;
      uint8_t* target = pixel_at(img, 0, img.sty + static_cast<int>(first_row));
      const tmsize_t got =
          TIFFReadEncodedStrip(tiff.get(), strip, target, static_cast<tmsize_t>(bytes));
      if (got < 0 || static_cast<uint64_t>(got) < bytes) return status::cannot_read;
      continue;
    }
    for (uint32_t y = first_row; y < first_row + strip_rows; ++y) {
      if (TIFFReadScanline(tiff.get(), row.get(), y) < 0) return status::cannot_read;
      const uint8_t* samples = row.get();
      if (info.bits_per_sample != 8) {
        unpack_row(samples, unpacked.data(), columns, info.bits_per_sample);
        samples = unpacked.data();
      }
      put_area_row(img, static_cast<int>(y), std::span(samples, columns));
    }
  }
  if (!plan.complete) return status::cannot_read;
  if (img.palette && info.photometric == 3 && info.colormap_count > 0)
    return load_colormap(file, info, img);
  return status::ok;
}
