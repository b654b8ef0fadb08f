#pragma once
// Keeps what a scheme sends as stages: each stage's name and a copy of its image, in order.
#include <string>
#include <string_view>
#include <vector>

#include "core/image.h"
#include "core/scheme.h"

namespace thinlab_test {

struct StageRecorder {
  std::vector<std::string> names;
  std::vector<thinlab::Image> images;

  // A sink for RunOptions::stages; the recorder must outlive the runs it is given to.
  thinlab::StageSink sink() {
    return [this](std::string_view name, thinlab::ConstImageView image) {
      names.emplace_back(name);
      images.push_back(thinlab::Image::copy_of(image));
    };
  }
  void clear() {
    names.clear();
    images.clear();
  }
};

}  // namespace thinlab_test
