// The schemes that run on threads give, for every thread count, what plain one-pixel-at-a-
// time code gives: zhang-suen and guo-hall against sub-iterations on a copy of the image,
// rawpeel and gridpeel against in-place raster scans, the column runs against the rule's
// plain form. On random images and line drawings.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ascii_image.h"
#include "bench/line_drawing.h"
#include "column_run_reference.h"
#include "core/column_run_rule.h"
#include "core/established_rules.h"
#include "core/lowpass.h"
#include "core/parallel.h"
#include "core/peel_pass.h"
#include "core/peel_rules.h"
#include "core/thinnings.h"
#include "image_difference.h"

namespace thinlab {
namespace {

// Each thread count as a call's own threads, and as a team kept across the calls (whose
// `threads` is not read): check(options, what the setting is) for each.
template <class Check>
void for_each_thread_setting(const Check& check) {
  for (const int threads : {1, 2, 3, 0})
    for (const bool kept : {false, true}) {
      ThreadTeam team(threads);
      RunOptions options;
      options.threads = kept ? 1 : threads;
      if (kept) options.team = &team;
      check(options, std::to_string(threads) + " threads" + (kept ? " on a kept team" : ""));
    }
}

// ---- plain references

// Two sub-iterations until neither deletes: every inner ink pixel decided on a copy of the
// image as the sub-iteration found it; the outer rows and columns are kept.
Image subiterations_by_pixel(ConstImageView ink, const SubiterationTables& tables) {
  Image image(ink.width(), ink.height());
  for (int64_t y = 0; y < ink.height(); ++y)
    for (int64_t x = 0; x < ink.width(); ++x) image.row(y)[x] = ink.row(y)[x] != 0 ? 255 : 0;
  for (bool changed = true; changed;) {
    changed = false;
    for (const DeletionTable& table : tables) {
      const Image before = Image::copy_of(image);
      for (int64_t y = 1; y + 1 < image.height(); ++y) {
        const uint8_t* rows[3] = {before.row(y - 1), before.row(y), before.row(y + 1)};
        for (int64_t x = 1; x + 1 < image.width(); ++x) {
          if (rows[1][x] == 0) continue;
          // NW N NE / W E / SW S SE as bits 0 to 7.
          const int dx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
          const int dy[8] = {0, 0, 0, 1, 1, 2, 2, 2};
          unsigned code = 0;
          for (int n = 0; n < 8; ++n)
            if (rows[dy[n]][x + dx[n]] != 0) code |= 1u << n;
          if (table[code] != 0) {
            image.row(y)[x] = 0;
            changed = true;
          }
        }
      }
    }
  }
  return image;
}

// One in-place raster pass of a peel table, the cells outside the image background.
void peel_pass_by_pixel(Image& cells, const PeelTable& table) {
  const int64_t width = cells.width(), height = cells.height();
  const auto cell = [&](int64_t x, int64_t y) -> unsigned {
    return x >= 0 && y >= 0 && x < width && y < height && cells.row(y)[x] != 0;
  };
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      if (cells.row(y)[x] == 0) continue;
      unsigned code = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) code |= cell(x + dx, y + dy) << window_bit(dx, dy);
      if (table[code]) cells.row(y)[x] = 0;
    }
  }
}

Image peel_by_pixel(ConstImageView ink, const std::vector<PeelTable>& passes) {
  Image cells = Image::copy_of(ink);
  for (const PeelTable& table : passes) peel_pass_by_pixel(cells, table);
  for (int64_t y = 0; y < cells.height(); ++y)
    for (int64_t x = 0; x < cells.width(); ++x) cells.at(x, y) = cells.at(x, y) != 0 ? 255 : 0;
  return cells;
}

Image raw_peel_by_pixel(ConstImageView ink) {
  return peel_by_pixel(ink,
                       {make_peel_table<RawPeelWindow>(clockwise_from_north, raw_peel_clears),
                        make_peel_table<RawPeelWindow>(anticlockwise_from_north, raw_peel_clears)});
}

Image grid_peel_by_pixel(ConstImageView ink) {
  const auto pass = [](GridPeelPass which) {
    return make_peel_table<GridPeelWindow>(
        clockwise_from_north,
        [which](const GridPeelWindow& window) { return grid_peel_clears(window, which); });
  };
  const PeelTable first = pass(GridPeelPass::first), second = pass(GridPeelPass::second);
  return peel_by_pixel(ink, {first, second, first, second, first, second});
}

// The column runs: the rule's plain form on a copy, background above and below.
Image column_runs_by_pixel(ConstImageView ink) {
  return thinlab_test::plain_column_runs(ink);
}

// ---- images

struct Case {
  std::string name;
  Image ink;
};

std::vector<Case> cases() {
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
  constexpr int64_t side = 200;  // the checked builds run far slower
#else
  constexpr int64_t side = 900;
#endif
  std::vector<Case> all;
  all.push_back(
      {"line drawing", bench_drawing::dark_ink(bench_drawing::line_drawing(side, side, 5))});
  all.push_back(
      {"wide line drawing", bench_drawing::dark_ink(bench_drawing::line_drawing(3 * side, 70, 6))});
  all.push_back(
      {"tall line drawing", bench_drawing::dark_ink(bench_drawing::line_drawing(70, 3 * side, 7))});
  // Sizes on and off the words, bands and tiles the threads split the image by.
  const int64_t sizes[][2] = {{1, 1},    {3, 300},   {300, 3},  {64, 64},
                              {129, 33}, {200, 257}, {513, 130}};
  unsigned seed = 1;
  for (const auto& [width, height] : sizes)
    for (const int percent : {10, 45, 80})
      all.push_back({std::to_string(width) + " x " + std::to_string(height) + ", " +
                         std::to_string(percent) + "% ink",
                     random_ink_by_percent(width, height, percent, seed++)});
  return all;
}

void expect_as_plain_code(const char* name, ThinFunction thin, Image (*plain)(ConstImageView)) {
  for (const Case& c : cases()) {
    const Image expected = plain(c.ink);
    for_each_thread_setting([&](const RunOptions& options, const std::string& setting) {
      EXPECT_EQ(first_difference(expected, thin(c.ink, options)), "")
          << name << " on " << c.name << " with " << setting;
    });
  }
}

TEST(SchemesOnThreads, ZhangSuenForEveryThreadCountAsPlainCode) {
  expect_as_plain_code("zhang-suen", zhang_suen_thinning, [](ConstImageView ink) {
    return subiterations_by_pixel(ink, zhang_suen_tables);
  });
}

TEST(SchemesOnThreads, GuoHallForEveryThreadCountAsPlainCode) {
  expect_as_plain_code("guo-hall", guo_hall_thinning, [](ConstImageView ink) {
    return subiterations_by_pixel(ink, guo_hall_tables);
  });
}

TEST(SchemesOnThreads, RawPeelForEveryThreadCountAsPlainCode) {
  expect_as_plain_code("rawpeel", raw_peel_thinning, raw_peel_by_pixel);
}

TEST(SchemesOnThreads, GridPeelForEveryThreadCountAsPlainCode) {
  expect_as_plain_code("gridpeel", grid_peel_thinning, grid_peel_by_pixel);
}

// Passes that leave out quiet pieces of rows (PeelHistory), on random rules that clear
// rarely but often below or right of a clear cell: most places settle, while a clear
// somewhere can still run down and along rows that were quiet, within one pass. Every
// pass as the raster pass that looks at every cell.
TEST(SchemesOnThreads, PeelPassesLeavingOutQuietPiecesAsPlainCode) {
  std::mt19937 random(11);
  const auto spreading_rule = [&] {
    PeelTable table{};
    for (unsigned code = 0; code < table.size(); ++code) {
      const bool north_clear = (code & (1u << window_bit(0, -1))) == 0;
      const bool west_clear = (code & (1u << window_bit(-1, 0))) == 0;
      table[code] = static_cast<int>(random() % 100) < (north_clear || west_clear ? 30 : 2);
    }
    return table;
  };
  const int thread_counts[] = {1, 2, 3, 0};
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
  constexpr int trials = 2;  // the checked builds run far slower
#else
  constexpr int trials = 6;
#endif
  for (int trial = 0; trial < trials; ++trial) {
    const PeelTable first = spreading_rule(), second = spreading_rule();
    const Image ink = random_ink_by_percent(300, 200, 70, 40 + trial);
    Image expected = Image::copy_of(ink);
    std::vector<Image> cells;
    std::vector<PeelHistory> histories(std::size(thread_counts));
    for (size_t i = 0; i < std::size(thread_counts); ++i)
      cells.push_back(Image::for_overwrite(ink.width(), ink.height()));
    std::vector<const PeelTable*> tables;
    for (int pass = 0; pass < 10; ++pass) {
      const PeelTable& table = pass % 2 == 0 ? first : second;
      tables.push_back(&table);
      peel_pass_by_pixel(expected, table);
      Image plain = Image::copy_of(expected);
      for (int64_t y = 0; y < plain.height(); ++y)
        for (int64_t x = 0; x < plain.width(); ++x) plain.at(x, y) = plain.at(x, y) != 0 ? 255 : 0;
      for (size_t i = 0; i < std::size(thread_counts); ++i) {
        ThreadTeam team(thread_counts[i]);
        peel_pass(pass == 0 ? ConstImageView(ink) : ConstImageView(cells[i].view()), cells[i],
                  table, team, &histories[i]);
        EXPECT_EQ(first_difference(plain, cells[i]), "")
            << "trial " << trial << ", pass " << pass + 1 << ", " << thread_counts[i] << " threads";
      }
    }
    // The same ten passes overlapped, each following the one before down the image.
    for (const int threads : thread_counts) {
      ThreadTeam team(threads);
      Image overlapped = Image::for_overwrite(ink.width(), ink.height());
      PeelHistory history;
      peel_passes(ink, overlapped, tables, team, &history);
      EXPECT_EQ(first_difference(cells[0], overlapped), "")
          << "trial " << trial << ", overlapped, " << threads << " threads";
    }
  }
}

// The low-passed form thins in place: the chunks of rows must read the rows above them
// before any chunk rewrites those.
Image lowpass_column_runs_by_pixel(ConstImageView ink) {
  return column_runs_by_pixel(lowpass_3x3(ink, 1));
}

TEST(SchemesOnThreads, ColumnRunsForEveryThreadCountAsPlainCode) {
  expect_as_plain_code("column runs", column_run_thinning, column_runs_by_pixel);
  expect_as_plain_code("low-pass column runs", lowpass_column_run_thinning,
                       lowpass_column_runs_by_pixel);
  const auto bar = [](Image& image, int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
    for (int64_t y = y0; y < y1; ++y)
      for (int64_t x = x0; x < x1; ++x) image.at(x, y) = 255;
  };
  // A frame's sides and a long bar: runs down most of the image, which threads that take
  // chunks of rows cannot start in the middle; they cross the chunks' edges with strokes.
  Image framed = bench_drawing::dark_ink(bench_drawing::line_drawing(300, 1500, 8));
  bar(framed, 2, 7, 0, 1500);
  bar(framed, 292, 297, 0, 1500);
  bar(framed, 140, 143, 100, 1300);
  // Wider than the rows of a strip's band divide the chunks by, so that a thread going on
  // past its chunk's end meets a short band; bars that a chunk starts from above it and a
  // thread going on ends in a later chunk, their kept pixels above the chunk where it
  // started.
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
  constexpr int64_t wide_height = 300;  // the checked builds run far slower
#else
  constexpr int64_t wide_height = 600;
#endif
  Image wide = bench_drawing::dark_ink(bench_drawing::line_drawing(4500, wide_height, 9));
  for (int64_t x = 100; x < 4500; x += 700)
    bar(wide, x, x + 40, 10 + x / 60, 10 + x / 60 + wide_height * 2 / 3);
  for (const auto& drawing : {std::pair{"framed drawing", &framed}, {"wide drawing", &wide}}) {
    const Image& image = *drawing.second;
    const Image expected = column_runs_by_pixel(image);
    const Image expected_lowpass = lowpass_column_runs_by_pixel(image);
    for_each_thread_setting([&](const RunOptions& options, const std::string& setting) {
      SCOPED_TRACE(testing::Message() << drawing.first << " with " << setting);
      EXPECT_EQ(first_difference(expected, column_run_thinning(image, options)), "");
      EXPECT_EQ(first_difference(expected_lowpass, lowpass_column_run_thinning(image, options)), "")
          << "low-passed";
      // In place, every chunk's rows are low-passed, then every chunk starts from the rows
      // above it, then each thins its own: a step that ran before the one it waits for
      // would read rows not yet low-passed or already thinned.
      EXPECT_EQ(
          first_difference(expected, column_run_thinning_in_place(Image::copy_of(image), options)),
          "")
          << "in place";
      EXPECT_EQ(first_difference(expected_lowpass, lowpass_column_run_thinning_in_place(
                                                       Image::copy_of(image), options)),
                "")
          << "low-passed in place";
    });
  }
}

}  // namespace
}  // namespace thinlab
