// Reads and checks the TIFF header and first directory; decides every status of a load
// before a single strip is decoded.
#include <algorithm>
#include <array>
#include <optional>

#include "imageops/file_io.h"
#include "imageops/tiff.h"

namespace {

constexpr uint16_t type_ascii = 2;
constexpr uint16_t type_short = 3;
constexpr uint16_t type_long = 4;

enum Tag : uint16_t {
  image_width = 256,
  image_length = 257,
  bits_per_sample = 258,
  compression = 259,
  photometric = 262,
  document_name = 269,
  strip_offsets = 273,
  samples_per_pixel = 277,
  rows_per_strip = 278,
  strip_byte_counts = 279,
  planar_configuration = 284,
  predictor = 317,
  color_map = 320,
};

// The tags that must hold one SHORT or LONG value, and where each goes.
struct SingleValueTag {
  uint16_t tag;
  // A pointer to member lets one loop in tiffinfo store whichever tag it finds, with no case per
  // tag.
  uint32_t TiffInfo::*field;
};
// A tag that the file leaves out keeps the default from TiffInfo, so an absent width stays 0 and
// an absent Predictor stays 1.
constexpr std::array<SingleValueTag, 8> single_value_tags{{
    {image_width, &TiffInfo::width},
    {image_length, &TiffInfo::length},
    {compression, &TiffInfo::compression},
    {photometric, &TiffInfo::photometric},
    {samples_per_pixel, &TiffInfo::samples_per_pixel},
    {rows_per_strip, &TiffInfo::rows_per_strip},
    {planar_configuration, &TiffInfo::planar_configuration},
    {predictor, &TiffInfo::predictor},
}};

// One directory entry as stored: the value field is kept raw, in file byte order.
struct Entry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  // Values are left-justified here: a lone SHORT fills the first two bytes in either byte order,
  // so decoding from the start of the field is right for both.
  std::array<uint8_t, 4> field{};
};

// Builds numbers byte by byte, so the host's own byte order does not matter. The bytes 01 00 give
// 256 in an "MM" file and 1 in an "II" file.
class Decoder {
 public:
  explicit Decoder(bool big_endian) : big_endian_(big_endian) {}
  uint16_t u16(const uint8_t* p) const {
    return big_endian_ ? static_cast<uint16_t>(p[0] << 8 | p[1])
                       : static_cast<uint16_t>(p[1] << 8 | p[0]);
  }
  uint32_t u32(const uint8_t* p) const {
    // Each byte is widened before the shift: as a plain int, a byte of 0x80 or more moved up 24
    // bits would reach the sign bit.
    return big_endian_ ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
                       : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  }
  // Any type but SHORT is read as four bytes, so callers check is_short_or_long first.
  uint32_t value(uint16_t type, const uint8_t* p) const {
    return type == type_short ? u16(p) : u32(p);
  }

 private:
  bool big_endian_;
};

bool is_short_or_long(const Entry& entry) {
  return entry.type == type_short || entry.type == type_long;
}

// The values of a SHORT or LONG entry: inline when they fit in the value field, else at
// the offset it holds. Nothing is allocated beyond what the file can hold.
std::optional<std::vector<uint32_t>> read_values(const InputFile& file, const Decoder& decoder,
                                                 const Entry& entry) {
  const uint64_t size = entry.type == type_short ? 2 : 4;
  // The product is 64-bit, so even the largest count cannot wrap to a small size and slip past the
  // checks below.
  const uint64_t bytes = size * entry.count;
  std::vector<uint8_t> raw;
  if (bytes <= 4) {
    raw.assign(entry.field.begin(), entry.field.begin() + bytes);
  } else {
    const uint32_t offset = decoder.u32(entry.field.data());
    // The first test keeps the subtraction from wrapping below zero. In a file of 1000 bytes,
    // offset 900 leaves room for 100, so 101 bytes are refused before anything is allocated.
    if (offset > file.size() || bytes > file.size() - offset) return std::nullopt;
    raw.resize(bytes);
    if (!file.read_at(offset, raw)) return std::nullopt;
  }
  std::vector<uint32_t> values(entry.count);
  for (uint32_t i = 0; i < entry.count; ++i) values[i] = decoder.value(entry.type, &raw[i * size]);
  return values;
}

// Strip sizes without a usable StripByteCounts: each strip runs to the next strip that
// starts after it, the last to the end of the file.
std::vector<uint32_t> derive_byte_counts(const std::vector<uint32_t>& offsets, uint64_t file_size) {
  // Strips may lie in the file in any order, so a sorted copy is searched while the counts keep
  // the order of `offsets`.
  std::vector<uint32_t> starts = offsets;
  std::sort(starts.begin(), starts.end());
  std::vector<uint32_t> counts(offsets.size());
  for (size_t i = 0; i < offsets.size(); ++i) {
    // Searching for a strictly greater start gives strips that share an offset the same size
    // instead of 0. Offsets {500, 100, 500} in a file of 800 bytes give {300, 400, 300}.
    const auto next = std::upper_bound(starts.begin(), starts.end(), offsets[i]);
    const uint64_t end = next == starts.end() ? file_size : std::min<uint64_t>(*next, file_size);
    counts[i] = end > offsets[i] ? static_cast<uint32_t>(end - offsets[i]) : 0;
  }
  return counts;
}

// Predictor matters only with LZW; the other codings ignore it. A file without BitsPerSample keeps
// the default of 1 and is refused here.
bool accepted_coding(const TiffInfo& info) {
  const uint32_t bits = info.bits_per_sample;
  if (bits == 8) {
    if (info.compression == tiff_lzw) return info.predictor == 1;
    return info.compression == tiff_no_compression || info.compression == tiff_packbits;
  }
  return bits >= 4 && bits <= 7 && info.compression == tiff_no_compression;
}

}  // namespace

// The order of the checks decides which status a file with several faults gets. `info` is reset
// first, so nothing survives from an earlier call, but after a failure it may be partly filled.
int16_t tiffinfo(const char* fname, TiffInfo& info) {
  info = TiffInfo{};
  InputFile file;
  if (const int16_t opened = file.open(fname); opened != status::ok) return opened;
  info.file_size = file.size();

  std::array<uint8_t, 8> header{};
  if (!file.read_at(0, header)) return status::not_tiff;
  if (header[0] == 'I' && header[1] == 'I') {
    info.big_endian = false;
  } else if (header[0] == 'M' && header[1] == 'M') {
    info.big_endian = true;
  } else {
    return status::not_tiff;
  }
  const Decoder decoder(info.big_endian);
  if (decoder.u16(&header[2]) != 42) return status::not_tiff;

  const uint32_t directory = decoder.u32(&header[4]);
  std::array<uint8_t, 2> count_bytes{};
  if (!file.read_at(directory, count_bytes)) return status::cannot_read;
  const int entry_count = decoder.u16(count_bytes.data());
  if (entry_count > tiff_max_directory_entries) return status::cannot_read;
  std::vector<uint8_t> table(static_cast<size_t>(entry_count) * 12);
  // Widened first, so a directory offset near the 32-bit limit does not wrap round to the start of
  // the file.
  if (!file.read_at(uint64_t{directory} + 2, table)) return status::cannot_read;

  // Only the entries are kept during the loop; their values are read once the other tags have been
  // accepted. If a tag is repeated, the last one counts.
  std::optional<Entry> offsets_entry, counts_entry;
  for (int i = 0; i < entry_count; ++i) {
    const uint8_t* raw = &table[static_cast<size_t>(i) * 12];
    Entry entry;
    entry.tag = decoder.u16(raw);
    entry.type = decoder.u16(raw + 2);
    entry.count = decoder.u32(raw + 4);
    std::copy(raw + 8, raw + 12, entry.field.begin());
    const auto single = std::find_if(single_value_tags.begin(), single_value_tags.end(),
                                     [&](const SingleValueTag& t) { return t.tag == entry.tag; });
    if (single != single_value_tags.end()) {
      if (!is_short_or_long(entry) || entry.count != 1) return status::not_tiff;
      info.*(single->field) = decoder.value(entry.type, entry.field.data());
      continue;
    }
    switch (entry.tag) {
      case bits_per_sample: {
        if (!is_short_or_long(entry) || entry.count < 1 || entry.count > 3) return status::not_tiff;
        Entry first = entry;
        first.count = 1;
        // Two SHORTs still fit in the four-byte field. Three SHORTs (6 bytes) or two LONGs (8
        // bytes) do not, and the field then holds their offset.
        if (entry.count > 1 && !(entry.type == type_short && entry.count == 2)) {
          // The values are elsewhere; only the first is used.
          std::array<uint8_t, 4> value{};
          const size_t size = entry.type == type_short ? 2 : 4;
          if (!file.read_at(decoder.u32(entry.field.data()), std::span(value).first(size)))
            return status::cannot_read;
          first.field = value;
        }
        info.bits_per_sample = decoder.value(entry.type, first.field.data());
        break;
      }
      case document_name:
        // The name itself is not used, yet a wrong type still refuses the whole file.
        if (entry.type != type_ascii) return status::not_tiff;
        break;
      case strip_offsets:
      case strip_byte_counts:
        if (!is_short_or_long(entry) || entry.count == 0) return status::not_tiff;
        (entry.tag == strip_offsets ? offsets_entry : counts_entry) = entry;
        break;
      case color_map:
        // A ColorMap of another type is ignored, not refused: the count stays 0, which means no
        // map. The offset is stored unchecked.
        if (entry.type == type_short) {
          info.colormap_count = entry.count;
          info.colormap_offset = decoder.u32(entry.field.data());
        }
        break;
      default:
        break;
    }
  }

  // These checks wait for the end of the loop because they must see the final values, whichever
  // order the entries come in.
  if (!offsets_entry || info.samples_per_pixel != 1) return status::not_tiff;
  if (info.width == 0 || info.length == 0) return status::not_tiff;  // absent or zero
  if (!accepted_coding(info)) return status::unsupported;

  auto offsets = read_values(file, decoder, *offsets_entry);
  if (!offsets) return status::cannot_read;
  info.strip_offsets = std::move(*offsets);
  std::optional<std::vector<uint32_t>> counts;
  // Stored counts are used only when there is one for each of several strips. A single strip is
  // measured to the end of the file instead: at offset 8 in a file of 1000 bytes it gets 992.
  if (counts_entry && counts_entry->count == info.strip_offsets.size() && counts_entry->count > 1) {
    counts = read_values(file, decoder, *counts_entry);
    if (!counts) return status::cannot_read;
  }
  if (counts) {
    info.strip_byte_counts = std::move(*counts);
    for (size_t i = 0; i < info.strip_offsets.size(); ++i) {
      // A strip at or past the end of the file gets 0 bytes, and one that runs over is cut: offset
      // 900 with count 500 in a file of 1000 bytes becomes 100.
      const uint64_t room =
          info.file_size > info.strip_offsets[i] ? info.file_size - info.strip_offsets[i] : 0;
      info.strip_byte_counts[i] =
          static_cast<uint32_t>(std::min<uint64_t>(info.strip_byte_counts[i], room));
    }
  } else {
    info.strip_byte_counts = derive_byte_counts(info.strip_offsets, info.file_size);
  }
  return status::ok;
}
