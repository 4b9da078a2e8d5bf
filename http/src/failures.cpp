#include "http/src/failures.hpp"

#include <fmt/format.h>

#include "http/src/address.hpp"

namespace kiv::http {

std::string Failure::text() const {
  switch (kind) {
    case FailureKind::kBadAddress:
      return fmt::format("{} is not an address kiv may use: {}", url, detail);
    case FailureKind::kBadHeader:
      return fmt::format("the request to {} is not sent: {}", url, detail);
    case FailureKind::kRefused: return fmt::format("{} answered {}", url, status);
    case FailureKind::kTooLarge:
      return fmt::format("the answer of {} is too large: {}", url, detail);
    case FailureKind::kNotJson: return fmt::format("{} did not answer JSON: {}", url, detail);
    case FailureKind::kStopped:
      return fmt::format("the transfer from {} was stopped: {}", url, detail);
    case FailureKind::kCannotReach: break;
  }
  return fmt::format("cannot reach {}: {}", url, detail);
}

namespace failures {
namespace {

Failure failure(FailureKind kind, std::string detail) {
  return Failure{.kind = kind, .detail = std::move(detail)};
}

}  // namespace

Failure bad_address(std::string why) { return failure(FailureKind::kBadAddress, std::move(why)); }

Failure bad_header() {
  return failure(FailureKind::kBadHeader,
                 "a header name or value holds a line break or a NUL byte");
}

Failure out_of_memory() { return failure(FailureKind::kCannotReach, "out of memory"); }

Failure no_answer_within(std::chrono::milliseconds limit) {
  return failure(FailureKind::kCannotReach, fmt::format("no answer within {} ms", limit.count()));
}

Failure cannot_reach(std::string why) { return failure(FailureKind::kCannotReach, std::move(why)); }

Failure no_head() { return failure(FailureKind::kCannotReach, "the answer has no head"); }

Failure more_redirects_than(int max_redirects) {
  return failure(FailureKind::kCannotReach, fmt::format("more than {} redirects", max_redirects));
}

Failure redirect_refused(std::string_view target, std::string_view why) {
  return failure(FailureKind::kCannotReach,
                 fmt::format("refused a redirect to {}: {}", redact_url(target), why));
}

Failure redirect_leaves_https(std::string_view target) {
  return redirect_refused(target, "https is not left for http");
}

Failure error_status(int status) {
  Failure refused = failure(FailureKind::kRefused, fmt::format("the server answered {}", status));
  refused.status = status;
  return refused;
}

Failure head_larger_than(std::size_t cap) {
  return failure(FailureKind::kTooLarge,
                 fmt::format("the answer's head is larger than {} MiB", cap / (1024 * 1024)));
}

Failure announced_longer_than(std::uint64_t announced, std::uint64_t cap) {
  return failure(
      FailureKind::kTooLarge,
      fmt::format("the answer announces {} bytes, more than the {} allowed", announced, cap));
}

Failure body_longer_than(std::uint64_t cap) {
  return failure(FailureKind::kTooLarge, fmt::format("the body is longer than {} bytes", cap));
}

Failure stopped_by_receiver() { return failure(FailureKind::kStopped, "stopped by the receiver"); }

Failure nested_deeper_than(std::size_t depth) {
  return failure(FailureKind::kNotJson, fmt::format("nested deeper than {} levels", depth));
}

Failure not_one_json_document() {
  return failure(FailureKind::kNotJson, "the body is not one JSON document");
}

}  // namespace failures
}  // namespace kiv::http
