#pragma once
// The one HTTP(S) client of kiv, shared by sign-in and self-update.
//
// Every exchange checks its address first (https, or http to this machine only), verifies TLS
// peers and host names (TLS 1.2 or newer), never asks for compressed bodies, goes past proxies
// for loopback hosts, and turns whatever went wrong into one of a few named failures, so that
// no libcurl code reaches a caller. Each caller picks a Policy: redirects, time limits, body cap.
//
//   http::Client client(http::gateway_policy(user_agent));
//   auto answer = client.fetch({.method = "GET", .url = base + "/bootstrap", .headers = {...}});
//   if (!answer) ... answer.error().kind, .url (without user:password), .detail ...
//   auto cookies = answer->header_values("set-cookie");

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kiv::http {

/// One header line of a request or an answer.
struct Header {
  std::string name{};
  std::string value{};
  bool operator==(const Header&) const = default;
};

/// The largest body of a gateway answer (10 MiB), and of any policy that sets no cap.
inline constexpr std::uint64_t kGatewayBodyCap = 10 * 1024 * 1024;

/// How one caller's exchanges treat redirects, time and bodies.
struct Policy {
  std::string user_agent{};
  /// Redirects followed per exchange; 0 returns a redirect as the answer. A redirect target must
  /// itself be an allowed address, and https is never left for http.
  int max_redirects = 0;
  /// The whole exchange, redirects included; zero means no limit.
  std::chrono::milliseconds total_timeout{0};
  /// Connecting to one host; zero means libcurl's default.
  std::chrono::milliseconds connect_timeout{0};
  /// From the start of a request until its answer's head has arrived; zero means no limit.
  std::chrono::milliseconds head_timeout{0};
  /// The largest body taken, in bytes; a longer one fails as kTooLarge.
  std::uint64_t body_cap = kGatewayBodyCap;
  /// A transfer that moves less than one byte a second for this long is given up; zero: never.
  std::chrono::seconds stall_window{60};
  /// Answers with a status of 400 or more fail as kRefused instead of being returned.
  bool error_statuses_fail = false;
};

/// Gateway calls: no redirects, 30 s for the whole exchange, bodies up to kGatewayBodyCap,
/// every status an answer.
Policy gateway_policy(std::string user_agent);

/// Release traffic: at most 5 redirects, 15 s to connect, 30 s to the answer's head, error
/// statuses as failures, bodies up to `body_cap` bytes.
Policy release_policy(std::string user_agent, std::uint64_t body_cap);

/// One request to make.
struct Request {
  std::string method = "GET";  // "GET", "POST", ...
  std::string url{};
  /// Extra header lines; names and values must not hold CR, LF or NUL.
  std::vector<Header> headers{};
  /// The request body, sent as given (a GET sends none even when this is set).
  std::optional<std::string> body{};
};

/// The head of the final answer: status and header lines, in the order they came.
struct Head {
  /// The address that answered (the last one after redirects), without user:password.
  std::string url{};
  int status = 0;
  std::vector<Header> headers{};
  /// The body length the answer declared; nothing when it did not (chunked, or no length).
  std::optional<std::uint64_t> content_length{};

  /// Every value of the header `name` (compared without case), in the order of the answer.
  std::vector<std::string> header_values(std::string_view name) const;
};

/// A whole answer: its head and its body.
struct Response : Head {
  std::string body{};
};

/// What went wrong, named at this boundary.
enum class FailureKind {
  kBadAddress,   // not https, nor http to a loopback host, or not a URL; nothing was sent
  kBadHeader,    // a request header holds CR, LF or NUL; nothing was sent
  kCannotReach,  // no usable answer: name, connection, TLS, time limit, stall, a refused or
                 // sixth redirect, a body that broke off
  kRefused,      // the server answered an error status (policies with error_statuses_fail)
  kTooLarge,     // the body is longer than the policy's cap
  kNotJson,      // the body is not one JSON document (read_json)
  kStopped,      // the body sink stopped the transfer
};

/// A failed exchange.
struct Failure {
  FailureKind kind = FailureKind::kCannotReach;
  /// The address asked for, without user:password.
  std::string url{};
  /// kRefused: the answer's status; otherwise 0.
  int status = 0;
  /// The client's own words on what went wrong (never libcurl's code number).
  std::string detail{};

  /// One line for a log or a test: "cannot reach {url}: {detail}", "{url} answered {status}", ...
  std::string text() const;
};

/// Receives a streamed answer: its head once, then its body piece by piece.
class BodySink {
 public:
  virtual ~BodySink() = default;
  /// The final answer's head (after redirects; not called for an error status that fails).
  /// False stops the exchange with kStopped.
  virtual bool on_head(const Head& head) = 0;
  /// The next piece of the body. False stops the exchange with kStopped.
  virtual bool on_data(std::string_view piece) = 0;
};

/// Makes exchanges under one Policy. Each exchange uses its own connection; a Client holds no
/// connection between calls and may be used from one thread at a time.
class Client {
 public:
  explicit Client(Policy policy) : policy_(std::move(policy)) {}

  /// One exchange, the body read whole (at most the policy's cap).
  std::expected<Response, Failure> fetch(const Request& request) const;

  /// One exchange, the body handed to `sink` as it arrives; gives the final head.
  std::expected<Head, Failure> stream(const Request& request, BodySink& sink) const;

  const Policy& policy() const { return policy_; }

 private:
  Policy policy_;
};

/// Nesting deeper than this makes a remote document "not JSON".
inline constexpr std::size_t kMaxJsonDepth = 128;

/// The body of `response` as one JSON value: kNotJson when it is empty, not JSON, or nested
/// deeper than kMaxJsonDepth.
std::expected<nlohmann::json, Failure> read_json(const Response& response);

}  // namespace kiv::http
