/*
 * Formats a supervisor error as its module tag, the code's word and the message.
 */
#include "supervisor/src/supervisor_error.hpp"

#include <fmt/format.h>

namespace kiv::supervisor {

std::string supervisor_error_text(const base::Error& error) {
  return fmt::format("[{}] {}: {}", kSupervisorModule, base::code_word(error.code), error.message);
}

}  // namespace kiv::supervisor
