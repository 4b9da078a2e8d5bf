#pragma once
// The gateway client: the one road to the service's sign-in interface. It makes one exchange
// per call and judges nothing: login, whoami and logout read statuses and bodies themselves.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/src/session_file.hpp"
#include "base/src/error.hpp"

namespace kiv::account {

/// The header that proves a sign-in: name and value.
using ProofHeader = std::pair<std::string_view, std::string>;

/// One call to make.
struct GatewayRequest {
  std::string url;                     // the base URL followed by the route
  std::optional<ProofHeader> auth;     // absent for the calls that open a sign-in
  std::optional<nlohmann::json> body;  // a POST sends it compact, or {} when absent
  std::string_view method = "GET";     // "POST" sends a body; anything else is a GET
};

/// What an answered call gave back, whatever its status.
struct GatewayResponse {
  std::vector<std::string> set_cookies;  // printable "set-cookie" values, in answer order
  nlohmann::json body;                   // null when empty, unreadable or not JSON
  std::uint16_t status = 0;
};

/// The name of the cookie that holds a session.
inline constexpr std::string_view kSessionCookie = "kiv_session";

/// The user agent of every gateway call: "kiv/" and the program's version.
std::string gateway_user_agent();

/// One blocking exchange. Its only errors: a URL that is not https (nor http to this machine),
/// a credential that cannot go into a header, and "cannot reach {url}: {why}".
std::expected<GatewayResponse, base::Error> gateway_http_exchange(GatewayRequest request);

/// gateway_http_exchange, with anything it throws turned into "internal" and its text.
std::expected<GatewayResponse, base::Error> gateway_request(GatewayRequest request);

/// "authorization: Bearer {credential}" for via "device", else the session cookie.
ProofHeader session_auth_header(const SessionFile& session);

/// The value of the session cookie among `set_cookies` (the first non-empty one), or nothing.
std::optional<std::string> find_session_cookie(const std::vector<std::string>& set_cookies);

/// The error for a call answered with a status other than 200: "{what}: {reason} (HTTP {})",
/// the reason being the body's "message" string, else "no reason given"; the code follows the
/// status. No hint.
base::Error gateway_refusal(std::string_view what, const GatewayResponse& response);

}  // namespace kiv::account
