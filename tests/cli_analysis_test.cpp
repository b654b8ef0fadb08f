// The measure, trace and compare commands and the schemes' --measure, run as a user runs
// them: outputs read back, bad input refused with a message and nothing written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "ascii_image.h"
#include "io/image_file.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;

// Arguments reach the program as a list, one string each, so the tests need no shell quoting for
// paths. Every other run option keeps its default; the exit status, standard output and standard
// error come back in the result for the caller to check.
RunResult thinlab_run(std::vector<std::string> args) {
  RunOptions options;
  options.args = std::move(args);
  return run_program(program_path("thinlab"), options);
}

// Parses the JSON with an independent parser, binds it to d and runs the script on it; whatever
// the script prints comes back in out. Text that is not valid JSON, or a missing key, ends Python
// with a nonzero status and a traceback in err. Needs an interpreter at /usr/bin/python3.
RunResult python_reads_json(const std::string& script, const std::string& json) {
  RunOptions options;
  options.args = {"-c", "import json, sys\nd = json.load(sys.stdin)\n" + script};
  options.stdin_data = json;
  return run_program("/usr/bin/python3", options);
}

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// match in the caller.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The plus has its arms meeting at (2, 2) and four free ends. The ring is 10 pixels round columns
// 8-10 of rows 2-3, closed only through diagonal neighbours at its corners. The counts expected in
// the tests below all follow from this picture.
const char* const plus_and_ring =
    "..X.........\n"
    "..X.....XXX.\n"
    "XXXXX..X...X\n"
    "..X....X...X\n"
    "..X.....XXX.";

// A gray drawing: a bright ring on a dark ground, which every scheme thins to something.
void write_drawing(const fs::path& path) {
  thinlab::Image gray(48, 40);
  for (int64_t y = 0; y < 40; ++y)
    for (int64_t x = 0; x < 48; ++x) {
      const int64_t dx = x - 24, dy = y - 20;
      const int64_t r2 = dx * dx + dy * dy;
      // Squared distances avoid a root: the ring spans radii 10 to 16 about (24, 20). For example
      // (34, 20) gives 100 and (40, 20) gives 256, both bright, while (41, 20) gives 289 and is
      // dark. It reaches columns 8-40 and rows 4-36, so it stays clear of the border.
      gray.at(x, y) = r2 >= 100 && r2 <= 256 ? 230 : 20;
    }
  thinlab::io::write_image(path, gray, thinlab::io::Content::gray);
}

TEST(MeasureCommand, PrintsATableOrJsonAndReportsFilesThatFail) {
  ScratchDir dir;
  thinlab::io::write_image(dir / "skeleton.png", ascii_image(plus_and_ring),
                           thinlab::io::Content::two_level);
  const RunResult table = thinlab_run({"measure", (dir / "skeleton.png").string()});
  ASSERT_EQ(table.exit_status, 0) << table.err;
  EXPECT_THAT(table.out, StartsWith("image "));
  EXPECT_THAT(table.out, HasSubstr("skeleton.png"));

  const RunResult json = thinlab_run({"measure", "--json", (dir / "skeleton.png").string(),
                                      (dir / "missing.png").string()});
  EXPECT_EQ(json.exit_status, 1);
  // The failure goes to standard error, which keeps standard output parseable as JSON below even
  // though the exit status is 1.
  EXPECT_THAT(json.err, HasSubstr("thinlab: " + (dir / "missing.png").string() + ": "));
  const RunResult parsed = python_reads_json(
      "m = d[0]\nprint(len(d), m['end_points'], m['junctions'], m['branches'], m['holes'], "
      "m['components'])",
      json.out);
  ASSERT_EQ(parsed.exit_status, 0) << parsed.err << json.out;
  // One entry, as the missing file adds none; then the plus's 4 ends and 1 junction, 5 branches
  // (four arms and the ring), the ring's 1 hole, and 2 separate pieces.
  EXPECT_EQ(parsed.out, "1 4 1 5 1 2\n");

  // Black lines on white paper, as --ink dark reads them.
  thinlab::Image inverted = ascii_image(plus_and_ring);
  for (int64_t y = 0; y < inverted.height(); ++y)
    for (int64_t x = 0; x < inverted.width(); ++x) inverted.at(x, y) = 255 - inverted.at(x, y);
  thinlab::io::write_image(dir / "paper.png", inverted, thinlab::io::Content::gray);
  const RunResult dark = thinlab_run({"measure", "--json", "--ink", "dark", (dir / "paper.png").string()});
  ASSERT_EQ(dark.exit_status, 0) << dark.err;
  EXPECT_EQ(python_reads_json("print(d[0]['end_points'], d[0]['holes'])", dark.out).out, "4 1\n");
}

TEST(SchemeCommand, MeasureFlagPrintsTheSkeletonsMeasuresAgainstTheInk) {
  ScratchDir dir;
  write_drawing(dir / "ring.png");
  const RunResult run =
      thinlab_run({"rawpeel", (dir / "ring.png").string(), "-o", (dir / "out.png").string(), "--measure"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // Asking for measures does not replace the normal output: the skeleton is still written, and the
  // measures go to standard output.
  EXPECT_TRUE(fs::exists(dir / "out.png"));
  EXPECT_THAT(run.out, HasSubstr("topology"));
  EXPECT_THAT(run.out, HasSubstr("(input 1/1)"));
  EXPECT_THAT(run.out, HasSubstr("ring.png"));
}

TEST(TraceCommand, WritesSvgOrJsonOfTheSkeleton) {
  ScratchDir dir;
  thinlab::io::write_image(dir / "skeleton.png", ascii_image(plus_and_ring),
                           thinlab::io::Content::two_level);
  const RunResult svg = thinlab_run({"trace", (dir / "skeleton.png").string(), "-o",
                                     (dir / "lines.svg").string(), "--scheme", "none"});
  ASSERT_EQ(svg.exit_status, 0) << svg.err;
  EXPECT_THAT(contents(dir / "lines.svg"), HasSubstr("viewBox=\"0 0 12 5\""));
  // Z closes an SVG path, so this looks for the ring drawn as a closed shape.
  EXPECT_THAT(contents(dir / "lines.svg"), HasSubstr(" Z\"/>"));

  // Tolerance 0 matters for the count below: the middle pixel of each arm lies on a straight line
  // and must still be listed as a point.
  const RunResult json = thinlab_run({"trace", (dir / "skeleton.png").string(), "-o",
                                      (dir / "lines.json").string(), "--scheme", "none",
                                      "--tolerance", "0"});
  ASSERT_EQ(json.exit_status, 0) << json.err;
  // Sorting the kinds keeps the check independent of the order in which the polylines are written.
  const RunResult parsed = python_reads_json(
      "print(sorted(p['kind'] for p in d['polylines']), sum(len(p['points']) for p in d['polylines']))",
      contents(dir / "lines.json"));
  // Four arms of 3 points each (the junction shared) and a loop of 10 pixels.
  EXPECT_EQ(parsed.out, "['branch', 'branch', 'branch', 'branch', 'loop'] 22\n");

  // Thinned by the default scheme from a gray drawing.
  write_drawing(dir / "ring.png");
  const RunResult thinned = thinlab_run({"trace", (dir / "ring.png").string(), "-o", (dir / "ring.svg").string()});
  ASSERT_EQ(thinned.exit_status, 0) << thinned.err;
  EXPECT_THAT(contents(dir / "ring.svg"), HasSubstr("<polyline points=\""));
}

TEST(TraceCommand, BadInputIsRefusedAndNothingIsWritten) {
  ScratchDir dir;
  write_drawing(dir / "ring.png");
  // Several cases name this existing file as their output, so a run that truncates it before
  // failing is caught. The temporary stream closes at the end of the statement, before any program
  // runs.
  std::ofstream(dir / "old.svg") << "kept";
  // The eight signature bytes are those of a real PNG, so the file can only be refused by looking
  // beyond them.
  std::ofstream(dir / "broken.png") << "\x89PNG\r\n\x1a\n not really";
  struct Case {
    std::vector<std::string> args;
    // In the cases below, 2 goes with unusable arguments and 1 with files that cannot be read or
    // written.
    int status;
    const char* message;
  };
  const std::string ring = (dir / "ring.png").string();
  const Case cases[] = {
      {{"trace", ring, "-o", (dir / "lines.txt").string()}, 2, ".svg or .json"},
      {{"trace", ring, "-o", (dir / "old.svg").string(), "--scheme", "nosuch"}, 2, "no such scheme"},
      {{"trace", ring, "-o", (dir / "old.svg").string(), "--tolerance", "-1"}, 2, "tolerance"},
      {{"trace", (dir / "broken.png").string(), "-o", (dir / "old.svg").string()}, 1, "broken.png: "},
      {{"trace", (dir / "missing.png").string(), "-o", (dir / "old.svg").string()}, 1, "missing.png: "},
      {{"compare", ring, "-o", (dir / "sheet.jpg").string()}, 2, ".png"},
      {{"compare", ring, "-o", (dir / "sheet.png").string(), "--schemes", "rawpeel,nosuch"}, 2, "nosuch"},
      {{"compare", (dir / "missing.png").string(), "-o", (dir / "sheet.png").string()}, 1, "missing.png: "},
      // Output names that cannot be written are refused before the work.
      {{"trace", ring, "-o", (dir / "no" / "lines.svg").string()}, 1, "lines.svg: no folder"},
      {{"trace", ring, "-o", dir.path().string() + "/.svg"}, 2, ".svg or .json"},
      {{"compare", ring, "-o", (dir / "no" / "sheet.png").string()}, 1, "sheet.png: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const RunResult run = thinlab_run(c.args);
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_THAT(run.err, HasSubstr(c.message));
    EXPECT_EQ(contents(dir / "old.svg"), "kept");
  }
  // All cases share one folder, so a single listing at the end catches a stray file or folder left
  // by any of them. The order of a directory listing is unspecified, hence the unordered match.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename());
  EXPECT_THAT(left, testing::UnorderedElementsAre("ring.png", "old.svg", "broken.png"));
}

TEST(CompareCommand, WritesTheSheetAndThePage) {
  ScratchDir dir;
  write_drawing(dir / "ring.png");
  const RunResult run = thinlab_run({"compare", (dir / "ring.png").string(), "-o",
                                     (dir / "sheet.png").string(), "--schemes", "rawpeel,gridpeel",
                                     "--html"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const thinlab::Image sheet = thinlab::io::read_image(dir / "sheet.png");
  // Three tiles in a row: the input and the two results, each wider than its caption.
  EXPECT_GT(sheet.width(), 3 * 48);
  EXPECT_GT(sheet.height(), 40 + 5 * 16);
  const std::string page = contents(dir / "sheet.html");
  EXPECT_THAT(page, HasSubstr("<td>rawpeel</td>"));
  EXPECT_THAT(page, HasSubstr("<td>gridpeel</td>"));
  // Tile names are the sheet's name without its extension plus the scheme, and the page refers to
  // them without a folder, so page and tiles have to stay together.
  EXPECT_THAT(page, HasSubstr("src=\"sheet-gridpeel.png\""));
  // Reading each tile back shows that it decodes, and the width of 48 that it kept the drawing's
  // own scale.
  for (const char* tile : {"sheet-input.png", "sheet-rawpeel.png", "sheet-gridpeel.png"})
    EXPECT_EQ(thinlab::io::read_image(dir / tile).width(), 48) << tile;
}

}  // namespace
