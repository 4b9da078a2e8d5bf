/*
 * Creates the daemon's secret token and saves and loads it through the token file.
 * mint_daemon_token puts the prefix in front of 32 random bytes in URL-safe base64.
 * read_token_file reads a bounded regular file, accepts only UTF-8 and trims the white space at
 * both ends, so a trailing line feed in the file is not part of the token.
 */
#include "ipc/src/token.hpp"

#include <array>
#include <cstddef>
#include <filesystem>

#include "base/src/base64.hpp"
#include "base/src/utf8.hpp"
#include "base/src/white_space.hpp"
#include "platform/src/files.hpp"
#include "platform/src/paths.hpp"
#include "platform/src/random.hpp"

namespace kiv::ipc {

namespace {

/// A token is 48 characters; a file much larger than that was not written by a daemon.
constexpr std::size_t kTokenFileLimit = 4096;

}  // namespace

std::string mint_daemon_token() {
  std::array<std::byte, 32> bytes{};
  platform::fill_random(bytes);
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return std::string(kDaemonTokenPrefix) + base::encode_base64_url_unpadded(raw);
}

std::expected<void, platform::OsError> write_token_file(const std::string& path,
                                                        std::string_view bytes) {
  return platform::write_file_atomic(path, bytes);
}

std::expected<std::string, platform::OsError> read_token_file(const std::string& path) {
  auto content = platform::read_regular_file(path, kTokenFileLimit);
  if (!content) return std::unexpected(content.error());
  if (!base::is_valid_utf8(*content)) {
    // Content that is not UTF-8 is reported as a kNotText error for this path.
    return std::unexpected(platform::os_error(platform::OsErrorKind::kNotText, "read", path));
  }
  return std::string(base::trim_white_space(*content));
}

}  // namespace kiv::ipc
