// thinlab.measure: the library's measures, read in place from the arrays with the GIL
// released, returned under the names of the library's fields.
#include "python/measure_call.h"

#include <optional>
#include <string>

#include "core/measures.h"
#include "python/array_images.h"

namespace py = pybind11;

namespace thinlab::python {

py::dict measure(const py::object& skeleton, const py::object& ink) {
  const py::array skeleton_array = as_array(skeleton, "skeleton");
  const ArrayPixels skeleton_pixels = array_pixels(skeleton_array, "skeleton");
  std::optional<py::array> ink_array;
  std::optional<ArrayPixels> ink_pixels;
  if (!ink.is_none()) {
    ink_array = as_array(ink, "ink");
    ink_pixels = array_pixels(*ink_array, "ink");
    if (ink_pixels->height != skeleton_pixels.height || ink_pixels->width != skeleton_pixels.width)
      throw py::value_error("ink must have the shape of skeleton");
  }

  SkeletonMeasures measures;
  {
    py::gil_scoped_release unlocked;
    // Both read any non-zero pixel as ink, so a bool array is read as it is.
    const ByteImage skeleton_image = byte_image(skeleton_pixels, 0);
    if (ink_pixels) {
      const ByteImage input_image = byte_image(*ink_pixels, 0);
      measures = thinlab::measure(skeleton_image.view, input_image.view);
    } else {
      measures = thinlab::measure(skeleton_image.view);
    }
  }

  py::dict result;
  result["ink_pixels"] = measures.ink_pixels;
  result["components"] = measures.components;
  result["holes"] = measures.holes;
  result["end_points"] = measures.end_points;
  result["junctions"] = measures.junctions;
  result["isolated_pixels"] = measures.isolated_pixels;
  result["branches"] = measures.branches;
  result["loops"] = measures.loops;
  result["branch_length"] = measures.branch_length;
  result["removable_pixels"] = measures.removable_pixels;
  if (measures.input_components) result["input_components"] = *measures.input_components;
  if (measures.input_holes) result["input_holes"] = *measures.input_holes;
  if (measures.topology_kept) result["topology_kept"] = *measures.topology_kept;
  return result;
}

}  // namespace thinlab::python
