#pragma once
// SupervisorError: what the supervisor's operations report when they fail.

#include <string>
#include <string_view>

namespace kiv::supervisor {

/// The kinds of supervisor failure; their words are the protocol's error codes.
enum class SupervisorErrorCode {
  kInvalidArgument = 0,
  kAlreadyExists = 1,
  kNotFound = 2,
  kUnimplemented = 3,
  kFailedPrecondition = 4,
  kInternal = 5,
};

/// The lower-case code word, such as "not_found".
std::string_view code_word(SupervisorErrorCode code);

/// A failed supervisor operation: a code and a message for the user.
struct SupervisorError {
  SupervisorErrorCode code = SupervisorErrorCode::kInternal;
  std::string message;

  /// "[harness/supervisor] {code word}: {message}".
  std::string text() const;
  bool operator==(const SupervisorError&) const = default;
};

}  // namespace kiv::supervisor
