// GIF through giflib, the first image of a file: its own rectangle (a smaller image is
// not placed on the logical screen), its local or else the global palette turned to gray
// by the readers' luma rule, the transparent colour as white, interlaced rows put back in
// order. Lines are decoded one at a time straight into the image.
#include <gif_lib.h>

#include <array>
#include <cstdio>
#include <string>

#include "core/error.h"
#include "io/formats.h"
#include "io/reader_support.h"

namespace thinlab::io {

namespace {

int read_from_file(GifFileType* gif, GifByteType* bytes, int length) {
  return static_cast<int>(
      std::fread(bytes, 1, static_cast<size_t>(length), static_cast<std::FILE*>(gif->UserData)));
}

class GifReader {
 public:
  explicit GifReader(std::FILE* file) {
    int error = 0;
    gif_ = DGifOpen(file, read_from_file, &error);
    if (!gif_) throw Error(std::string("corrupt GIF header: ") + reason(error));
  }
  ~GifReader() {
    int error = 0;
    DGifCloseFile(gif_, &error);
  }
  GifReader(const GifReader&) = delete;
  GifReader& operator=(const GifReader&) = delete;

  GifFileType* get() const { return gif_; }
  static const char* reason(int error) {
    const char* text = GifErrorString(error);
    return text ? text : "giflib cannot read it";
  }
  bool truncated() const { return gif_->Error == D_GIF_ERR_READ_FAILED; }

 private:
  GifFileType* gif_ = nullptr;
};

// Skips extensions up to the first image, noting its transparent colour (-1: none).
int find_first_image(const GifReader& reader) {
  GifFileType* gif = reader.get();
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR)
      throw Error(reader.truncated() ? std::string("truncated before the first image")
                                     : std::string("corrupt: ") + GifReader::reason(gif->Error));
    if (record == IMAGE_DESC_RECORD_TYPE) return transparent;
    if (record == TERMINATE_RECORD_TYPE) throw Error("the GIF holds no image");
    if (record != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
      throw Error(std::string("corrupt extension: ") + GifReader::reason(gif->Error));
    if (code == GRAPHICS_EXT_FUNC_CODE && block) {
      GraphicsControlBlock control{};
      if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
        transparent = control.TransparentColor;
    }
    while (block) {
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
        throw Error(std::string("corrupt extension: ") + GifReader::reason(gif->Error));
    }
  }
}

std::array<uint8_t, 256> gray_palette(const ColorMapObject* map, int transparent) {
  std::array<uint8_t, 256> gray{};
  for (int i = 0; map && i < map->ColorCount && i < 256; ++i) {
    const GifColorType& colour = map->Colors[i];
    gray[i] = luma(colour.Red, colour.Green, colour.Blue);
  }
  if (transparent >= 0 && transparent < 256) gray[transparent] = 255;
  return gray;
}

// The rows of an interlaced image in the order they arrive: every 8th from 0, every 8th
// from 4, every 4th from 2, every 2nd from 1.
template <class Visit>
void for_each_row(int64_t height, bool interlaced, Visit visit) {
  if (!interlaced) {
    for (int64_t y = 0; y < height; ++y) visit(y);
    return;
  }
  constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int64_t y = start[pass]; y < height; y += step[pass]) visit(y);
}

}  // namespace

Image read_gif(std::FILE* file, const ReadLimits& limits) {
  GifReader reader(file);
  GifFileType* gif = reader.get();
  const int transparent = find_first_image(reader);
  if (DGifGetImageDesc(gif) == GIF_ERROR)
    throw Error(reader.truncated() ? std::string("truncated in the image header")
                                   : std::string("corrupt: ") + GifReader::reason(gif->Error));
  const GifImageDesc& desc = gif->Image;
  check_image_size(desc.Width, desc.Height, limits);
  const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  if (!map) throw Error("corrupt: the GIF has no palette");
  const std::array<uint8_t, 256> gray = gray_palette(map, transparent);
  Image image(desc.Width, desc.Height);
  ImageView view = image.view();
  for_each_row(desc.Height, desc.Interlace, [&](int64_t y) {
    uint8_t* row = view.row(y);
    if (DGifGetLine(gif, row, desc.Width) == GIF_ERROR)
      throw Error(reader.truncated() ? truncated_at(y)
                                     : "corrupt at row " + std::to_string(y) + ": " +
                                           GifReader::reason(gif->Error));
    for (int x = 0; x < desc.Width; ++x) row[x] = gray[row[x]];
  });
  return image;
}

}  // namespace thinlab::io
