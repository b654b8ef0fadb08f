#pragma once
// thinlab.thin: a scheme chosen by name, run on a bool ink array or a uint8 gray array with
// the scheme's preprocessing changed by the caller's options.
#include <optional>
#include <string>
#include <utility>

#include <pybind11/numpy.h>

#include "core/scheme.h"

namespace thinlab::python {

// The keyword options of thin; an empty one keeps the scheme's default.
struct ThinOptions {
  std::optional<int> smooth;
  std::optional<int> level;
  std::optional<int> mean_plus;
  std::optional<std::pair<int, int>> band;
  std::optional<std::string> ink;
  int threads = 0;
};

// The scheme of that name; ValueError listing the schemes when there is none.
const Scheme& scheme_named(const std::string& name);

// The scheme's defaults with the options applied; ValueError for a wrong ink name or for
// more than one threshold rule. Ranges are checked by the library.
Preprocessing preprocessing_for(const Scheme& scheme, const ThinOptions& options);

// The skeleton of `image` by the named scheme, a bool array of its shape. Holds the GIL only
// to read the array's layout and to make the result.
pybind11::array_t<bool> thin(pybind11::handle image, const std::string& scheme_name,
                             const ThinOptions& options);

}  // namespace thinlab::python
