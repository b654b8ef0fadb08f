#pragma once
// thinlab.trace: a skeleton's centre lines as a list of (N, 2) point arrays.
#include <pybind11/pybind11.h>

namespace thinlab::python {

// The polylines of `skeleton` (bool, or uint8 with ink non-zero), simplified within
// `tolerance` pixels: each an int64 array of (row, column) points, a closed loop ending
// with its first point again.
pybind11::list trace(const pybind11::object& skeleton, double tolerance);

}  // namespace thinlab::python
