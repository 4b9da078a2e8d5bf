// Ends a terminal and its program.
#include "cli/src/cmd_term_kill.hpp"

#include <chrono>

#include <fmt/core.h>

#include "cli/src/cli.hpp"
#include "cli/src/command_def.hpp"
#include "cli/src/context.hpp"
#include "cli/src/daemon_link.hpp"
#include "cli/src/formats.hpp"
#include "cli/src/json_output.hpp"
#include "cli/src/output.hpp"
#include "cli/src/parser.hpp"
#include "cli/src/term_lookup.hpp"

namespace kiv::cli {

// The daemon answers a kill once the program has ended: it gives the program 3 s after the
// hangup, then 5 s after a hard kill.
constexpr std::chrono::seconds kKillLimit{20};

KillArgs KillArgs::read(const Matches& m) {
  return {.id = m.value("id").value_or(""), .force = m.has("force")};
}

static RunResult kill_terminal(const CommandDef&, const Cli& cli, CliContext& context) {
  const KillArgs args = KillArgs::read(cli.matches);
  auto client = connect_daemon(context.home);
  if (!client) return std::unexpected(client.error());
  auto term = resolve_terminal(*client, args.id);
  if (!term) return std::unexpected(term.error());
  // Any answer means the daemon took the kill; only a refusal is an error.
  auto answer = call_daemon(
      *client,
      proto::TermKillRequest{
          .session_id = client->hello().session_id, .term_id = term->id, .force = args.force},
      kKillLimit);
  if (!answer) return std::unexpected(answer.error());
  if (context.output.json()) print_json({{"killed", term->id}});
  print_ok(context.output, fmt::format("terminal {} ended", strip_controls(term->id)));
  return 0;
}

extern const CommandDef kTermKill{.path = {"term", "kill"},
                                  .summary = "End a terminal and its program",
                                  .args =
                                      {
                                          {.id = "id",
                                           .value_name = "ID",
                                           .help = "Terminal id, unique prefix or title",
                                           .kind = ArgKind::kPositional,
                                           .required = true},
                                          {.id = "force",
                                           .long_name = "force",
                                           .short_name = 'f',
                                           .help = "Kill at once instead of a hangup first"},
                                      },
                                  .run = kill_terminal};

}  // namespace kiv::cli
