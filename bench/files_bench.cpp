// Loading and saving an 8-bit 4000 x 4000 TIFF, uncompressed, PackBits and LZW, against
// libtiff's own decoding and writing of the same file in the same run.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imageops/imagefile.h"
#include "imageops/imgdes.h"

namespace {

constexpr int side = 4000;

// A picture that compresses as a scanned drawing might: smooth shading, strokes, noise.
std::vector<uint8_t> picture() {
  // The size_t operand makes the product size_t before it is used as a size: 16,000,000 bytes.
  std::vector<uint8_t> pixels(size_t{side} * side);
  uint32_t noise = 12345;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      // A xorshift generator, stepped once per pixel. The fixed seed gives the same picture in
      // every run, and it must not be zero, because zero would stay zero.
      noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
      // Two families of slanted strokes. The 40000 keeps the second remainder's left side
      // positive: at x = 0, y = 3999 it is 36001. Without it the remainder would be negative
      // there, so less than 4, and would count as stroke.
      const bool stroke = (x + y) % 97 < 6 || (x * 3 - y + 40000) % 151 < 4;
      const int level = stroke ? 30 : 200 + (x / 64 + y / 80) % 24;
      // The noise adds 0 to 7, so strokes span 30 to 37 and paper reaches at most 200 + 23 + 7 =
      // 230, which fits a byte.
      pixels[static_cast<size_t>(y) * side + x] = static_cast<uint8_t>(level + (noise & 7));
    }
  return pixels;
}

// The tags of an 8-bit gray side x side image, stored in the given compression.
void set_gray_tags(TIFF* tiff, uint16_t compression) {
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, side);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, side);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
}

// The bench's files, written once by libtiff in its default strips of about 8 KB.
struct Files {
  std::filesystem::path folder;
  // Filled before the constructor body runs, which needs the pixels to write the files.
  std::vector<uint8_t> pixels = picture();
  Files() {
    // The process id keeps runs going on at the same time in separate folders. The destructor
    // removes the folder with everything in it, including what the saving benchmarks add.
    folder = std::filesystem::temp_directory_path() /
             ("thinlab-files-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (uint16_t compression : {COMPRESSION_NONE, COMPRESSION_PACKBITS, COMPRESSION_LZW})
      write_with_libtiff(path(compression), compression);
  }
  ~Files() { std::filesystem::remove_all(folder); }
  // The compression tag's number names the file, so a benchmark finds its file from its argument
  // alone: COMPRESSION_NONE is 1 and gives bench-1.tif.
  std::string path(uint16_t compression) const {
    return (folder / ("bench-" + std::to_string(compression) + ".tif")).string();
  }
  void write_with_libtiff(const std::string& name, uint16_t compression) const {
    TIFF* tiff = TIFFOpen(name.c_str(), "w");
    if (!tiff) std::abort();
    set_gray_tags(tiff, compression);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Comes after the width, bits and samples tags because libtiff derives the default strip from
    // the row size.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    for (int y = 0; y < side; ++y)
      if (TIFFWriteScanline(tiff, const_cast<uint8_t*>(&pixels[static_cast<size_t>(y) * side]), y,
                            0) < 0)
        std::abort();
    TIFFClose(tiff);
  }
};

const Files& files() {
  static const Files instance;
  return instance;
}

// The loading and saving benchmarks call this before their loops, so the allocation is not timed.
imgdes full_size_image() {
  imgdes img;
  if (cmallocimage(img, side, side) != 0) std::abort();
  return img;
}

void BM_loadfile(benchmark::State& state) {
  // The argument is the compression tag. The first call of files() makes the picture and writes
  // all three files, here still outside the timing.
  const std::string name = files().path(static_cast<uint16_t>(state.range(0)));
  imgdes img = full_size_image();
  for (auto _ : state) {
    if (loadfile(name.c_str(), FORMAT_TIFF, img) != 0) std::abort();
    benchmark::DoNotOptimize(img.ibuff.get());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{side} * side);
}

// libtiff on its own: open the file and decode every strip into one buffer.
void BM_libtiff_decode(benchmark::State& state) {
  const std::string name = files().path(static_cast<uint16_t>(state.range(0)));
  std::vector<uint8_t> buffer(size_t{side} * side);
  // Silences libtiff's warnings for the rest of the process, not just for this benchmark.
  TIFFSetWarningHandler(nullptr);
  for (auto _ : state) {
    TIFF* tiff = TIFFOpen(name.c_str(), "r");
    if (!tiff) std::abort();
    const tstrip_t strips = TIFFNumberOfStrips(tiff);
    const tmsize_t strip_size = TIFFStripSize(tiff);
    // Strips before the last are all strip_size bytes long, so strip s begins at s * strip_size in
    // the buffer. The -1 asks for the whole strip, however short the last one is.
    for (tstrip_t s = 0; s < strips; ++s)
      if (TIFFReadEncodedStrip(tiff, s, buffer.data() + s * strip_size, -1) < 0) std::abort();
    TIFFClose(tiff);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{side} * side);
}

void BM_savefile(benchmark::State& state) {
  imgdes img = full_size_image();
  std::copy(files().pixels.begin(), files().pixels.end(), img.ibuff.get());
  // Each iteration saves to the same name, so from the second one on an existing file is replaced.
  const std::string name = (files().folder / "saved.tif").string();
  for (auto _ : state)
    if (savefile(name.c_str(), FORMAT_TIFF, img) != 0) std::abort();
  state.SetBytesProcessed(state.iterations() * int64_t{side} * side);
}

// libtiff on its own writing the same file: uncompressed strips of 8192 bytes.
void BM_libtiff_write(benchmark::State& state) {
  const std::string name = (files().folder / "written.tif").string();
  const auto& pixels = files().pixels;
  for (auto _ : state) {
    TIFF* tiff = TIFFOpen(name.c_str(), "w");
    if (!tiff) std::abort();
    set_gray_tags(tiff, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8192 / side);
    // Whole rows only: 8192 / 4000 is 2, so a strip holds 8000 bytes and the file has 2000 strips.
    const int rows = 8192 / side;
    // y moves by a strip's rows while s counts strips: row 6 starts strip 3. The min would shorten
    // the last strip if side were not a multiple of rows.
    for (int y = 0, s = 0; y < side; y += rows, ++s)
      if (TIFFWriteEncodedStrip(tiff, s,
                                const_cast<uint8_t*>(&pixels[static_cast<size_t>(y) * side]),
                                tmsize_t{std::min(rows, side - y)} * side) < 0)
        std::abort();
    TIFFClose(tiff);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{side} * side);
}

// Each Arg registers a separate run, and its value reaches the benchmark as state.range(0).
void compressions(benchmark::internal::Benchmark* bench) {
  bench->Arg(COMPRESSION_NONE)->Arg(COMPRESSION_PACKBITS)->Arg(COMPRESSION_LZW);
  bench->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_libtiff_decode)->Apply(compressions);
BENCHMARK(BM_loadfile)->Apply(compressions);
BENCHMARK(BM_libtiff_write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_savefile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
