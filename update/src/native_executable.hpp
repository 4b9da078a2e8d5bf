#pragma once
// Whether a file is a whole program this machine can run.

#include "update/src/file_bytes.hpp"

namespace kiv::update {

/// True when `file` is a 64-bit program for this processor in the system's format, whole: an
/// ELF executable or position-independent executable on Linux, a PE32+ program (not a DLL) on
/// Windows, with every part the system loads inside the file.
bool is_native_executable(const FileBytes& file);

}  // namespace kiv::update
