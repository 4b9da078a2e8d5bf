#pragma once
// The language of a file, told by its name alone.

#include <string_view>

namespace kiv::scan {

/// The language name of the file at `path` ("/"-separated; only the part after the last "/"
/// counts): a few whole names (Makefile, Dockerfile), else the extension after the last "."
/// compared without ASCII case; "Other" for anything else.
std::string_view language_of(std::string_view path);

}  // namespace kiv::scan
