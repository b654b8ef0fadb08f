// The thinlab command run as a user runs it: usage errors, help and version, single files
// and batches, output naming, overlay, stages, refusals and the exit statuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/preprocess.h"
#include "core/scheme.h"
#include "io/image_file.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;

// The scheme the runs use: one whose thinning is in place.
constexpr const char* scheme = "rawpeel";

// Runs the built command with the given arguments and hands back its exit status and captured
// output. Tests that use relative file names pass their scratch folder as cwd.
RunResult thinlab_run(std::vector<std::string> args, const fs::path& cwd = {}) {
  RunOptions options;
  options.args = std::move(args);
  options.cwd = cwd;
  return run_program(program_path("thinlab"), options);
}

// Splits at each newline and keeps a last piece that has none. A final newline adds no empty line,
// so "a\nb" and "a\nb\n" both give two lines, and the size counts the messages in a run's error
// output.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Reads in binary so that whole files can be compared byte for byte. A file that cannot be opened
// gives an empty string rather than an error.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary, so it is flushed and closed at the end of the statement, before a
// test starts the program that reads the file. An existing file is replaced.
void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A gray drawing as a PGM: two bright strokes on a dark ground, different for each seed.
void write_drawing(const fs::path& path, int seed, int width = 40, int height = 30) {
  // The ground is gray 20 (0x14), far below both strokes, at 224 and 208.
  std::string pixels(static_cast<size_t>(width * height), '\x14');
  // The horizontal stroke is 5 to 9 rows thick: seed 1 fills rows 5-10, and at width 40 columns
  // 3-36.
  for (int y = 5; y < 10 + seed % 5; ++y)
    for (int x = 3; x < width - 3; ++x) pixels[static_cast<size_t>(y * width + x)] = '\xe0';
  // The vertical stroke is six columns wide, starting at 20 to 26: seed 1 fills columns 21-26. It
  // is drawn second and so sets the gray where the strokes cross. The loops do not clip, so a size
  // that holds every seed needs at least 32 columns and 14 rows. As 5 and 7 share no factor, the
  // pair of remainders first repeats at seed 35.
  for (int y = 2; y < height - 2; ++y)
    for (int x = 20 + seed % 7; x < 26 + seed % 7; ++x)
      pixels[static_cast<size_t>(y * width + x)] = '\xd0';
  write_file(path,
             "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" + pixels);
}

// Eight-bit RGB, three bytes a pixel, rows from the top without padding. A width and height of 0
// mean that the file could not be read.
struct Rgb {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// Uses libpng's simplified reader, which works in two steps: begin reads the header, finish
// decodes. Both failures return an empty Rgb, so a caller notices them by checking the size.
Rgb read_rgb_png(const fs::path& path) {
  png_image image{};
  // libpng refuses the structure unless the version is set before the first call.
  image.version = PNG_IMAGE_VERSION;
  Rgb rgb;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return rgb;
  // The format must be chosen between the two calls: it makes libpng convert any PNG, gray ones
  // included, to RGB, and PNG_IMAGE_SIZE below depends on it.
  image.format = PNG_FORMAT_RGB;
  rgb.pixels.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for tightly packed rows, so pixel x, y starts at byte 3 * (y * width +
  // x).
  if (!png_image_finish_read(&image, nullptr, rgb.pixels.data(), 0, nullptr)) return {};
  rgb.width = static_cast<int>(image.width);
  rgb.height = static_cast<int>(image.height);
  return rgb;
}

// The sizes are asserted first, so the loop does not read outside the written image. A failed
// ASSERT leaves only this helper: the test that called it is marked as failed but carries on.
void expect_same_pixels(const thinlab::Image& written, const thinlab::Image& expected,
                        const std::string& label) {
  ASSERT_EQ(written.width(), expected.width()) << label;
  ASSERT_EQ(written.height(), expected.height()) << label;
  for (int64_t y = 0; y < expected.height(); ++y)
    for (int64_t x = 0; x < expected.width(); ++x)
      ASSERT_EQ(written.at(x, y), expected.at(x, y)) << label << ": " << x << ", " << y;
}

// Lists the names directly inside the folder, subfolders included but not entered. The set makes
// the result independent of directory order. A folder that does not exist throws, which fails the
// test.
std::set<std::string> files_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

TEST(CliUsage, ErrorsExitTwoWithOneMessageAndWriteNothing) {
  ScratchDir dir;
  write_drawing(dir / "a.pgm", 1);
  write_drawing(dir / "b.pgm", 2);
  // Each row is a complete argument list. Some break the command's shape, such as two inputs for
  // one -o or two threshold rules at once; others give a value just outside its range, such as
  // level 256 where 8-bit gray ends at 255.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"nosuch", "a.pgm"},
      {scheme},
      {scheme, "a.pgm", "b.pgm", "-o", "out.png"},
      {scheme, "a.pgm", "-o", "out.png", "-d", "out"},
      {scheme, "a.pgm", "--smooth", "3"},
      {scheme, "a.pgm", "--level", "256"},
      {scheme, "a.pgm", "--mean-plus", "-300"},
      {scheme, "a.pgm", "--level", "10", "--band", "50:210"},
      {scheme, "a.pgm", "--band", "50-210"},
      {scheme, "a.pgm", "--band", "50:256"},
      {scheme, "a.pgm", "--ink", "black"},
      {scheme, "a.pgm", "-o", "out.jpg"},
      {scheme, "a.pgm", "-o", "out.tif", "--overlay"},
      {scheme, "a.pgm", "-d", "out", "--format", "pbm", "--overlay"},
      {scheme, "a.pgm", "--jobs", "0"},
      {scheme, "a.pgm", "--threads", "-1"},
      {scheme, "a.pgm", "--no-such-option"},
  };
  for (const auto& args : cases) {
    std::string typed;
    for (const auto& arg : args) typed += arg + " ";
    // The relative names resolve inside the scratch folder, so an output made in spite of the
    // error would show up in the listing below.
    const RunResult run = thinlab_run(args, dir.path());
    EXPECT_EQ(run.exit_status, 2) << typed;
    EXPECT_THAT(run.err, StartsWith("thinlab: ")) << typed;
    // The whole listing is compared, so a folder created for -d counts as something written too.
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"a.pgm", "b.pgm"})) << typed;
  }
}

TEST(CliUsage, HelpAndVersionExitZero) {
  const RunResult help = thinlab_run({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  // The loop runs over the registry itself, so a scheme added there but left out of the help text
  // fails here.
  for (const thinlab::Scheme& each : thinlab::schemes()) {
    EXPECT_THAT(help.out, HasSubstr(std::string(each.name))) << each.name;
    EXPECT_THAT(help.out, HasSubstr(std::string(each.description))) << each.name;
  }
  const RunResult scheme_help = thinlab_run({"thin", "--help"});
  EXPECT_EQ(scheme_help.exit_status, 0);
  // A scheme's help must show its defaults in the form of the options a user would type.
  EXPECT_THAT(scheme_help.out, HasSubstr("--smooth 2 --mean-plus 60 --ink auto"));
  EXPECT_THAT(thinlab_run({"bandthin", "--help"}).out, HasSubstr("--band 50:210"));
  const RunResult version = thinlab_run({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  // regex_match must match the entire output, so extra text or a lacking final newline fails.
  EXPECT_TRUE(std::regex_match(version.out, std::regex("thinlab [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version.out;
}

TEST(CliRun, OutputEqualsTheLibrarysThinningWithTheOptionsGiven) {
  ScratchDir dir;
  write_drawing(dir / "a.pgm", 3);
  // The library thins the same decoded input that the command reads, so a difference in the
  // results comes from the options or the output path and not from the drawing.
  const thinlab::Image gray = thinlab::io::read_image(dir / "a.pgm");
  const thinlab::Scheme& chosen = *thinlab::find_scheme(scheme);
  struct Case {
    std::vector<std::string> options;
    thinlab::Preprocessing preprocessing;
  };
  // Each variant starts from the scheme's defaults and changes just the fields its options name.
  // The band case therefore also checks that --band leaves smoothing and ink as they were.
  thinlab::Preprocessing dark_level = chosen.defaults;
  dark_level.smooth = 1;
  dark_level.rule = thinlab::ThresholdRule::level;
  dark_level.level = 100;
  dark_level.ink = thinlab::Ink::dark;
  thinlab::Preprocessing band = chosen.defaults;
  band.rule = thinlab::ThresholdRule::band;
  band.band_low = 40;
  band.band_high = 200;
  thinlab::Preprocessing mean = chosen.defaults;
  mean.rule = thinlab::ThresholdRule::mean_plus;
  mean.mean_plus = 30;
  mean.ink = thinlab::Ink::light;
  const Case cases[] = {
      {{}, chosen.defaults},
      {{"--smooth", "1", "--level", "100", "--ink", "dark"}, dark_level},
      {{"--band", "40:200"}, band},
      {{"--mean-plus", "30", "--ink", "light"}, mean},
  };
  for (const Case& c : cases) {
    // All cases write the same out.pgm. The exit status is asserted before the comparison, so a
    // failed run cannot pass on the result of the case before it.
    std::vector<std::string> args = {scheme, "a.pgm", "-o", "out.pgm"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = thinlab_run(args, dir.path());
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    expect_same_pixels(thinlab::io::read_image(dir / "out.pgm"),
                       thinlab::thin_image(chosen, gray, c.preprocessing),
                       std::to_string(c.options.size()) + " options");
  }
}

// The expected image uses each scheme's own defaults, so this catches a command that applies one
// scheme's settings to another. A scheme added to the registry is covered without a change here.
TEST(CliRun, EverySchemeOfTheRegistryRunsWithItsDefaults) {
  ScratchDir dir;
  write_drawing(dir / "a.pgm", 4);
  const thinlab::Image gray = thinlab::io::read_image(dir / "a.pgm");
  for (const thinlab::Scheme& each : thinlab::schemes()) {
    const std::string name(each.name);
    const RunResult run = thinlab_run({name, "a.pgm", "-o", "out.pgm"}, dir.path());
    ASSERT_EQ(run.exit_status, 0) << name << ": " << run.err;
    expect_same_pixels(thinlab::io::read_image(dir / "out.pgm"),
                       thinlab::thin_image(each, gray, each.defaults), name);
  }
}

TEST(CliRun, OutputsAreNamedByInputAndSchemeInTheFolderOrBesideTheInput) {
  ScratchDir dir;
  fs::create_directory(dir / "in");
  write_drawing(dir / "in" / "a.pgm", 1);
  write_drawing(dir / "in" / "b.pgm", 2);
  // Neither out nor out/new exists yet, so the command has to create both levels. No --format is
  // given, and the names expected below are PNGs.
  ASSERT_EQ(thinlab_run({scheme, "in/a.pgm", "in/b.pgm", "-d", "out/new"}, dir.path()).exit_status,
            0);
  EXPECT_EQ(files_in(dir / "out" / "new"),
            (std::set<std::string>{std::string("a-") + scheme + ".png",
                                   std::string("b-") + scheme + ".png"}));
  ASSERT_EQ(
      thinlab_run({scheme, "in/a.pgm", "-d", "tiffs", "--format", "tif"}, dir.path()).exit_status,
      0);
  EXPECT_EQ(files_in(dir / "tiffs"), (std::set<std::string>{std::string("a-") + scheme + ".tif"}));
  // With neither -o nor -d the output goes beside the input, in the folder in, not in the current
  // folder.
  ASSERT_EQ(thinlab_run({scheme, "in/a.pgm"}, dir.path()).exit_status, 0);
  EXPECT_TRUE(fs::exists(dir / "in" / (std::string("a-") + scheme + ".png")));
  // Every output a skeleton: two-level.
  const thinlab::Image result =
      thinlab::io::read_image(dir / "tiffs" / (std::string("a-") + scheme + ".tif"));
  for (int64_t y = 0; y < result.height(); ++y)
    for (int64_t x = 0; x < result.width(); ++x)
      ASSERT_TRUE(result.at(x, y) == 0 || result.at(x, y) == 255);
}

TEST(CliBatch, ABadFileGetsOneLineAndTheOthersAreWritten) {
  ScratchDir dir;
  write_drawing(dir / "a.pgm", 1);
  // The header announces 40 x 30 = 1200 bytes of pixels and only 5 follow, so the file opens and
  // fails while it is being read.
  write_file(dir / "broken.pgm", "P5\n40 30\n255\nshort");
  write_drawing(dir / "c.pgm", 3);
  // The two bad inputs stand between the good ones, so c.pgm is written only if the batch goes on
  // after a failure.
  const RunResult run =
      thinlab_run({scheme, "a.pgm", "missing.png", "broken.pgm", "c.pgm", "-d", "out"}, dir.path());
  // Status 1 means that some file failed; usage errors give 2.
  EXPECT_EQ(run.exit_status, 1);
  const std::vector<std::string> lines = lines_of(run.err);
  ASSERT_EQ(lines.size(), 3u) << run.err;
  // The messages are expected in input order, with the summary last.
  EXPECT_THAT(lines[0], StartsWith("thinlab: missing.png: "));
  EXPECT_THAT(lines[1], StartsWith("thinlab: broken.pgm: "));
  EXPECT_EQ(lines[2], "thinlab: 2 files thinned, 2 failed");
  EXPECT_EQ(files_in(dir / "out"), (std::set<std::string>{std::string("a-") + scheme + ".png",
                                                          std::string("c-") + scheme + ".png"}));
}

TEST(CliBatch, AFailedRunKeepsTheExistingOutput) {
  ScratchDir dir;
  write_file(dir / "broken.pgm", "P5\n40 30\n255\nshort");
  write_file(dir / "out.png", "the old output");
  const RunResult run = thinlab_run({scheme, "broken.pgm", "-o", "out.png"}, dir.path());
  EXPECT_EQ(run.exit_status, 1);
  // A single input gets its error line without the summary that a batch adds.
  EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
  EXPECT_EQ(contents(dir / "out.png"), "the old output");
  // The listing also shows that no partial or temporary file stays behind after the failure.
  EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"broken.pgm", "out.png"}));
}

TEST(CliBatch, MaxPixelsRefusesLargerImages) {
  ScratchDir dir;
  write_drawing(dir / "a.pgm", 1, 40, 30);
  // The drawing has 40 x 30 = 1200 pixels: a limit of 1199 refuses it and the run below with 1200
  // accepts it, so the limit itself is still allowed.
  const RunResult refused =
      thinlab_run({scheme, "a.pgm", "-o", "out.png", "--max-pixels", "1199"}, dir.path());
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_THAT(refused.err, StartsWith("thinlab: a.pgm: "));
  EXPECT_FALSE(fs::exists(dir / "out.png"));
  EXPECT_EQ(thinlab_run({scheme, "a.pgm", "-o", "out.png", "--max-pixels", "1200"}, dir.path())
                .exit_status,
            0);
}

TEST(CliBatch, InputsSharingAnOutputAreRefusedNotOverwritten) {
  ScratchDir dir;
  fs::create_directory(dir / "x");
  fs::create_directory(dir / "y");
  write_drawing(dir / "x" / "a.pgm", 1);
  write_drawing(dir / "y" / "a.pgm", 2);
  // Both inputs have the stem a, so both would be written to the same name in out. The first one
  // keeps the name and the second is reported together with the input it collides with.
  const RunResult run = thinlab_run({scheme, "x/a.pgm", "y/a.pgm", "-d", "out"}, dir.path());
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.err, HasSubstr("thinlab: y/a.pgm: the output "));
  EXPECT_THAT(run.err, HasSubstr("x/a.pgm"));
  const std::string first = contents(dir / "out" / (std::string("a-") + scheme + ".png"));
  // Thinning x/a.pgm alone gives the reference. The seeds differ, so the two inputs are different
  // drawings and the comparison can tell whose result was kept.
  ASSERT_EQ(thinlab_run({scheme, "x/a.pgm", "-o", "first.png"}, dir.path()).exit_status, 0);
  EXPECT_EQ(first, contents(dir / "first.png"));
}

TEST(CliBatch, ParallelJobsGiveTheSameOutputs) {
  ScratchDir dir;
  std::vector<std::string> serial = {scheme, "-d", "serial", "--jobs", "1"};
  // Four jobs with two threads each, so files run side by side while the thinning itself may also
  // be split.
  std::vector<std::string> parallel = {scheme, "-d", "parallel", "--jobs", "4", "--threads", "2"};
  for (int i = 0; i < 8; ++i) {
    const std::string name = "in" + std::to_string(i) + ".pgm";
    // Seeds 0 to 7 all give different drawings, so results swapped between jobs would show in the
    // byte comparison.
    write_drawing(dir / name, i);
    serial.push_back(name);
    parallel.push_back(name);
  }
  ASSERT_EQ(thinlab_run(serial, dir.path()).exit_status, 0);
  const RunResult run = thinlab_run(parallel, dir.path());
  ASSERT_EQ(run.exit_status, 0);
  // The exact text also requires that no progress bar reaches an error output that is captured.
  EXPECT_EQ(run.err, "thinlab: 8 files thinned\n");
  // Comparing the names first catches a file that only one of the runs wrote; the loop below goes
  // through the serial folder alone.
  ASSERT_EQ(files_in(dir / "serial"), files_in(dir / "parallel"));
  for (const std::string& name : files_in(dir / "serial"))
    EXPECT_EQ(contents(dir / "serial" / name), contents(dir / "parallel" / name)) << name;
}

TEST(CliOutput, OverlayIsTheSkeletonInRedOverTheGrayInput) {
  ScratchDir dir;
  write_drawing(dir / "a.pgm", 1);
  // The skeleton is written by a separate run with the same scheme and defaults, then used to
  // predict every pixel of the overlay.
  ASSERT_EQ(thinlab_run({scheme, "a.pgm", "-o", "skeleton.pgm"}, dir.path()).exit_status, 0);
  ASSERT_EQ(
      thinlab_run({scheme, "a.pgm", "-o", "overlay.png", "--overlay"}, dir.path()).exit_status, 0);
  const thinlab::Image gray = thinlab::io::read_image(dir / "a.pgm");
  const thinlab::Image skeleton = thinlab::io::read_image(dir / "skeleton.pgm");
  const Rgb overlay = read_rgb_png(dir / "overlay.png");
  ASSERT_EQ(overlay.width, 40);
  ASSERT_EQ(overlay.height, 30);
  int red = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const uint8_t* p = &overlay.pixels[static_cast<size_t>(3 * (y * 40 + x))];
      // A skeleton pixel must be pure red; any other repeats the input's gray in all three
      // channels, so it shows the loaded image and not the smoothed one.
      const std::vector<int> expected =
          skeleton.at(x, y) ? std::vector<int>{255, 0, 0} : std::vector<int>(3, gray.at(x, y));
      ASSERT_EQ((std::vector<int>{p[0], p[1], p[2]}), expected) << x << ", " << y;
      red += skeleton.at(x, y) != 0;
    }
  // Without a single red pixel the loop would also pass for an empty skeleton.
  EXPECT_GT(red, 0);
}

TEST(CliOutput, StagesAreNumberedFullSizePngs) {
  ScratchDir dir;
  write_drawing(dir / "a.pgm", 1);
  write_drawing(dir / "b.pgm", 2);
  ASSERT_EQ(thinlab_run({scheme, "a.pgm", "-o", "out.png", "--smooth", "2", "--stages", "stages"},
                        dir.path())
                .exit_status,
            0);
  const std::set<std::string> names = files_in(dir / "stages");
  // The set is sorted and the numbers have two digits, so the order of the names is the order of
  // the stages.
  const std::vector<std::string> in_order(names.begin(), names.end());
  // Four stages are checked from the front and three from the back. Seven names keep the two
  // groups apart and the indexes below in range.
  ASSERT_GE(in_order.size(), 7u);
  EXPECT_EQ(in_order[0], "01-input.png");
  EXPECT_EQ(in_order[1], "02-smoothed.png");
  EXPECT_EQ(in_order[2], "03-smoothed-twice.png");
  EXPECT_EQ(in_order[3], "04-two-level.png");
  const size_t last = in_order.size() - 1;
  EXPECT_THAT(in_order[last - 2], testing::EndsWith("-skeleton.png"));
  EXPECT_THAT(in_order[last - 1], testing::EndsWith("-skeleton-over-two-level.png"));
  EXPECT_THAT(in_order[last], testing::EndsWith("-skeleton-over-input.png"));
  for (const std::string& name : names) {
    // An unreadable PNG comes back as 0 x 0 and fails the size checks.
    const Rgb stage = read_rgb_png(dir / "stages" / name);
    EXPECT_EQ(stage.width, 40) << name;
    EXPECT_EQ(stage.height, 30) << name;
  }
  // The skeleton stage must be the same file, byte for byte, as the normal output.
  EXPECT_EQ(contents(dir / "stages" / in_order[last - 2]), contents(dir / "out.png"));
  // Several inputs: a folder each.
  ASSERT_EQ(
      thinlab_run({scheme, "a.pgm", "b.pgm", "-d", "out", "--smooth", "2", "--stages", "many"},
                  dir.path())
          .exit_status,
      0);
  EXPECT_EQ(files_in(dir / "many"), (std::set<std::string>{"a", "b"}));
  // The same input and options as in the single run must give the same stage names, now one folder
  // deeper.
  EXPECT_EQ(files_in(dir / "many" / "a"), names);
}

}  // namespace
