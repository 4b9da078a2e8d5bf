#include "platform/src/resource_limits.hpp"

namespace kiv::platform {

// Windows sets no per-process count of handles below what memory allows (about 16 million).

std::optional<std::uint64_t> open_file_limit() { return std::nullopt; }

std::expected<void, OsError> set_open_file_limit(std::uint64_t) {
  return std::unexpected(os_error(OsErrorKind::kInvalid, "set the descriptor limit"));
}

}  // namespace kiv::platform
