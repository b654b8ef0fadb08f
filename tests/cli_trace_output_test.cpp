// The command's text outputs checked by real parsers and a real renderer: the traced SVG
// through xmllint and rsvg-convert, the JSON through Python's json module; the measures
// table; the comparison sheet's reduction and layout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "ascii_image.h"
#include "cli/comparison_sheet.h"
#include "cli/measure_report.h"
#include "cli/trace_output.h"
#include "core/thinnings.h"
#include "io/image_file.h"
#include "run_program.h"

namespace {

using testing::HasSubstr;

// Runs an external program with the input on its standard input. The tools are named by absolute
// path, and the tests check the exit status before they use the result.
RunResult run_tool(const std::string& tool, std::vector<std::string> args, std::string input = {}) {
  RunOptions options;
  options.args = std::move(args);
  options.stdin_data = std::move(input);
  return run_program(tool, options);
}

// A skeleton with long branches, loops, junctions and isolated pixels: thinned blobs.
thinlab::Image sample_skeleton() {
  // The fixed seed starts the generator in the same state for each run, so a failure can be
  // repeated.
  std::mt19937 rng(3);
  thinlab::Image skeleton = thinlab::distance_coded_peeling(random_blobs(80, 60, rng), {});
  skeleton.at(78, 2) = 255;  // an isolated pixel, drawn as a dot
  return skeleton;
}

TEST(TraceSvg, ParsesAsXmlAndRendersOverEverySkeletonPixel) {
  const thinlab::Image skeleton = sample_skeleton();
  ScratchDir dir;
  // Tolerance 0 and tolerance 1 give differently simplified lines; both must still pass near each
  // skeleton pixel.
  for (double tolerance : {0.0, 1.0}) {
    SCOPED_TRACE(tolerance);
    const auto lines = thinlab::trace(skeleton, tolerance);
    thinlab::cli::write_text_file(dir / "lines.svg",
                                  thinlab::cli::trace_svg(lines, skeleton.width(), skeleton.height()));
    // The XML is checked before rendering, so a malformed file is reported as such and not as a
    // drawing error.
    const RunResult lint = run_tool("/usr/bin/xmllint", {"--noout", (dir / "lines.svg").string()});
    ASSERT_EQ(lint.exit_status, 0) << lint.err;
    // The white background makes undrawn areas read as light; the darkness test below relies on
    // that.
    const RunResult render = run_tool("/usr/bin/rsvg-convert",
                                      {"--background-color=white", "-o", (dir / "lines.png").string(),
                                       (dir / "lines.svg").string()});
    ASSERT_EQ(render.exit_status, 0) << render.err;
    const thinlab::Image drawn = thinlab::io::read_image(dir / "lines.png");
    ASSERT_EQ(drawn.width(), skeleton.width());
    ASSERT_EQ(drawn.height(), skeleton.height());
    // Antialiasing spreads a line over neighbouring pixels: each skeleton pixel needs
    // clearly dark rendering within one pixel.
    for (int64_t y = 0; y < skeleton.height(); ++y)
      for (int64_t x = 0; x < skeleton.width(); ++x) {
        if (skeleton.at(x, y) == 0) continue;
        int darkest = 255;
        // The 3 x 3 neighbourhood is clipped at the image edges: for x = 0 it covers columns 0 and
        // 1 only.
        for (int64_t v = std::max<int64_t>(0, y - 1); v <= std::min(y + 1, drawn.height() - 1); ++v)
          for (int64_t u = std::max<int64_t>(0, x - 1); u <= std::min(x + 1, drawn.width() - 1); ++u)
            darkest = std::min<int>(darkest, drawn.at(u, v));
        ASSERT_LT(darkest, 128) << "no line drawn near " << x << "," << y;
      }
  }
}

TEST(TraceSvg, SizeViewBoxAndClosedLoops) {
  // A ring of eight pixels and one isolated pixel at 4, 4, which touches nothing.
  const thinlab::Image ring = ascii_image(".XXX.\nX...X\n.XXX.\n.....\n....X");
  const std::string svg = thinlab::cli::trace_svg(thinlab::trace(ring, 0), 5, 5);
  EXPECT_THAT(svg, HasSubstr("width=\"5\" height=\"5\" viewBox=\"0 0 5 5\""));
  EXPECT_THAT(svg, HasSubstr("fill=\"none\""));
  // Coordinates are pixel centres, so pixel 1, 0 becomes 1.5,0.5. The loop lists its eight points
  // once and Z draws the way back to the first.
  EXPECT_THAT(svg, HasSubstr("<path d=\"M1.5,0.5 L2.5,0.5 L3.5,0.5 L4.5,1.5 L3.5,2.5 L2.5,2.5 L1.5,2.5 L0.5,1.5 Z\"/>"));
  // A single pixel has no length to draw. The h0 makes a zero-length segment, which SVG paints as
  // a dot when the line caps are round or square.
  EXPECT_THAT(svg, HasSubstr("<path d=\"M4.5,4.5h0\"/>"));
}

TEST(TraceJson, ParsesWithPointsAndNodeKinds) {
  // The T has three arms that meet at 2, 0, each three points long with the junction included.
  // Below it stand an isolated pixel at 0, 4 and a 2 x 2 block, whose pixels are all junctions.
  const thinlab::Image image = ascii_image("XXXXX\n..X..\n..X..\n.....\nX..XX\n...XX");
  const std::string json =
      thinlab::cli::trace_json(thinlab::trace(image, 0), image.width(), image.height());
  // Python reads it back and prints what the lines hold.
  const RunResult parsed = run_tool(
      "/usr/bin/python3",
      {"-c",
       "import json, sys\n"
       "d = json.load(sys.stdin)\n"
       "print(d['width'], d['height'])\n"
       "for p in d['polylines']:\n"
       "    print(p['kind'], p['closed'], p['start'], p['end'], len(p['points']), p['points'][0])\n"},
      json);
  ASSERT_EQ(parsed.exit_status, 0) << parsed.err << json;
  // The order of the lines is part of the check: the left arm runs towards the junction, the other
  // two away from it. False is Python's spelling of the JSON false.
  EXPECT_EQ(parsed.out,
            "5 6\n"
            "branch False end junction 3 [0, 0]\n"
            "branch False junction end 3 [2, 0]\n"
            "branch False junction end 3 [2, 0]\n"
            "point False isolated isolated 1 [0, 4]\n"
            "junction False junction junction 2 [3, 4]\n"
            "junction False junction junction 3 [3, 4]\n");
}

TEST(MeasuresReport, JsonParsesAndTheTableLinesUp) {
  std::vector<thinlab::cli::MeasuredImage> images;
  // The quotes in the name need escaping in JSON but must appear unchanged in the table. No input
  // image is given, so there is no topology to compare: Python's get returns None and the table
  // shows a dash.
  images.push_back({"plus \"1\".png", thinlab::measure(ascii_image(".X.\nXXX\n.X."))});
  // The ring's four diagonal steps make 4 * 1.41421 = 5.657. Its input also has one component and
  // one hole, hence "kept (input 1/1)".
  images.push_back({"ring.png", thinlab::measure(ascii_image(".X.\nX.X\n.X."), ascii_image("XXX\nX.X\nXXX"))});
  const RunResult parsed = run_tool(
      "/usr/bin/python3",
      {"-c",
       "import json, sys\n"
       "for m in json.load(sys.stdin):\n"
       "    print(m['file'], m['end_points'], m['branch_length'], m.get('topology_kept'))\n"},
      thinlab::cli::measures_json(images));
  ASSERT_EQ(parsed.exit_status, 0) << parsed.err;
  EXPECT_EQ(parsed.out, "plus \"1\".png 4 4.0 None\nring.png 0 5.657 True\n");
  const std::string table = thinlab::cli::measures_table(images);
  EXPECT_EQ(table,
            "image         ink  components  holes  ends  junctions  isolated  branches  loops  "
            "length  removable  topology\n"
            "plus \"1\".png    5           1      0     4          1         0         4      0  "
            " 4.000          0  -\n"
            "ring.png        4           1      1     0          0         0         1      1  "
            " 5.657          0  kept (input 1/1)\n");
}

TEST(ComparisonSheet, ReductionKeepsOnePixelLinesAndTilesAreLaidOut) {
  // A white image with a black line one pixel thick in row 5.
  thinlab::Image line(100, 10);
  for (int64_t y = 0; y < 10; ++y) std::fill_n(line.row(y), 100, uint8_t{255});
  for (int64_t x = 0; x < 100; ++x) line.at(x, 5) = 0;
  // Going from 100 to 25 columns takes 4 x 4 blocks; the 10 rows make 3, the last block being only
  // two rows high. Row 5 falls in the block of rows 4-7, which is reduced row 1.
  const thinlab::Image dark = thinlab::cli::reduced(line, thinlab::cli::Reduction::darkest, 25);
  EXPECT_EQ(dark.width(), 25);
  EXPECT_EQ(dark.height(), 3);
  for (int64_t x = 0; x < 25; ++x) EXPECT_EQ(dark.at(x, 1), 0);
  const thinlab::Image mean = thinlab::cli::reduced(line, thinlab::cli::Reduction::mean, 25);
  // One of the block's four rows is black, so the mean is 765 / 4, cut to 191: averaging fades the
  // line that the darkest pixel keeps.
  EXPECT_EQ(mean.at(3, 1), 255 * 3 / 4);
  EXPECT_EQ(thinlab::cli::reduced(line, thinlab::cli::Reduction::mean, 100).width(), 100);

  // Five tiles at four a row force a second row, which the height below counts.
  std::vector<thinlab::cli::SheetTile> tiles(5, {line, thinlab::cli::Reduction::darkest, {"a", "bb"}});
  const thinlab::Image sheet = thinlab::cli::comparison_sheet(tiles, 50, 4);
  // Four tiles a row, each 50 x 5 framed to 52 x 7, two caption lines, 12 pixels apart.
  EXPECT_EQ(sheet.width(), 12 + 4 * (52 + 12));
  // This is 12 + 2 * 55 = 122.
  EXPECT_EQ(sheet.height(), 12 + 2 * (7 + 4 + 32 + 12));
  EXPECT_EQ(sheet.at(12, 12), 160);      // frame
  // The frame takes one pixel, so the picture starts at 13, 13. Halving puts line row 5 in reduced
  // row 2.
  EXPECT_EQ(sheet.at(13, 13 + 2), 0);    // the line, reduced
  EXPECT_EQ(sheet.at(13, 13), 255);
}

}  // namespace
