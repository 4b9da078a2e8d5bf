#pragma once
// The daemon token: minted at every daemon start, handed to clients through daemon.token.

#include <expected>
#include <string>
#include <string_view>

#include "platform/src/os_error.hpp"

namespace kiv::ipc {

inline constexpr std::string_view kDaemonTokenPrefix = "kivd_";

/// "kivd_" and 43 URL-safe base64 characters of 32 random bytes.
std::string mint_daemon_token();

/// Replaces the file at `path` with `bytes` through the sibling whose extension is
/// "token.tmp" (daemon.token -> daemon.token.tmp), readable by the owner only.
std::expected<void, platform::OsError> write_token_file(const std::string& path,
                                                        std::string_view bytes);

/// The file's text with Unicode white space trimmed at both ends. Read only as a small
/// regular file (platform::read_regular_file): a link, pipe or device fails at once, as does
/// a file over 4 KiB; content that is not UTF-8 fails with an error of kind kNotText.
std::expected<std::string, platform::OsError> read_token_file(const std::string& path);

}  // namespace kiv::ipc
