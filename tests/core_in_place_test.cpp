// Every scheme gives the same skeleton from a mask it is given to keep (thin_mask) as from a
// view of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ascii_image.h"
#include "bench/line_drawing.h"
#include "core/scheme.h"
#include "image_difference.h"

namespace thinlab {
namespace {

TEST(SchemesInPlace, GiveTheSkeletonOfTheViewForm) {
  struct Case {
    std::string name;
    Image ink;
  };
  std::vector<Case> cases;
  cases.push_back({"line drawing", bench_drawing::dark_ink(bench_drawing::line_drawing(300, 240, 3))});
  cases.push_back({"129 x 33 random", random_ink_by_percent(129, 33, 45, 11)});
  cases.push_back({"1 x 1 ink", random_ink_by_percent(1, 1, 100, 12)});
  cases.push_back({"3 x 300 random", random_ink_by_percent(3, 300, 60, 13)});
  for (const Scheme& scheme : schemes())
    for (const Case& c : cases)
      for (const int threads : {1, 0}) {
        RunOptions options;
        options.threads = threads;
        const Image expected = scheme.thin(c.ink, options);
        const Image skeleton = thin_mask(scheme, Image::copy_of(c.ink), options);
        EXPECT_EQ(first_difference(expected, skeleton), "")
            << scheme.name << " on " << c.name << " with " << threads << " threads";
      }
}

}  // namespace
}  // namespace thinlab
