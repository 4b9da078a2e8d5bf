#pragma once
// UTF-8 <-> UTF-16 at the Windows API: every text we hand the system is converted here, and
// every text it hands back; the narrow code page is never used.

#include <optional>
#include <string>
#include <string_view>

namespace kiv::platform {

/// `text` as UTF-16; bytes that are not UTF-8 become U+FFFD.
std::wstring to_wide(std::string_view text);

/// `text` as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string from_wide(std::wstring_view text);

/// `text` as UTF-8 when it is valid UTF-16; none when it holds an unpaired surrogate.
std::optional<std::string> from_wide_strict(std::wstring_view text);

}  // namespace kiv::platform
