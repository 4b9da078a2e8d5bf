/*
 * Checks a process spec before anything is started, returning the first rule it breaks as an
 * invalid-argument error, or an unimplemented error when sandboxing is asked for.
 */
#include "supervisor/src/validate_spec.hpp"

#include <algorithm>

namespace kiv::supervisor {

namespace {

// The name becomes part of the log file path, so only these bytes pass: no slash, space or upper
// case.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

std::unexpected<base::Error> invalid(std::string message) {
  return std::unexpected(base::Error{base::ErrorCode::kInvalidArgument, std::move(message)});
}

}  // namespace

std::expected<void, base::Error> validate_spec(const proto::ProcessSpec& spec) {
  if (spec.name.empty()) return invalid("process name is empty");
  if (!std::ranges::all_of(spec.name, is_name_char)) {
    return invalid("process name may contain only [a-z0-9._-]");
  }
  // A leading dot is refused, so the log file is never a dot file such as ".x.log".
  if (spec.name.front() == '.') return invalid("process name must not start with a dot");
  // An empty program path fails here rather than at spawn.
  if (spec.argv.empty() || spec.argv.front().empty()) return invalid("argv is empty");
  for (const auto& secret : spec.secret_names) {
    // These are the same names env_secret refuses, so the spec fails here rather than at the first
    // start.
    if (secret.empty() || secret.find('=') != std::string::npos) {
      return invalid("secret name is empty or contains '='");
    }
    // The system reads a name only up to a NUL: "A\0B" would pass the value of A.
    if (secret.find('\0') != std::string::npos) return invalid("secret name contains a NUL byte");
  }
  // Checked last, so a spec with other faults reports those first.
  if (spec.sandboxed) {
    return std::unexpected(
        base::Error{base::ErrorCode::kUnimplemented,
                    "sandbox is not implemented in v1, refusing to run unisolated"});
  }
  return {};
}

}  // namespace kiv::supervisor
