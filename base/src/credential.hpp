#pragma once
// The byte rule of every credential kiv sends or stores (device token, session cookie, node
// token): what a request header can carry as it is.

#include <cstddef>
#include <string_view>

namespace kiv::base {

/// Longest credential we send or store.
inline constexpr std::size_t kMaxCredentialBytes = 4096;

/// Whether `credential` can go into a request header as it is: 1 to kMaxCredentialBytes bytes,
/// each visible ASCII (0x21-0x7E), so a CR or LF in a token file can never add a header.
bool is_sendable_credential(std::string_view credential);

}  // namespace kiv::base
