// Distance-coded peeling on any-size masks: pixel for pixel distpeel's result where the
// program's quirks cannot reach the ink, the plain reference passes on a bordered grid,
// image edges that act as background, and what must hold on every size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bench/line_drawing.h"
#include "core/distance_coded.h"
#include "core/distance_coding_passes.h"
#include "core/distance_coding_planes.h"
#include "core/image.h"
#include "core/parallel.h"
#include "core/scheme.h"
#include "core/state_history.h"
#include "core/thinnings.h"
#include "distpeel/grid_image.h"
#include "distpeel/thin_work_grid.h"
#include "imageops/imageops.h"
#include "work_grid_reference.h"

namespace {

using thinlab::ConstImageView;
using thinlab::Image;

// The checked builds run far slower: fewer seeds and chunk widths there.
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
constexpr bool checked_build = true;
#else
constexpr bool checked_build = false;
#endif

constexpr int program_width = 256;
constexpr int program_height = 234;
constexpr uint8_t ink = 200, paper = 40;

// A gray picture with thick strokes, blocks and specks; the two-level mask is made from it.
struct Picture {
  Image gray;

  Picture(int64_t width, int64_t height) : gray(width, height) {
    for (int64_t y = 0; y < height; ++y) std::fill_n(gray.row(y), width, paper);
  }

  // A segment from (x0, y0) to (x1, y1), `thickness` pixels wide, kept inside `limit`.
  void stroke(double x0, double y0, double x1, double y1, double thickness,
              const thinlab::ImageView& limit) {
    const double radius = thickness / 2;
    const double dx = x1 - x0, dy = y1 - y0, length2 = std::max(dx * dx + dy * dy, 1e-9);
    const int64_t left = std::max<int64_t>(0, std::floor(std::min(x0, x1) - radius));
    const int64_t right =
        std::min<int64_t>(limit.width() - 1, std::ceil(std::max(x0, x1) + radius));
    const int64_t top = std::max<int64_t>(0, std::floor(std::min(y0, y1) - radius));
    const int64_t bottom =
        std::min<int64_t>(limit.height() - 1, std::ceil(std::max(y0, y1) + radius));
    for (int64_t y = top; y <= bottom; ++y) {
      for (int64_t x = left; x <= right; ++x) {
        const double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / length2, 0.0, 1.0);
        const double ex = x - (x0 + t * dx), ey = y - (y0 + t * dy);
        if (ex * ex + ey * ey <= radius * radius) limit.at(x, y) = ink;
      }
    }
  }

  void block(int64_t x, int64_t y, int64_t width, int64_t height, uint8_t level = ink) {
    for (int64_t row = y; row < y + height; ++row) std::fill_n(gray.row(row) + x, width, level);
  }
};

// Random strokes 1 to 12 pixels wide and up to 120 long, and specks, inside `area`.
void random_strokes(Picture& picture, thinlab::ImageView area, std::mt19937& random, int count) {
  std::uniform_real_distribution<double> x(0, static_cast<double>(area.width() - 1));
  std::uniform_real_distribution<double> y(0, static_cast<double>(area.height() - 1));
  std::uniform_real_distribution<double> reach(-60, 60), thickness(1, 12);
  for (int i = 0; i < count; ++i) {
    const double x0 = x(random), y0 = y(random);
    picture.stroke(x0, y0, x0 + reach(random), y0 + reach(random), thickness(random), area);
  }
  for (int i = 0; i < count; ++i)
    area.at(static_cast<int64_t>(x(random)), static_cast<int64_t>(y(random))) = ink;
}

// The two-level image of a gray one as the program makes it: Binarize at 128.
imgdes binarized(const Image& gray) {
  imgdes source, two_level;
  initialize_image(source);
  initialize_image(two_level);
  for (int y = 0; y < program_height; ++y)
    for (int x = 0; x < program_width; ++x) setpixelgray(source, x, y, gray.at(x, y));
  EXPECT_EQ(Binarize(128, source, two_level), 0);
  return two_level;
}

Image image_of(const imgdes& img) {
  Image image(program_width, program_height);
  for (int y = 0; y < program_height; ++y)
    for (int x = 0; x < program_width; ++x)
      image.at(x, y) = static_cast<uint8_t>(getpixelgray(img, x, y));
  return image;
}

// distpeel's own steps: the two-level image into the work grid, thinned, and back.
Image program_thinned(const imgdes& two_level) {
  std::optional<distpeel::WorkGrid> grid = distpeel::obtain_work_grid();
  EXPECT_TRUE(grid.has_value());
  distpeel::grid_from_image(two_level, grid->cells());
  testing::internal::CaptureStdout();
  distpeel::thin_work_grid(grid->cells());
  testing::internal::GetCapturedStdout();
  imgdes result;
  initialize_image(result);
  distpeel::grid_to_image(grid->cells(), result);
  return image_of(result);
}

std::vector<std::string> rows_of(ConstImageView image) {
  std::vector<std::string> rows;
  for (int64_t y = 0; y < image.height(); ++y) {
    std::string row;
    for (int64_t x = 0; x < image.width(); ++x)
      row += image.at(x, y) == 0 ? '.' : image.at(x, y) == 255 ? '#' : '?';
    rows.push_back(row);
  }
  return rows;
}

// ---- Against the program --------------------------------------------------------------

struct ProgramCase {
  const char* name;
  void (*draw)(Picture&);
};

// The ink stays at least 24 pixels inside every edge and inside the first 210 columns and
// rows, where row 0 and the wrapping row ends of the work grid cannot reach it.
thinlab::ImageView safe_area(Picture& picture) {
  return picture.gray.view().sub(24, 24, 210 - 24, 210 - 24);
}

void draw_strokes(Picture& picture, unsigned seed, int count) {
  std::mt19937 random(seed);
  random_strokes(picture, safe_area(picture), random, count);
}

class AgainstTheProgram : public testing::TestWithParam<ProgramCase> {};

TEST_P(AgainstTheProgram, GivesDistpeelsThinnedImagePixelForPixel) {
  Picture picture(program_width, program_height);
  GetParam().draw(picture);
  const imgdes two_level = binarized(picture.gray);
  const Image mask = image_of(two_level);
  const Image expected = program_thinned(two_level);
  const std::vector<std::string> expected_rows = rows_of(expected);
  ASSERT_EQ(rows_of(thinlab::distance_coded_peeling(mask, {})), expected_rows);
  ASSERT_EQ(rows_of(thinlab::distance_coded_peeling(mask, {}, 5)), expected_rows);
}

INSTANTIATE_TEST_SUITE_P(
    CoreDistanceCoded, AgainstTheProgram,
    testing::Values(ProgramCase{"few_strokes", [](Picture& p) { draw_strokes(p, 1, 6); }},
                    ProgramCase{"many_strokes", [](Picture& p) { draw_strokes(p, 2, 40); }},
                    ProgramCase{"crowded_strokes", [](Picture& p) { draw_strokes(p, 3, 120); }},
                    ProgramCase{"blocks",
                                [](Picture& p) {
                                  p.block(24, 24, 30, 10);
                                  p.block(60, 24, 5, 5);
                                  p.block(62, 26, 1, 1, paper);  // the hole that encoding fills
                                  p.block(80, 30, 4, 4);
                                  p.block(100, 40, 100, 60);
                                  p.block(120, 60, 20, 15, paper);  // a frame
                                  p.block(30, 120, 170, 12);
                                  p.block(100, 110, 12, 100);  // a cross
                                  p.block(205, 205, 5, 5);     // in the last rows and columns
                                }},
                    ProgramCase{"speckled_patch",
                                [](Picture& p) {
                                  std::mt19937 random(7);
                                  std::bernoulli_distribution dot(0.7);
                                  const thinlab::ImageView area = safe_area(p);
                                  for (int64_t y = 40; y < 110; ++y)
                                    for (int64_t x = 30; x < 150; ++x)
                                      if (dot(random)) area.at(x, y) = ink;
                                }}),
    [](const testing::TestParamInfo<ProgramCase>& info) { return info.param.name; });

// ---- Any size -------------------------------------------------------------------------

// The plain reference passes on the mask with one background cell around, every image
// cell a centre, until a thinning pass deletes nothing or the object cells repeat.
Image reference_peeled(ConstImageView mask) {
  using namespace work_grid_reference;
  const int64_t width = mask.width(), height = mask.height(), stride = width + 2;
  Cells grid(static_cast<size_t>(stride * (height + 2)), 0);
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x) grid[(y + 1) * stride + x + 1] = mask.at(x, y) != 0;
  const Layout layout{stride, stride + 1, height * stride + width + 1};
  std::vector<Cells> states;
  while (reference_step(grid, layout)) {
    Cells state = grid;
    for (uint8_t& cell : state) cell = cell != 0;
    if (std::find(states.begin(), states.end(), state) != states.end()) break;
    states.push_back(std::move(state));
  }
  Image result(width, height);
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x)
      result.at(x, y) = grid[(y + 1) * stride + x + 1] % 2 ? 255 : 0;
  return result;
}

Image mask_of(const Picture& picture) {
  Image mask(picture.gray.width(), picture.gray.height());
  for (int64_t y = 0; y < mask.height(); ++y)
    for (int64_t x = 0; x < mask.width(); ++x)
      mask.at(x, y) = picture.gray.at(x, y) >= 128 ? 255 : 0;
  return mask;
}

enum class Fill { paper, ink, strokes, speckles };

// `strokes`: how many, or 0 for one to each 400 pixels (at most 600).
Image make_mask(int64_t width, int64_t height, Fill fill, unsigned seed, int strokes = 0) {
  Picture picture(width, height);
  std::mt19937 random(seed);
  if (fill == Fill::ink) picture.block(0, 0, width, height);
  if (fill == Fill::strokes) {
    const int count =
        strokes > 0 ? strokes : static_cast<int>(std::clamp<int64_t>(width * height / 400, 2, 600));
    random_strokes(picture, picture.gray.view(), random, count);
  }
  if (fill == Fill::speckles) {
    std::bernoulli_distribution dot(0.6);
    for (int64_t y = 0; y < height; ++y)
      for (int64_t x = 0; x < width; ++x)
        if (dot(random)) picture.gray.at(x, y) = ink;
  }
  return mask_of(picture);
}

// Whether (x, y) is a one-pixel hole: paper whose four edge neighbours are ink. The
// encoding fills such a hole, and it may stay in the skeleton; no other paper can become
// ink, since the first cell filled in a larger hole would lack an object edge neighbour.
bool one_pixel_hole(ConstImageView mask, int64_t x, int64_t y) {
  auto ink_at = [&](int64_t at_x, int64_t at_y) {
    return at_x >= 0 && at_y >= 0 && at_x < mask.width() && at_y < mask.height() &&
           mask.at(at_x, at_y) != 0;
  };
  return !ink_at(x, y) && ink_at(x - 1, y) && ink_at(x + 1, y) && ink_at(x, y - 1) &&
         ink_at(x, y + 1);
}

// What must hold whatever the input: the mask's size, two levels, and nothing kept but ink
// and one-pixel holes.
void expect_a_skeleton_of(const Image& peeled, ConstImageView mask) {
  ASSERT_EQ(peeled.width(), mask.width());
  ASSERT_EQ(peeled.height(), mask.height());
  for (int64_t y = 0; y < mask.height(); ++y) {
    for (int64_t x = 0; x < mask.width(); ++x) {
      const uint8_t pixel = peeled.at(x, y);
      ASSERT_TRUE(pixel == 0 || pixel == 255) << x << ", " << y;
      ASSERT_TRUE(pixel == 0 || mask.at(x, y) != 0 || one_pixel_hole(mask, x, y))
          << "ink added at " << x << ", " << y;
    }
  }
}

struct SizeCase {
  const char* name;
  int64_t width, height;
  Fill fill;
};

class AnySize : public testing::TestWithParam<SizeCase> {};

TEST_P(AnySize, MatchesThePlainPassesOnABorderedGrid) {
  const SizeCase& c = GetParam();
  for (unsigned seed = 1; seed <= (checked_build ? 1u : 3u); ++seed) {
    SCOPED_TRACE(seed);
    const Image mask = make_mask(c.width, c.height, c.fill, seed);
    const Image peeled = thinlab::distance_coded_peeling(mask, {});
    expect_a_skeleton_of(peeled, mask);
    const std::vector<std::string> expected = rows_of(reference_peeled(mask));
    ASSERT_EQ(rows_of(peeled), expected);
    // Narrow chunks: the steps leave out more, and their edges cut the figures often.
    const std::vector<int64_t> widths =
        checked_build ? std::vector<int64_t>{3, 16} : std::vector<int64_t>{1, 3, 16};
    for (int64_t chunk_columns : widths) {
      SCOPED_TRACE(testing::Message() << "chunks of " << chunk_columns);
      ASSERT_EQ(rows_of(thinlab::distance_coded_peeling(mask, {}, chunk_columns)), expected);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    CoreDistanceCoded, AnySize,
    testing::Values(
        SizeCase{"one_pixel_ink", 1, 1, Fill::ink}, SizeCase{"one_pixel_paper", 1, 1, Fill::paper},
        SizeCase{"one_row", 57, 1, Fill::ink}, SizeCase{"one_column", 1, 57, Fill::ink},
        SizeCase{"two_rows", 40, 2, Fill::speckles},
        SizeCase{"three_columns", 3, 40, Fill::speckles},
        // Rows shorter than the scans' sixteen cells at once, thick enough for code 4.
        SizeCase{"narrow_ink", 5, 40, Fill::ink},
        SizeCase{"twelve_columns_of_ink", 12, 30, Fill::ink},
        SizeCase{"all_ink_odd", 33, 19, Fill::ink}, SizeCase{"all_paper", 64, 48, Fill::paper},
        SizeCase{"narrow_rows", 13, 70, Fill::strokes},
        // Rows as long as a block of sixteen with their border (cell by cell) and one more
        // (blocks, whose rows above and below must lie outside the block).
        SizeCase{"rows_of_a_block", 14, 60, Fill::speckles},
        SizeCase{"rows_past_a_block", 15, 60, Fill::speckles},
        SizeCase{"odd_strokes", 97, 61, Fill::strokes},
        SizeCase{"odd_speckles", 71, 45, Fill::speckles}, SizeCase{"wide", 301, 23, Fill::strokes},
        // Rows that take blocks of sixty-four where the processor has them: one block and a
        // few cells, and many blocks where the encoding's flips cut them short.
        SizeCase{"rows_past_a_wide_block", 66, 50, Fill::speckles},
        SizeCase{"wide_speckles", 260, 40, Fill::speckles},
        // Many of the chunks that later steps leave out when nothing near them changed.
        SizeCase{"many_chunks", 1000, 61, Fill::strokes},
        // Rows past one word of the row marks, most of them settled long before the end.
        SizeCase{"tall", 47, 300, Fill::strokes}),
    [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

TEST(CoreDistanceCoded, DrawingsMatchThePlainPassesWhereLaterStepsLeaveMostOut) {
  // Strokes up to 12 wide eaten from their ends over many steps: late steps sweep a few
  // chunks in a few rows, found far apart in the row marks, on one thread and on a team.
  const int64_t side = checked_build ? 150 : 520;  // 520 x 557: the first steps on the team
  for (unsigned seed : {3u, 4u}) {
    SCOPED_TRACE(seed);
    const Image mask = bench_drawing::dark_ink(bench_drawing::line_drawing(side, side + 37, seed));
    const std::vector<std::string> expected = rows_of(reference_peeled(mask));
    thinlab::RunOptions four_threads;
    four_threads.threads = 4;
    for (int64_t chunk_columns : {1, 7, 128}) {
      SCOPED_TRACE(testing::Message() << "chunks of " << chunk_columns);
      ASSERT_EQ(rows_of(thinlab::distance_coded_peeling(mask, {}, chunk_columns)), expected);
    }
    // A thread for fewer columns than the team would take on so narrow an image, so that
    // it runs on four threads.
    thinlab::PeelingLayout narrow_threads;
    narrow_threads.columns_per_thread = 1;
    ASSERT_EQ(rows_of(thinlab::distance_coded_peeling(mask, four_threads, narrow_threads)),
              expected);
  }
}

TEST(CoreDistanceCoded, EveryStepOnTheTeamGivesTheOneThreadResult) {
  // Small images with every step on the team, in two stages of passes (two and three
  // threads) or four, with chunks narrower than a plane word, as wide, or wider: rows
  // whose chunks the passes of other stages mark while a stage reads the rows beside
  // them. A stage that went on before the one ahead of it was done with the row below
  // would read codes that the one-thread step does not.
  struct Case {
    const char* name;
    Image mask;
  };
  const int64_t side = checked_build ? 90 : 257;
  const Case cases[] = {
      {"drawing", bench_drawing::dark_ink(bench_drawing::line_drawing(side, side - 40, 5))},
      {"strokes", make_mask(side - 1, 131, Fill::strokes, 3)},
      {"speckles", make_mask(128, 64, Fill::speckles, 2)},
      {"tall", make_mask(37, 2 * side, Fill::strokes, 4)},
      {"wide", make_mask(4 * side, 23, Fill::strokes, 5)},
  };
  thinlab::RunOptions one_thread;
  one_thread.threads = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> expected =
        rows_of(thinlab::distance_coded_peeling(c.mask, one_thread));
    for (const int64_t chunk_columns : {128, 7, 16, 1}) {
      SCOPED_TRACE(testing::Message() << "chunks of " << chunk_columns);
      // Every step on a team of all the threads, however narrow the image.
      const thinlab::PeelingLayout every_step{chunk_columns, 0, 1, {}};
      for (const int threads : {2, 3, 4, 0}) {
        thinlab::RunOptions options;
        options.threads = threads;
        ASSERT_EQ(rows_of(thinlab::distance_coded_peeling(c.mask, options, every_step)), expected)
            << threads << " threads";
      }
      // A team the caller keeps, of more threads than the pipeline has stages (`threads`
      // is not read).
      thinlab::ThreadTeam kept(0);
      thinlab::RunOptions on_kept;
      on_kept.threads = 1;
      on_kept.team = &kept;
      ASSERT_EQ(rows_of(thinlab::distance_coded_peeling(c.mask, on_kept, every_step)), expected)
          << "on a kept team";
    }
  }
}

TEST(CoreDistanceCoded, EveryCutOfThePassesIntoStagesGivesTheOneThreadResult) {
  // Every step on the team, its four passes cut into stages every way there is: a stage
  // of one pass or of several, whose first pass waits for the last pass of the stage
  // before, on three threads, so that four stages take turns on them.
  const int64_t side = checked_build ? 90 : 200;
  const Image mask = bench_drawing::dark_ink(bench_drawing::line_drawing(side, side - 30, 6));
  thinlab::RunOptions one_thread;
  one_thread.threads = 1;
  const std::vector<std::string> expected =
      rows_of(thinlab::distance_coded_peeling(mask, one_thread));
  thinlab::RunOptions three_threads;
  three_threads.threads = 3;
  for (const int64_t chunk_columns : {128, 7}) {
    for (unsigned cuts = 0; cuts < 8; ++cuts) {
      thinlab::PeelingLayout layout{chunk_columns, 0, 1, {}};
      for (size_t pass = 1; pass < 4; ++pass)
        if ((cuts >> (pass - 1) & 1) != 0) layout.stage_ends.push_back(pass);
      layout.stage_ends.push_back(4);
      ASSERT_EQ(rows_of(thinlab::distance_coded_peeling(mask, three_threads, layout)), expected)
          << "chunks of " << chunk_columns << ", stages ending at "
          << testing::PrintToString(layout.stage_ends);
    }
  }
}

// A grid of `height` rows of `width` cells inside a frame of background, rows `stride`
// apart: each cell an object with the given chance, coded 1 to highest_code at random.
work_grid_reference::Cells random_coded_grid(int64_t width, int64_t height, int64_t stride,
                                             double density, int highest_code,
                                             std::mt19937& random) {
  std::bernoulli_distribution object(density);
  std::uniform_int_distribution<int> code(1, highest_code);
  work_grid_reference::Cells grid(static_cast<size_t>((height + 2) * stride), 0);
  for (int64_t y = 1; y <= height; ++y)
    for (int64_t x = 1; x <= width; ++x)
      if (object(random)) grid[y * stride + x] = static_cast<uint8_t>(code(random));
  return grid;
}

// Each pass in both its forms, sixty-four cells a block where the processor has them and
// sixteen as everywhere else, against the plain pass: random codes on bordered grids
// whose rows hold one wide block or several, with flags that flip inside blocks, long
// runs of background and long runs of object. The pass gives the same when called on the
// centres piece by piece.
TEST(CoreDistanceCoded, BothBlockWidthsOfEveryPassMatchThePlainPass) {
  namespace coding = thinlab::distance_coding;
  using work_grid_reference::Cells;
  struct Pass {
    const char* name;
    int highest_code;  // the codes the pass is given
    void (*fast)(coding::CodedCells, coding::Centres);
    void (*plain)(Cells&, const work_grid_reference::Layout&);
  };
  const Pass passes[] = {
      {"encoding", 1, [](coding::CodedCells g, coding::Centres c) { coding::encoding_pass(g, c); },
       work_grid_reference::reference_encoding},
      {"forward", 4, [](coding::CodedCells g, coding::Centres c) { coding::forward_scan(g, c); },
       work_grid_reference::reference_forward},
      {"backward", 4, [](coding::CodedCells g, coding::Centres c) { coding::backward_scan(g, c); },
       work_grid_reference::reference_backward},
      {"thinning", 4, [](coding::CodedCells g, coding::Centres c) { coding::thinning_pass(g, c); },
       [](Cells& grid, const work_grid_reference::Layout& layout) {
         work_grid_reference::reference_thinning(grid, layout);
       }},
  };
  std::mt19937 random(61);
  for (const int64_t width : {70, 131, 300}) {
    const int64_t height = 24, stride = width + 2;
    const work_grid_reference::Layout layout{stride, stride + 1, (height + 1) * stride - 1};
    for (const Pass& pass : passes) {
      for (const double density : {0.02, 0.5, 0.8, 0.99}) {
        SCOPED_TRACE(testing::Message()
                     << pass.name << ", " << width << " wide, density " << density);
        Cells plain = random_coded_grid(width, height, stride, density, pass.highest_code, random);
        Cells wide = plain, sixteen = plain, in_pieces = plain;
        std::uniform_int_distribution<int64_t> piece(1, 3 * width);
        for (int64_t first = layout.first; first < layout.end;) {
          const int64_t end = std::min(first + piece(random), layout.end);
          pass.fast({in_pieces, stride}, {first, end});
          first = end;
        }
        pass.plain(plain, layout);
        pass.fast({wide, stride}, {layout.first, layout.end});
        pass.fast({sixteen, stride, false}, {layout.first, layout.end});
        ASSERT_EQ(wide, plain);
        ASSERT_EQ(sixteen, plain);
        ASSERT_EQ(in_pieces, plain);
      }
    }
  }
}

// The passes on bit planes against the plain pass, on the same kinds of grids (the
// thinning in both its forms, all of a word's windows at once where the processor can,
// and one window at a time as everywhere else): each row swept whole, and swept in pieces that
// start and end anywhere in a word, as the peeling sweeps runs of chunks of any width. Pieces of
// background between the swept ones keep their codes, which the plain pass would leave too.
TEST(CoreDistanceCoded, ThePassesOnBitPlanesMatchThePlainPassWholeOrInPieces) {
  namespace coding = thinlab::distance_coding;
  using work_grid_reference::Cells;
  struct Pass {
    const char* name;
    int highest_code;
    bool (*planes)(coding::PlaneRows, coding::Columns, coding::ChangeMarks&);
    void (*plain)(Cells&, const work_grid_reference::Layout&);
  };
  const Pass passes[] = {
      {"encoding", 1,
       [](coding::PlaneRows r, coding::Columns c, coding::ChangeMarks& m) {
         coding::encoding_pass(r, c, m);
         return false;
       },
       work_grid_reference::reference_encoding},
      {"forward", 4,
       [](coding::PlaneRows r, coding::Columns c, coding::ChangeMarks& m) {
         coding::forward_scan(r, c, m);
         return false;
       },
       work_grid_reference::reference_forward},
      {"backward", 4,
       [](coding::PlaneRows r, coding::Columns c, coding::ChangeMarks& m) {
         coding::backward_scan(r, c, m);
         return false;
       },
       work_grid_reference::reference_backward},
      {"thinning", 4,
       [](coding::PlaneRows r, coding::Columns c, coding::ChangeMarks& m) {
         return coding::thinning_pass(r, c, m);
       },
       [](Cells& grid, const work_grid_reference::Layout& layout) {
         work_grid_reference::reference_thinning(grid, layout);
       }},
      {"thinning a window at a time", 4,
       [](coding::PlaneRows r, coding::Columns c, coding::ChangeMarks& m) {
         return coding::thinning_pass(r, c, m, false);
       },
       [](Cells& grid, const work_grid_reference::Layout& layout) {
         work_grid_reference::reference_thinning(grid, layout);
       }},
  };
  std::mt19937 random(67);
  for (const int64_t width : {1, 63, 64, 70, 131, 300}) {
    const int64_t height = 24, stride = width + 2;
    const int64_t words = (width + 63) / 64 + 2;  // a word of background either side
    const work_grid_reference::Layout layout{stride, stride + 1, (height + 1) * stride - 1};
    for (const Pass& pass : passes) {
      for (const double density : {0.02, 0.5, 0.8, 0.99}) {
        SCOPED_TRACE(testing::Message()
                     << pass.name << ", " << width << " wide, density " << density);
        Cells plain = random_coded_grid(width, height, stride, density, pass.highest_code, random);
        std::vector<coding::PlaneWord> whole(static_cast<size_t>((height + 2) * words));
        const auto row_of = [&](std::vector<coding::PlaneWord>& planes, int64_t y) {
          return planes.data() + y * words + 1;
        };
        for (int64_t y = 1; y <= height; ++y)
          coding::codes_to_planes(&plain[y * stride + 1], width, row_of(whole, y));
        std::vector<coding::PlaneWord> in_pieces = whole;
        std::uniform_int_distribution<int64_t> piece(1, 100);
        coding::ChangeMarks no_marks;
        for (int64_t y = 1; y <= height; ++y) {
          pass.planes({row_of(whole, y - 1), row_of(whole, y), row_of(whole, y + 1)}, {0, width},
                      no_marks);
          for (int64_t first = 0; first < width;) {
            const int64_t end = std::min(first + piece(random), width);
            pass.planes({row_of(in_pieces, y - 1), row_of(in_pieces, y), row_of(in_pieces, y + 1)},
                        {first, end}, no_marks);
            first = end;
          }
        }
        pass.plain(plain, layout);
        for (int64_t y = 1; y <= height; ++y) {
          SCOPED_TRACE(y);
          const Cells expected(plain.begin() + y * stride + 1,
                               plain.begin() + y * stride + 1 + width);
          Cells codes(static_cast<size_t>(width));
          coding::planes_to_codes(row_of(whole, y), width, codes.data());
          ASSERT_EQ(codes, expected);
          coding::planes_to_codes(row_of(in_pieces, y), width, codes.data());
          ASSERT_EQ(codes, expected);
        }
      }
    }
  }
}

// Codes into planes and back, in both forms of each, for rows that end anywhere in a
// word: the same codes, and no bit set past the row's last cell.
TEST(CoreDistanceCoded, CodesGoIntoBitPlanesAndBackUnchanged) {
  namespace coding = thinlab::distance_coding;
  std::mt19937 random(71);
  std::uniform_int_distribution<int> code(0, 4);
  for (const int64_t width : {1, 15, 16, 17, 63, 64, 65, 200}) {
    SCOPED_TRACE(width);
    std::vector<uint8_t> codes(static_cast<size_t>(width));
    for (uint8_t& cell : codes) cell = static_cast<uint8_t>(code(random));
    const auto words = static_cast<size_t>((width + 63) / 64);
    for (const bool wide_in : {true, false}) {
      std::vector<coding::PlaneWord> planes(words);
      coding::codes_to_planes(codes.data(), width, planes.data(), wide_in);
      if (width % 64 != 0) {
        for (const uint64_t plane : planes.back().at_least) {
          ASSERT_EQ(plane >> (width % 64), 0u);
        }
      }
      for (const bool wide_out : {true, false}) {
        std::vector<uint8_t> back(static_cast<size_t>(width), 9);
        coding::planes_to_codes(planes.data(), width, back.data(), wide_out);
        ASSERT_EQ(back, codes) << wide_in << wide_out;
      }
    }
  }
}

TEST(CoreDistanceCoded, ImageEdgesActAsBackgroundAndNoRowRunsIntoTheNext) {
  // Ink on every edge: the result is the crop of the same mask peeled inside a border.
  for (unsigned seed : {4u, 5u, 6u, 7u}) {
    SCOPED_TRACE(seed);
    const Image mask = make_mask(37 + seed, 29, seed % 2 ? Fill::strokes : Fill::speckles, seed);
    constexpr int64_t border = 3;
    Image framed(mask.width() + 2 * border, mask.height() + 2 * border);
    thinlab::copy_pixels(mask, framed.view().sub(border, border, mask.width(), mask.height()));
    const Image peeled_framed = thinlab::distance_coded_peeling(framed, {});
    const Image peeled = thinlab::distance_coded_peeling(mask, {});
    EXPECT_EQ(rows_of(peeled),
              rows_of(peeled_framed.view().sub(border, border, mask.width(), mask.height())));
  }
}

TEST(CoreDistanceCoded, AFullImageThinsLikeAFigureOnBackground) {
  // Known from the work grid: a 30 x 10 rectangle ends as rows 4 and 5 of columns 4 to 25.
  const Image mask = make_mask(30, 10, Fill::ink, 0);
  std::vector<std::string> band(10, std::string(30, '.'));
  for (int row : {4, 5}) band[row].replace(4, 22, std::string(22, '#'));
  EXPECT_EQ(rows_of(thinlab::distance_coded_peeling(mask, {})), band);
}

TEST(CoreDistanceCoded, ALongImageKeepsItsSizeTwoLevelsAndOnlyInkOnOneThreadOrMany) {
  // Large enough for the first steps to run on the team, in two stages of passes or
  // four, as each number of threads gives.
  const Image mask = make_mask(20000, 300, Fill::strokes, 8, checked_build ? 60 : 0);
  thinlab::RunOptions one_thread;
  one_thread.threads = 1;
  const Image on_one_thread = thinlab::distance_coded_peeling(mask, one_thread);
  expect_a_skeleton_of(on_one_thread, mask);
  int64_t kept = 0;
  for (int64_t y = 0; y < on_one_thread.height(); ++y)
    kept += std::count(on_one_thread.row(y), on_one_thread.row(y) + on_one_thread.width(), 255);
  EXPECT_GT(kept, 0);
  for (const int threads : {2, 3, 4, 0}) {
    thinlab::RunOptions options;
    options.threads = threads;
    const Image peeled = thinlab::distance_coded_peeling(mask, options);
    for (int64_t y = 0; y < peeled.height(); ++y)
      ASSERT_TRUE(std::equal(peeled.row(y), peeled.row(y) + peeled.width(), on_one_thread.row(y)))
          << "row " << y << " on " << threads << " threads";
  }
}

TEST(CoreDistanceCoded, EmptyImagesComeBackEmpty) {
  for (auto [width, height] : {std::pair<int64_t, int64_t>{0, 0}, {0, 5}, {5, 0}}) {
    const Image peeled = thinlab::distance_coded_peeling(Image(width, height), {});
    EXPECT_EQ(peeled.width(), width);
    EXPECT_EQ(peeled.height(), height);
  }
}

TEST(CoreDistanceCoded, ReportsProgressRisingToOne) {
  const Image mask = make_mask(120, 90, Fill::strokes, 9);
  std::vector<double> reports;
  thinlab::RunOptions options;
  options.progress = [&reports](double fraction) { reports.push_back(fraction); };
  thinlab::distance_coded_peeling(mask, options);
  ASSERT_GE(reports.size(), 2u);
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_GE(reports.front(), 0.0);
  EXPECT_EQ(reports.back(), 1.0);
}

TEST(CoreDistanceCoded, IsTheDistpeelScheme) {
  const thinlab::Scheme* scheme = thinlab::find_scheme("distpeel");
  ASSERT_NE(scheme, nullptr);
  const Image mask = make_mask(40, 30, Fill::strokes, 10);
  EXPECT_EQ(rows_of(scheme->thin(mask, {})), rows_of(thinlab::distance_coded_peeling(mask, {})));
}

TEST(CoreDistanceCoded, HistoryWithFewOrNoExactStatesCatchesLongerCyclesAPeriodLate) {
  struct Case {
    int kept;  // exact states
    int period;
    int caught_at;
  };
  const Case cases[] = {
      {4, 1, 2},
      {4, 4, 5},
      {4, 5, 2 * 5 + 1},
      {4, 9, 19},
      // Hashes alone: every cycle is confirmed a period after its first repeat.
      {0, 1, 3},
      {0, 3, 7},
      {0, 40, 81},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kept << " kept, period " << c.period);
    thinlab::distance_coding::StateHistory history(c.kept);
    // 1,000 cells: the last word of a state is partly filled.
    std::vector<uint8_t> cells(1000);
    int caught = 0;
    for (int step = 1; step <= 3 * c.period + 1 && caught == 0; ++step) {
      // One object cell, moving on each step (into the last word too) and starting again
      // after a period.
      std::fill(cells.begin(), cells.end(), 0);
      cells[999 - (step - 1) % c.period * 7] = 2;
      if (history.repeats(cells, step)) caught = step;
    }
    EXPECT_EQ(caught, c.caught_at);
  }
}

}  // namespace
