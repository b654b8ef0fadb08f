// read_image and write_image: the format chosen by a file's first bytes on reading and by
// the name's extension on writing, then handed to that format's reader or writer.
#include "io/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "io/atomic_output.h"
#include "io/formats.h"

namespace thinlab::io {

namespace {

enum class Format { tiff, png, pnm, gif, pcx };

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

bool starts_with(std::span<const uint8_t> head, std::string_view magic) {
  return head.size() >= magic.size() &&
         std::equal(magic.begin(), magic.end(), head.begin(),
                    [](char m, uint8_t h) { return static_cast<uint8_t>(m) == h; });
}

// Formats that are common enough to deserve a word of their own when refused.
const char* known_unsupported(std::span<const uint8_t> head) {
  if (starts_with(head, "\xFF\xD8\xFF")) return "JPEG";
  if (starts_with(head, "BM")) return "BMP";
  if (starts_with(head, "RIFF") && head.size() >= 12 && starts_with(head.subspan(8), "WEBP"))
    return "WebP";
  if (starts_with(head, "P7")) return "PAM";
  return nullptr;
}

Format detect_format(std::span<const uint8_t> head) {
  if (starts_with(head, std::string_view("II*\0", 4)) ||
      starts_with(head, std::string_view("MM\0*", 4)) ||
      starts_with(head, std::string_view("II+\0", 4)) ||
      starts_with(head, std::string_view("MM\0+", 4)))
    return Format::tiff;
  if (starts_with(head, "\x89PNG\r\n\x1A\n")) return Format::png;
  if (starts_with(head, "GIF87a") || starts_with(head, "GIF89a")) return Format::gif;
  if (head.size() >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6') return Format::pnm;
  // PCX: the maker byte 10, a version of 0 to 5 and an encoding of 0 or 1.
  if (head.size() >= 3 && head[0] == 0x0A && head[1] <= 5 && head[1] != 1 && head[2] <= 1)
    return Format::pcx;
  if (const char* name = known_unsupported(head))
    throw Error(std::string(name) + " is not a supported image format");
  throw Error("not a supported image format");
}

// Opened without waiting (a FIFO would block until someone writes to it), then checked
// to be a regular file before anything is read.
File open_for_reading(const std::filesystem::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) throw Error(std::string("cannot open: ") + std::strerror(errno));
  File file(::fdopen(descriptor, "rb"));
  if (!file) {
    ::close(descriptor);
    throw Error(std::string("cannot open: ") + std::strerror(errno));
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0)
    throw Error(std::string("cannot read: ") + std::strerror(errno));
  if (S_ISDIR(status.st_mode)) throw Error("is a folder, not an image file");
  // Readers seek (TIFF directories, the PCX palette at the end), so pipes are refused.
  if (!S_ISREG(status.st_mode)) throw Error("is not a regular file");
  if (status.st_size == 0) throw Error("the file is empty");
  ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  return file;
}

std::string lower_extension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// Refuses a target that is a folder, or lies in a folder that is not there.
void check_folder(const std::filesystem::path& path) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) throw Error("the output is a folder");
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty() && !std::filesystem::is_directory(folder, ignored))
    throw Error("the output's folder does not exist");
}

using Writer = void (*)(AtomicOutput&, ConstImageView, Content);

// The writer for a name's extension, and the content it will store; throws Error when
// the name or the folder cannot take the image.
Writer writer_for(const std::filesystem::path& path, Content& content) {
  const std::string extension = lower_extension(path);
  Writer writer = nullptr;
  if (extension == ".png")
    writer = write_png;
  else if (extension == ".tif" || extension == ".tiff")
    writer = write_tiff;
  else if (extension == ".pgm" || extension == ".pbm")
    writer = write_pnm;
  else if (extension.empty())
    throw Error("the output name has no extension (use .png, .tif, .pgm or .pbm)");
  else
    throw Error("unknown output format '" + extension + "' (use .png, .tif, .pgm or .pbm)");
  if (extension == ".pbm" && content != Content::two_level)
    throw Error("a gray image cannot be written as PBM (use .pgm, .png or .tif)");
  if (extension == ".pgm") content = Content::gray;
  check_folder(path);
  return writer;
}

}  // namespace

Image read_image(const std::filesystem::path& path, const ReadLimits& limits) {
  File file = open_for_reading(path);
  std::array<uint8_t, 16> bytes{};
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
  if (std::ferror(file.get())) throw Error(std::string("cannot read: ") + std::strerror(errno));
  const Format format = detect_format(std::span<const uint8_t>(bytes.data(), got));
  std::rewind(file.get());
  switch (format) {
    case Format::tiff:
      return read_tiff(file.get(), limits);
    case Format::png:
      return read_png(file.get(), limits);
    case Format::pnm:
      return read_pnm(file.get(), limits);
    case Format::gif:
      return read_gif(file.get(), limits);
    case Format::pcx:
      return read_pcx(file.get(), limits);
  }
  throw Error("not a supported image format");
}

void check_output_path(const std::filesystem::path& path, Content content) {
  writer_for(path, content);
}

void write_image(const std::filesystem::path& path, ConstImageView image, Content content) {
  const Writer writer = writer_for(path, content);
  if (image.empty()) throw Error("cannot write an empty image");
  AtomicOutput output(path);
  writer(output, image, content);
  output.commit();
}

void check_color_output_path(const std::filesystem::path& path) {
  if (lower_extension(path) != ".png")
    throw Error("a colour image is written as PNG only (use .png)");
  check_folder(path);
}

void write_color_png(const std::filesystem::path& path, ColorImageView image) {
  check_color_output_path(path);
  if (image.width <= 0 || image.height <= 0) throw Error("cannot write an empty image");
  if (image.rgb.size() < static_cast<size_t>(image.width * image.height * 3))
    throw Error("the colour image has fewer bytes than its size needs");
  AtomicOutput output(path);
  write_rgb_png(output, image);
  output.commit();
}

}  // namespace thinlab::io
