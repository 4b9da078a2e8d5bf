// Signs this machine in to Tarnwick.
#include "cli/src/cmd_login.hpp"

#include "cli/src/cli.hpp"
#include "cli/src/login.hpp"
#include "cli/src/parser.hpp"
#include "cli/src/settings.hpp"

namespace kiv::cli {

// The email stays absent when not given, and token is true only when the --token flag is present.
// The gateway falls back to kGatewayUrl when the matches hold no value, on top of the parser's own
// default and KIV_GATEWAY.
LoginArgs LoginArgs::read(const Matches& m) {
  return {.email = m.value("email"),
          .token = m.has("token"),
          .gateway = m.value("gateway").value_or(std::string(kGatewayUrl))};
}

static RunResult run_login(const CommandDef&, const Cli& cli, CliContext& context) {
  // The command adds nothing to login: its error is returned as is, and success exits with 0.
  auto done = login(LoginArgs::read(cli.matches), context);
  if (!done) return std::unexpected(done.error());
  return 0;
}

extern const CommandDef kLogin{
    .path = {"login"},
    .summary = "Sign this machine in to Tarnwick",
    .args =
        {
            {.id = "email",
             .long_name = "email",
             .value_name = "EMAIL",
             .help = "Address the sign in link goes to",
             .kind = ArgKind::kOption},
            {.id = "token",
             .long_name = "token",
             .help =
                 "Sign in with a device token instead (read from KIV_TOKEN or typed without echo)"},
            {.id = "gateway",
             .long_name = "gateway",
             .value_name = "GATEWAY",
             .help = "Gateway of the environment",
             .kind = ArgKind::kOption,
             .default_value = kGatewayUrl,
             .env = "KIV_GATEWAY"},
        },
    .run = run_login};

}  // namespace kiv::cli
