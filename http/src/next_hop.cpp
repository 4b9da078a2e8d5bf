#include "http/src/next_hop.hpp"

#include "http/src/failures.hpp"

namespace kiv::http {

bool follows_redirect(const Head& head, int max_redirects) {
  const int s = head.status;
  const bool redirect = s == 301 || s == 302 || s == 303 || s == 307 || s == 308;
  return max_redirects > 0 && redirect && !head.header_values("location").empty();
}

std::expected<HopTarget, Failure> next_hop(const HopTarget& from, int status, std::string_view to,
                                           int followed, int max_redirects) {
  if (followed >= max_redirects) {
    return std::unexpected(failures::more_redirects_than(max_redirects));
  }
  auto address = check_address(to);
  if (!address) return std::unexpected(failures::redirect_refused(to, address.error()));
  if (address->scheme == "http" && from.address.scheme == "https") {
    return std::unexpected(failures::redirect_leaves_https(to));
  }
  // As browsers do: a 303, or a 301/302 after a POST, goes on as a GET without the body.
  const bool as_get = status == 303 || (from.method == "POST" && status <= 302);
  return HopTarget{.address = std::move(*address), .method = as_get ? "GET" : from.method};
}

}  // namespace kiv::http
