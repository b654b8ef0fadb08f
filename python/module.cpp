// The extension module thinlab._thinlab: the library's schemes on NumPy arrays.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/error.h"
#include "core/scheme.h"
#include "python/docstrings.h"
#include "python/measure_call.h"
#include "python/thin_call.h"
#include "python/trace_call.h"

namespace py = pybind11;
using namespace thinlab::python;

namespace {

// Makes a new dict on each call, so a caller may alter it without touching the registry. Python
// dicts keep insertion order, which gives the registry's order.
py::dict scheme_descriptions() {
  py::dict descriptions;
  for (const thinlab::Scheme& scheme : thinlab::schemes())
    descriptions[py::str(std::string(scheme.name))] = std::string(scheme.description);
  return descriptions;
}

}  // namespace

PYBIND11_MODULE(_thinlab, module) {
  module.doc() = module_docstring();
  // The library's errors are about the input or the settings, so they are ValueErrors.
  py::register_local_exception<thinlab::Error>(module, "Error", PyExc_ValueError);

  module.def(
      "thin",
      [](const py::object& image, const std::string& scheme, std::optional<int> smooth,
         std::optional<int> level, std::optional<int> mean_plus,
         std::optional<std::pair<int, int>> band, std::optional<std::string> ink, int threads) {
        // The braces fill ThinOptions by position, so they must follow its field order. The first
        // three are all optional ints, and swapping two would still compile.
        return thin(image, scheme, {smooth, level, mean_plus, band, ink, threads});
      },
      thin_docstring().c_str(), py::arg("image"), py::arg("scheme") = "distpeel", py::kw_only(),
      py::arg("smooth") = py::none(), py::arg("level") = py::none(),
      py::arg("mean_plus") = py::none(), py::arg("band") = py::none(),
      py::arg("ink") = py::none(), py::arg("threads") = 0);
  // The docstring is a temporary that lives until this statement ends; pybind11 copies the text
  // while it registers the function, so no pointer into it is kept.
  module.def("schemes", &scheme_descriptions, schemes_docstring().c_str());
  module.def("measure", &measure, measure_docstring().c_str(), py::arg("skeleton"),
             py::arg("ink") = py::none());
  module.def("trace", &trace, trace_docstring().c_str(), py::arg("skeleton"),
             py::arg("tolerance") = 1.0);
}
