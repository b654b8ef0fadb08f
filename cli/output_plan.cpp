// Naming the outputs of a run and checking that no two inputs share one.
#include "cli/output_plan.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <map>

namespace thinlab::cli {
namespace {

// Decides where each input's result and stages go, without writing anything. plan_outputs first
// throws for options that cannot go together, then makes one task per input, in the order given. A
// clash between paths does not stop the run: it puts a reason into the refusal of the task
// concerned and leaves the other tasks as they are. Paths are compared by their absolute,
// normalised spelling alone, without following links.
std::string lower_extension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// The same file however it was spelt (./a.png, a.png, dir/../a.png).
std::filesystem::path identity(const std::filesystem::path& path) {
  return std::filesystem::absolute(path).lexically_normal();
}

void check_choice(std::span<const std::string> inputs, const OutputChoice& choice) {
  if (!choice.file.empty()) {
    if (inputs.size() != 1)
      throw CLI::ValidationError("-o names one output; use -d DIR for several inputs");
    const std::string extension = lower_extension(choice.file);
    if (!is_output_format(extension))
      throw CLI::ValidationError("-o " + choice.file.string() +
                                 ": the extension must be png, tif, tiff, pgm or pbm");
    if (choice.overlay && extension != "png")
      throw CLI::ValidationError("--overlay writes colour PNG: -o must end in .png");
  }
  // Holds with -o as well: --format cannot be given together with it, so the format is still the
  // default png.
  if (choice.overlay && choice.format != "png")
    throw CLI::ValidationError("--overlay writes colour PNG: --format must be png");
}

}  // namespace

bool is_output_format(std::string_view extension) {
  return extension == "png" || extension == "tif" || extension == "tiff" || extension == "pgm" ||
         extension == "pbm";
}

// Only the last extension is dropped: scan.old.tif with the format png gives scan.old-SCHEME.png.
std::string output_name(const std::filesystem::path& input, std::string_view scheme,
                        const OutputChoice& choice) {
  return input.stem().string() + "-" + std::string(scheme) + (choice.overlay ? "-overlay" : "") +
         "." + choice.format;
}

std::vector<FileTask> plan_outputs(std::span<const std::string> inputs, std::string_view scheme,
                                   const OutputChoice& choice) {
  check_choice(inputs, choice);
  std::vector<FileTask> tasks;
  std::map<std::filesystem::path, std::string> taken;  // output or stages folder -> input
  std::map<std::filesystem::path, std::string> read;   // input -> as typed
  for (const std::string& input : inputs) read.emplace(identity(input), input);
  // emplace leaves an existing entry alone, so the first input to claim a path keeps it and is the
  // one named in the refusal. For example, x/a.png and y/a.tif with one -d folder lead to the same
  // output, and the second is refused. A task keeps its first reason when several apply.
  const auto claim = [&](FileTask& task, const std::filesystem::path& path, const char* what) {
    const auto [place, fresh] = taken.emplace(identity(path), task.input.string());
    if (!fresh && task.refusal.empty())
      task.refusal =
          std::string(what) + " " + path.string() + " would also be that of " + place->second;
  };
  for (const std::string& input : inputs) {
    FileTask task;
    task.input = input;
    if (!choice.file.empty())
      task.output = choice.file;
    else
      task.output = (choice.folder.empty() ? task.input.parent_path() : choice.folder) /
                    output_name(task.input, scheme, choice);
    claim(task, task.output, "the output");
    // Writing over a later input would change what that input reads.
    const auto other = read.find(identity(task.output));
    // Only the input of another task counts here; an output that is the task's own input is not
    // refused.
    if (other != read.end() && other->first != identity(task.input) && task.refusal.empty())
      task.refusal = "the output " + task.output.string() + " is the input " + other->second;
    if (!choice.stages.empty()) {
      // Subfolders go by stem, so x/a.png and y/a.png share one even when their outputs lie beside
      // them and differ; the claim below catches that.
      task.stages = inputs.size() == 1 ? choice.stages : choice.stages / task.input.stem();
      claim(task, task.stages, "the stages folder");
    }
    tasks.push_back(std::move(task));
  }
  return tasks;
}

}  // namespace thinlab::cli
