/*
 * Signs this machine in and stores the result. login trims trailing slashes from the gateway,
 * makes the home directories, then builds a SessionFile either from a device token, which is
 * checked and then proved against /bootstrap, or from an e-mail link: POST /session/start, the
 * user pastes the link back, and POST /session/verify answers with a cookie. The record is refused
 * if check_storable objects, otherwise written to the session file under the home, and only then
 * reported, as one JSON document or as plain lines. Every failure comes back as a CliError, and
 * the session file is written only after every earlier step has succeeded.
 */
#include "cli/src/login.hpp"

#include <fmt/core.h>

#include "account/src/gateway.hpp"
#include "account/src/principal.hpp"
#include "account/src/session_file.hpp"
#include "account/src/signin.hpp"
#include "base/src/credential.hpp"
#include "cli/src/account_link.hpp"
#include "cli/src/formats.hpp"
#include "cli/src/json_output.hpp"
#include "cli/src/output.hpp"
#include "cli/src/prompt.hpp"
#include "cli/src/style.hpp"
#include "platform/src/clock.hpp"
#include "platform/src/env.hpp"

namespace kiv::cli {

using account::GatewayResponse;
using account::SessionFile;

namespace {

// An address the hint may show without pointing at anyone's mailbox.
constexpr std::string_view kExampleAddress = "you@example.com";
// Turns the link's validity from milliseconds into whole minutes for the message: 900000 ms shows
// as 15 min. Integer division drops the rest, so 90000 ms shows as 1 min.
constexpr std::int64_t kMsPerMinute = 60000;

/// The member "principal" of an answer, or null.
nlohmann::json principal_of(GatewayResponse& response) {
  // A body that is not an object (an array, a string, null) has no principal; the record then
  // keeps a null principal instead of failing the sign-in.
  if (!response.body.is_object()) return nullptr;
  auto found = response.body.find("principal");
  // The member is moved out of the body, so "principal" must not be read from this response again.
  // A missing member gives a default json, which is null.
  return found == response.body.end() ? nlohmann::json() : std::move(*found);
}

// KIV_TOKEN, when set and non-empty, wins over the prompt. The token's prefix and bytes are
// checked before any request, and only a 200 from /bootstrap accepts it; any other status becomes
// a refusal with a hint.
std::expected<SessionFile, CliError> sign_in_by_token(const std::string& gateway) {
  std::string token;
  if (auto from_env = platform::get_env_nonempty("KIV_TOKEN")) {
    token = *from_env;
  } else {
    // The true argument asks for a hidden prompt, so the typed token is not shown.
    auto typed = prompt_line("device token: ", true);
    if (!typed) return std::unexpected(typed.error());
    token = std::move(*typed);
  }
  const auto token_hint = "the owner of the account issues it; it is shown once";
  // The prefix is checked before the byte check, so a wrongly pasted value gets the more specific
  // message.
  if (!token.starts_with(account::kDeviceTokenPrefix)) {
    return std::unexpected(
        CliError(ErrorCode::kInvalidArgument,
                 fmt::format("a device token starts with {}", account::kDeviceTokenPrefix))
            .with_hint(token_hint));
  }
  // A token with a line break or blank would be sent as more than one header line.
  if (!base::is_sendable_credential(token)) {
    return std::unexpected(
        CliError(
            ErrorCode::kInvalidArgument,
            fmt::format("a device token holds only visible ASCII characters, at most {} of them",
                        base::kMaxCredentialBytes))
            .with_hint(token_hint));
  }
  // The record is built before the request because session_auth_header takes its header from it.
  // principal and signed_in_at are filled only after the gateway has accepted the token.
  SessionFile record{.gateway = gateway, .via = "device", .credential = std::move(token)};
  auto answer = account::gateway_request(
      {.url = gateway + "/bootstrap", .auth = account::session_auth_header(record)});
  if (!answer) return std::unexpected(answer.error());
  if (answer->status != 200) {
    return std::unexpected(account::gateway_refusal("the gateway refused the token", *answer)
                               .with_hint("check the token, or ask for a new one"));
  }
  record.principal = principal_of(*answer);
  record.signed_in_at = platform::unix_time_ms();
  return record;
}

// Link sign-in takes two round trips with the user in between. A failure at any step returns at
// once, and nothing of it is stored.
std::expected<SessionFile, CliError> sign_in_by_link(const std::string& gateway,
                                                     std::optional<std::string> email,
                                                     const CliContext& context) {
  std::string address;
  if (email) {
    address = std::move(*email);
  } else {
    auto typed = prompt_line("email: ", false);
    if (!typed) return std::unexpected(typed.error());
    address = std::move(*typed);
  }
  // The only check is that an '@' is present; anything else about the address is left to the
  // gateway.
  if (address.find('@') == std::string::npos) {
    return std::unexpected(
        CliError(ErrorCode::kInvalidArgument, fmt::format("«{}» is not an email address", address))
            .with_hint(fmt::format("kiv login --email {}, or kiv login --token with a device token",
                                   kExampleAddress)));
  }

  auto started = account::gateway_request({.url = gateway + "/session/start",
                                           .body = nlohmann::json{{"email", address}},
                                           .method = "POST"});
  if (!started) return std::unexpected(started.error());
  if (started->status != 200)
    return std::unexpected(account::gateway_refusal("the gateway did not send the link", *started));
  // When member_as_integer yields nothing for "expiresInMs", the message shows
  // kDefaultLinkValidityMs.
  auto validity = account::member_as_integer(started->body, "expiresInMs")
                      .value_or(account::kDefaultLinkValidityMs);
  // The address was typed by the user and is echoed back, so control characters are stripped
  // before it is printed.
  print_ok(context.output, fmt::format("a sign in link is on its way to {} (valid {} min)",
                                       strip_controls(address), validity / kMsPerMinute));
  print_next(context.output,
             "copy the link from the mail (do not open it: it works once) and paste it here");

  auto pasted = prompt_line("link: ", false);
  if (!pasted) return std::unexpected(pasted.error());
  // The pasted line must hold a code that parse_signin_link recognises; if it finds none, the user
  // gets a hint naming the expected prefix.
  auto code = account::parse_signin_link(*pasted);
  if (!code) {
    return std::unexpected(CliError(ErrorCode::kInvalidArgument, "that is not a sign in link")
                               .with_hint(fmt::format("paste the whole link from the mail, it "
                                                      "contains ?signin={}…",
                                                      account::kSigninCodePrefix)));
  }

  auto verified = account::gateway_request({.url = gateway + "/session/verify",
                                            .body = nlohmann::json{{"token", *code}},
                                            .method = "POST"});
  if (!verified) return std::unexpected(verified.error());
  if (verified->status != 200) {
    return std::unexpected(
        account::gateway_refusal("the link did not open a session", *verified)
            .with_hint("links work once and for 15 minutes: run kiv login again"));
  }
  // The session credential is a cookie from the verify answer's Set-Cookie headers, not a member
  // of its body.
  auto cookie = account::find_session_cookie(verified->set_cookies);
  if (!cookie)
    return std::unexpected(
        CliError(ErrorCode::kInternal, "the gateway opened a session but sent no cookie"));
  // Checked as it arrives, like a device token: a blank, tab or folded header line in it
  // would otherwise be stored and sent back as more than a cookie.
  if (!base::is_sendable_credential(*cookie)) {
    return std::unexpected(
        CliError(
            ErrorCode::kInternal,
            fmt::format(
                "the gateway sent a session cookie that is not visible ASCII or is over {} bytes",
                base::kMaxCredentialBytes))
            .with_hint(
                "nothing was stored; sign in with a device token instead: kiv login --token"));
  }
  // expires_at is 0 when member_as_integer yields nothing for "expiresAt"; signed_in_at comes from
  // the local clock, not from the gateway.
  return SessionFile{
      .gateway = gateway,
      .via = "session",
      .credential = std::move(*cookie),
      .principal = principal_of(*verified),
      .expires_at = account::member_as_integer(verified->body, "expiresAt").value_or(0),
      .signed_in_at = platform::unix_time_ms()};
}

/// A sign-in whose record would not read back is refused before it is stored, so that no
/// later command finds a file it cannot use.
CliError unstorable_error(account::Unstorable why) {
  // check_storable reports one of two reasons, and each gets its own message but the same hint.
  return CliError(ErrorCode::kInternal, why == account::Unstorable::kTooLarge
                                            ? "the gateway's answer is too large"
                                            : "the gateway's answer is nested too deep")
      .with_hint("its principal cannot be kept in session.json; nothing was stored");
}

}  // namespace

std::expected<void, CliError> login(LoginArgs args, const CliContext& context) {
  // Dropping every trailing slash keeps the joined paths single-slashed: a gateway ending in "//"
  // loses both, and appending "/bootstrap" then gives one slash.
  std::string gateway = std::move(args.gateway);
  while (gateway.ends_with('/')) gateway.pop_back();
  // The directories are made before any request, so a failure here is reported before a single-use
  // link is spent.
  if (auto made = ipc::ensure_home_dirs(context.home); !made)
    return std::unexpected(CliError::from_io_error(made.error()));

  auto record = args.token ? sign_in_by_token(gateway)
                           : sign_in_by_link(gateway, std::move(args.email), context);
  if (!record) return std::unexpected(record.error());
  // Checked before the write, so a record that would not read back is never written.
  if (auto unstorable = account::check_storable(*record))
    return std::unexpected(unstorable_error(*unstorable));
  if (auto written = account::write_session_file(*record, ipc::session_file_path(context.home));
      !written)
    return std::unexpected(CliError::from_io_error(written.error()));

  // JSON mode prints exactly one document and returns; the plain lines after it are never written.
  if (context.output.json()) {
    print_json({{"signedIn", true},
                {"principal", record->principal},
                {"via", record->via},
                {"gateway", record->gateway}});
    return {};
  }
  print_ok(
      context.output,
      fmt::format("signed in as {}",
                  paint(kBold, strip_controls(account::describe_principal(record->principal)))));
  print_next(context.output, "next: kiv onboard");
  return {};
}

}  // namespace kiv::cli
