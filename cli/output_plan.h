#pragma once
// Where each input's result (and stages) go: -o FILE, -d DIR or beside the input.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/thin_file.h"

namespace thinlab::cli {

struct OutputChoice {
  std::filesystem::path file;    // -o: the one input's output
  std::filesystem::path folder;  // -d: one output per input there; neither: beside the input
  std::string format = "png";    // the extension of outputs named here
  std::filesystem::path stages;  // --stages: one input's stages there, several in subfolders
  bool overlay = false;
};

// The output formats by extension, lower case.
bool is_output_format(std::string_view extension);

// INPUT-stem + "-" + scheme (+ "-overlay") + "." + format.
std::string output_name(const std::filesystem::path& input, std::string_view scheme,
                        const OutputChoice& choice);

// One task per input. An input whose output or stages folder is another input's too is
// refused (the first keeps it). Throws CLI::ValidationError for a usage error.
std::vector<FileTask> plan_outputs(std::span<const std::string> inputs, std::string_view scheme,
                                   const OutputChoice& choice);

}  // namespace thinlab::cli
