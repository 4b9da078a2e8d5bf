#include "supervisor/src/supervisor_error.hpp"

#include "base/src/error_code.hpp"

namespace kiv::supervisor {

namespace {

base::ErrorCode error_code(SupervisorErrorCode code) {
  switch (code) {
    case SupervisorErrorCode::kInvalidArgument: return base::ErrorCode::kInvalidArgument;
    case SupervisorErrorCode::kAlreadyExists: return base::ErrorCode::kAlreadyExists;
    case SupervisorErrorCode::kNotFound: return base::ErrorCode::kNotFound;
    case SupervisorErrorCode::kUnimplemented: return base::ErrorCode::kUnimplemented;
    case SupervisorErrorCode::kFailedPrecondition: return base::ErrorCode::kFailedPrecondition;
    case SupervisorErrorCode::kInternal: break;
  }
  return base::ErrorCode::kInternal;
}

}  // namespace

std::string_view code_word(SupervisorErrorCode code) { return base::code_word(error_code(code)); }

std::string SupervisorError::text() const {
  std::string out = "[harness/supervisor] ";
  out += code_word(code);
  out += ": ";
  out += message;
  return out;
}

}  // namespace kiv::supervisor
