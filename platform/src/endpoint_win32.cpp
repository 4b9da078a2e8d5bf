#include "platform/src/endpoint.hpp"

namespace kiv::platform {

// Named pipes live in the system's pipe namespace, not in a directory: there is no place to
// prepare or check; the pipe's own security keeps others out.

std::string endpoint_path(std::string_view name) { return "\\\\.\\pipe\\" + std::string(name); }

std::expected<void, OsError> prepare_endpoint_dir(const std::string&) { return {}; }

std::expected<void, OsError> check_endpoint_dir(const std::string&) { return {}; }

}  // namespace kiv::platform
