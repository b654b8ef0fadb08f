// GIF loading and saving: our checks in front of giflib, which does the LZW coding.
#include "imageops/gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "imageops/area_rows.h"
#include "imageops/file_io.h"

namespace {

// Loads the first image of a GIF into an image area and saves an area as a GIF, through giflib.
// giflib does its reading and writing through read_source and write_sink, which find the file in
// the Source or Sink given as user data, so that object must outlive the giflib handle. gifinfo
// and loadgif share open_first_image, which stops just before the pixel data. savegif gathers
// failures in one flag and settles the outcome at commit.
struct Source {
  InputFile file;
  uint64_t position = 0;
};

// giflib reads front to back while the file is read by position, so position moves on by the bytes
// really got. A short count is passed back as it is, and giflib takes it as a failed read.
int read_source(GifFileType* gif, GifByteType* buffer, int length) {
  auto& source = *static_cast<Source*>(gif->UserData);
  const size_t got = source.file.read_some_at(source.position, std::span(buffer, length));
  source.position += got;
  return static_cast<int>(got);
}

struct GifCloser {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using GifReader = std::unique_ptr<GifFileType, GifCloser>;

// Opens the file and reads up to the first image's descriptor: 0, -4 or -17.
int16_t open_first_image(const char* fname, Source& source, GifReader& reader) {
  if (const int16_t opened = source.file.open(fname); opened != status::ok) return opened;
  std::array<uint8_t, 6> signature{};
  // giflib itself also accepts GIF89a, so the signature is compared first. This read leaves
  // source.position at 0, and giflib starts from the beginning of the file.
  if (!source.file.read_at(0, signature) || std::memcmp(signature.data(), "GIF87a", 6) != 0)
    return status::not_gif;
  int error = 0;
  reader.reset(DGifOpen(&source, read_source, &error));
  if (!reader) return status::not_gif;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(reader.get(), &record) == GIF_ERROR) return status::not_gif;
    if (record == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(reader.get()) == GIF_ERROR) return status::not_gif;
      const GifImageDesc& image = reader->Image;
      return image.Width > 0 && image.Height > 0 ? status::ok : status::not_gif;
    }
    if (record != EXTENSION_RECORD_TYPE) return status::not_gif;  // the end, no image
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(reader.get(), &code, &block) == GIF_ERROR) return status::not_gif;
    // The extension has to be read through to the null block that ends it, or the next record type
    // would be taken from inside it.
    while (block)
      if (DGifGetExtensionNext(reader.get(), &block) == GIF_ERROR) return status::not_gif;
  }
}

// The image's own table goes before the screen's; null when there is neither, which both callers
// test for.
const ColorMapObject* colour_table(const GifFileType& gif) {
  return gif.Image.ColorMap ? gif.Image.ColorMap : gif.SColorMap;
}

// The order in which rows arrive: all rows, or the four passes of an interlaced image.
std::vector<int> row_order(int height, bool interlaced) {
  std::vector<int> order;
  order.reserve(height);
  if (!interlaced) {
    for (int y = 0; y < height; ++y) order.push_back(y);
    return order;
  }
  // First row and step of each pass: height 10 gives 0 8, then 4, then 2 6, then 1 3 5 7 9.
  constexpr std::array<std::pair<int, int>, 4> passes{{{0, 8}, {4, 8}, {2, 4}, {1, 2}}};
  for (auto [start, step] : passes)
    for (int y = start; y < height; y += step) order.push_back(y);
  return order;
}

struct Sink {
  OutputFile file;
};

int write_sink(GifFileType* gif, const GifByteType* data, int length) {
  auto& sink = *static_cast<Sink*>(gif->UserData);
  sink.file.write(std::span(data, length));
  return length;  // a failed write is reported when the file is committed
}

}  // namespace

int16_t gifinfo(const char* fname, GifInfo& info) {
  info = GifInfo{};
  Source source;
  GifReader reader;
  if (const int16_t opened = open_first_image(fname, source, reader); opened != status::ok)
    return opened;
  info.width = reader->Image.Width;
  info.height = reader->Image.Height;
  info.interlaced = reader->Image.Interlace;
  if (const ColorMapObject* table = colour_table(*reader)) info.colours = table->ColorCount;
  return status::ok;
}

int16_t loadgif(const char* fname, imgdes& img) {
  if (check_image_area(img) != status::ok) return status::bad_area;
  Source source;
  // Declared after source so that it is destroyed first, while the pointer giflib holds to source
  // is still good.
  GifReader reader;
  if (const int16_t opened = open_first_image(fname, source, reader); opened != status::ok)
    return opened;
  const GifImageDesc image = reader->Image;
  const ColorMapObject* table = colour_table(*reader);
  if (img.palette && table) {
    const int colours = std::min(table->ColorCount, 256);
    for (int i = 0; i < colours; ++i) {
      img.palette[3 * i] = table->Colors[i].Red;
      img.palette[3 * i + 1] = table->Colors[i].Green;
      img.palette[3 * i + 2] = table->Colors[i].Blue;
    }
    img.palsize = static_cast<int16_t>(3 * colours);
  }
  const int rows = std::min(image.Height, area_height(img));
  std::vector<GifPixelType> line(image.Width);
  // Rows come in order, or in passes for an interlaced image; below the area a plain
  // image is not decoded any further.
  for (int y : row_order(image.Interlace ? image.Height : rows, image.Interlace)) {
    if (DGifGetLine(reader.get(), line.data(), image.Width) == GIF_ERROR)
      return status::cannot_read;
    // With 10 interlaced rows and an area of 4, row 3 arrives seventh, so rows below the area must
    // be decoded and dropped on the way.
    if (y < rows) put_area_row(img, y, line);
  }
  return status::ok;
}

int16_t savegif(const char* fname, imgdes& img) {
  if (check_image_area(img) != status::ok) return status::bad_area;
  Sink sink;
  if (const int16_t created = sink.file.create(fname); created != status::ok) return created;
  int error = 0;
  GifFileType* gif = EGifOpen(&sink, write_sink, &error);
  if (!gif) return status::no_memory;
  EGifSetGifVersion(gif, false);  // GIF87a: no extension blocks are written

  std::array<uint8_t, 768> palette{};
  fill_palette(img, palette);
  std::array<GifColorType, 256> colours{};
  for (int i = 0; i < 256; ++i)
    colours[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
  ColorMapObject* map = GifMakeMapObject(256, colours.data());
  const int width = area_width(img);
  const int height = area_height(img);
  // From here a failure only clears written instead of returning, because gif still has to be
  // closed.
  bool written = map && EGifPutScreenDesc(gif, width, height, 8, 0, map) != GIF_ERROR &&
                 EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) != GIF_ERROR;
  GifFreeMapObject(map);
  std::vector<GifPixelType> line(width);
  for (int y = 0; written && y < height; ++y) {
    const auto row = area_row(img, y);
    // EGifPutLine may mask the bytes it is given, so it gets a copy and not the image's own
    // pixels.
    std::copy(row.begin(), row.end(), line.begin());
    written = EGifPutLine(gif, line.data(), width) != GIF_ERROR;
  }
  // Closing writes the last bytes through write_sink, so it comes before commit, and it runs even
  // when written is already false.
  if (EGifCloseFile(gif, &error) == GIF_ERROR || !written) sink.file.mark_failed();
  return sink.file.commit();
}
