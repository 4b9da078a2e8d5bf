#pragma once
// Whether a file's first bytes are those of a program this machine can run.

#include <cstddef>
#include <string_view>

namespace kiv::update {

/// How many leading bytes is_native_executable may look at: enough for a Windows program's
/// headers, which follow its DOS stub.
inline constexpr std::size_t kExecutableHeadSize = 1024;

/// True when `head` (the file's first bytes, up to kExecutableHeadSize) starts a 64-bit program
/// for this processor in the system's format: an ELF executable or position-independent
/// executable on Linux, a PE32+ program (not a DLL) on Windows.
bool is_native_executable(std::string_view head);

}  // namespace kiv::update
