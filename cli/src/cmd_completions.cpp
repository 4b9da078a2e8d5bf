// Writes a shell completion script generated from the command tree.
#include <cstdlib>

#include "cli/src/cli.hpp"
#include "cli/src/cli_error.hpp"
#include "cli/src/completions.hpp"
#include "cli/src/output.hpp"
#include "cli/src/parser.hpp"

namespace kiv::cli {

// The script is written as it is, whatever the output mode.
static RunResult write_completions(const CommandDef&, const Cli& cli, CliContext&) {
  const auto& args = std::get<CompletionsArgs>(cli.command);
  auto written = platform::write_all(platform::StdStream::kOut, completion_script(args.shell));
  if (!written && !written.error().is(platform::OsErrorKind::kBrokenPipe)) {
    write_out(platform::StdStream::kErr, "failed to write completion file\n");
    std::exit(1);
  }
  return 0;
}

extern const CommandDef kCompletions{
    .path = {"completions"},
    .summary = "Shell completions: `kiv completions zsh > ~/.zsh/_kiv`",
    .args = {{.id = "shell", .value_name = "SHELL", .help = "bash, zsh, fish, powershell or elvish",
              .kind = ArgKind::kPositional, .type = ValueType::kChoice, .required = true,
              .choices = {"bash", "elvish", "fish", "powershell", "zsh"}}},
    .read = [](const Matches& m, Cli& cli) {
      cli.command = CompletionsArgs{.shell = m.value("shell").value_or("")};
    },
    .run = write_completions};

}  // namespace kiv::cli
