#pragma once
// One request of an exchange, made with libcurl: the one place that sets libcurl's options for
// a request and reads its result codes. The answer is read by answer_reader; where a redirect
// goes is decided by next_hop.

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "http/src/client.hpp"
#include "http/src/next_hop.hpp"

namespace kiv::http {

/// What every request of one exchange shares.
struct ExchangeSetup {
  const Policy& policy;
  /// The caller's request: its header lines and body go out with each hop (a GET sends no
  /// body). libcurl reads the body from here, so it outlives the exchange's hops.
  const Request& request;
  BodySink* sink = nullptr;     // takes the final answer's body; null: `body` does
  std::string* body = nullptr;  // the final answer's body, when there is no sink
  /// When the whole exchange ends; read only when the policy has a total time limit.
  std::chrono::steady_clock::time_point deadline{};
};

/// The answer to one request: the final one, or a redirect that the exchange follows.
struct HopAnswer {
  Head head{};
  /// A redirect to follow: where its Location leads, as libcurl resolved it; nothing when
  /// `head` is the final answer.
  std::optional<std::string> redirect_to{};
};

/// Sends the request of one hop to `target` and reads its answer: the final answer's body goes
/// to the setup's sink or body, a redirect's is dropped. Failures leave their url empty.
std::expected<HopAnswer, Failure> perform_hop(const ExchangeSetup& setup, const HopTarget& target);

}  // namespace kiv::http
