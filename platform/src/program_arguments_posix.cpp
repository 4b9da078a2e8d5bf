/*
 * Copies argv's words after the program name byte for byte; empty when argc is at most 1.
 */
#include "platform/src/program_arguments.hpp"

namespace kiv::platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
  if (argc <= 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace kiv::platform
