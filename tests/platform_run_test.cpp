// Whole runs of a small program over the platform: standard output, keys and typed
// numbers from standard input, adapters, screenshots at key waits, bad settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "png_read.h"
#include "run_program.h"

namespace {

// Each test here goes through this: steps become the probe's arguments in order, input its whole
// standard input and env the settings for that run. The probe prints its results in brackets
// between the plain text, so one comparison of run.out checks values and order together. With the
// default empty input, a key wait meets the end of input and gives -1.
RunResult probe(std::vector<std::string> steps, std::string input = "",
                std::vector<std::pair<std::string, std::string>> env = {}) {
  RunOptions options;
  options.args = std::move(steps);
  options.stdin_data = std::move(input);
  options.env = std::move(env);
  options.timeout_seconds = 20;
  return run_program(PLATFORM_PROBE, options);
}

TEST(PlatformRun, EverythingPrintedReachesStandardOutputInEveryMode) {
  // The doubled backslashes hand the probe a backslash and a letter, which its unescape turns into
  // real line controls.
  RunResult run = probe({"text=one\\n", "mode=18", "goto=40,3", "text=two  \\r\\n",
                         "mode=16", "text=three", "mode=3", "text=four\\n"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // A mode step prints only on failure, so nothing stands between the texts. The blanks before
  // "\r\n" survive, and "four" follows "three" directly because no line break was written between
  // them.
  EXPECT_EQ(run.out, "one\ntwo  \r\nthreefour\n");
  EXPECT_EQ(run.err, "");
}

TEST(PlatformRun, KeysAndEndOfInput) {
  struct Case {
    std::vector<std::string> steps;
    std::string input;
    std::string out;
  };
  // A key is the plain byte value: "x" is 120, escape 27, and "\n" stays 10. The byte 0xff must
  // come back as 255, as -1 is kept for the end of input.
  const Case cases[] = {
      {{"key", "key"}, "x", "[key=120][key=-1]"},
      {{"key"}, "", "[key=-1]"},
      {{"mode=18", "key", "key"}, "\x1b", "[key=27][key=-1]"},
      {{"key", "mode=18", "key"}, "\n\xff", "[key=10][key=255]"},
      {{"hit", "key", "hit", "key"}, "y", "[hit=1][key=121][hit=1][key=-1]"},  // the end counts
      {{"mode=16", "hit", "key"}, "", "[hit=1][key=-1]"},
  };
  for (const Case& c : cases) {
    RunResult run = probe(c.steps, c.input, {{"THINLAB_SCREENSHOT", ""}});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.out, c.out) << c.steps.front();
  }
}

TEST(PlatformRun, TypedNumbers) {
  struct Case {
    std::string input;
    std::string out;
  };
  // Each run reads twice, so the second result shows what the first read left behind. For
  // "abc\n9\n" the bad line is used up whole and the next read gives 9; for "\n\n+5\n" the empty
  // lines are skipped. 99999999999 does not fit an int and counts as not a number.
  const Case cases[] = {
      {"42\n", "[int=42][eof]"},
      {"  -7 \n", "[int=-7][eof]"},
      {"\n\n+5\n", "[int=5][eof]"},
      {"12", "[int=12][eof]"},
      {"abc\n9\n", "[nan][int=9]"},
      {"12abc\n", "[int=12][eof]"},     // a formatted read takes the leading number
      {"128 junk\n7\n", "[int=128][int=7]"},  // and drops the rest of the line
      {"x12\n", "[nan][eof]"},
      {"99999999999\n", "[nan][eof]"},
      {"", "[eof][eof]"},
  };
  for (const Case& c : cases) {
    RunResult run = probe({"int", "int"}, c.input);
    EXPECT_EQ(run.out, c.out) << "input " << c.input;
  }
}

TEST(PlatformRun, AdapterLimitsModes) {
  struct Case {
    const char* adapter;
    std::vector<std::string> steps;
    std::string out;
  };
  // A refused mode prints -14, while mode 3 prints nothing because it works with each adapter
  // listed. For "plot" the driver is what initgraph wrote back: 9 for VGA, 3 for EGA, -2 without
  // an adapter. The probe does not stop at -2, so the drawing calls and the key wait must also get
  // through without graphics.
  const Case cases[] = {
      {"ega", {"mode=18", "mode=16", "mode=3"}, "[mode=-14]"},
      {"none", {"mode=18", "mode=16", "mode=3"}, "[mode=-14][mode=-14]"},
      {"none", {"plot"}, "[driver=-2][key=-1]"},
      {"ega", {"plot"}, "[driver=3][key=-1]"},
      {"vga", {"plot"}, "[driver=9][key=-1]"},
  };
  for (const Case& c : cases) {
    RunResult run = probe(c.steps, "", {{"THINLAB_ADAPTER", c.adapter}});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, c.out) << c.adapter << " " << c.steps.front();
  }
}

TEST(PlatformRun, PlottedPixelsOnVgaAndEga) {
  struct Case {
    const char* adapter;
    int height;
    PngColor light_gray;
  };
  const Case cases[] = {{"vga", 480, {168, 168, 168}}, {"ega", 350, {170, 170, 170}}};
  for (const Case& c : cases) {
    ScratchDir dir;
    // The path has no number, so the checks below hold only if the second key wait, after
    // closegraph, leaves the plotted picture in place.
    RunResult run = probe({"plot", "key"}, "",
                          {{"THINLAB_ADAPTER", c.adapter}, {"THINLAB_SCREENSHOT", (dir / "plot.png").string()}});
    EXPECT_EQ(run.out, "[driver=" + std::string(c.adapter[0] == 'v' ? "9" : "3") + "][key=-1][key=-1]");
    IndexedPng shot = read_indexed_png(dir / "plot.png");
    ASSERT_EQ(shot.error, "") << c.adapter;
    EXPECT_EQ(shot.height, c.height);
    EXPECT_EQ(shot.at(0, 300), 7);
    EXPECT_EQ(shot.at(1, 300), 0);
    EXPECT_EQ(shot.at(638, 300), 7);
    EXPECT_EQ(shot.at(0, 5), 0);
    EXPECT_EQ(shot.palette[7], c.light_gray);
  }
}

TEST(PlatformRun, ScreenshotsAtKeyWaitsInGraphicsModes) {
  ScratchDir dir;
  // The first and last key steps wait in text mode. They must not use up a number either, or
  // shot-1 would not be the 480-line picture.
  std::string pattern = (dir / "shot-%d.png").string();
  RunResult run = probe({"key", "mode=18", "gray", "fill=3", "goto=1,1", "text=HI", "key",
                         "mode=16", "fill=12", "key", "mode=3", "key"},
                        "", {{"THINLAB_SCREENSHOT", pattern}});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Only the two waits in graphics modes count.
  EXPECT_FALSE(std::filesystem::exists(dir / "shot-3.png"));

  IndexedPng first = read_indexed_png(dir / "shot-1.png");
  ASSERT_EQ(first.error, "");
  EXPECT_EQ(first.width, 640);
  EXPECT_EQ(first.height, 480);
  EXPECT_EQ(first.bit_depth, 8);
  // Stops the test here if the table is short, since the loop below indexes all 16 entries.
  ASSERT_EQ(first.palette.size(), 16u);
  for (int c = 0; c < 16; ++c) {
    auto v = static_cast<uint8_t>(16 * c);
    EXPECT_EQ(first.palette[c], (PngColor{v, v, v}));
  }
  EXPECT_EQ(first.at(320, 479), 3);
  EXPECT_EQ(first.at(0, 0), 0);  // the text cell's background
  // "HI" fills two cells of 8 x 16 pixels. The count goes by index 15, which the gray palette
  // shows as 240, not as white.
  int lit = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) lit += first.at(x, y) == 15;
  EXPECT_GT(lit, 10);

  IndexedPng second = read_indexed_png(dir / "shot-2.png");
  ASSERT_EQ(second.error, "");
  EXPECT_EQ(second.width, 640);
  EXPECT_EQ(second.height, 350);
  EXPECT_EQ(second.at(639, 349), 12);
  // The gray palette was loaded before this mode set, so colour 12 also proves that the set
  // replaced it.
  EXPECT_EQ(second.palette[12], (PngColor{255, 85, 85}));  // standard EGA colours
}

TEST(PlatformRun, LastWaitWinsWithoutNumberAndFailuresDoNotStopTheRun) {
  ScratchDir dir;
  // Both waits write to the same path, so the picture with colour 6 must replace the one with
  // colour 4.
  RunResult run = probe({"mode=18", "fill=4", "key", "fill=6", "key"}, "",
                        {{"THINLAB_SCREENSHOT", (dir / "shot.png").string()}});
  EXPECT_EQ(read_indexed_png(dir / "shot.png").at(0, 0), 6);

  // The folder "missing" is never made, so the screenshot cannot be written. The key wait must
  // still return and the later text still come out, with the complaint on standard error only.
  RunResult failing = probe({"mode=18", "key", "text=on"}, "",
                            {{"THINLAB_SCREENSHOT", (dir / "missing" / "shot.png").string()}});
  EXPECT_EQ(failing.exit_status, 0);
  EXPECT_EQ(failing.out, "[key=-1]on");
  EXPECT_NE(failing.err.find("screenshot"), std::string::npos) << failing.err;
}

TEST(PlatformRun, WithoutDisplayServerTheRunIsHeadlessAndSaysSo) {
  // An explicit wish for a window must fall back in the same way as no wish at all.
  for (const char* display : {"", "window"}) {
    RunResult run = probe({"text=a", "mode=18", "text=b", "key", "mode=3"}, "",
                          {{"THINLAB_DISPLAY", display}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "ab[key=-1]") << display;
    EXPECT_NE(run.err.find("running headless\n"), std::string::npos) << run.err;
    // One line break means one message for the whole run, however many steps follow it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

TEST(PlatformRun, BadSettingIsNamedAndTheDefaultUsed) {
  RunResult run = probe({"mode=18", "key"}, "", {{"THINLAB_ADAPTER", "hercules"}});
  EXPECT_EQ(run.out, "[key=-1]");  // mode 18 works: the VGA default
  EXPECT_NE(run.err.find("THINLAB_ADAPTER"), std::string::npos) << run.err;
}

}  // namespace
