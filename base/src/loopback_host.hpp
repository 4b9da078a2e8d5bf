#pragma once
// Which host names and addresses never leave this machine: the one test behind every rule
// that allows plain, unencrypted traffic to loopback only.

#include <string_view>

namespace kiv::base {

/// True for "localhost" (in any letter case, as host names compare), an address of
/// 127.0.0.0/8 written as four plain decimal octets, and ::1 (with or without brackets). The
/// whole host must match: "127.0.0.1.example", "localhost." and "127.0.0.01" are not loopback,
/// since a resolver may take them for names to look up.
bool is_loopback_host(std::string_view host);

}  // namespace kiv::base
