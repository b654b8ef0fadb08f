// The platform in-process: colours shown after mode sets and palettes, text cells and
// the cursor, the font tables, screenshot paths, settings from the environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/machine.h"
#include "platform/screen.h"
#include "platform/screenshot.h"
#include "platform/settings.h"
#include "platform/video.h"
#include "png_read.h"
#include "run_program.h"

namespace {

using platform::Rgb;

// Builds 16 entries of three bytes each: i / 3 is the colour index, so bytes 15 to 17 belong to
// colour 5 and hold 80. The top entry is 240, not 255.
std::vector<uint8_t> gray_palette() {
  std::vector<uint8_t> palette(48);
  for (int i = 0; i < 48; ++i) palette[i] = static_cast<uint8_t>(i / 3 * 16);
  return palette;
}

// The screen, the cursor and the mode pause belong to the process, not to a test, so each test
// inherits what the last one left. SetUp clears the pause, which one test raises to 200 ms, and
// TearDown goes back to text mode; tests that draw set their own mode first.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_mode_pause(std::chrono::milliseconds(0)); }
  void TearDown() override { setvideomode(3); }
};

// ---- colours ----------------------------------------------------------------------------

TEST_F(PlatformTest, StandardColoursAfterAModeSet) {
  struct Case {
    int16_t mode;
    uint8_t index;
    Rgb shown;
  };
  // The mode 18 components are multiples of 4 (84 = 21 * 4, 252 = 63 * 4), those of mode 16
  // multiples of 85. Index 6 is brown, with half the green of a dark yellow: 84 beside a red of
  // 168.
  const Case cases[] = {
      {18, 0, {0, 0, 0}},       {18, 1, {0, 0, 168}},    {18, 6, {168, 84, 0}},
      {18, 7, {168, 168, 168}}, {18, 8, {84, 84, 84}},   {18, 12, {252, 84, 84}},
      {18, 15, {252, 252, 252}}, {16, 6, {170, 85, 0}},  {16, 7, {170, 170, 170}},
      {16, 8, {85, 85, 85}},    {16, 15, {255, 255, 255}}, {16, 9, {85, 85, 255}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(setvideomode(c.mode), 0);
    EXPECT_EQ(platform::screen().shown_color(c.index), c.shown)
        << "mode " << c.mode << " index " << int(c.index);
  }
}

TEST_F(PlatformTest, GrayPaletteShowsSixteenGraysOnVgaAndFourOnEga) {
  ASSERT_EQ(setvideomode(18), 0);
  ASSERT_EQ(setegapalette(gray_palette()), 0);
  for (int c = 0; c < 16; ++c) {
    auto v = static_cast<uint8_t>(16 * c);
    EXPECT_EQ(platform::screen().shown_color(static_cast<uint8_t>(c)), (Rgb{v, v, v})) << c;
  }
  ASSERT_EQ(setvideomode(16), 0);
  ASSERT_EQ(setegapalette(gray_palette()), 0);
  // Four neighbouring entries fall on one EGA level. Colour 5 has the value 80, and 80 / 64 = 1
  // gives the second level, 85, the same as 5 / 4 = 1.
  const uint8_t ega_grays[] = {0, 85, 170, 255};
  for (int c = 0; c < 16; ++c) {
    uint8_t v = ega_grays[c / 4];
    EXPECT_EQ(platform::screen().shown_color(static_cast<uint8_t>(c)), (Rgb{v, v, v})) << c;
    // The EGA register values themselves: black, dark gray 56, light gray 7, white 63.
    const uint8_t registers[] = {0, 56, 7, 63};
    // An EGA register holds two bits per component: the low three bits add 170, the next three 85.
    // So 56 (binary 111000) is dark gray, 7 (000111) light gray, and 63 sets both for white.
    EXPECT_EQ(platform::screen().color_registers().attribute[c], registers[c / 4]) << c;
  }
}

TEST_F(PlatformTest, ModeSetClearsAndRestoresStandardColours) {
  ASSERT_EQ(setvideomode(18), 0);
  setegapalette(gray_palette());
  platform::screen().set_pixel(10, 10, 9);
  console::gotoxy(40, 20);
  // Setting the mode that is already on must still be a full reset of pixels, colours and cursor.
  ASSERT_EQ(setvideomode(18), 0);
  EXPECT_EQ(platform::screen().pixel(10, 10), 0);
  EXPECT_EQ(platform::screen().shown_color(7), (Rgb{168, 168, 168}));
  EXPECT_EQ(platform::machine().cursor.column, 0);
  EXPECT_EQ(platform::machine().cursor.line, 0);
}

TEST_F(PlatformTest, PaletteRejectsShortTableAndUnknownModeFails) {
  ASSERT_EQ(setvideomode(18), 0);
  // One byte short of the 48 needed. Its bytes are all 255, so a partly loaded table would show up
  // in the check of colour 15.
  std::vector<uint8_t> short_palette(47, 255);
  EXPECT_EQ(setegapalette(short_palette), -5);
  EXPECT_EQ(platform::screen().shown_color(15), (Rgb{252, 252, 252}));
  EXPECT_EQ(setvideomode(19), -14);
  EXPECT_EQ(platform::screen().mode(), 18);  // a refused mode changes nothing
  VideoInfo info{};
  EXPECT_EQ(pcvideoinfo(info), 0);
  EXPECT_EQ(info.adapter, Adapter::vga);
  EXPECT_EQ(info.mode, 18);
}

TEST_F(PlatformTest, ModeSetPausesForItsPause) {
  platform::set_mode_pause(std::chrono::milliseconds(200));
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(setvideomode(18), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(setvideomode(7), -14);  // a refused mode does not wait
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

TEST_F(PlatformTest, PixelsOffTheScreenAreIgnored) {
  ASSERT_EQ(setvideomode(18), 0);
  platform::Screen& screen = platform::screen();
  screen.set_pixel(-1, 0, 5);
  screen.set_pixel(640, 0, 5);
  screen.set_pixel(0, 480, 5);
  // Reading off the screen gives 0 as well, whatever was written there.
  EXPECT_EQ(screen.pixel(-1, 0), 0);
  EXPECT_EQ(screen.pixel(639, 479), 0);
  screen.row(480)[0] = 3;  // absorbed, not written past the array
  screen.row(-1)[639] = 3;
  // A line number of 480 held at the last line would have put the 3 here.
  EXPECT_EQ(screen.pixel(0, 479), 0);
}

// ---- text -------------------------------------------------------------------------------

// The cell at (column, line), 1-based, as rows of '#' (colour 15) and '.' (colour 0).
std::vector<std::string> cell(int column, int line, int height = 16) {
  std::vector<std::string> rows;
  for (int y = 0; y < height; ++y) {
    std::string row;
    for (int x = 0; x < 8; ++x) {
      uint8_t v = platform::screen().pixel((column - 1) * 8 + x, (line - 1) * height + y);
      // The "?" keeps a leftover fill colour apart from both text colours, so such a cell is
      // neither blank nor equal to a drawn one.
      row += v == 15 ? '#' : v == 0 ? '.' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

bool cell_blank(int column, int line, int height = 16) {
  for (const std::string& row : cell(column, line, height)) {
    if (row != "........") return false;
  }
  return true;
}

// Writes the rows directly and does not call changed(), which is enough for tests that read the
// pixels back themselves.
void fill_screen(uint8_t color) {
  for (int y = 0; y < platform::screen_height; ++y) {
    for (auto& pixel : platform::screen().row(y)) pixel = color;
  }
}

TEST_F(PlatformTest, CharactersAreOpaqueCellsAtTheCursor) {
  ASSERT_EQ(setvideomode(18), 0);
  fill_screen(9);
  console::gotoxy(15, 17);
  console::write("I ");
  // Column 15 starts at x = 112, line 17 at y = 256; the whole cell is 0 or 15.
  std::vector<std::string> i_cell = cell(15, 17);
  int lit = 0;
  for (const std::string& row : i_cell) lit += static_cast<int>(std::count(row.begin(), row.end(), '#'));
  EXPECT_GT(lit, 10);
  // The "I" is 10 rows high in a cell of 16, which leaves 6 empty rows.
  EXPECT_EQ(std::count(i_cell.begin(), i_cell.end(), "........"), 16 - 10) << "glyph rows";
  EXPECT_TRUE(cell_blank(16, 17));  // a blank covers what was under it
  // These four pixels lie just outside the two cells, left, right, above and below: the cells
  // cover x = 112 to 127 and y = 256 to 271, and the fill must survive around them.
  EXPECT_EQ(platform::screen().pixel(111, 256), 9);
  EXPECT_EQ(platform::screen().pixel(128, 256), 9);
  EXPECT_EQ(platform::screen().pixel(112, 255), 9);
  EXPECT_EQ(platform::screen().pixel(112, 272), 9);
}

TEST_F(PlatformTest, LaterCaptionCoversEarlierOne) {
  ASSERT_EQ(setvideomode(18), 0);
  console::gotoxy(53, 17);
  console::write("AFTER THINNING  ADDING  ");
  console::gotoxy(53, 17);
  // Eight characters replace only "AFTER TH"; the other 16 of the first caption stay, which gives
  // the odd line compared below.
  console::write("RESULT  ");
  console::gotoxy(1, 1);
  console::write("RESULT  INNING  ADDING  ");  // what the screen must now show
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(cell(53 + i, 17), cell(1 + i, 1)) << "column " << 53 + i;
  }
}

TEST_F(PlatformTest, LineBreaksAndWrapping) {
  ASSERT_EQ(setvideomode(18), 0);
  console::gotoxy(5, 3);
  console::write("A\nB\rC");
  EXPECT_FALSE(cell_blank(5, 3));
  EXPECT_FALSE(cell_blank(1, 4));  // "B" then overwritten by "C" after "\r"
  EXPECT_TRUE(cell_blank(2, 4));
  console::gotoxy(1, 1);
  console::write("H");
  std::vector<std::string> h = cell(1, 1);
  console::write("\nC");
  EXPECT_NE(cell(1, 4), h);
  console::gotoxy(79, 10);
  console::write("HHH");
  EXPECT_EQ(cell(79, 10), h);
  EXPECT_EQ(cell(80, 10), h);
  EXPECT_EQ(cell(1, 11), h);  // column 80 moves on to column 1 of the next line
  EXPECT_EQ(platform::machine().cursor.column, 1);
  EXPECT_EQ(platform::machine().cursor.line, 10);
}

TEST_F(PlatformTest, TextPastTheLastLineClearsTheLastLineOnly) {
  ASSERT_EQ(setvideomode(18), 0);
  fill_screen(5);
  // Mode 18 has 480 / 16 = 30 lines, so the break after "HH" still finds a free line and only the
  // later ones run past the end.
  console::gotoxy(1, 29);
  console::write("HH\n");
  console::write("H");
  std::vector<std::string> h = cell(1, 29);
  console::write("\nH\nH");  // two lines past the end: still on the last line
  EXPECT_EQ(cell(1, 29), h);   // the picture above is not moved
  EXPECT_EQ(cell(1, 30), h);
  EXPECT_TRUE(cell_blank(2, 30));  // cleared before the text
  EXPECT_EQ(platform::screen().pixel(300, 29 * 16 - 1), 5);
  console::gotoxy(80, 30);
  console::write("H");  // the last cell: the text stays visible until more comes
  EXPECT_EQ(cell(80, 30), h);
  console::write("H");
  EXPECT_EQ(cell(1, 30), h);
  EXPECT_TRUE(cell_blank(80, 30));
}

TEST_F(PlatformTest, ModeSixteenHasFourteenLineCellsAndTwentyFiveLines) {
  ASSERT_EQ(setvideomode(16), 0);
  console::gotoxy(1, 25);
  console::write("H\nH");
  EXPECT_FALSE(cell_blank(1, 25, 14));
  EXPECT_EQ(platform::screen().pixel(3, 350), 0);
  bool lit = false;
  for (int y = 336; y < 350; ++y) lit |= platform::screen().pixel(1, y) == 15;
  EXPECT_TRUE(lit);
  console::gotoxy(99, 99);  // held on the screen
  EXPECT_EQ(platform::machine().cursor.column, 79);
  EXPECT_EQ(platform::machine().cursor.line, 24);
}

TEST_F(PlatformTest, TextModeDrawsNothing) {
  ASSERT_EQ(setvideomode(3), 0);
  console::write("HELLO");
  EXPECT_EQ(platform::screen().pixel(1, 4), 0);
}

// The committed glyph tables are what their generator makes from the system's console
// fonts (skipped where those fonts or Python are missing).
TEST(PlatformFont, TablesMatchTheirGenerator) {
  // Both the font file and a working python3 are needed; a nonzero result from the shell means
  // that python3 did not run.
  if (!std::filesystem::exists("/usr/share/consolefonts/Lat15-Terminus16.psf.gz") ||
      std::system("python3 -c '' 2>/dev/null") != 0) {
    GTEST_SKIP() << "console fonts or python3 missing";
  }
  ScratchDir dir;
  std::string command = "python3 " THINLAB_SOURCE_DIR "/scripts/make-console-font " + dir.path().string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const char* name : {"console_font_8x16.cpp", "console_font_8x14.cpp"}) {
    auto read = [](const std::filesystem::path& path) {
      std::ifstream in(path);
      // Stream buffer iterators take the file byte by byte, blanks and line breaks included, so
      // the comparison is exact.
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read(dir / name), read(std::filesystem::path(THINLAB_SOURCE_DIR) / "platform/font" / name))
        << name;
  }
}

// ---- screenshots ------------------------------------------------------------------------

TEST_F(PlatformTest, ScreenshotPathNumbering) {
  EXPECT_EQ(platform::screenshot_path("/tmp/shot-%d.png", 3), "/tmp/shot-3.png");
  EXPECT_EQ(platform::screenshot_path("/tmp/shot.png", 3), "/tmp/shot.png");
  // Only the first "%d" is replaced, and "%s" stays as it is: the pattern is not treated as a
  // printf format.
  EXPECT_EQ(platform::screenshot_path("/tmp/%s-%d-%d.png", 12), "/tmp/%s-12-%d.png");
}

// ---- settings ---------------------------------------------------------------------------

TEST(PlatformSettings, EnvironmentValues) {
  struct Case {
    const char* name;
    const char* value;
    bool complains;
    platform::Settings expected;
  };
  using platform::DisplayChoice;
  // Starts from the defaults and changes one field, so each expected value also checks that the
  // other settings keep their defaults.
  auto with = [](auto change) {
    platform::Settings settings;
    change(settings);
    return settings;
  };
  auto scale = [&](int value) { return with([&](auto& s) { s.scale = value; }); };
  auto display = [&](DisplayChoice value) { return with([&](auto& s) { s.display = value; }); };
  auto adapter = [&](Adapter value) { return with([&](auto& s) { s.adapter = value; }); };
  const platform::Settings defaults;
  // Scales run from 1 to 8. The whole value must be a number, so "2x" is refused and not read as
  // 2, and names are matched with their case, so "Window" is unknown. A refused value leaves the
  // default.
  const Case cases[] = {
      {"THINLAB_SCALE", "5", false, scale(5)},
      {"THINLAB_SCALE", "1", false, scale(1)},
      {"THINLAB_SCALE", "8", false, scale(8)},
      {"THINLAB_SCALE", "0", true, defaults},
      {"THINLAB_SCALE", "9", true, defaults},
      {"THINLAB_SCALE", "2x", true, defaults},
      {"THINLAB_SCALE", "-3", true, defaults},
      {"THINLAB_DISPLAY", "window", false, display(DisplayChoice::window)},
      {"THINLAB_DISPLAY", "headless", false, display(DisplayChoice::headless)},
      {"THINLAB_DISPLAY", "Window", true, defaults},
      {"THINLAB_ADAPTER", "ega", false, adapter(Adapter::ega)},
      {"THINLAB_ADAPTER", "none", false, adapter(Adapter::none)},
      {"THINLAB_ADAPTER", "cga", true, defaults},
      {"THINLAB_SCREENSHOT", "/x/%d.png", false, with([](auto& s) { s.screenshot = "/x/%d.png"; })},
  };
  for (const Case& c : cases) {
    std::string messages;
    // The lookup knows one variable and returns null for the others, so the real environment plays
    // no part and only that variable can cause a message.
    platform::Settings got = platform::parse_settings(
        [&](const char* name) { return std::string(name) == c.name ? c.value : nullptr; },
        messages);
    EXPECT_EQ(got.display, c.expected.display) << c.name << "=" << c.value;
    EXPECT_EQ(got.adapter, c.expected.adapter) << c.name << "=" << c.value;
    EXPECT_EQ(got.scale, c.expected.scale) << c.name << "=" << c.value;
    EXPECT_EQ(got.screenshot, c.expected.screenshot) << c.name << "=" << c.value;
    EXPECT_EQ(!messages.empty(), c.complains) << c.name << "=" << c.value;
    if (c.complains) {
      EXPECT_NE(messages.find(c.name), std::string::npos) << messages;
    }
  }
}

}  // namespace
