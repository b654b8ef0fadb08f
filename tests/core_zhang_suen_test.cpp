// The zhang-suen and guo-hall schemes: their tables against the rules they come from, and
// their skeletons against OpenCV's contrib thinning, pixel for pixel, edges included.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <future>
#include <opencv2/core.hpp>
#include <opencv2/ximgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "core/established_rules.h"
#include "core/parallel.h"
#include "core/scheme.h"
#include "core/subiteration_words.h"
#include "core/thinnings.h"
#include "image_difference.h"

namespace {

using thinlab::ConstImageView;
using thinlab::Image;
using thinlab::Subiteration;

// ---- the tables

// A table as its source writes it: 16 codes a line.
std::string table_text(const thinlab::DeletionTable& table) {
  std::string text;
  for (int code = 0; code < 256; ++code) {
    text += std::to_string(table[code]) + (code % 16 == 15 ? "\n" : ", ");
  }
  return text;
}

TEST(EstablishedTables, AreTheRulesRegenerated) {
  struct Case {
    const char* name;
    const thinlab::SubiterationTables& tables;
    std::function<bool(const thinlab::Neighbours&, Subiteration)> deletes;
  };
  const Case cases[] = {{"zhang-suen", thinlab::zhang_suen_tables, thinlab::zhang_suen_deletes},
                        {"guo-hall", thinlab::guo_hall_tables, thinlab::guo_hall_deletes}};
  for (const Case& c : cases) {
    for (const Subiteration subiteration : {Subiteration::first, Subiteration::second}) {
      const int index = subiteration == Subiteration::first ? 0 : 1;
      const thinlab::DeletionTable regenerated = thinlab::make_deletion_table(
          [&](const thinlab::Neighbours& p) { return c.deletes(p, subiteration); });
      EXPECT_EQ(table_text(c.tables[index]), table_text(regenerated))
          << c.name << ", sub-iteration " << index + 1 << ": the table should read as above";
    }
  }
}

// The word rule on all 256 codes at once, code 64 w + i at bit i of word w, beside the
// table: every entry, both sub-iterations.
template <class Rule>
std::string word_rule_text(Subiteration subiteration) {
  thinlab::DeletionTable table{};
  for (int w = 0; w < 4; ++w) {
    thinlab::NeighbourPlanes planes{};
    uint64_t* neighbour[8] = {&planes.p2, &planes.p3, &planes.p4, &planes.p5,
                              &planes.p6, &planes.p7, &planes.p8, &planes.p9};
    for (int i = 0; i < 64; ++i) {
      const thinlab::Neighbours p = thinlab::neighbours_of(static_cast<uint8_t>(64 * w + i));
      const int values[8] = {p.p2, p.p3, p.p4, p.p5, p.p6, p.p7, p.p8, p.p9};
      for (int n = 0; n < 8; ++n) *neighbour[n] |= uint64_t(values[n]) << i;
    }
    const uint64_t deletions = Rule::deletions(planes, subiteration);
    for (int i = 0; i < 64; ++i) table[64 * w + i] = (deletions >> i) & 1;
  }
  return table_text(table);
}

TEST(EstablishedTables, WordRulesDecideAsTheTables) {
  for (const Subiteration subiteration : {Subiteration::first, Subiteration::second}) {
    const int index = subiteration == Subiteration::first ? 0 : 1;
    EXPECT_EQ(table_text(thinlab::zhang_suen_tables[index]),
              word_rule_text<thinlab::ZhangSuenRule>(subiteration))
        << "zhang-suen, sub-iteration " << index + 1;
    EXPECT_EQ(table_text(thinlab::guo_hall_tables[index]),
              word_rule_text<thinlab::GuoHallRule>(subiteration))
        << "guo-hall, sub-iteration " << index + 1;
  }
}

TEST(EstablishedTables, NearDeletionsInEveryInstructionSet) {
  // Words k - 1 to k + 8 as bits 0 to 9, for eight words' deletions from word k.
  struct Case {
    std::array<uint64_t, 8> deletions;
    uint64_t near;
  };
  const uint64_t end = uint64_t{1} << 63;
  std::vector<Case> cases = {
      {{}, 0},
      {{1, 0, 0, 0, 0, 0, 0, 0}, 0b11},                // the first word's first pixel
      {{0, 0, 0, 0, 0, 0, 0, end}, 0b11 << 8},         // the last word's last pixel
      {{0, 0, 0, end | 1, 0, 0, 0, 0}, 0b111 << 3},    // both ends of one word
      {{0, 0x10, 0, 0, 0, 0, 0x8000, 0}, 0b10000100},  // inside words only
      {{~uint64_t{0}, 0, 0, 0, 0, 0, 0, ~uint64_t{0}}, 0b1110000111},
  };
  std::mt19937_64 random(3);
  for (int i = 0; i < 200; ++i) {
    Case c{};
    for (uint64_t& word : c.deletions) {
      // Mostly none, else a few pixels, often at a word's end.
      if (random() % 3 == 0)
        word = (random() & random() & random()) | (random() % 4 == 0 ? end : 0);
      if (random() % 5 == 0) word |= 1;
    }
    c.near = thinlab::near_deletions(c.deletions.data());
    cases.push_back(c);
  }
  using thinlab::WordInstructions;
  for (const Case& c : cases) {
    EXPECT_EQ(thinlab::near_deletions(c.deletions.data()), c.near);
    if (thinlab::have_word_instructions(WordInstructions::avx2)) {
      EXPECT_EQ(thinlab::near_deletions_avx2(c.deletions.data()), c.near) << "AVX2";
    }
    if (thinlab::have_word_instructions(WordInstructions::avx512)) {
      EXPECT_EQ(thinlab::near_deletions_avx512(c.deletions.data()), c.near) << "AVX-512";
    }
  }
}

TEST(EstablishedTables, NeighbourCodeBits) {
  // NW N NE / W . E / SW S SE are bits 0 1 2 / 3 . 4 / 5 6 7.
  const thinlab::Neighbours north_east = thinlab::neighbours_of(1 << 2);
  EXPECT_EQ(north_east.p3, 1);
  EXPECT_EQ(north_east.p2 + north_east.p4 + north_east.p9, 0);
  const int bits[8] = {1, 2, 4, 7, 6, 5, 3, 0};  // p2 .. p9
  for (int n = 0; n < 8; ++n) {
    const thinlab::Neighbours p = thinlab::neighbours_of(static_cast<uint8_t>(1 << bits[n]));
    const int values[8] = {p.p2, p.p3, p.p4, p.p5, p.p6, p.p7, p.p8, p.p9};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(values[k], k == n ? 1 : 0) << "p" << n + 2;
  }
}

// ---- figures

// Ink drawn into a mask, 255 on 0.
class Drawing {
 public:
  Drawing(int64_t width, int64_t height) : image_(width, height) {}
  Image take() { return std::move(image_); }

  void dot(double x, double y, double width) {
    const double r = width / 2;
    for (int64_t py = std::lround(std::floor(y - r)); py <= std::lround(std::ceil(y + r)); ++py)
      for (int64_t px = std::lround(std::floor(x - r)); px <= std::lround(std::ceil(x + r)); ++px)
        if ((px - x) * (px - x) + (py - y) * (py - y) <= r * r) set(px, py);
  }
  // A stroke of the given width; width 1 draws single pixels along the line.
  void line(double x0, double y0, double x1, double y1, double width) {
    const int steps = static_cast<int>(4 * std::hypot(x1 - x0, y1 - y0)) + 1;
    for (int i = 0; i <= steps; ++i) {
      const double x = x0 + (x1 - x0) * i / steps, y = y0 + (y1 - y0) * i / steps;
      if (width <= 1) {
        set(std::lround(x), std::lround(y));
      } else {
        dot(x, y, width);
      }
    }
  }
  void arc(double cx, double cy, double radius, double from, double to, double width) {
    const int steps = static_cast<int>(4 * radius * std::abs(to - from)) + 1;
    for (int i = 0; i <= steps; ++i) {
      const double angle = from + (to - from) * i / steps;
      dot(cx + radius * std::cos(angle), cy + radius * std::sin(angle), width);
    }
  }
  void ring(double cx, double cy, double inner, double outer) {
    for (int64_t y = 0; y < image_.height(); ++y)
      for (int64_t x = 0; x < image_.width(); ++x) {
        const double d = std::hypot(x - cx, y - cy);
        if (d >= inner && d <= outer) set(x, y);
      }
  }
  void box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    for (int64_t y = y0; y <= y1; ++y)
      for (int64_t x = x0; x <= x1; ++x) set(x, y);
  }
  void speckle(int per_mille, unsigned seed) {
    std::mt19937 random(seed);
    for (int64_t y = 0; y < image_.height(); ++y) {
      uint8_t* row = image_.row(y);
      for (int64_t x = 0; x < image_.width(); ++x)
        if (static_cast<int>(random() % 1000) < per_mille) row[x] ^= 255;
    }
  }

 private:
  void set(int64_t x, int64_t y) {
    if (x >= 0 && y >= 0 && x < image_.width() && y < image_.height()) image_.at(x, y) = 255;
  }
  Image image_;
};

Image random_blobs(unsigned seed) {
  std::mt19937 random(seed);
  Drawing drawing(301, 203);
  for (int i = 0; i < 25; ++i) drawing.dot(random() % 301, random() % 203, 3 + random() % 40);
  drawing.speckle(20, seed);
  return drawing.take();
}

// Glyph-like strokes 2 to 5 pixels wide: bars, bowls and hooks in rows like a page.
Image text_strokes() {
  std::mt19937 random(9);
  Drawing drawing(420, 160);
  for (int line = 0; line < 4; ++line) {
    for (int glyph = 0; glyph < 24; ++glyph) {
      const double x = 8 + glyph * 17, y = 10 + line * 38, w = 2 + random() % 4;
      switch (random() % 4) {
        case 0:
          drawing.line(x, y, x, y + 24, w);
          drawing.line(x, y + 12, x + 11, y + 12, w);
          break;
        case 1:
          drawing.arc(x + 6, y + 16, 7, 0, 6.3, w);
          drawing.line(x + 13, y, x + 13, y + 24, w);
          break;
        case 2:
          drawing.arc(x + 6, y + 8, 6, 3.1, 7.9, w);
          drawing.line(x + 12, y + 8, x, y + 24, w);
          drawing.line(x, y + 24, x + 13, y + 24, w);
          break;
        default:
          drawing.line(x, y + 24, x + 6, y, w);
          drawing.line(x + 6, y, x + 12, y + 24, w);
      }
    }
  }
  return drawing.take();
}

// Horizontal, vertical and slanted bars 1 to 30 pixels wide.
Image lines_1_to_30() {
  Drawing drawing(700, 760);
  double y = 4;
  for (int width = 1; width <= 30; ++width) {
    drawing.line(10, y + width / 2.0, 300, y + width / 2.0, width);
    drawing.line(330 + width * 12, 10, 330 + width * 12, 380, width < 12 ? width : 11);
    drawing.line(20, 400 + width * 11, 680, 420 + width * 11 + width * 3, width < 10 ? width : 9);
    y += width + 3;
  }
  return drawing.take();
}

Image filled_squares() {
  Drawing drawing(260, 140);
  int x = 2;
  for (int side = 1; side <= 40; side += 3) {
    drawing.box(x, 5, x + side - 1, 5 + side - 1);
    drawing.box(x, 60 + side % 3, x + side, 60 + side % 3 + side / 2);
    x += side + 4;
    if (x > 220) break;
  }
  return drawing.take();
}

Image rings() {
  Drawing drawing(330, 170);
  drawing.ring(50, 50, 10, 30);
  drawing.ring(140, 60, 25, 28);
  drawing.ring(240, 80, 0.5, 55);
  drawing.ring(80, 130, 6, 7.5);
  return drawing.take();
}

Image diagonals() {
  Drawing drawing(120, 90);
  drawing.line(0, 0, 89, 89, 1);
  drawing.line(119, 0, 30, 89, 1);
  drawing.line(10, 80, 60, 30, 1);
  drawing.line(50, 5, 110, 65, 1);
  drawing.line(3, 50, 40, 87, 1);
  drawing.line(4, 50, 41, 87, 1);  // a two-pixel diagonal band
  return drawing.take();
}

// Ink cut by every edge: blobs over the borders, full outer rows and columns, a bar
// along the second row.
Image touching_the_border() {
  Drawing drawing(150, 110);
  drawing.dot(0, 0, 40);
  drawing.dot(149, 55, 30);
  drawing.dot(70, 109, 26);
  drawing.box(0, 40, 0, 100);
  drawing.box(100, 0, 149, 0);
  drawing.box(20, 1, 60, 4);
  drawing.box(60, 30, 149, 45);
  drawing.line(0, 109, 40, 69, 1);
  return drawing.take();
}

Image random_image(int64_t width, int64_t height, int ink_percent, unsigned seed) {
  std::mt19937 random(seed);
  Image image(width, height);
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x)
      image.at(x, y) = static_cast<int>(random() % 100) < ink_percent ? 255 : 0;
  return image;
}

// A line drawing of strokes 2 to 12 pixels wide: wavy bands across the whole width, thin
// slanted strokes crossing them, circles and speckle. Thick strokes never cross one another,
// so the reference thinning needs few iterations over the whole image.
Image line_drawing(int64_t side, unsigned seed) {
  std::mt19937 random(seed);
  Drawing drawing(side, side);
  for (int band = 0; 40 * band + 20 < side; ++band) {
    const double y0 = 40.0 * band + 20, phase = random() % 7, width = 2 + band % 11;
    for (double x = -2; x < side + 2; x += 1.5)
      drawing.dot(x, y0 + 8 * std::sin(x / 50 + phase), width);
  }
  for (int64_t x = 30; x < side; x += 97) {
    drawing.line(static_cast<double>(x), 0, x + side / 10.0, static_cast<double>(side - 1),
                 2 + random() % 3);
  }
  for (int circle = 0; circle < side * side / 200'000; ++circle) {
    drawing.arc(random() % side, random() % side, 8 + random() % 40, 0, 6.3, 2 + random() % 5);
  }
  drawing.speckle(3, seed);
  return drawing.take();
}

// ---- against OpenCV

Image opencv_thinning(ConstImageView ink, int type) {
  const cv::Mat source(static_cast<int>(ink.height()), static_cast<int>(ink.width()), CV_8UC1,
                       const_cast<uint8_t*>(ink.data()), static_cast<size_t>(ink.stride()));
  cv::Mat thinned;
  cv::ximgproc::thinning(source, thinned, type);
  Image result(ink.width(), ink.height());
  for (int64_t y = 0; y < ink.height(); ++y)
    for (int64_t x = 0; x < ink.width(); ++x)
      result.at(x, y) = thinned.at<uint8_t>(static_cast<int>(y), static_cast<int>(x));
  return result;
}

struct Established {
  const char* name;
  thinlab::ThinFunction thin;
  int opencv_type;
};
const Established established[] = {
    {"zhang-suen", thinlab::zhang_suen_thinning, cv::ximgproc::THINNING_ZHANGSUEN},
    {"guo-hall", thinlab::guo_hall_thinning, cv::ximgproc::THINNING_GUOHALL},
};

void expect_as_opencv(const std::string& what, ConstImageView ink) {
  // The references are made side by side: on large images they take the time.
  std::vector<std::future<Image>> references;
  for (const Established& scheme : established)
    references.push_back(std::async(std::launch::async, opencv_thinning, ink, scheme.opencv_type));
  for (std::size_t i = 0; i < std::size(established); ++i) {
    EXPECT_EQ(first_difference(references[i].get(), established[i].thin(ink, {}), "OpenCV", "ours"),
              "")
        << established[i].name << " on " << what;
  }
}

TEST(EstablishedThinning, FiguresAsOpenCV) {
  struct Case {
    const char* name;
    Image ink;
  };
  Case cases[] = {
    {"random blobs 1", random_blobs(1)},
    {"random blobs 2", random_blobs(2)},
    {"text strokes", text_strokes()},
    {"lines 1-30 px wide", lines_1_to_30()},
    {"filled squares", filled_squares()},
    {"rings", rings()},
    {"1-pixel diagonals", diagonals()},
    {"ink touching the border", touching_the_border()},
    {"all ink", random_image(37, 23, 100, 1)},
    {"all paper", random_image(37, 23, 0, 1)},
    {"20,000 x 300 at random", random_image(20'000, 300, 35, 1)},
#if !defined(__SANITIZE_ADDRESS__) && defined(NDEBUG)
    // Large enough to be streamed out, its rows off the vector stores' alignment (the
    // checked builds run far slower).
    {"4,099 x 1,030 at random", random_image(4'099, 1'030, 35, 2)},
#endif
  };
  for (const Case& c : cases) expect_as_opencv(c.name, c.ink);
}

TEST(EstablishedThinning, SmallAndThinImagesAsOpenCV) {
  // 1 x N, N x 1 and other sizes with hardly any inner pixels, at every density.
  std::mt19937 random(4);
  const int64_t sizes[][2] = {{1, 1}, {1, 50}, {50, 1}, {2, 2},  {2, 40}, {40, 2},
                              {3, 3}, {3, 31}, {31, 3}, {4, 17}, {5, 5}};
  for (const auto& [width, height] : sizes) {
    for (int percent : {0, 30, 60, 90, 100}) {
      expect_as_opencv(std::to_string(width) + " x " + std::to_string(height) + ", " +
                           std::to_string(percent) + "% ink",
                       random_image(width, height, percent, random()));
    }
  }
}

TEST(EstablishedThinning, RandomImagesAsOpenCV) {
  std::mt19937 random(8);
  for (int i = 0; i < 300; ++i) {
    const int64_t width = 1 + random() % 70, height = 1 + random() % 70;
    const int percent = static_cast<int>(random() % 101);
    expect_as_opencv("random image " + std::to_string(i), random_image(width, height, percent, i));
    if (HasFailure()) return;
  }
}

TEST(EstablishedThinning, LargeLineDrawingAsOpenCV) {
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
  constexpr int64_t side = 1000;  // the checked builds run far slower
#else
  constexpr int64_t side = 4000;
#endif
  const Image drawing = line_drawing(side, 3);
  expect_as_opencv(std::to_string(side) + " x " + std::to_string(side) + " line drawing", drawing);
  // The drawing is what it should be: a good part ink, and thinned to a small part of it.
  const auto ink_of = [](ConstImageView image) {
    int64_t count = 0;
    for (int64_t y = 0; y < image.height(); ++y)
      for (int64_t x = 0; x < image.width(); ++x) count += image.at(x, y) != 0;
    return count;
  };
  const int64_t ink = ink_of(drawing), skeleton = ink_of(thinlab::zhang_suen_thinning(drawing, {}));
  EXPECT_GT(ink, side * side / 10);
  EXPECT_LT(skeleton, ink / 3);
  EXPECT_GT(skeleton, ink / 20);
}

TEST(EstablishedThinning, EveryInstructionSetAsTheBest) {
  // The vector forms each have code of their own (the marks of deletions, the packing
  // and unpacking); the processor runs the best of them unless told otherwise.
  using thinlab::WordInstructions;
  std::vector<Image> images;
  images.push_back(text_strokes());
  images.push_back(filled_squares());
  images.push_back(random_image(301, 97, 40, 5));
  images.push_back(random_image(9, 40, 60, 6));
#if !defined(__SANITIZE_ADDRESS__) && defined(NDEBUG)
  // Streamed out, its rows off the vector stores' alignment.
  images.push_back(random_image(4'099, 1'030, 35, 2));
#endif
  thinlab::ThreadTeam one(1);
  for (const WordInstructions instructions :
       {WordInstructions::avx512, WordInstructions::avx2, WordInstructions::plain}) {
    if (!thinlab::have_word_instructions(instructions)) continue;
    for (const Image& ink : images) {
      EXPECT_EQ(first_difference(
                    thinlab::zhang_suen_thinning(ink, {}),
                    thinlab::thin_by_subiterations<thinlab::ZhangSuenRule>(ink, one, instructions)),
                "")
          << "zhang-suen, instructions " << static_cast<int>(instructions);
      EXPECT_EQ(first_difference(
                    thinlab::guo_hall_thinning(ink, {}),
                    thinlab::thin_by_subiterations<thinlab::GuoHallRule>(ink, one, instructions)),
                "")
          << "guo-hall, instructions " << static_cast<int>(instructions);
    }
  }
}

TEST(EstablishedThinning, InTheRegistry) {
  for (const Established& scheme : established) {
    const thinlab::Scheme* found = thinlab::find_scheme(scheme.name);
    ASSERT_NE(found, nullptr) << scheme.name;
    EXPECT_EQ(found->thin, scheme.thin);
    EXPECT_EQ(found->defaults.smooth, 0);
    EXPECT_EQ(found->defaults.rule, thinlab::ThresholdRule::level);
    EXPECT_EQ(found->defaults.level, 128);
    EXPECT_EQ(found->defaults.ink, thinlab::Ink::automatic);
  }
}

}  // namespace
