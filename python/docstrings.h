#pragma once
// The module's docstrings, in NumPy style. The list of schemes in thin's docstring is made
// from the registry, so that a new scheme appears in help() without an edit here.
#include <string>

namespace thinlab::python {

std::string module_docstring();
std::string thin_docstring();
std::string schemes_docstring();
std::string measure_docstring();
std::string trace_docstring();

}  // namespace thinlab::python
