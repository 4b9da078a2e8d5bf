#pragma once
// OsError: an operating-system failure, captured where it happened.

#include <string>

namespace kiv::platform {

/// A failed OS call: which step failed, on which object, and the errno it gave.
struct OsError {
  std::string op;      // the step, such as "connect" or "open"
  std::string object;  // the path or name it was about; may be empty
  int code = 0;        // errno value (0 when the failure has no errno)

  /// The system's text for `code`, converted lossily to UTF-8.
  std::string reason() const;
  /// "{op} {object}: {reason}" (object left out when empty).
  std::string text() const;
  bool operator==(const OsError&) const = default;
};

/// Builds an OsError from the current errno.
OsError last_os_error(std::string op, std::string object = {});

}  // namespace kiv::platform
