#pragma once
// The POSIX side of OsError: errno values turned into errors of the right kind.

#include <string>

#include "platform/src/os_error.hpp"

namespace kiv::platform {

/// An OsError for the errno value `code`.
OsError os_error_from_errno(int code, std::string op, std::string object = {});

/// An OsError from the current errno.
OsError last_os_error(std::string op, std::string object = {});

}  // namespace kiv::platform
