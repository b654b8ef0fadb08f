// thinlab.thin: options to preprocessing, then the scheme's run with the GIL released.
#include "python/thin_call.h"

#include "core/preprocess.h"
#include "python/array_images.h"

namespace py = pybind11;

namespace thinlab::python {
namespace {

// The match is exact and case-sensitive: "Light" raises a ValueError.
Ink ink_named(const std::string& name) {
  if (name == "light") return Ink::light;
  if (name == "dark") return Ink::dark;
  if (name == "auto") return Ink::automatic;
  throw py::value_error("ink must be 'light', 'dark' or 'auto', not '" + name + "'");
}

// Tests whether an option was given, not its value, so smooth=0 counts as well. The thread count
// is left out because it applies to bool images too.
bool changes_preprocessing(const ThinOptions& options) {
  return options.smooth || options.level || options.mean_plus || options.band || options.ink;
}

}  // namespace

const Scheme& scheme_named(const std::string& name) {
  if (const Scheme* scheme = find_scheme(name)) return *scheme;
  std::string known;
  // The list of names is put together just for the error message, after the lookup has failed.
  for (const Scheme& scheme : schemes()) {
    if (!known.empty()) known += ", ";
    known += scheme.name;
  }
  throw py::value_error("unknown scheme '" + name + "'; the schemes are " + known);
}

Preprocessing preprocessing_for(const Scheme& scheme, const ThinOptions& options) {
  const int rules = (options.level ? 1 : 0) + (options.mean_plus ? 1 : 0) + (options.band ? 1 : 0);
  if (rules > 1) throw py::value_error("give at most one of level, mean_plus and band");
  // Works on a copy, so the registry's defaults stay as they are for later calls.
  Preprocessing preprocessing = scheme.defaults;
  if (options.smooth) preprocessing.smooth = *options.smooth;
  // Giving a value also selects its rule: level=100 on a scheme that defaults to mean_plus
  // switches it to the level rule, while smooth alone leaves the rule unchanged.
  if (options.level) {
    preprocessing.rule = ThresholdRule::level;
    preprocessing.level = *options.level;
  }
  if (options.mean_plus) {
    preprocessing.rule = ThresholdRule::mean_plus;
    preprocessing.mean_plus = *options.mean_plus;
  }
  if (options.band) {
    preprocessing.rule = ThresholdRule::band;
    preprocessing.band_low = options.band->first;
    preprocessing.band_high = options.band->second;
  }
  if (options.ink) preprocessing.ink = ink_named(*options.ink);
  return preprocessing;
}

py::array_t<bool> thin(py::handle image, const std::string& scheme_name,
                       const ThinOptions& options) {
  const Scheme& scheme = scheme_named(scheme_name);
  const py::array array = as_array(image, "image");  // holds the pixels until the end
  const ArrayPixels pixels = array_pixels(array, "image");
  if (options.threads < 0) throw py::value_error("threads must be 0 (all cores) or more");
  if (pixels.kind == PixelKind::mask && changes_preprocessing(options))
    throw py::value_error(
        "smooth, level, mean_plus, band and ink apply to uint8 gray images; a bool image is "
        "the ink itself");
  // Built before the GIL is released, so a bad option raises here. The mask branch below does not
  // use it.
  const Preprocessing preprocessing = preprocessing_for(scheme, options);
  RunOptions run;
  run.threads = options.threads;

  Image skeleton;
  {
    // The GIL is taken back at the end of this scope, also when an exception leaves it; bool_array
    // must come after, as it creates a Python object.
    py::gil_scoped_release unlocked;
    if (pixels.kind == PixelKind::mask) {
      skeleton = thin_mask(scheme, ink_image(pixels, options.threads), run);
    } else {
      // Kept in a named variable so that it outlives the use of its view.
      const ByteImage gray = byte_image(pixels, options.threads);
      skeleton = thin_image(scheme, gray.view, preprocessing, run);
    }
  }
  // The result takes its shape from the skeleton, and callers are promised the image's shape.
  if (skeleton.width() != pixels.width || skeleton.height() != pixels.height)
    throw std::runtime_error("scheme " + std::string(scheme.name) +
                             " returned an image of another size");
  return bool_array(std::move(skeleton), options.threads);
}

}  // namespace thinlab::python
