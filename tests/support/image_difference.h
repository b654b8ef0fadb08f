#pragma once
// Where two images first differ, for the core tests that compare a scheme with a reference
// pixel for pixel: "" when they are the same.
#include <string>
#include <string_view>

#include "core/image.h"

// "" when equal; else "sizes differ" or the first differing pixel in row order with both
// values, each named (say "expected" and "got", or the reference's name and "ours").
inline std::string first_difference(thinlab::ConstImageView expected, thinlab::ConstImageView actual,
                                    std::string_view expected_name = "expected",
                                    std::string_view actual_name = "got") {
  if (expected.width() != actual.width() || expected.height() != actual.height())
    return "sizes differ";
  for (int64_t y = 0; y < expected.height(); ++y)
    for (int64_t x = 0; x < expected.width(); ++x)
      if (expected.at(x, y) != actual.at(x, y))
        return "at " + std::to_string(x) + "," + std::to_string(y) + ": " +
               std::string(expected_name) + " " + std::to_string(expected.at(x, y)) + ", " +
               std::string(actual_name) + " " + std::to_string(actual.at(x, y));
  return "";
}
