/*
 * Formats a line under the module name and writes it to standard error in one fwrite call.
 */
#include "pty/src/pty_log.hpp"

#include <cstdio>

#include <fmt/format.h>

namespace kiv::pty {

std::string pty_log_line(std::string_view message) {
  return fmt::format("module={} {}\n", kPtyModule, message);
}

void log_pty_line(std::string_view message) {
  std::string line = pty_log_line(message);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace kiv::pty
