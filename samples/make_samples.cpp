// Draws the bundled sample images, TEST.TIF and test1.tif, and saves them with savefile:
// bright strokes of 1 to 12 pixels (letters, curves, crossings, a few breaks) on a dark
// ground with mild noise, 256 x 234, 8-bit gray. Also scan.png, the same drawing at twice
// the size in dark ink on light paper, as a scan looks, for the thinlab command.
// Usage: make_samples FOLDER
//
// Bright on dark because the programs thin what is bright: thin's level (the mean + 60)
// then falls between ground and strokes, and so does any level typed into distpeel.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/image.h"
#include "imageops/imagefile.h"
#include "imageops/imgdes.h"
#include "io/image_file.h"

namespace {

constexpr int width = 256;
constexpr int height = 234;
constexpr double ground = 34.0;
constexpr double chalk = 226.0;

struct Point {
  double x, y;
};

// A stroke is a polyline of a given width; pixels are shaded by how much of them it covers.
struct Stroke {
  std::vector<Point> points;
  double width;
};

double distance_to_segment(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  double t = length2 == 0 ? 0 : ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Points along an arc of an ellipse from angle `from` to `to` (degrees, clockwise on screen).
std::vector<Point> arc(Point centre, double rx, double ry, double from, double to) {
  std::vector<Point> points;
  const int steps = std::max(8, static_cast<int>(std::abs(to - from) / 3));
  for (int i = 0; i <= steps; ++i) {
    const double a = (from + (to - from) * i / steps) * std::numbers::pi / 180;
    points.push_back({centre.x + rx * std::cos(a), centre.y + ry * std::sin(a)});
  }
  return points;
}

std::vector<Stroke> drawing() {
  std::vector<Stroke> strokes = {
      // "T", "H", "I", "N" in strokes of 5 to 8 pixels
      {{{14, 16}, {58, 16}}, 7},
      {{{36, 16}, {36, 78}}, 7},
      {{{70, 16}, {70, 78}}, 6},
      {{{104, 16}, {104, 78}}, 6},
      {{{70, 47}, {104, 47}}, 5},
      {{{122, 16}, {122, 78}}, 8},
      {{{140, 78}, {140, 16}, {172, 78}, {172, 16}}, 5},
      // a ring with a break at the right, and a small filled-looking thick ring
      {arc({212, 48}, 30, 30, 20, 340), 4},
      {arc({212, 48}, 9, 9, 0, 360), 10},
      // a crossing of a thick and a thin stroke, and a third across both
      {{{16, 100}, {96, 176}}, 10},
      {{{96, 100}, {16, 176}}, 3},
      {{{56, 96}, {56, 182}}, 2},
      // a wave of one pixel and one of two
      {{}, 1},
      {{}, 2},
      // a 12-pixel bar with a gap, and a dashed line of 3 pixels
      {{{118, 104}, {158, 104}}, 12},
      {{{166, 104}, {240, 104}}, 12},
      // an S-curve
      {[] {
         auto top = arc({190, 150}, 22, 18, 0, -270);
         auto bottom = arc({190, 186}, 22, 18, -90, 180);
         top.insert(top.end(), bottom.begin(), bottom.end());
         return top;
       }(),
       6},
  };
  for (int x = 8; x <= 248; x += 2) {
    const double t = x / 256.0 * 4 * std::numbers::pi;
    strokes[12].points.push_back({double(x), 206 + 8 * std::sin(t)});
    strokes[13].points.push_back({double(x), 222 + 5 * std::cos(1.5 * t)});
  }
  for (int x = 116; x < 156; x += 10) strokes.push_back({{{double(x), 132}, {x + 6.0, 142}}, 3});
  return strokes;
}

// Small deterministic noise, so that the samples are the same on every machine.
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed) {}
  double next() {  // about -1 to 1, peaked at 0
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
      state_ ^= state_ << 13;
      state_ ^= state_ >> 17;
      state_ ^= state_ << 5;
      sum += (state_ & 0xffff) / 32767.5 - 1.0;
    }
    return sum / 3;
  }

 private:
  uint32_t state_;
};

// The drawing `scale` times its size, strokes shaded from `ground` to `ink`.
thinlab::Image render(uint32_t seed, int scale, double ground, double ink) {
  thinlab::Image image(width * scale, height * scale);
  auto strokes = drawing();
  for (Stroke& stroke : strokes) {
    stroke.width *= scale;
    for (Point& point : stroke.points) point = {point.x * scale, point.y * scale};
  }
  Noise noise(seed);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const Point p{x + 0.5, y + 0.5};
      double cover = 0;
      for (const Stroke& stroke : strokes)
        for (size_t i = 0; i + 1 < stroke.points.size(); ++i) {
          const double d = distance_to_segment(p, stroke.points[i], stroke.points[i + 1]);
          cover = std::max(cover, std::clamp(stroke.width / 2 + 0.5 - d, 0.0, 1.0));
        }
      const double level = ground + cover * (ink - ground) + 9 * noise.next();
      image.at(x, y) = static_cast<uint8_t>(std::lround(std::clamp(level, 0.0, 255.0)));
    }
  }
  return image;
}

imgdes standard_image_of(const thinlab::Image& image) {
  imgdes img;
  initialize_image(img);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) setpixelgray(img, x, y, image.at(x, y));
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_samples FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const struct {
    const char* name;
    uint32_t seed;
  } samples[] = {{"TEST.TIF", 1994}, {"test1.tif", 2718}};
  for (const auto& sample : samples) {
    imgdes img = standard_image_of(render(sample.seed, 1, ground, chalk));
    const std::string path = folder + "/" + sample.name;
    if (const int16_t rcode = savefile(path.c_str(), FORMAT_TIFF, img); rcode != 0) {
      std::fprintf(stderr, "make_samples: cannot save %s, rcode = %d\n", path.c_str(), rcode);
      return 1;
    }
  }
  try {
    thinlab::io::write_image(folder + "/scan.png", render(314, 2, 232, 36),
                             thinlab::io::Content::gray);
  } catch (const thinlab::Error& error) {
    std::fprintf(stderr, "make_samples: cannot save %s/scan.png: %s\n", folder.c_str(),
                 error.what());
    return 1;
  }
  return 0;
}
