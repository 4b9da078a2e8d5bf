#pragma once
// Which addresses kiv talks to: https anywhere, plain http only to this machine.

#include <expected>
#include <string>
#include <string_view>

namespace kiv::http {

/// An address that passed the transport rules, split into the parts the client needs.
struct Address {
  std::string url;       // as given
  std::string redacted;  // the address without user:password, for messages
  std::string scheme;    // "https" or "http"
  std::string host;      // IPv6 literals keep their brackets
};

/// `url` without the user:password part of its authority, so that it can be shown anywhere;
/// works on any text, also one that is not a valid URL.
std::string redact_url(std::string_view url);

/// Checks `url`: an absolute https address, or http to a loopback host (base::is_loopback_host
/// of the host as the URL gives it). On refusal the text
/// says why ("not a URL", "plain http to a host other than this machine", ...).
std::expected<Address, std::string> check_address(std::string_view url);

}  // namespace kiv::http
