// Tells which account this machine is signed in as.
#include <fmt/core.h>

#include "account/src/gateway.hpp"
#include "account/src/principal.hpp"
#include "account/src/session_file.hpp"
#include "cli/src/account_link.hpp"
#include "cli/src/cli.hpp"
#include "cli/src/command_def.hpp"
#include "cli/src/context.hpp"
#include "cli/src/formats.hpp"
#include "cli/src/json_output.hpp"
#include "cli/src/output.hpp"
#include "cli/src/style.hpp"

namespace kiv::cli {

/// The principal's "role" when it is a string, else "member".
static std::string role_of(const nlohmann::json& principal) {
  // A principal that is not an object, has no "role", or has a role that is not a string all give
  // "member"; {"role": 3} gives "member".
  if (principal.is_object()) {
    auto role = principal.find("role");
    if (role != principal.end() && role->is_string()) return role->get<std::string>();
  }
  return "member";
}

// Reads the stored session, then asks the gateway's /bootstrap to confirm it; a gateway that
// cannot be reached still lets the command report what was stored, marked unverified.
static RunResult show_whoami(const CommandDef&, const Cli&, CliContext& context) {
  auto session = read_usable_session(context.home);
  // Without a usable stored session no request is made at all.
  if (!session) return std::unexpected(not_signed_in_error());

  // The stored principal is the fallback, and only a 200 answer replaces it.
  nlohmann::json principal = session->principal;
  bool verified = false;
  auto answer = account::gateway_request(
      {.url = session->gateway + "/bootstrap", .auth = account::session_auth_header(*session)});
  // On 200 the gateway's principal wins, and a body without "principal" leaves null here, not the
  // stored value.
  if (answer && answer->status == 200) {
    verified = true;
    principal = answer->body.is_object() && answer->body.contains("principal")
                    ? std::move(answer->body["principal"])
                    : nlohmann::json();
  } else if (answer && (answer->status == 401 || answer->status == 403)) {
    // 401 or 403 means the gateway rejected the session, so the command fails instead of showing
    // stale data.
    return std::unexpected(
        CliError(ErrorCode::kUnauthenticated, "the session on this machine has ended")
            .with_hint("sign in again: kiv login"));
  } else if (!answer && answer.error().code == ErrorCode::kInvalidArgument) {
    // Nothing was sent: the stored address or credential is not fit to send.
    return std::unexpected(std::move(answer.error()));
  }

  // "verified" lets scripts tell a gateway-confirmed principal from the remembered one. Every
  // other failure, such as no connection or another status, falls through to here with verified
  // false.
  if (context.output.json()) {
    print_json({{"principal", principal},
                {"via", session->via},
                {"gateway", session->gateway},
                {"verified", verified}});
    return 0;
  }
  print_ok(context.output,
           fmt::format("signed in as {}",
                       paint(kBold, strip_controls(account::describe_principal(principal)))));
  // A via of "device" is shown as "device token", and any other value as "sign in link".
  print_table(context.output,
              {{"role", strip_controls(role_of(principal))},
               {"via", session->via == "device" ? "device token" : "sign in link"},
               {"gateway", strip_controls(session->gateway)},
               {"since", fmt::format("{} ago", format_age(session->signed_in_at))}});
  // The warning follows the table, so the data shown is marked as unconfirmed.
  if (!verified)
    print_warning(context.output, "the gateway did not answer: this is what the machine remembers");
  return 0;
}

// Takes no arguments of its own.
extern const CommandDef kWhoami{.path = {"whoami"},
                                .summary = "Which account this machine is signed in as",
                                .run = show_whoami};

}  // namespace kiv::cli
