#pragma once
// Runs an image program headless in a scratch folder on a TEST.TIF made by the test, and
// checks the tiles of the screen it leaves at its key wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>

#include "imageops/imagefile.h"
#include "imageops/imgdes.h"
#include "png_read.h"
#include "run_program.h"

// Gray level of image pixel (x, y), x the column and y the row.
using GrayAt = std::function<int(int x, int y)>;

// A tile of the 640 x 480 screen: top-left pixel and the image rows it shows (the bottom
// tiles are cut by the screen's edge after 218 rows).
struct Tile {
  const char* name;
  int x, y, rows;
};
constexpr Tile top_left{"top-left", 42, 2, 234};
constexpr Tile top_right{"top-right", 340, 2, 234};
constexpr Tile bottom_left{"bottom-left", 42, 262, 218};
constexpr Tile bottom_right{"bottom-right", 340, 262, 218};

constexpr int image_columns = 256;
constexpr int image_rows = 234;

enum class TestFiles { both, without_test1, without_test, garbage_test };

struct ProgramRun {
  RunResult result;
  IndexedPng screen;  // the screen at the key wait; `error` set when there was none
};

inline void save_test_image(const std::filesystem::path& path, const GrayAt& gray) {
  imgdes img;
  ASSERT_EQ(cmallocimage(img, image_columns, image_rows), 0);
  for (int y = 0; y < image_rows; ++y)
    for (int x = 0; x < image_columns; ++x) setpixelgray(img, x, y, gray(x, y));
  ASSERT_EQ(savefile(path.c_str(), FORMAT_TIFF, img), 0) << path;
}

// "TEST.TIF" holds `test_tif`; "test1.tif" a uniform image that no program looks at.
inline ProgramRun run_image_program(const std::string& program, const GrayAt& test_tif,
                                    TestFiles files = TestFiles::both) {
  ScratchDir dir;
  if (files != TestFiles::without_test && files != TestFiles::garbage_test)
    save_test_image(dir / "TEST.TIF", test_tif);
  if (files == TestFiles::garbage_test) {
    // A TIFF signature whose first directory lies far past the end of the file.
    constexpr char bytes[] = {'I', 'I', 42, 0, 0, 0, 0, 0x7f, 'x', 'y'};
    std::ofstream(dir / "TEST.TIF", std::ios::binary).write(bytes, sizeof bytes);
  }
  if (files != TestFiles::without_test1)
    save_test_image(dir / "test1.tif", [](int, int) { return 77; });
  const auto shot = dir / "screen.png";
  ProgramRun run;
  RunOptions options;
  options.env = {{"THINLAB_DISPLAY", "headless"}, {"THINLAB_SCREENSHOT", shot.string()}};
  options.cwd = dir.path();
  run.result = run_program(program_path(program), options);
  run.screen = read_indexed_png(shot);
  return run;
}

// Screen text lines (counted from 1, 16 pixels high in mode 18) that hold captions or
// messages; the pixels under them are not compared.
using TextLines = std::initializer_list<int>;

// Every pixel of the tile outside the text lines must show colour index gray >> 4.
inline testing::AssertionResult tile_shows(const IndexedPng& screen, const Tile& tile,
                                           const GrayAt& expected, TextLines text_lines) {
  if (!screen.error.empty()) return testing::AssertionFailure() << screen.error;
  if (screen.width != 640 || screen.height != 480)
    return testing::AssertionFailure() << "screen is " << screen.width << "x" << screen.height;
  int mismatches = 0;
  std::ostringstream first;
  for (int y = 0; y < tile.rows; ++y) {
    const int screen_y = tile.y + y;
    bool under_text = false;
    for (const int line : text_lines) under_text |= screen_y / 16 + 1 == line;
    if (under_text) continue;
    for (int x = 0; x < image_columns; ++x) {
      const int want = expected(x, y) >> 4;
      const int got = screen.at(tile.x + x, screen_y);
      if (got != want && mismatches++ == 0)
        first << " first at image (" << x << ", " << y << "): index " << got << ", expected "
              << want;
    }
  }
  if (mismatches == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << tile.name << " tile: " << mismatches << " pixels differ;" << first.str();
}

// A caption of `length` characters at text cursor (column, line), drawn over `tile`:
// where its cells cover the tile they hold only the text's colours, glyph pixels in 15 on
// 0, and both of them. A tile without the caption shows its own shades there.
inline testing::AssertionResult caption_shown(const IndexedPng& screen, const Tile& tile,
                                              int column, int line, int length) {
  if (!screen.error.empty()) return testing::AssertionFailure() << screen.error;
  bool glyph = false, background = false;
  const int top = std::max(tile.y, (line - 1) * 16),
            bottom = std::min(tile.y + tile.rows, line * 16);
  const int left = std::max(tile.x, (column - 1) * 8);
  const int right = std::min(tile.x + image_columns, (column - 1 + length) * 8);
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const int index = screen.at(x, y);
      if (index != 0 && index != 15)
        return testing::AssertionFailure()
               << "index " << index << " at screen (" << x << ", " << y
               << ") inside the caption at (" << column << ", " << line << ")";
      glyph |= index == 15;
      background |= index == 0;
    }
  }
  if (glyph && background) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "no text at (" << column << ", " << line << ")";
}
