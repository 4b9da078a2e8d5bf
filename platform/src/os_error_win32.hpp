#pragma once
// The Windows side of OsError: system error codes turned into errors of the right kind.

#include <windows.h>

#include <string>

#include "platform/src/os_error.hpp"

namespace kiv::platform {

/// An OsError for the system error code `code`.
OsError os_error_from_win32(DWORD code, std::string op, std::string object = {});

/// An OsError from the calling thread's last error (GetLastError).
OsError last_os_error(std::string op, std::string object = {});

}  // namespace kiv::platform
