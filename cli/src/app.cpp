/*
 * Runs one kiv invocation. It parses the words with environment lookups and prints a parse exit
 * (help, version or a parse error) directly with its own status. Otherwise it builds the global
 * flags, the home and the output mode, then runs the chosen command; a failed result becomes a
 * printed error and that error's exit status.
 */
#include "cli/src/app.hpp"

#include <algorithm>

#include "cli/src/cli.hpp"
#include "cli/src/cli_error.hpp"
#include "cli/src/context.hpp"
#include "cli/src/dispatch.hpp"
#include "cli/src/output.hpp"
#include "cli/src/parser.hpp"
#include "cli/src/style.hpp"
#include "platform/src/env.hpp"
#include "platform/src/signals.hpp"

namespace kiv::cli {
namespace {

bool colours_off(const Cli* cli, std::span<const std::string> words) {
  if (platform::get_env_nonempty("NO_COLOR")) return true;
  // A parse error is printed before the flags are known; a --no-color word still counts.
  if (cli == nullptr) return std::ranges::find(words, "--no-color") != words.end();
  return cli->no_color;
}

}  // namespace

int kiv_main(std::span<const std::string> words) {
  // Set before anything is written, so it holds for every later write of the process.
  platform::ignore_broken_pipe_signal();
  auto matched = match_command_line(
      words, [](std::string_view name) { return platform::get_env_nonempty(std::string(name)); });
  if (auto* exit = std::get_if<ParseExit>(&matched)) {
    // No Cli exists yet, so only NO_COLOR and a literal --no-color word can turn colours off for
    // the parse output.
    if (colours_off(nullptr, words)) set_colour_choice(ColourChoice::kNever);
    write_out(exit->to_stdout ? platform::StdStream::kOut : platform::StdStream::kErr, exit->text);
    return exit->status;
  }
  const Cli cli = read_cli(std::get<Matches>(std::move(matched)));
  if (colours_off(&cli, words)) set_colour_choice(ColourChoice::kNever);

  // An explicit home from --home or KIV_HOME wins over resolution, and JSON mode is fixed here for
  // every later print.
  CliContext context{.home = cli.home ? ipc::explicit_home(*cli.home) : ipc::resolve_home(),
                     .output = Output(cli.json)};
  auto result = run_cli(cli, context);
  if (result) return *result;
  print_error(context.output, result.error());
  return exit_status(result.error().code);
}

}  // namespace kiv::cli
