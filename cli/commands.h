#pragma once
// The command's subcommands, one add_*_command function each, in a file of its own.
//
// A subcommand's callback does its whole job. A run that fails for some inputs ends with
// end_run(exit_status::some_failed); a usage error found after parsing throws
// CLI::ValidationError, which main turns into exit status 2 like CLI11's own errors.
#include <CLI/CLI.hpp>

#include <string>
#include <string_view>

#include "core/scheme.h"

namespace thinlab::cli {

namespace exit_status {
constexpr int all_well = 0;
constexpr int some_failed = 1;
constexpr int usage = 2;
}  // namespace exit_status

// Ends a subcommand's run with that exit status; all_well returns normally.
inline void end_run(int status) {
  if (status != exit_status::all_well) throw CLI::RuntimeError(status);
}

// The registry's scheme names in order, joined by `separator`: for the help texts.
inline std::string scheme_names(std::string_view separator) {
  std::string names;
  for (const Scheme& scheme : schemes()) {
    if (!names.empty()) names += separator;
    names += scheme.name;
  }
  return names;
}

// One subcommand per scheme of the registry: `thinlab SCHEME INPUT... [options]`.
void add_scheme_commands(CLI::App& app);
// `thinlab measure IMAGE... [--json]`: the measures of skeleton images.
void add_measure_command(CLI::App& app);
// `thinlab trace INPUT -o lines.svg|lines.json`: centre lines as polylines.
void add_trace_command(CLI::App& app);
// `thinlab compare INPUT -o sheet.png`: the schemes' results side by side.
void add_compare_command(CLI::App& app);

}  // namespace thinlab::cli
