// Opens a terminal held by the daemon and attaches to it.
#include "cli/src/cmd_term_new.hpp"

#include <fmt/core.h>

#include "cli/src/cli.hpp"
#include "cli/src/command_def.hpp"
#include "cli/src/context.hpp"
#include "cli/src/daemon_link.hpp"
#include "cli/src/daemon_start.hpp"
#include "cli/src/formats.hpp"
#include "cli/src/json_output.hpp"
#include "cli/src/output.hpp"
#include "cli/src/parser.hpp"
#include "cli/src/style.hpp"
#include "cli/src/term_attach.hpp"
#include "cli/src/term_cwd.hpp"
#include "platform/src/std_streams.hpp"
#include "proto/src/json_form.hpp"

namespace kiv::cli {

// Makes sure a daemon runs, asks it for a new terminal, and then either attaches straight away or
// only reports the new terminal.
static RunResult new_terminal(const CommandDef&, const Cli& cli, CliContext& context) {
  const NewArgs args = NewArgs::read(cli.matches);
  auto daemon = start_daemon(context);
  if (!daemon) return std::unexpected(daemon.error());
  // Announced only when this call had to start the daemon, not when one was already answering.
  if (daemon->started) print_ok(context.output, "daemon started");

  // The terminal starts at the current console size. A missing title is sent as an empty string,
  // and the optional cwd is handed to terminal_cwd to pick the directory.
  auto answer = call_daemon(
      daemon->client, proto::TermCreateRequest{.session_id = daemon->client.hello().session_id,
                                               .argv = args.argv,
                                               .cwd = terminal_cwd(args.cwd),
                                               .size = console_size(),
                                               .title = args.title.value_or("")});
  if (!answer) return std::unexpected(answer.error());
  // The answer is a variant of responses; any alternative other than a create response is reported
  // as an internal error instead of being read as one.
  const auto* created = std::get_if<proto::TermCreateResponse>(&*answer);
  if (created == nullptr)
    return std::unexpected(CliError(ErrorCode::kInternal, "unexpected answer to create"));
  // Even a create response may carry no terminal, and that is treated as an internal error too.
  if (!created->term)
    return std::unexpected(CliError(ErrorCode::kInternal, "no terminal in the answer"));
  const proto::TermInfo& term = *created->term;

  // Attaching needs both stdin and stdout to be consoles; with either one piped, the command only
  // reports the terminal.
  const bool interactive = platform::is_console(platform::StdStream::kIn) &&
                           platform::is_console(platform::StdStream::kOut);
  // --detach and JSON mode both skip attaching even on a console. Attaching starts at offset 0, so
  // everything the program has written so far is shown.
  if (!args.detach && interactive && !context.output.json())
    return attach_terminal(context, daemon->client, term, 0);

  // This point is reached when --detach was given, when the streams are not consoles, or in JSON
  // mode; only JSON gets the full terminal record.
  if (context.output.json()) {
    print_json(proto::to_value(term).value_or(nullptr));
    return 0;
  }
  // The id is stripped once and used in both lines, so the printed attach command matches the id
  // shown.
  const std::string id = strip_controls(term.id);
  print_ok(context.output, fmt::format("terminal {} ({}) runs in the daemon", paint(kBold, id),
                                       strip_controls(term.title)));
  print_next(context.output, fmt::format("attach: kiv term attach {}", id));
  return 0;
}

// title and cwd stay absent when not given, and argv collects every word after a lone "--".
NewArgs NewArgs::read(const Matches& m) {
  return {.title = m.value("title"),
          .cwd = m.value("cwd"),
          .detach = m.has("detach"),
          .argv = m.all("argv")};
}

// cwd is a kPath value, so any bytes are accepted as a directory; argv is kAfterDashes, so `kiv
// term new -- htop -d 1` passes "-d" to the program instead of taking it as --detach.
extern const CommandDef kTermNew{
    .path = {"term", "new"},
    .summary = "Open a terminal (your login shell, or a program after --) and attach to it",
    .args =
        {
            {.id = "title",
             .long_name = "title",
             .short_name = 't',
             .value_name = "TITLE",
             .help = "Name shown in lists and tabs",
             .kind = ArgKind::kOption},
            {.id = "cwd",
             .long_name = "cwd",
             .value_name = "CWD",
             .help = "Working directory (default: home)",
             .kind = ArgKind::kOption,
             .type = ValueType::kPath},
            {.id = "detach",
             .long_name = "detach",
             .short_name = 'd',
             .help = "Open it and leave it running in the background"},
            {.id = "argv",
             .value_name = "ARGV",
             .help = "Program and arguments instead of the login shell: kiv term new -- htop",
             .kind = ArgKind::kAfterDashes},
        },
    .run = new_terminal};

}  // namespace kiv::cli
