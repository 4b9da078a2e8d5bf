// Walks a new machine through daemon, sign-in and pairing.
#include "cli/src/cmd_onboard.hpp"

#include <fmt/core.h>

#include "account/src/principal.hpp"
#include "account/src/session_file.hpp"
#include "base/src/version.hpp"
#include "cli/src/account_link.hpp"
#include "cli/src/cli.hpp"
#include "cli/src/command_def.hpp"
#include "cli/src/context.hpp"
#include "cli/src/daemon_link.hpp"
#include "cli/src/daemon_start.hpp"
#include "cli/src/formats.hpp"
#include "cli/src/json_output.hpp"
#include "cli/src/login.hpp"
#include "cli/src/output.hpp"
#include "cli/src/parser.hpp"
#include "cli/src/settings.hpp"
#include "cli/src/style.hpp"
#include "daemon/src/build_platform.hpp"
#include "platform/src/env.hpp"
#include "platform/src/std_streams.hpp"
#include "relay/src/hub_address.hpp"
#include "relay/src/node_file.hpp"

namespace kiv::cli {

static void say_signed_in(const Output& out, const account::SessionFile& session) {
  // The principal's description is stripped of control characters before printing.
  print_ok(out, fmt::format("signed in as {}",
                            strip_controls(account::describe_principal(session.principal))));
}

/// The session after making sure of a sign-in: asks for one only when a person can answer.
static std::expected<std::optional<account::SessionFile>, CliError> ensure_signed_in(
    const CliContext& context, bool interactive) {
  const auto path = ipc::session_file_path(context.home);
  // Any readable session file ends the step at once. A file that cannot be read for any reason
  // counts as not signed in.
  if (auto session = account::read_session_file(path)) {
    say_signed_in(context.output, *session);
    return session;
  }
  // Without input, a missing sign-in is only a warning: nullopt lets onboarding go on, and the
  // JSON reports signedIn false.
  if (!interactive) {
    print_warning(context.output, "not signed in: kiv login");
    return std::nullopt;
  }
  print_warning(context.output, "this machine is not signed in");
  // Only the gateway is set, so login runs with no email and no token flag. An empty KIV_GATEWAY
  // is ignored in favour of kGatewayUrl.
  LoginArgs args{.gateway =
                     platform::get_env_nonempty("KIV_GATEWAY").value_or(std::string(kGatewayUrl))};
  if (auto done = login(std::move(args), context); !done) return std::unexpected(done.error());
  // The file is read again because login reports only success or failure, not the session. A
  // successful login that still leaves no readable file gives a warning, not an error.
  auto session = account::read_session_file(path);
  if (session)
    say_signed_in(context.output, *session);
  else
    print_warning(context.output, "not signed in: kiv login");
  return session;
}

/// The pairing line; true when the machine is paired as a node.
static bool report_pairing(const CliContext& context) {
  auto file = relay::read_node_file(ipc::node_file_path(context.home));
  // A hub address that the relay refuses can never connect: such a file pairs nothing.
  if (!file || !relay::check_hub_address(file->hub_url)) {
    print_line(
        context.output,
        paint(kDimmed, "·") + " " +
            paint(kDimmed, "not paired with a hub (optional): kiv node pair <code> --hub <url>"));
    return false;
  }
  // A file without a node id counts as not paired yet, so the function returns false.
  if (file->node_id.empty()) {
    print_warning(context.output, "pairing pending: the daemon pairs at its next start");
    return false;
  }
  print_ok(context.output, fmt::format("paired as node {}", strip_controls(file->node_id)));
  return true;
}

OnboardArgs OnboardArgs::read(const Matches& m) { return {.no_input = m.has("no_input")}; }

static RunResult onboard(const CommandDef&, const Cli& cli, CliContext& context) {
  // Asking needs three things: no --no-input, no JSON, and stdin on a console. stdout is not
  // checked, so piping the output can still show prompts.
  const bool interactive = !OnboardArgs::read(cli.matches).no_input && !context.output.json() &&
                           platform::is_console(platform::StdStream::kIn);
  print_line(context.output,
             paint({.colour = Colour::kCyan, .bold = true}, "Tarnwick") + " " +
                 paint(kDimmed, fmt::format("kiv {} on {} {}", base::program_version(),
                                            daemon::kBuildOs, daemon::kBuildArch)));

  // The daemon comes first; the client from this step is reused later to list terminals.
  auto daemon = start_daemon(context);
  if (!daemon) return std::unexpected(daemon.error());
  print_ok(context.output, daemon->started ? "daemon started" : "daemon running");

  auto session = ensure_signed_in(context, interactive);
  // An error can only come from a login that was tried and failed.
  if (!session) return std::unexpected(session.error());
  const bool paired = report_pairing(context);

  auto answer = call_daemon(
      daemon->client, proto::TermListRequest{.session_id = daemon->client.hello().session_id});
  if (!answer) return std::unexpected(answer.error());
  std::size_t terms = 0;
  // An answer of another response type counts as zero terminals.
  if (auto* list = std::get_if<proto::TermListResponse>(&*answer)) terms = list->terms.size();
  print_ok(context.output,
           fmt::format("{} terminal{} held by the daemon", terms, terms == 1 ? "" : "s"));

  if (context.output.json()) {
    print_json({{"daemon",
                 {{"running", true},
                  {"started", daemon->started},
                  {"version", daemon->client.hello().daemon_version}}},
                {"paired", paired},
                {"signedIn", session->has_value()},
                {"terms", terms}});
    return 0;
  }
  print_line(context.output, "");
  // The first hint depends on whether the daemon already holds terminals.
  print_next(context.output, terms > 0 ? "come back to your terminals: kiv term attach"
                                       : "open a terminal that outlives this window: kiv term new");
  print_next(context.output, "map this repository: kiv scan .");
  return 0;
}

extern const CommandDef kOnboard{
    .path = {"onboard"},
    .summary =
        "From this terminal to a working Tarnwick: daemon, sign in, pairing; safe to run again",
    .args = {{.id = "no_input",
              .long_name = "no-input",
              .help = "Never ask: report what is missing and stop"}},
    .run = onboard};

}  // namespace kiv::cli
