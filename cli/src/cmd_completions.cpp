// Writes a shell completion script generated from the command tree.
#include "cli/src/cmd_completions.hpp"

#include "cli/src/cli.hpp"
#include "cli/src/cli_error.hpp"
#include "cli/src/completions.hpp"
#include "cli/src/output.hpp"
#include "cli/src/parser.hpp"

namespace kiv::cli {

CompletionsArgs CompletionsArgs::read(const Matches& m) {
  return {.shell = m.value("shell").value_or("")};
}

// The script is written as it is, whatever the output mode.
static RunResult write_completions(const CommandDef&, const Cli& cli, CliContext&) {
  write_verbatim(platform::StdStream::kOut,
                 completion_script(CompletionsArgs::read(cli.matches).shell),
                 "failed to write completion file");
  return 0;
}

extern const CommandDef kCompletions{
    .path = {"completions"},
    .summary = "Shell completions: `kiv completions zsh > ~/.zsh/_kiv`",
    .args = {{.id = "shell",
              .value_name = "SHELL",
              .help = "bash, zsh, fish, powershell or elvish",
              .kind = ArgKind::kPositional,
              .type = ValueType::kChoice,
              .required = true,
              .choices = {"bash", "elvish", "fish", "powershell", "zsh"}}},
    .run = write_completions};

}  // namespace kiv::cli
