#pragma once
// thinlab.measure: the skeleton measures of a two-level array as a dict.
#include <pybind11/pybind11.h>

namespace thinlab::python {

// The measures of `skeleton` (bool, or uint8 with ink non-zero); with `ink` (the same
// kinds and shape) also the input's components and holes and whether they were kept.
pybind11::dict measure(const pybind11::object& skeleton, const pybind11::object& ink);

}  // namespace thinlab::python
