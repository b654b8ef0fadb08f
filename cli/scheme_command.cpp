// The scheme subcommands, made from the registry: `thinlab SCHEME INPUT... [options]`.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/output_plan.h"
#include "core/scheme.h"

namespace thinlab::cli {
namespace {

// What a scheme subcommand was given.
struct SchemeOptions {
  std::vector<std::string> inputs;
  // At most one of output and folder is set, since their options exclude each other; with both
  // empty, results go beside the inputs.
  std::string output;
  std::string folder;
  std::string format = "png";
  std::string stages;
  // The zeros here are not the scheme's defaults: preprocessing_of reads smooth, level, mean_plus
  // and band only when their option was given.
  int smooth = 0;
  int level = 0;
  int mean_plus = 0;
  std::string band;
  std::string ink = "auto";
  bool overlay = false;
  bool measure = false;
  // 2 to the power 30, or 1073741824 pixels: a square image of 32768 a side just fits.
  int64_t max_pixels = int64_t{1} << 30;
  int jobs = 1;
  int threads = 0;
  // The options given, to override the scheme's defaults.
  CLI::Option* smooth_given = nullptr;
  // Like the other pointers here, null until add_scheme_command stores the option;
  // preprocessing_of follows them unchecked, so each must be set before the callback runs.
  CLI::Option* level_given = nullptr;
  CLI::Option* mean_plus_given = nullptr;
  CLI::Option* band_given = nullptr;
};

// Three digits at most, so std::stoi cannot overflow on a part. The same pattern checks the option
// and later takes it apart.
const std::regex band_pattern("([0-9]{1,3}):([0-9]{1,3})");

// A validator in CLI11's sense: an empty string accepts the text, any other is the error shown.
// 50:210 passes; 50:300 has the right shape but is refused because 300 is above 255.
std::string check_band(const std::string& text) {
  std::smatch parts;
  if (!std::regex_match(text, parts, band_pattern) || std::stoi(parts[1]) > 255 ||
      std::stoi(parts[2]) > 255)
    return "takes LO:HI, two levels 0 to 255, e.g. 50:210";
  return {};
}

// Writes the rule as the option that would set it, so the defaults in the help can be typed as
// they stand: a band from 50 to 210 reads "--band 50:210".
std::string rule_text(const Preprocessing& p) {
  switch (p.rule) {
    case ThresholdRule::mean_plus:
      return "--mean-plus " + std::to_string(p.mean_plus);
    case ThresholdRule::level:
      return "--level " + std::to_string(p.level);
    case ThresholdRule::band:
      return "--band " + std::to_string(p.band_low) + ":" + std::to_string(p.band_high);
  }
  return {};
}

// Made from the scheme's own defaults, so the help follows when those change. The --ink auto is
// fixed text and has to agree with the initial value of ink in SchemeOptions.
std::string defaults_footer(const Scheme& scheme) {
  return "Defaults: --smooth " + std::to_string(scheme.defaults.smooth) + " " +
         rule_text(scheme.defaults) +
         " --ink auto.\nOutputs without -o or -d go beside each input as "
         "STEM-" +
         std::string(scheme.name) + ".png.";
}

// Starts from the scheme's defaults and lays over them only what was given. An option pointer's
// target is true when the option was on the command line, so --level 0 counts although 0 is also
// the field's initial value. The three threshold options exclude one another, so at most one of
// their branches runs and their order does not matter.
Preprocessing preprocessing_of(const Scheme& scheme, const SchemeOptions& options) {
  Preprocessing p = scheme.defaults;
  if (*options.smooth_given) p.smooth = options.smooth;
  if (*options.level_given) {
    p.rule = ThresholdRule::level;
    p.level = options.level;
  }
  if (*options.mean_plus_given) {
    p.rule = ThresholdRule::mean_plus;
    p.mean_plus = options.mean_plus;
  }
  if (*options.band_given) {
    std::smatch parts;
    // The result needs no check: check_band has already matched this text against the same pattern
    // during parsing.
    std::regex_match(options.band, parts, band_pattern);
    p.rule = ThresholdRule::band;
    p.band_low = std::stoi(parts[1]);
    p.band_high = std::stoi(parts[2]);
  }
  // The ink is set whether or not it was given, so auto replaces whatever ink the scheme's
  // defaults hold. The option's check admits three words, which leaves auto for the last case.
  p.ink = options.ink == "light" ? Ink::light : options.ink == "dark" ? Ink::dark : Ink::automatic;
  return p;
}

void run_scheme(const Scheme& scheme, const SchemeOptions& options) {
  const OutputChoice choice{.file = options.output,
                            .folder = options.folder,
                            .format = options.format,
                            .stages = options.stages,
                            .overlay = options.overlay};
  // Planned before the folder is made, so that a usage error, which throws here, leaves no new
  // folder behind.
  const std::vector<FileTask> tasks = plan_outputs(options.inputs, scheme.name, choice);
  if (!choice.folder.empty()) {
    // With an error code the failure comes back as a value and can be reported with the folder's
    // name. A folder that exists already is no error.
    std::error_code error;
    std::filesystem::create_directories(choice.folder, error);
    if (error) {
      std::fprintf(stderr, "thinlab: %s: %s\n", choice.folder.c_str(), error.message().c_str());
      end_run(exit_status::some_failed);
    }
  }
  const ThinSettings settings{.scheme = &scheme,
                              .preprocessing = preprocessing_of(scheme, options),
                              .threads = options.threads,
                              .overlay = options.overlay,
                              .max_pixels = options.max_pixels,
                              .measure = options.measure};
  std::vector<MeasuredImage> measured;
  const int status = run_batch(tasks, settings, options.jobs, &measured);
  // The table waits until the whole batch is done, because its column widths depend on all the
  // rows.
  if (options.measure && !measured.empty()) std::fputs(measures_table(measured).c_str(), stdout);
  end_run(status);
}

void add_scheme_command(CLI::App& app, const Scheme& scheme) {
  CLI::App* command = app.add_subcommand(std::string(scheme.name), std::string(scheme.description));
  command->footer(defaults_footer(scheme));
  // One set of options for each scheme, so the subcommands do not share values. The options are
  // bound by reference to its fields, and the callback's copy of the pointer keeps it alive after
  // this function returns.
  auto options = std::make_shared<SchemeOptions>();
  SchemeOptions& o = *options;
  command->add_option("INPUT", o.inputs, "images to thin: TIFF, PNG, PGM/PBM, GIF, PCX")
      ->type_name("FILE")
      ->required();
  CLI::Option* output = command
                            ->add_option("-o,--output", o.output,
                                         "the output file (one input); format by extension: "
                                         "png, tif, tiff, pgm, pbm")
                            ->type_name("FILE");
  CLI::Option* folder = command
                            ->add_option("-d,--dir", o.folder,
                                         "a folder for one output per input, named "
                                         "STEM-SCHEME.EXT (made when missing)")
                            ->type_name("DIR");
  // An exclusion in CLI11 works both ways, so stating it on one of the two options is enough.
  output->excludes(folder);
  // With -o the extension of the named file decides the format, so a --format beside it could only
  // contradict it and is excluded.
  command->add_option("--format", o.format, "the extension of outputs named by thinlab")
      ->check(CLI::IsMember({"png", "tif", "tiff", "pgm", "pbm"}))
      ->excludes(output);
  o.smooth_given = command->add_option("--smooth", o.smooth, "passes of the 3 x 3 low-pass")
                       ->check(CLI::Range(0, 2));
  o.level_given = command->add_option("--level", o.level, "the bright class is at or above N")
                      ->check(CLI::Range(0, 255));
  o.mean_plus_given =
      command->add_option("--mean-plus", o.mean_plus, "the bright class is at or above mean + N (auto ink on light paper: at or below mean - N)")
          ->check(CLI::Range(-255, 255));
  // The check runs while the command line is parsed, so a malformed band ends as a usage error
  // before any image is read.
  o.band_given = command
                     ->add_option("--band", o.band,
                                  "LO:HI, the band: smoothed at least LO, smoothed a pass less "
                                  "below HI")
                     ->check(CLI::Validator(check_band, "LO:HI"));
  // Together with the next line this covers all three pairs of threshold options, on which
  // preprocessing_of relies to find at most one rule.
  o.level_given->excludes(o.mean_plus_given)->excludes(o.band_given);
  o.mean_plus_given->excludes(o.band_given);
  command
      ->add_option("--ink", o.ink, "the class thinned: light (bright), dark, or auto (the smaller)")
      ->check(CLI::IsMember({"light", "dark", "auto"}))
      ->capture_default_str();
  command->add_flag("--measure", o.measure,
                    "print the skeletons' measures (as `thinlab measure` does), with whether "
                    "components and holes are those of the ink");
  command->add_flag("--overlay", o.overlay,
                    "write the skeleton in red over the gray input (colour PNG) instead");
  command
      ->add_option("--stages", o.stages,
                   "a folder for every stage as NN-name.png (several inputs: a subfolder "
                   "each)")
      ->type_name("DIR");
  command->add_option("--max-pixels", o.max_pixels, "refuse images of more pixels")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  command->add_option("--jobs", o.jobs, "files thinned at once")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  command
      ->add_option("--threads", o.threads, "threads for one file's reading and scheme; 0 all cores")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  // The scheme is held by reference and the options by shared pointer, so the scheme must outlive
  // the parsing that calls this.
  command->callback([&scheme, options] { run_scheme(scheme, *options); });
}

}  // namespace

void add_scheme_commands(CLI::App& app) {
  // Taken by reference because the callback keeps that reference until parsing; a copy made by the
  // loop would be gone by then.
  for (const Scheme& scheme : schemes()) add_scheme_command(app, scheme);
}

}  // namespace thinlab::cli
