// Attaches the console to a terminal, replaying what was missed.
#include "cli/src/cmd_term_attach.hpp"

#include <fmt/core.h>

#include "cli/src/cli.hpp"
#include "cli/src/command_def.hpp"
#include "cli/src/context.hpp"
#include "cli/src/daemon_link.hpp"
#include "cli/src/formats.hpp"
#include "cli/src/parser.hpp"
#include "cli/src/term_attach.hpp"
#include "cli/src/term_lookup.hpp"

namespace kiv::cli {

// Attached from inside itself, a terminal's output would become its own input, for ever.
static CliError own_terminal_error(const std::string& id) {
  // The id is shown only after strip_controls, so control characters in a terminal id never reach
  // the console; the hint points at the detach key used from inside a terminal.
  return CliError(ErrorCode::kFailedPrecondition,
                  fmt::format("terminal {} is the one you are in: it cannot show itself",
                              strip_controls(id)))
      .with_hint("detach first with Ctrl+], then attach to it from outside");
}

// `from` is declared unsigned with default "0", so it is always filled in here, and the parser has
// already refused anything that is not decimal digits within 64 bits.
AttachArgs AttachArgs::read(const Matches& m) {
  return {.id = m.value("id"), .from = m.number("from")};
}

// The order is connect, learn which terminal this console sits in, resolve the requested one,
// refuse a self-attach, and only then attach.
static RunResult attach_existing(const CommandDef&, const Cli& cli, CliContext& context) {
  const AttachArgs args = AttachArgs::read(cli.matches);
  auto client = connect_daemon(context.home);
  if (!client) return std::unexpected(client.error());
  // When the console is not inside any terminal this is empty, and comparing an id with an empty
  // optional is always false, so the self-attach check cannot fire.
  const std::optional<std::string> own = own_terminal_id();
  auto term = resolve_terminal(*client, args.id, own);
  if (!term) return std::unexpected(term.error());
  if (term->id == own) return std::unexpected(own_terminal_error(term->id));
  // `args.from` is the replay offset, and 0 replays the whole buffer.
  return attach_terminal(context, *client, *term, args.from);
}

// With the alias here and "t" on the group, `kiv t a` reaches this command as well as `kiv term
// attach`.
extern const CommandDef kTermAttach{
    .path = {"term", "attach"},
    .summary = "Come back to a terminal; it replays what you missed",
    .aliases = {"a"},
    .args =
        {
            {.id = "id",
             .value_name = "ID",
             .help = "Terminal id, or a unique prefix of it, or its title (default: the newest)",
             .kind = ArgKind::kPositional},
            {.id = "from",
             .long_name = "from",
             .value_name = "FROM",
             .help = "Replay from this byte offset instead of the whole buffer",
             .kind = ArgKind::kOption,
             .type = ValueType::kUnsigned,
             .default_value = "0"},
        },
    .run = attach_existing};

}  // namespace kiv::cli
