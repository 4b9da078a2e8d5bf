#pragma once
// `kiv login`'s record, read from the parser's matches.

#include <optional>
#include <string>

namespace kiv::cli {

struct Matches;

/// `kiv login`: the address the link goes to, or a device token instead, and the gateway.
struct LoginArgs {
  std::optional<std::string> email;
  bool token = false;
  std::string gateway;  // --gateway, else KIV_GATEWAY, else the built-in gateway

  /// The record of the command's matched values (defaults and environment filled in).
  static LoginArgs read(const Matches& matches);
  bool operator==(const LoginArgs&) const = default;
};

}  // namespace kiv::cli
