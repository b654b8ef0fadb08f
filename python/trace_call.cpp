// thinlab.trace: the library's tracing with the GIL released, its points turned to
// (row, column) arrays as NumPy indexes images.
#include "python/trace_call.h"

#include <vector>

#include <pybind11/numpy.h>

#include "core/trace.h"
#include "python/array_images.h"

namespace py = pybind11;

namespace thinlab::python {
namespace {

py::array_t<int64_t> point_array(const Polyline& polyline) {
  // A loop repeats its first point so that drawing the points in order closes it.
  const bool repeat_first = polyline.closed() && !polyline.points.empty();
  const auto count = static_cast<py::ssize_t>(polyline.points.size() + (repeat_first ? 1 : 0));
  py::array_t<int64_t> points({count, py::ssize_t{2}});
  auto out = points.mutable_unchecked<2>();
  for (py::ssize_t index = 0; index < count; ++index) {
    const Point& point = polyline.points[static_cast<size_t>(index) % polyline.points.size()];
    out(index, 0) = point.y;
    out(index, 1) = point.x;
  }
  return points;
}

}  // namespace

py::list trace(const py::object& skeleton, double tolerance) {
  const py::array array = as_array(skeleton, "skeleton");
  const ArrayPixels pixels = array_pixels(array, "skeleton");
  std::vector<Polyline> polylines;
  {
    py::gil_scoped_release unlocked;
    // The tracing reads any non-zero pixel as ink, so a bool array is read as it is.
    const ByteImage image = byte_image(pixels, 0);
    polylines = thinlab::trace(image.view, tolerance);
  }
  py::list lines;
  for (const Polyline& polyline : polylines) lines.append(point_array(polyline));
  return lines;
}

}  // namespace thinlab::python
