// `thinlab trace INPUT -o lines.svg|lines.json [--scheme S] [--tolerance T]`: centre lines.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/skeleton_input.h"
#include "cli/trace_output.h"
#include "core/preprocess.h"
#include "core/trace.h"
#include "io/image_file.h"

namespace thinlab::cli {
namespace {

// Adds a subcommand that turns one image into centre lines, written as SVG or JSON.
// add_trace_command binds the arguments to a shared TraceOptions, and the command's callback hands
// them to run_trace. That function settles the output's extension, the scheme and the output's
// folder before it reads an image, so a wrong argument costs no thinning. Then skeleton_of yields
// the skeleton, trace turns it into polylines, and one of two formatters makes the text for
// write_text_file. Wrong arguments leave as CLI::ValidationError, while failures of the work are
// printed to stderr and end through end_run.
struct TraceOptions {
  std::string input;
  std::string output;
  std::string scheme = "distpeel";
  double tolerance = 1.0;
  std::string ink;
  int64_t max_pixels = int64_t{1} << 30;
};

// The result keeps its dot, so "Lines.SVG" gives ".svg"; a name without an extension gives an
// empty string, which run_trace refuses.
std::string lower_extension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // The lambda takes unsigned char because std::tolower is undefined for the negative values a
  // plain char can hold.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

Image skeleton_of(const TraceOptions& options, const Scheme* scheme) {
  // A null scheme stands for "none": the input is read as a skeleton, and an empty --ink then
  // means light.
  if (!scheme)
    return read_skeleton(options.input, options.ink.empty() ? Ink::light : ink_choice(options.ink),
                         options.max_pixels);
  // Works on a copy of the scheme's defaults, so that --ink replaces that one field and an empty
  // --ink keeps the scheme's own choice.
  Preprocessing preprocessing = scheme->defaults;
  if (!options.ink.empty()) preprocessing.ink = ink_choice(options.ink);
  return thin_image(*scheme, io::read_image(options.input, {.max_pixels = options.max_pixels}),
                    preprocessing);
}

void run_trace(const TraceOptions& options) {
  const std::string extension = lower_extension(options.output);
  if (extension != ".svg" && extension != ".json")
    throw CLI::ValidationError("-o " + options.output + ": the output must end in .svg or .json");
  const Scheme* scheme = nullptr;
  // "none" leaves the pointer null, which skeleton_of relies on; other names must be known to
  // find_scheme.
  if (options.scheme != "none") {
    scheme = find_scheme(options.scheme);
    if (!scheme) throw CLI::ValidationError("--scheme " + options.scheme + ": no such scheme");
  }
  // Has its own try block so that the message names the output path, not the input.
  try {
    check_text_output(options.output);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "thinlab: %s: %s\n", options.output.c_str(), error.what());
    end_run(exit_status::some_failed);
  }
  try {
    const Image skeleton = skeleton_of(options, scheme);
    const auto lines = trace(skeleton, options.tolerance);
    write_text_file(options.output, extension == ".svg"
                                        ? trace_svg(lines, skeleton.width(), skeleton.height())
                                        : trace_json(lines, skeleton.width(), skeleton.height()));
  } catch (const std::bad_alloc&) {
    // This handler has to come before the one for std::exception, which is a base of bad_alloc and
    // would catch it first.
    std::fprintf(stderr, "thinlab: %s: not enough memory\n", options.input.c_str());
    end_run(exit_status::some_failed);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "thinlab: %s: %s\n", options.input.c_str(), error.what());
    end_run(exit_status::some_failed);
  }
}

}  // namespace

void add_trace_command(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "trace", "thin an image and write its centre lines as SVG polylines or JSON");
  command->footer(
      "The input is thinned by --scheme (default distpeel, with its own preprocessing); "
      "--scheme none takes the input as a skeleton already (white lines on black; --ink dark "
      "for black on white). Every branch becomes a polyline through the pixel centres, "
      "simplified so that no pixel lies farther than --tolerance from it (0 keeps every "
      "pixel); loops are closed paths. The SVG is the image's size, one unit a pixel. "
      "Schemes: " +
      scheme_names(", ") + ".");
  // The options hold references to these fields and the callback runs after this function has
  // returned, so the lambda's copy of the shared pointer keeps them alive.
  auto options = std::make_shared<TraceOptions>();
  command->add_option("INPUT", options->input, "the image: TIFF, PNG, PGM/PBM, GIF, PCX")
      ->type_name("FILE")
      ->required();
  command->add_option("-o,--output", options->output, "lines.svg or lines.json")
      ->type_name("FILE")
      ->required();
  command->add_option("--scheme", options->scheme, "the thinning scheme, or none")
      ->capture_default_str();
  command->add_option("--tolerance", options->tolerance, "pixels a line may leave out")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  command
      ->add_option("--ink", options->ink,
                   "the class thinned (or the skeleton's pixels): light, dark, or auto")
      ->check(CLI::IsMember({"light", "dark", "auto"}));
  command->add_option("--max-pixels", options->max_pixels, "refuse images of more pixels")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  command->callback([options] { run_trace(*options); });
}

}  // namespace thinlab::cli
