#pragma once
// Where an exchange goes after a redirect: which answers are followed, how many, to which
// addresses, and with which method. No I/O, so tables of redirects test every rule.

#include <expected>
#include <string>
#include <string_view>

#include "http/src/address.hpp"
#include "http/src/client.hpp"

namespace kiv::http {

/// Where one request of an exchange goes, and how.
struct HopTarget {
  Address address{};
  std::string method{};  // "GET" sends no body
};

/// Whether `head` is a redirect that the exchange follows rather than hands over: one of the
/// redirect statuses, with a Location. A policy that allows no redirects hands each one over.
bool follows_redirect(const Head& head, int max_redirects);

/// Where the exchange goes after `from` was answered `status` (a redirect status) with a
/// Location that resolves to `to`, when `followed` redirects of the `max_redirects` allowed
/// came before; or why the exchange ends there (kCannotReach, without its url).
std::expected<HopTarget, Failure> next_hop(const HopTarget& from, int status, std::string_view to,
                                           int followed, int max_redirects);

}  // namespace kiv::http
