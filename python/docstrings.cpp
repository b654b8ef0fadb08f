// The module's docstrings; thin's lists every scheme of the registry with its defaults.
#include "python/docstrings.h"

#include "core/scheme.h"

namespace thinlab::python {
namespace {

// The scheme's preprocessing as the keyword options that would give it.
std::string defaults_text(const Preprocessing& defaults) {
  // The smoothing count comes first and ends in a comma and a space, so the rule's text can follow
  // directly: smooth 1 with the level rule at 128 gives "smooth=1, level=128".
  std::string text = "smooth=" + std::to_string(defaults.smooth) + ", ";
  // Just the fields of the rule in force are written; the struct carries values for the other
  // rules too, but thin refuses more than one of these options. There is no default case, so an
  // enumerator added without a case here would leave the text ending in a bare comma.
  switch (defaults.rule) {
    case ThresholdRule::level: text += "level=" + std::to_string(defaults.level); break;
    case ThresholdRule::mean_plus: text += "mean_plus=" + std::to_string(defaults.mean_plus); break;
    case ThresholdRule::band:
      // The two limits are written as a Python tuple, low first, which is the order
      // preprocessing_for takes them from the pair: 90 and 200 give "band=(90, 200)".
      text += "band=(" + std::to_string(defaults.band_low) + ", " +
              std::to_string(defaults.band_high) + ")";
      break;
  }
  // An automatic choice adds nothing, since leaving the option out keeps it. The two names written
  // here must stay ones that ink_named accepts, or the help would show options that thin rejects.
  if (defaults.ink == Ink::light) text += ", ink='light'";
  if (defaults.ink == Ink::dark) text += ", ink='dark'";
  return text;
}

// Builds one list item per registry entry, in registry order, by calling schemes() anew each time.
// The four leading spaces keep the items inside the indented description of the scheme parameter
// in thin's docstring.
std::string scheme_lines() {
  std::string lines;
  for (const Scheme& scheme : schemes())
    lines += "    - ``" + std::string(scheme.name) + "``: " + std::string(scheme.description) +
             " (" + defaults_text(scheme.defaults) + ")\n";
  // Each item ends with its own newline, and the text that follows in thin_docstring starts with
  // another, so a blank line closes the list before the next parameter.
  return lines;
}

}  // namespace

// Fixed text that module.cpp assigns to the module's doc. Its example draws a bar over rows 2 to 4
// and columns 1 to 10; one row of it is left, so the column sums are ten ones between two zeros.
std::string module_docstring() {
  return R"(Thinning (skeletonisation) of line images held in NumPy arrays.

thin(image, scheme) reduces the ink of a 2-D bool or uint8 array to centre lines
by one of the schemes that schemes() lists; measure(skeleton) counts its end
points, junctions, branches, components and holes; trace(skeleton) gives its
centre lines as polylines of (row, column) points. The calls release the GIL
while they run, so threads may work on several images at once.

Examples
--------
>>> import numpy as np, thinlab
>>> ink = np.zeros((7, 12), bool)
>>> ink[2:5, 1:11] = True
>>> thinlab.thin(ink, "thin").sum(axis=0)
array([0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0])
)";
}

// Joins two fixed texts around the generated scheme list. The defaults named in the fixed part,
// "distpeel" and 0 threads, are repeated by hand from the argument defaults in module.cpp, so a
// change there needs one here, as does a change to the accepted ranges. In the example the bar's
// middle row, row 3, keeps its ten pixels in columns 1 to 10, hence the sum of 10.
std::string thin_docstring() {
  // The opening parenthesis is followed at once by the summary, because a raw string keeps a
  // leading newline as part of the text. The std::string from scheme_lines() in the middle is what
  // allows the + signs, as two literals cannot be added to each other.
  return R"(Thin the ink of a 2-D image to its centre lines.

Parameters
----------
image : (M, N) array_like of bool or uint8
    A bool array is the ink itself (True is ink) and is thinned as it is. A
    uint8 array is a gray image that the scheme's own preprocessing (smoothing,
    threshold, choice of the ink class) turns into ink first; the options below
    change that preprocessing. Any strides: an array whose rows are runs of
    adjacent bytes is read in place, any other is copied first.
scheme : str, optional
    The thinning scheme, "distpeel" by default. Each with its preprocessing
    defaults (see also ``thinlab.schemes()``):

)" + scheme_lines() +
         R"(
smooth : int, optional
    Passes of the 3 x 3 low-pass before the threshold, 0 to 2.
level : int, optional
    Threshold at a level: pixels at or above `level` (0 to 255) are the bright
    class.
mean_plus : int, optional
    Threshold above the mean: pixels at or above the image's mean gray plus
    `mean_plus` (-255 to 255) are the bright class. With ``ink="auto"`` on
    light paper (most pixels above the mean) the ink is at or below the mean
    minus `mean_plus` instead.
band : tuple of (int, int), optional
    The band rule ``(low, high)``: pixels whose twice-smoothed gray is at least
    `low` and whose once-smoothed gray is below `high` are the selected class.
    Give at most one of `level`, `mean_plus` and `band`; without any, the
    scheme's own rule is used.
ink : {'auto', 'light', 'dark'}, optional
    Which class is thinned: the bright (selected) one, the other one, or
    whichever of the two has fewer pixels ('auto').
threads : int, optional
    Threads the scheme may use; 0 (the default) uses all cores.

Returns
-------
skeleton : (M, N) ndarray of bool
    The centre lines, True on the skeleton; the same shape as `image`.

Raises
------
ValueError
    For an array that is not 2-D or not bool or uint8, an unknown scheme, an
    option out of its range, or preprocessing options with a bool image.
    Errors of the library are raised as ``thinlab.Error``, a ValueError.

See Also
--------
schemes : the schemes by name, with their descriptions.

Examples
--------
>>> import numpy as np, thinlab
>>> ink = np.zeros((7, 12), bool)
>>> ink[2:5, 1:11] = True
>>> skeleton = thinlab.thin(ink, "thin")
>>> skeleton[3, 1:11].all(), skeleton.sum()
(True, 10)
)";
}

// Describes the dict that scheme_descriptions in module.cpp builds. It names no scheme except in
// the example, which holds as long as "distpeel" is registered; thin's default argument relies on
// the same name.
std::string schemes_docstring() {
  return R"(The thinning schemes, by name.

Returns
-------
schemes : dict of str to str
    Each scheme's name, as ``thin`` takes it, mapped to its one-line
    description, in the order the registry lists them.

Examples
--------
>>> import thinlab
>>> "distpeel" in thinlab.schemes()
True
)";
}

// The keys listed here must match the strings that measure() stores in its result, since nothing
// ties the two together at compile time. In the example two five-pixel strokes share the pixel at
// row 3, column 3, so nine pixels are set: four tips, one crossing and four arms between them,
// which gives 4, 1 and 4.
std::string measure_docstring() {
  return R"(Measure a skeleton: its size, topology and graph in numbers.

The graph's nodes are the end points and the clusters of junction pixels; its
edges (branches) are the 8-connected pixel chains between them.

Parameters
----------
skeleton : (M, N) array_like of bool or uint8
    The skeleton; True (or any non-zero value) is ink.
ink : (M, N) array_like of bool or uint8, optional
    The ink that was thinned, to tell whether the skeleton kept its topology.

Returns
-------
measures : dict
    ``ink_pixels``, ``components`` (8-connected), ``holes`` (4-connected
    background components not touching the border), ``end_points``,
    ``junctions``, ``isolated_pixels``, ``branches`` (closed loops included),
    ``loops`` (closed loops that meet no node), ``branch_length`` (float,
    diagonal steps counted as sqrt 2) and ``removable_pixels`` (pixels a
    thinning could still remove without changing the topology; 0 for a thin
    skeleton). With `ink` also ``input_components``, ``input_holes`` and
    ``topology_kept`` (bool: components and holes equal the input's).

Raises
------
ValueError
    For an array that is not 2-D or not bool or uint8, or an `ink` of another
    shape.

Examples
--------
>>> import numpy as np, thinlab
>>> plus = np.zeros((7, 7), bool)
>>> plus[3, 1:6] = plus[1:6, 3] = True
>>> m = thinlab.measure(plus)
>>> m["end_points"], m["junctions"], m["branches"], m["removable_pixels"]
(4, 1, 4, 0)
)";
}

// The pair order and the repeated first point described here are produced by point_array in
// trace_call.cpp, and the default tolerance is set in module.cpp. In the example the line covers
// columns 1 to 7 of row 2; its five inner pixels lie at distance 0 from the segment between the
// ends, so just the two end points remain.
std::string trace_docstring() {
  return R"(Trace a skeleton's centre lines as polylines.

Every branch of the skeleton's graph (see ``measure``) becomes a polyline of
skeleton pixels, simplified by Ramer-Douglas-Peucker so that no dropped pixel
lies farther than `tolerance` from it. Closed loops that meet no node, the
links inside junctions of several pixels and isolated pixels (one point) are
polylines too, so that every skeleton pixel lies within `tolerance` of one.

Parameters
----------
skeleton : (M, N) array_like of bool or uint8
    The skeleton; True (or any non-zero value) is ink.
tolerance : float, optional
    The largest distance in pixels of a dropped pixel from its polyline; 0
    keeps every pixel. Default 1.0.

Returns
-------
polylines : list of (K, 2) ndarray of int64
    Each polyline's points as (row, column) pairs, in order along the line; a
    closed loop ends with its first point again.

Raises
------
ValueError
    For an array that is not 2-D or not bool or uint8, or a negative or NaN
    `tolerance`.

Examples
--------
>>> import numpy as np, thinlab
>>> line = np.zeros((5, 9), bool)
>>> line[2, 1:8] = True
>>> thinlab.trace(line)
[array([[2, 1],
       [2, 7]])]
)";
}

}  // namespace thinlab::python
