#include "supervisor/src/supervisor_error.hpp"

namespace kiv::supervisor {

std::string_view code_word(SupervisorErrorCode code) {
  switch (code) {
    case SupervisorErrorCode::kInvalidArgument: return "invalid_argument";
    case SupervisorErrorCode::kAlreadyExists: return "already_exists";
    case SupervisorErrorCode::kNotFound: return "not_found";
    case SupervisorErrorCode::kUnimplemented: return "unimplemented";
    case SupervisorErrorCode::kFailedPrecondition: return "failed_precondition";
    case SupervisorErrorCode::kInternal: return "internal";
  }
  return "internal";
}

std::string SupervisorError::text() const {
  std::string out = "[harness/supervisor] ";
  out += code_word(code);
  out += ": ";
  out += message;
  return out;
}

}  // namespace kiv::supervisor
