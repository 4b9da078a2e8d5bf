/*
 * Runs both Client::fetch and Client::stream through one exchange. The exchange checks the address
 * and headers, then calls perform_hop once per hop; next_hop decides whether and where a redirect
 * leads, and all hops share one deadline. exchange sets the caller's redacted address on any
 * failure. fetch gathers the body into a Response, while stream passes it to a BodySink. The file
 * also holds the two policy presets, case-insensitive header lookup and read_json.
 */
#include "http/src/client.hpp"

#include "base/src/ascii.hpp"
#include "http/src/address.hpp"
#include "http/src/curl_hop.hpp"
#include "http/src/failures.hpp"
#include "http/src/next_hop.hpp"
#include "json/src/nesting.hpp"

namespace kiv::http {
namespace {

bool holds_line_break(std::string_view text) {
  // The three-character view keeps the NUL in the set; a plain literal would end at it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

/// Whether each header can be sent as one "Name: value" line.
bool headers_are_sendable(const std::vector<Header>& headers) {
  for (const auto& header : headers) {
    // A ':' in a name would move where the line splits into name and value.
    if (header.name.empty() || header.name.find(':') != std::string::npos ||
        holds_line_break(header.name) || holds_line_break(header.value)) {
      return false;
    }
  }
  return true;
}

/// The shared road of fetch and stream: address and header checks, then one request per hop.
/// Failures leave their address to `exchange`.
std::expected<Head, Failure> exchange_hops(const Policy& policy, const Request& request,
                                           BodySink* sink, std::string* body) {
  auto address = check_address(request.url);
  if (!address) return std::unexpected(failures::bad_address(address.error()));
  if (!headers_are_sendable(request.headers)) return std::unexpected(failures::bad_header());
  const ExchangeSetup setup{.policy = policy,
                            .request = request,
                            .sink = sink,
                            .body = body,
                            .deadline = std::chrono::steady_clock::now() + policy.total_timeout};
  HopTarget target{.address = std::move(*address), .method = request.method};
  // followed counts redirects already taken; next_hop receives it together with max_redirects to
  // decide whether another hop is allowed.
  for (int followed = 0;; ++followed) {
    auto answer = perform_hop(setup, target);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (!answer->redirect_to) return std::move(answer->head);
    auto next =
        next_hop(target, answer->head.status, *answer->redirect_to, followed, policy.max_redirects);
    if (!next) return std::unexpected(std::move(next.error()));
    target = std::move(*next);
  }
}

/// Every failure of an exchange names the caller's address, without user:password.
std::expected<Head, Failure> exchange(const Policy& policy, const Request& request, BodySink* sink,
                                      std::string* body) {
  auto head = exchange_hops(policy, request, sink, body);
  // Whichever hop failed, the failure names the caller's original address without user:password.
  if (!head) head.error().url = redact_url(request.url);
  return head;
}

}  // namespace

Policy gateway_policy(std::string user_agent) {
  return Policy{.user_agent = std::move(user_agent),
                .max_redirects = 0,
                .total_timeout = std::chrono::seconds(30),
                .body_cap = kGatewayBodyCap};
}

Policy release_policy(std::string user_agent, std::uint64_t body_cap) {
  return Policy{.user_agent = std::move(user_agent),
                .max_redirects = 5,
                .connect_timeout = std::chrono::seconds(15),
                .head_timeout = std::chrono::seconds(30),
                .body_cap = body_cap,
                .error_statuses_fail = true};
}

std::vector<std::string> Head::header_values(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& header : headers) {
    // A header that is absent gives an empty vector.
    if (base::equals_ignoring_ascii_case(header.name, name)) values.push_back(header.value);
  }
  return values;
}

std::expected<Response, Failure> Client::fetch(const Request& request) const {
  Response response;
  auto head = exchange(policy_, request, nullptr, &response.body);
  if (!head) return std::unexpected(std::move(head.error()));
  // Only the Head base is assigned, so the body already written through &response.body stays in
  // place.
  static_cast<Head&>(response) = std::move(*head);
  return response;
}

std::expected<Head, Failure> Client::stream(const Request& request, BodySink& sink) const {
  return exchange(policy_, request, &sink, nullptr);
}

std::expected<nlohmann::json, Failure> read_json(const Response& response) {
  auto not_json = [&](Failure failure) {
    // response.url is already redacted, so read_json failures carry no user:password.
    failure.url = response.url;
    return std::unexpected(std::move(failure));
  };
  // Nesting depth is checked on the raw text before any parsing.
  if (json::nests_deeper_than(response.body, kMaxJsonDepth)) {
    return not_json(failures::nested_deeper_than(kMaxJsonDepth));
  }
  // With exceptions off, bad or empty input yields a discarded value instead of throwing.
  auto value = nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return not_json(failures::not_one_json_document());
  return value;
}

}  // namespace kiv::http
