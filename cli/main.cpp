// The thinlab command: every subcommand from its own file, CLI11's outcomes as exit statuses.
#include <cstdio>
#include <exception>

#include "cli/commands.h"

namespace {

std::string usage_message(const CLI::App*, const CLI::Error& error) {
  return std::string("thinlab: ") + error.what() + "\nRun 'thinlab --help' for more.\n";
}

// A first word that is no option and no subcommand is a mistyped scheme: say so, rather
// than CLI11's "a subcommand is required".
bool names_unknown_command(const CLI::App& app, int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return false;
  for (const CLI::App* command : app.get_subcommands({}))
    if (command->get_name() == argv[1]) return false;
  return true;
}

std::string command_names(const CLI::App& app) {
  std::string names;
  for (const CLI::App* command : app.get_subcommands({}))
    names += (names.empty() ? "" : ", ") + command->get_name();
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace thinlab::cli;
  CLI::App app("thinlab: the centre lines (skeleton) of line images, by the schemes below",
               "thinlab");
  app.set_version_flag("--version", "thinlab " THINLAB_VERSION);
  app.require_subcommand(1);
  app.failure_message(usage_message);
  app.footer("Run 'thinlab SCHEME --help' for a scheme's options and defaults.");
  add_scheme_commands(app);
  add_measure_command(app);
  add_trace_command(app);
  add_compare_command(app);
  if (names_unknown_command(app, argc, argv)) {
    std::fprintf(stderr, "thinlab: no scheme or command named '%s'; one of: %s\n", argv[1],
                 command_names(app).c_str());
    return exit_status::usage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {  // --help, --version
    return app.exit(done);
  } catch (const CLI::RuntimeError& ended) {
    return ended.get_exit_code();
  } catch (const CLI::ParseError& error) {
    app.exit(error);
    return exit_status::usage;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "thinlab: %s\n", error.what());
    return exit_status::some_failed;
  }
  return exit_status::all_well;
}
