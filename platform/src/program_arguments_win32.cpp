#include "platform/src/program_arguments.hpp"

#include <windows.h>

#include <shellapi.h>

#include "platform/src/wide_win32.hpp"

namespace kiv::platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (words == nullptr) {
    // Out of memory: the narrow words are all there is.
    if (argc <= 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
  }
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(from_wide(words[i]));
  ::LocalFree(words);
  return arguments;
}

}  // namespace kiv::platform
