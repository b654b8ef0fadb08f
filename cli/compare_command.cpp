// `thinlab compare INPUT -o sheet.png [--schemes a,b,...] [--html]`: every scheme side by
// side on one sheet, with its time and measures.
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/comparison_page.h"
#include "cli/comparison_sheet.h"
#include "core/preprocess.h"
#include "io/image_file.h"

namespace thinlab::cli {
namespace {

// CLI11 fills these fields while parsing, and run_compare reads them from the command's callback.
// An empty `schemes` stands for the whole registry, and the initialisers of the last two fields
// are the defaults that the help prints.
struct CompareOptions {
  std::string input;
  std::string output;
  std::vector<std::string> schemes;
  bool html = false;
  int64_t tile_size = 320;
  int64_t max_pixels = int64_t{1} << 30;
};

// Keeps the order of `names`, so --schemes also sets the order of the tiles; a name given twice is
// run twice. The registry is walked by reference because the pointers outlive the loop, and the
// address of a loop copy would dangle.
std::vector<const Scheme*> chosen_schemes(const std::vector<std::string>& names) {
  std::vector<const Scheme*> chosen;
  if (names.empty())
    for (const Scheme& scheme : schemes()) chosen.push_back(&scheme);
  for (const std::string& name : names) {
    const Scheme* scheme = find_scheme(name);
    // An unknown name is a usage error, thrown before the image is read, so a typing mistake costs
    // no thinning time.
    if (!scheme) throw CLI::ValidationError("--schemes: no scheme named '" + name + "'");
    chosen.push_back(scheme);
  }
  return chosen;
}

// Runs one scheme from the gray image to its table row. The ink mask is made anew for each scheme
// because it depends on that scheme's defaults, and the same mask then serves thinning, measuring
// and the picture.
ComparedScheme run_one(const Scheme& scheme, ConstImageView gray) {
  const auto start = std::chrono::steady_clock::now();
  const Image ink = ink_mask(gray, scheme.defaults);
  const Image skeleton = scheme.thin(ink, {});
  // The clock stops here, before measure() and result_picture(), so the time covers preprocessing
  // and thinning only.
  const std::chrono::duration<double, std::milli> time = std::chrono::steady_clock::now() - start;
  return {std::string(scheme.name), time.count(), measure(skeleton, ink),
          result_picture(skeleton, ink)};
}

// One string per caption line. comparison_sheet() sizes its cells by the longest line and the
// largest number of lines, so a longer line here widens the cell of every tile.
std::vector<std::string> caption_of(const ComparedScheme& result) {
  const SkeletonMeasures& m = result.measures;
  char time[32];
  std::snprintf(time, sizeof time, "%.1f ms", result.milliseconds);
  return {result.name + "  " + time, "pixels " + std::to_string(m.ink_pixels),
          "ends " + std::to_string(m.end_points) + "  junctions " + std::to_string(m.junctions),
          "components " + std::to_string(m.components) + "  holes " + std::to_string(m.holes),
          "removable " + std::to_string(m.removable_pixels)};
}

// Checks go from cheap to costly: file name, scheme names, output path, then reading and thinning.
// Up to the reading any failure ends the run; after it, failures are only noted in `status`, so
// the remaining results still reach the sheet.
void run_compare(const CompareOptions& options) {
  const std::filesystem::path output = options.output;
  if (output.extension() != ".png" && output.extension() != ".PNG")
    throw CLI::ValidationError("-o " + options.output + ": the sheet is a PNG, name it .png");
  const std::vector<const Scheme*> chosen = chosen_schemes(options.schemes);
  try {
    io::check_output_path(output, io::Content::gray);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "thinlab: %s: %s\n", options.output.c_str(), error.what());
    // end_run throws here, so nothing below runs. The throw must stay in the handler: inside the
    // try block the catch of std::exception would swallow it, as CLI11's errors derive from that
    // class.
    end_run(exit_status::some_failed);
  }
  Image gray;
  try {
    gray = io::read_image(options.input, {.max_pixels = options.max_pixels});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "thinlab: %s: %s\n", options.input.c_str(), error.what());
    end_run(exit_status::some_failed);
  }
  int status = exit_status::all_well;
  std::vector<ComparedScheme> results;
  for (const Scheme* scheme : chosen) {
    try {
      // Reached only when the whole run succeeded, so a failed scheme leaves no half-filled entry,
      // just a missing tile.
      results.push_back(run_one(*scheme, gray));
    } catch (const std::bad_alloc&) {
      // bad_alloc is caught ahead of std::exception, its base class, to give a plain reason
      // instead of the library's what() text.
      std::fprintf(stderr, "thinlab: %s: %s: not enough memory\n", options.input.c_str(),
                   std::string(scheme->name).c_str());
      status = exit_status::some_failed;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "thinlab: %s: %s: %s\n", options.input.c_str(),
                   std::string(scheme->name).c_str(), error.what());
      status = exit_status::some_failed;
    }
  }
  std::vector<SheetTile> tiles;
  tiles.push_back(
      {gray,
       Reduction::mean,
       {"input", std::to_string(gray.width()) + " x " + std::to_string(gray.height())}});
  // Results are reduced by the darkest pixel because averaging would fade a skeleton line one
  // pixel wide into the white ground.
  for (const ComparedScheme& result : results)
    tiles.push_back({result.picture, Reduction::darkest, caption_of(result)});
  try {
    // The page comes first and shares the try block with the sheet, so if it fails the sheet is
    // not written either.
    if (options.html) write_comparison_page(output, options.input, gray, results);
    io::write_image(output, comparison_sheet(tiles, options.tile_size), io::Content::gray);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "thinlab: %s: %s\n", options.output.c_str(), error.what());
    status = exit_status::some_failed;
  }
  // Comes last because it throws on any failure; by now all that could be written has been.
  end_run(status);
}

}  // namespace

void add_compare_command(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "compare", "thin one image by several schemes and write a sheet of the results side by side");
  command->footer(
      "Each scheme runs with its own defaults. A tile shows the skeleton in black over the ink "
      "it was thinned from in gray, captioned with the time (preprocessing included), skeleton "
      "pixels, end points, junctions, components, holes and removable pixels. --html also "
      "writes SHEET.html with the table and full-size tiles as SHEET-NAME.png beside it. "
      "Default schemes: " +
      scheme_names(",") + ".");
  // CLI11 keeps references to these fields and writes to them after this function has returned.
  // The callback's copy of the shared_ptr keeps them alive until then; a local struct would
  // dangle.
  auto options = std::make_shared<CompareOptions>();
  command->add_option("INPUT", options->input, "the image: TIFF, PNG, PGM/PBM, GIF, PCX")
      ->type_name("FILE")
      ->required();
  command->add_option("-o,--output", options->output, "the sheet, a .png")
      ->type_name("FILE")
      ->required();
  // The delimiter splits one argument into several entries, so "a,b" arrives as two names.
  command->add_option("--schemes", options->schemes, "the schemes, comma-separated (default: all)")
      ->delimiter(',')
      ->type_name("LIST");
  command->add_flag("--html", options->html,
                    "also write a page with the table and full-size tiles");
  command->add_option("--tile-size", options->tile_size, "the longest side of a tile on the sheet")
      ->check(CLI::Range(int64_t{16}, int64_t{4096}))
      ->capture_default_str();
  command->add_option("--max-pixels", options->max_pixels, "refuse images of more pixels")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  command->callback([options] { run_compare(*options); });
}

}  // namespace thinlab::cli
