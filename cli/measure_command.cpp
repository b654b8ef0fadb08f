// `thinlab measure IMAGE... [--json]`: the measures of skeleton images.
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/measure_report.h"
#include "cli/skeleton_input.h"

namespace thinlab::cli {
namespace {

// Registers the measure subcommand and runs it. Parsing fills one shared set of options; the
// callback then walks the inputs in order, reads each into an ink mask, measures it and gathers
// the results for a single report at the end. An image that cannot be read or measured puts its
// reason on standard error and turns the exit status to some_failed, while the other images are
// still measured. The report goes to standard output, so it can be piped without the messages.
struct MeasureOptions {
  std::vector<std::string> inputs;
  bool json = false;
  std::string ink = "light";
  int64_t max_pixels = int64_t{1} << 30;
};

void run_measure(const MeasureOptions& options) {
  std::vector<MeasuredImage> measured;
  int status = exit_status::all_well;
  for (const std::string& input : options.inputs) {
    try {
      const Image skeleton = read_skeleton(input, ink_choice(options.ink), options.max_pixels);
      measured.push_back({input, measure(skeleton)});
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "thinlab: %s: not enough memory\n", input.c_str());
      status = exit_status::some_failed;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "thinlab: %s: %s\n", input.c_str(), error.what());
      status = exit_status::some_failed;
    }
  }
  const std::string report = options.json ? measures_json(measured) : measures_table(measured);
  // With nothing measured the table would be a bare header, so it is left out. JSON is printed
  // even then, as an empty array, so that a program reading it still gets a valid document.
  if (!measured.empty() || options.json) std::fputs(report.c_str(), stdout);
  end_run(status);
}

}  // namespace

void add_measure_command(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "measure", "print skeleton images' measures: ends, junctions, branches, ...");
  command->footer(
      "Ink: pixels at or above mid-gray (white lines on black, as thinlab writes skeletons); "
      "--ink dark for black lines on white. End points have one neighbour, junctions are "
      "groups of pixels with three or more; removable pixels could be thinned away without "
      "changing the topology (0 for a thin skeleton).");
  // Shared with the callback, which runs during parsing, after this function has returned: the
  // options below are bound by reference to these fields, so the object has to live until then.
  auto options = std::make_shared<MeasureOptions>();
  command->add_option("IMAGE", options->inputs, "skeleton images: TIFF, PNG, PGM/PBM, GIF, PCX")
      ->type_name("FILE")
      ->required();
  command->add_flag("--json", options->json, "print JSON: an array of one object per image");
  command
      ->add_option("--ink", options->ink,
                   "the skeleton's pixels: light, dark, or auto (the smaller class)")
      ->check(CLI::IsMember({"light", "dark", "auto"}))
      ->capture_default_str();
  command->add_option("--max-pixels", options->max_pixels, "refuse images of more pixels")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  command->callback([options] { run_measure(*options); });
}

}  // namespace thinlab::cli
