// rawpeel: loading its byte file, its two thinning passes, and whole runs of the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "rawpeel/raw_buffer.h"
#include "rawpeel/raw_loading.h"
#include "rawpeel/raw_thinning.h"
#include "png_read.h"
#include "run_program.h"

namespace {

using rawpeel::buffer_size;
using rawpeel::first_centre;
using rawpeel::last_centre;
using rawpeel::pass1_offsets;
using rawpeel::pass2_offsets;
using rawpeel::thinning_pass;

// THINLAB_BIN_DIR is defined for this test, so the programs are found wherever it runs.
std::filesystem::path built_program(const std::string& name) {
  return std::filesystem::path(THINLAB_BIN_DIR) / name;
}

// Columns may run past a row's end: offset(3, 255) is 1023 and the next byte, 1024, is offset(4,
// 0). The wrap-around test depends on this.
constexpr int offset(int row, int column) { return row * 256 + column; }

// A zeroed buffer of the program's full size, kept on the heap, with helpers to draw a figure in
// it and read it back as text.
struct Buffer {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(buffer_size, 0);
  // The view borrows `bytes` and has a fixed length, so a vector assigned to `bytes` must hold at
  // least buffer_size bytes, and a view taken before such an assignment must not be used after it.
  rawpeel::RawBuffer span() { return rawpeel::RawBuffer(bytes.data(), buffer_size); }
  // Draws `picture` ('#' set, '.' clear) with its top-left cell at (row, column).
  void draw(int row, int column, const std::vector<std::string>& picture, uint8_t set = 1) {
    // Clear cells are written as 0 too, so drawing over earlier content replaces it. `set` must be
    // odd for the cell to count as ink in picture().
    for (std::size_t y = 0; y < picture.size(); ++y)
      for (std::size_t x = 0; x < picture[y].size(); ++x)
        bytes[offset(row + y, column + x)] = picture[y][x] == '#' ? set : 0;
  }
  std::vector<std::string> picture(int row, int column, int rows, int columns) const {
    std::vector<std::string> out;
    for (int y = 0; y < rows; ++y) {
      std::string line;
      // Only bit 0 decides, as in the thinning: 0x81 reads as '#', 0xFE as '.'.
      for (int x = 0; x < columns; ++x) line += (bytes[offset(row + y, column + x)] & 1) ? '#' : '.';
      out.push_back(line);
    }
    return out;
  }
};

// The same seed gives the same bytes on each run, so a failure can be repeated. The cast keeps the
// low eight bits of each generated value.
std::vector<uint8_t> random_bytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  // Opening truncates what an earlier case left under the same name, and the stream's destructor
  // flushes the data before the caller opens the file for reading.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ---- loading

TEST(RawLoading, StoresTheFirstBytesOfTheFile) {
  ScratchDir dir;
  std::vector<uint8_t> every_value(256 * 3);
  // Counts down from 255 to 0 three times: i = 255 gives 0, and i = 256 wraps round to 255.
  // Leading with 0xFF catches a loader that confuses that byte with EOF.
  for (std::size_t i = 0; i < every_value.size(); ++i) every_value[i] = static_cast<uint8_t>(255 - i);
  const std::vector<uint8_t> longer = random_bytes(buffer_size + 5000, 7);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    // How many bytes load() should report and copy: the file's length, capped at buffer_size.
    std::size_t stored;
  };
  const Case cases[] = {
      {"empty", {}, 0},
      {"every value, 0xFF first", every_value, every_value.size()},
      {"exactly the buffer", std::vector<uint8_t>(longer.begin(), longer.begin() + buffer_size),
       buffer_size},
      {"longer than the buffer", longer, buffer_size},
  };
  for (const Case& c : cases) {
    write_file(dir / "input", c.file);
    rawpeel::InputFile file = rawpeel::open_input((dir / "input").c_str());
    // Stops the test here, since load() below would otherwise be handed a null file.
    ASSERT_TRUE(file) << c.name;
    Buffer buffer;
    const rawpeel::LoadResult result = rawpeel::load(file.get(), buffer.span());
    EXPECT_EQ(result.status, rawpeel::LoadStatus::complete) << c.name;
    EXPECT_EQ(result.stored, c.stored) << c.name;
    // The part past `stored` is expected to be zero, as the fresh Buffer was, so a short file must
    // not disturb the bytes behind its own.
    std::vector<uint8_t> expected(buffer_size, 0);
    std::copy_n(c.file.begin(), c.stored, expected.begin());
    EXPECT_TRUE(buffer.bytes == expected) << c.name;
  }
}

TEST(RawLoading, RefusesWhatCannotBeOpened) {
  ScratchDir dir;
  EXPECT_FALSE(rawpeel::open_input((dir / "missing").c_str()));
  // Linux lets a directory be opened read-only and fails only when it is read, so this case is
  // distinct from the missing file.
  EXPECT_FALSE(rawpeel::open_input(dir.path().c_str())) << "a directory";
  write_file(dir / "present", {1, 2, 3});
  // The counterpart to the refusals: without it, an open_input that always failed would pass this
  // test.
  EXPECT_TRUE(rawpeel::open_input((dir / "present").c_str()));
}

TEST(RawLoading, ReportsAReadError) {
  // The file opens, but reading its first byte fails (address 0 is never mapped).
  rawpeel::InputFile file = rawpeel::open_input("/proc/self/mem");
  ASSERT_TRUE(file);
  Buffer buffer;
  EXPECT_EQ(rawpeel::load(file.get(), buffer.span()).status, rawpeel::LoadStatus::read_error);
}

// ---- thinning

TEST(RawThinning, SquareInTwoPasses) {
  // Each cleared byte is seen at once by the windows that follow: the whole square but
  // its bottom row goes in the first pass, and the second leaves that line alone.
  Buffer buffer;
  buffer.draw(100, 100, {"###", "###", "###"});
  thinning_pass(buffer.span(), pass1_offsets);
  // The window starts one cell above and to the left of the square, so it also shows a border that
  // must stay clear. The surviving line is buffer row 102.
  EXPECT_EQ(buffer.picture(99, 99, 5, 5),
            (std::vector<std::string>{".....", ".....", ".....", ".###.", "....."}));
  thinning_pass(buffer.span(), pass2_offsets);
  EXPECT_EQ(buffer.picture(99, 99, 5, 5),
            (std::vector<std::string>{".....", ".....", ".....", ".###.", "....."}));
}

TEST(RawThinning, OnlyTheLowestBitCounts) {
  // The same figure stored as 0/1 and as random bytes of the same parity thins the same
  // way; every byte a pass clears becomes 0 and the others keep their value.
  const std::vector<uint8_t> noise = random_bytes(buffer_size, 11);
  Buffer plain;
  Buffer stored;
  for (std::size_t i = 0; i < buffer_size; ++i) {
    plain.bytes[i] = noise[i] & 1;
    stored.bytes[i] = noise[i];
  }
  // Both buffers go through the first pass before either sees the second, so they stay in step and
  // can be compared byte by byte afterwards.
  for (const auto* offsets : {&pass1_offsets, &pass2_offsets}) {
    thinning_pass(plain.span(), *offsets);
    thinning_pass(stored.span(), *offsets);
  }
  std::size_t cleared = 0;
  for (std::size_t i = 0; i < buffer_size; ++i) {
    // `plain` holds only 0 and 1, so it can be compared directly with the parity of `stored`.
    // ASSERT ends the test at the first mismatch instead of reporting a flood of them.
    ASSERT_EQ(stored.bytes[i] & 1, plain.bytes[i]) << "offset " << i;
    if (stored.bytes[i] != noise[i]) {
      ASSERT_EQ(stored.bytes[i], 0) << "offset " << i;
      ++cleared;
    }
  }
  // Guards against an empty success: passes that cleared nothing would satisfy the loop above.
  EXPECT_GT(cleared, 1000u);
}

TEST(RawThinning, ChangesOnlyTheCentres) {
  const std::vector<uint8_t> noise = random_bytes(buffer_size, 3);
  Buffer buffer;
  buffer.bytes = noise;
  thinning_pass(buffer.span(), pass1_offsets);
  thinning_pass(buffer.span(), pass2_offsets);
  for (std::size_t i = 0; i < buffer_size; ++i) {
    // Both ends of the range are centres themselves. Offsets 0 to 256 and those from 65,793 up
    // must come through both passes unchanged, although the windows of nearby centres read some of
    // them.
    if (i < first_centre || i > last_centre) {
      ASSERT_EQ(buffer.bytes[i], noise[i]) << "offset " << i;
    }
  }
}

TEST(RawThinning, FirstAndLastCentre) {
  // The top-left byte of a 2 x 2 square goes when it is a centre.
  struct Case {
    int top_left;
    bool cleared;
  };
  const Case cases[] = {
      {offset(1, 0), false},  // offset 256, one before the first centre
      {first_centre, true},
      {last_centre, true},  // row 257, column 0; the square reaches offset 66,049
      {last_centre + 1, false},
  };
  for (const Case& c : cases) {
    Buffer buffer;
    // The square's four bytes: a top-left at 65,792 also sets 65,793, 66,048 and 66,049. Only the
    // top-left one is checked, because the other three may be centres with a different outcome.
    for (int at : {c.top_left, c.top_left + 1, c.top_left + 256, c.top_left + 257}) buffer.bytes[at] = 1;
    thinning_pass(buffer.span(), pass1_offsets);
    EXPECT_EQ(buffer.bytes[c.top_left] == 0, c.cleared) << "offset " << c.top_left;
  }
}

TEST(RawThinning, RowsWrapAroundAtTheirEnds) {
  // Each figure is a short stroke only because the row ends meet: column 255 of one
  // row touches column 0 of the next. Kept apart, every byte would have one neighbour
  // at most and stay.
  struct Case {
    const char* name;
    const rawpeel::NeighbourOffsets* offsets;
    std::vector<int> set;
    // The offset of the one byte that should go, not a count; the other offsets in `set` must stay
    // 1.
    int cleared;
  };
  // In the first case south-east is +257, so 1023 leads to 1280, which is offset(5, 0). In the
  // second south-west is +255, so 768 leads to 1023, which is offset(3, 255).
  const Case cases[] = {
      {"first pass: south-east of column 255 is column 0 two rows down", &pass1_offsets,
       {offset(3, 255), offset(4, 255), offset(5, 0)}, offset(3, 255)},
      {"second pass: south-west of column 0 is column 255 of its own row", &pass2_offsets,
       {offset(3, 0), offset(4, 0), offset(3, 255)}, offset(3, 0)},
  };
  for (const Case& c : cases) {
    Buffer buffer;
    for (int at : c.set) buffer.bytes[at] = 1;
    thinning_pass(buffer.span(), *c.offsets);
    for (int at : c.set) EXPECT_EQ(buffer.bytes[at], at == c.cleared ? 0 : 1) << c.name << ", offset " << at;
  }
}

// ---- whole runs

RunResult run_rawpeel(const std::vector<std::string>& args,
                      std::vector<std::pair<std::string, std::string>> env = {}) {
  // The pairs in `env` are set in the child alone, over the environment it inherits, so one run's
  // adapter or screenshot path does not leak into the next.
  RunOptions options;
  options.args = args;
  options.env = std::move(env);
  return run_program(built_program("rawpeel"), options);
}

TEST(RawpeelProgram, RefusesBadArgumentsAndFiles) {
  ScratchDir dir;
  // This file exists, so the two-argument case is refused for its argument count and not for a
  // missing first file.
  write_file(dir / "present", {1, 2, 3});
  const std::string missing = (dir / "missing").string();
  const std::string folder = dir.path().string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  };
  // The messages are expected on standard output, newline included, with standard error left empty
  // and exit status 1 throughout.
  const Case cases[] = {
      {"no argument", {}, "You forget to enter a filename\n"},
      {"two arguments", {(dir / "present").string(), "x"}, "You forget to enter a filename\n"},
      {"missing file", {missing}, "Cannot open " + missing + "\n"},
      {"a directory", {folder}, "Cannot open " + folder + "\n"},
      {"a file that fails to read", {"/proc/self/mem"}, "Cannot read /proc/self/mem\n"},
  };
  for (const Case& c : cases) {
    const RunResult run = run_rawpeel(c.args);
    EXPECT_EQ(run.exit_status, 1) << c.name;
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_EQ(run.err, "") << c.name;
  }
}

TEST(RawpeelProgram, RefusesAnUnreadableFile) {
  // Root can open a file whatever its mode, so the refusal could not be provoked.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  ScratchDir dir;
  write_file(dir / "locked", {1, 2, 3});
  // Removing the file's own permissions does not hinder the clean-up, since deleting it needs
  // write access to the directory only.
  std::filesystem::permissions(dir / "locked", std::filesystem::perms::none);
  const RunResult run = run_rawpeel({(dir / "locked").string()});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "Cannot open " + (dir / "locked").string() + "\n");
}

// What the screen should show for `bytes` as the buffer after thinning.
std::vector<uint8_t> plotted_screen(const std::vector<uint8_t>& bytes, int height) {
  // Each pair is the x, y of a block's top-left pixel. Two blocks side by side take 512 of the 640
  // columns, leaving 64 clear on either side.
  const int origins[4][2] = {{64, 0}, {320, 0}, {64, 256}, {320, 256}};
  std::vector<uint8_t> screen(640 * height, 0);
  for (int block = 0; block < 4; ++block)
    for (int i = 0; i < 256; ++i)
      for (int j = 0; j < 256; ++j) {
        const int x = origins[block][0] + j;
        const int y = origins[block][1] + i;
        // Only the height needs a check, as x reaches 575 at most. The lower blocks start at y =
        // 256, so they show 224 rows on a 480-line screen and 94 on a 350-line one.
        if ((bytes[block * 65'536 + i * 256 + j] & 1) && y < height) screen[y * 640 + x] = 7;
      }
  return screen;
}

TEST(RawpeelProgram, PlotsTheThinnedBufferAsFourBlocks) {
  ScratchDir dir;
  std::vector<uint8_t> file = random_bytes(buffer_size, 5);
  Buffer thinned;
  thinned.bytes = file;
  // The expected picture comes from the same two passes the program should run, so this test
  // covers loading, pass order and plotting; the thinning rule itself is checked by the tests
  // above.
  thinning_pass(thinned.span(), pass1_offsets);
  thinning_pass(thinned.span(), pass2_offsets);
  write_file(dir / "input.raw", file);

  struct Case {
    const char* adapter;
    int height;
  };
  for (const Case c : {Case{"vga", 480}, Case{"ega", 350}}) {
    const RunResult run = run_rawpeel(
        {(dir / "input.raw").string()},
        {{"THINLAB_SCREENSHOT", (dir / "screen.png").string()}, {"THINLAB_ADAPTER", c.adapter}});
    ASSERT_EQ(run.exit_status, 0) << c.adapter << ": " << run.err;
    const IndexedPng png = read_indexed_png(dir / "screen.png");
    ASSERT_EQ(png.error, "") << c.adapter;
    ASSERT_EQ(png.width, 640);
    // Both runs write to the same path, so the height also shows that the second run replaced the
    // first one's picture.
    ASSERT_EQ(png.height, c.height);
    const std::vector<uint8_t> expected = plotted_screen(thinned.bytes, c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < 640; ++x)
        ASSERT_EQ(png.at(x, y), expected[y * 640 + x]) << c.adapter << " at " << x << "," << y;
  }
}

TEST(RawpeelProgram, PlotsOddBytesOnly) {
  // Single bytes, each with no neighbours, so the thinning leaves them alone.
  ScratchDir dir;
  std::vector<uint8_t> file(buffer_size, 0);
  struct Dot {
    int block, row, column;
    uint8_t value;
    int x, y;  // where it shows, or -1
  };
  // Positions follow the block origins: block 3, row 100, column 9 shows at x = 320 + 9 = 329, y =
  // 256 + 100 = 356. Rows 223 and 224 of block 2 land on y = 479, the last line, and y = 480, just
  // off the screen; both lie past last_centre, so no pass changes them.
  const Dot dots[] = {
      {0, 10, 20, 0x01, 84, 10},     {0, 10, 30, 0xFF, 94, 10},  {0, 10, 40, 0x81, 104, 10},
      {0, 10, 50, 0xFE, -1, -1},     {0, 10, 60, 0x80, -1, -1},  {1, 0, 0, 0x03, 320, 0},
      {1, 255, 255, 0x7F, 575, 255}, {2, 223, 5, 0x11, 69, 479}, {2, 224, 5, 0x11, -1, -1},
      {3, 100, 7, 0x02, -1, -1},     {3, 100, 9, 0x05, 329, 356},
  };
  for (const Dot& d : dots) file[d.block * 65'536 + d.row * 256 + d.column] = d.value;
  write_file(dir / "dots.raw", file);
  const RunResult run =
      run_rawpeel({(dir / "dots.raw").string()}, {{"THINLAB_SCREENSHOT", (dir / "dots.png").string()}});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const IndexedPng png = read_indexed_png(dir / "dots.png");
  ASSERT_EQ(png.error, "");
  int lit = 0;
  // Counts lit pixels over the whole screen. With the seven expected dots confirmed one by one,
  // equal totals prove that nothing else was drawn, including the dots marked -1.
  for (uint8_t index : png.pixels) lit += index != 0 ? 1 : 0;
  int shown = 0;
  for (const Dot& d : dots) {
    if (d.x < 0) continue;
    ++shown;
    EXPECT_EQ(png.at(d.x, d.y), 7) << "byte " << int{d.value} << " of block " << d.block;
  }
  EXPECT_EQ(lit, shown) << "even bytes and rows below the screen show nothing";
}

TEST(RawpeelProgram, RunsOnWithoutAGraphicsScreen) {
  ScratchDir dir;
  write_file(dir / "empty.raw", {});
  const auto screenshot = dir / "screen.png";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    bool screenshot;
  };
  const Case cases[] = {
      {"empty file", {{"THINLAB_SCREENSHOT", screenshot.string()}}, true},
      {"no adapter",
       {{"THINLAB_SCREENSHOT", screenshot.string()}, {"THINLAB_ADAPTER", "none"}},
       false},
  };
  for (const Case& c : cases) {
    // Clears the picture left by the case before, so that its existence below tells about this
    // run. Removing a file that is not there is no error.
    std::filesystem::remove(screenshot);
    const RunResult run = run_rawpeel({(dir / "empty.raw").string()}, c.env);
    EXPECT_EQ(run.exit_status, 0) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    ASSERT_EQ(std::filesystem::exists(screenshot), c.screenshot) << c.name;
    if (c.screenshot) {
      const IndexedPng png = read_indexed_png(screenshot);
      // An empty file leaves the buffer all zero, so the 307,200 pixels should be background. A
      // picture that could not be read has no pixels and fails here as well.
      EXPECT_EQ(std::count(png.pixels.begin(), png.pixels.end(), 0), 640 * 480) << c.name;
    }
  }
}

}  // namespace
