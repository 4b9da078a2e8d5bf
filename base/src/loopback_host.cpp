/*
 * Decides whether a host string names this machine: the name localhost in any letter case, ::1
 * with or without brackets, or four decimal octets starting with 127. The whole text must match,
 * since the IPv4 test splits on dots itself and checks every piece.
 */
#include "base/src/loopback_host.hpp"

#include <cstddef>

#include "base/src/ascii.hpp"

namespace kiv::base {
namespace {

/// One octet as a URL writes it: "0", or 1 to 3 digits without a leading zero, at most 255.
bool is_decimal_octet(std::string_view text) {
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text.front() == '0')) return false;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 255;
}

bool is_loopback_ipv4(std::string_view host) {
  constexpr std::size_t kOctets = 4;
  for (std::size_t part = 0; part < kOctets; ++part) {
    const auto dot = host.find('.');
    const bool last = part + 1 == kOctets;
    // A dot must follow each of the first three octets and none may follow the fourth, so
    // "127.0.0" and "127.0.0.1.5" both fail here.
    if ((dot == std::string_view::npos) != last) return false;
    const auto octet = host.substr(0, dot);
    if (!is_decimal_octet(octet) || (part == 0 && octet != "127")) return false;
    host.remove_prefix(last ? host.size() : dot + 1);
  }
  return true;
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  return equals_ignoring_ascii_case(host, "localhost") || host == "[::1]" || host == "::1" ||
         is_loopback_ipv4(host);
}

}  // namespace kiv::base
