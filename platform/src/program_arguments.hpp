#pragma once
// The words a program was started with, as the system gave them.

#include <string>
#include <vector>

namespace kiv::platform {

/// The words after the program's name, given `main`'s own argc and argv. POSIX hands the bytes
/// of argv on unchanged. On Windows main's argv is in the system's narrow code page, which
/// cannot hold every character: the words are read from the wide command line instead, as
/// UTF-8.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace kiv::platform
