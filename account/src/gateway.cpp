/*
 * Sends one HTTP request to the sign-in gateway and hands back its status, printable set-cookie
 * values and JSON body, whatever the status. gateway_request wraps gateway_http_exchange so that
 * any exception becomes an internal error. The exchange first vets the proof header, then builds
 * an http::Request (POST carries a JSON body, any other method goes as a bare GET) and fetches it
 * through http::Client under the gateway policy with the kiv user agent. failure_error maps
 * failures that got no answer; an answered refusal becomes an error only when a caller passes the
 * response to gateway_refusal. session_auth_header builds the proof that later calls carry, and
 * find_session_cookie reads it from an answer.
 */
#include "account/src/gateway.hpp"

#include <exception>

#include <fmt/core.h>

#include "base/src/credential.hpp"
#include "base/src/version.hpp"
#include "base/src/white_space.hpp"
#include "http/src/client.hpp"

namespace kiv::account {

// The message always names the URL and the transport's own reason, so the caller can see which
// address failed and why.
static base::Error cannot_reach(const std::string& url, const std::string& why) {
  return {.code = base::ErrorCode::kUnavailable,
          .message = fmt::format("cannot reach {}: {}", url, why),
          .hint = "check the network, or the gateway with --gateway / KIV_GATEWAY"};
}

// Only a bad address is input the user can correct; every other failure kind is reported as
// unavailable, with the failure's detail.
static base::Error failure_error(const http::Failure& failure) {
  if (failure.kind == http::FailureKind::kBadAddress) {
    return {.code = base::ErrorCode::kInvalidArgument,
            .message = fmt::format("{} is not an https address", failure.url),
            .hint = "give the gateway as https://... with --gateway / KIV_GATEWAY"};
  }
  return cannot_reach(failure.url, failure.detail);
}

/// Visible ASCII, blank and tab: what a header value may hold and still be shown as text.
static bool is_printable_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

std::expected<GatewayResponse, base::Error> gateway_http_exchange(GatewayRequest request) {
  // A credential read from a file or the environment must not smuggle bytes into the request.
  if (request.auth &&
      (!is_printable_header_value(request.auth->second) ||
       request.auth->second.find('\t') != std::string::npos ||
       request.auth->second.size() > base::kMaxCredentialBytes + kSessionCookie.size() + 1)) {
    // The size bound admits the longest credential in its cookie form, "kiv_session=" plus the
    // credential, which adds 11 + 1 bytes; the bearer form adds only "Bearer ", 7 bytes. A tab
    // passes is_printable_header_value, so it is refused by the separate find.
    return std::unexpected(base::Error{
        .code = base::ErrorCode::kInvalidArgument,
        .message = "the credential holds characters that cannot be sent, or is too long",
        .hint = "sign in again: kiv login"});
  }
  http::Request call{.url = request.url};
  if (request.method == "POST") {
    call.method = "POST";
    call.headers.push_back({"content-type", "application/json"});
    call.body = request.body
                    ? request.body->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                    : std::string("{}");
  }
  if (request.auth)
    call.headers.push_back({std::string(request.auth->first), request.auth->second});

  auto answer = http::Client(http::gateway_policy(gateway_user_agent())).fetch(call);
  if (!answer) return std::unexpected(failure_error(answer.error()));

  GatewayResponse response{.status = static_cast<std::uint16_t>(answer->status)};
  // A cookie with control or non-ASCII bytes is dropped rather than failing the call, so it does
  // not cost the session cookie beside it.
  for (auto& cookie : answer->header_values("set-cookie")) {
    if (is_printable_header_value(cookie)) response.set_cookies.push_back(std::move(cookie));
  }
  // A body that read_json cannot take leaves body null, but the status still goes back, so callers
  // judge by status first.
  if (auto body = http::read_json(*answer)) response.body = std::move(*body);
  return response;
}

std::expected<GatewayResponse, base::Error> gateway_request(GatewayRequest request) {
  try {
    return gateway_http_exchange(std::move(request));
  } catch (const std::exception& failure) {
    return std::unexpected(
        base::Error{.code = base::ErrorCode::kInternal, .message = failure.what()});
  }
}

std::string gateway_user_agent() { return fmt::format("kiv/{}", base::program_version()); }

ProofHeader session_auth_header(const SessionFile& session) {
  // Only the exact string "device" picks the bearer form; "Device", "" and anything else go by
  // cookie.
  if (session.via == "device") return {"authorization", "Bearer " + session.credential};
  return {"cookie", fmt::format("{}={}", kSessionCookie, session.credential)};
}

std::optional<std::string> find_session_cookie(const std::vector<std::string>& set_cookies) {
  for (const auto& value : set_cookies) {
    std::string_view pair = value;
    // Only the name=value part before the first ';' counts, with blanks around it trimmed. The
    // split is at the first '=', so "abc==" stays whole. The name compares case-sensitively, and
    // an empty value such as "kiv_session=; Max-Age=0" is skipped so that a later cookie can win.
    pair = base::trim_white_space(pair.substr(0, pair.find(';')));
    auto equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    if (pair.substr(0, equals) == kSessionCookie && equals + 1 < pair.size())
      return std::string(pair.substr(equals + 1));
  }
  return std::nullopt;
}

// Every status outside the listed ones, 2xx and 3xx included, maps to internal.
static base::ErrorCode refusal_code(std::uint16_t status) {
  switch (status) {
    case 400:
    case 422: return base::ErrorCode::kInvalidArgument;
    case 401:
    case 403: return base::ErrorCode::kUnauthenticated;
    case 503: return base::ErrorCode::kUnavailable;
    default: return base::ErrorCode::kInternal;
  }
}

base::Error gateway_refusal(std::string_view what, const GatewayResponse& response) {
  std::string reason = "no reason given";
  // The reason comes only from a string "message" in an object body; an empty string is kept as
  // is, giving "what:  (HTTP 422)".
  if (response.body.is_object()) {
    auto message = response.body.find("message");
    if (message != response.body.end() && message->is_string())
      reason = message->get<std::string>();
  }
  return {.code = refusal_code(response.status),
          .message = fmt::format("{}: {} (HTTP {})", what, reason, response.status)};
}

}  // namespace kiv::account
