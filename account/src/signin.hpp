#pragma once
// The small rules of signing in: sign-in codes in pasted links, device tokens, and the
// gateway's integers that may come as numbers or as digit strings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kiv::account {

/// Every sign-in code the gateway mails starts with this; it must match what the gateway issues.
inline constexpr std::string_view kSigninCodePrefix = "kivs_";
/// Every device token starts with this; it must match what the gateway issues.
inline constexpr std::string_view kDeviceTokenPrefix = "kiv_";
/// Validity of a sign-in link when the gateway does not say (15 minutes).
inline constexpr std::int64_t kDefaultLinkValidityMs = 900000;

/// The sign-in code in a pasted link ("...?signin=CODE&...") or a code pasted alone: at least
/// 11 characters, the code prefix, then ASCII letters, digits, "-" and "_" only.
std::optional<std::string> parse_signin_link(std::string_view pasted);

/// The member `key` of `object` as a signed 64-bit integer: a JSON integer, or a string of an
/// optional sign and decimal digits, within range; nothing for anything else.
std::optional<std::int64_t> member_as_integer(const nlohmann::json& object, std::string_view key);

}  // namespace kiv::account
