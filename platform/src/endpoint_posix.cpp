/*
 * Places an endpoint socket in a per-user directory below the temporary directory, and prepares or
 * checks that directory.
 */
#include "platform/src/endpoint.hpp"

#include <filesystem>

#include "platform/src/paths.hpp"
#include "platform/src/private_dir_posix.hpp"
#include "platform/src/user.hpp"

namespace kiv::platform {

namespace {

// For a path made by endpoint_path, the parent is the temporary directory plus "kiv-" and the
// user.
std::string endpoint_directory(const std::string& endpoint) {
  return path_to_utf8(path_from_utf8(endpoint).parent_path());
}

}  // namespace

std::string endpoint_path(std::string_view name) {
  return temp_dir() + "/kiv-" + current_user().text + "/" + std::string(name);
}

std::expected<void, OsError> prepare_endpoint_dir(const std::string& endpoint) {
  return ensure_private_dir(endpoint_directory(endpoint));
}

std::expected<void, OsError> check_endpoint_dir(const std::string& endpoint) {
  return check_private_dir(endpoint_directory(endpoint));
}

}  // namespace kiv::platform
