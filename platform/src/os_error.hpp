#pragma once
// OsError: an operating-system failure, captured where it happened.

#include <string>
#include <string_view>

namespace kiv::platform {

/// What kind of failure an OsError is, decided by the platform layer so that callers on
/// every system test the same kinds.
enum class OsErrorKind {
  kOther,         // anything not listed here
  kNotFound,      // no such file, directory or program
  kExists,        // the file is there already
  kDenied,        // not allowed
  kBusy,          // try again later (a full backlog, a resource in use for now)
  kInUse,         // held by another live owner (an endpoint's lock)
  kRefused,       // nobody accepts connections there
  kBrokenPipe,    // the reading end has gone
  kInvalid,       // an argument the system refuses
  kNotText,       // content that is not UTF-8 text
  kNotDirectory,  // a path that must be a directory is not one
  kSymlink,       // a symbolic link where none may be
  kNotRegular,    // a pipe, device or socket where a plain file belongs
  kTooLong,       // a name or path too long for the system
  kNoProcess,     // the process is gone, or was never ours
  kTimedOut,      // the time allowed ran out first
  kTooManyOpen,   // no descriptor or handle to spare, in this process or the system
  kTooLarge,      // more bytes than the reader allows
};

/// A failed OS call: which step failed, on which object, and what kind of failure it was.
struct OsError {
  std::string op;      // the step, such as "connect" or "open"
  std::string object;  // the path or name it was about; may be empty
  OsErrorKind kind = OsErrorKind::kOther;
  int code = 0;  // the system's own error number, for display only; 0 when there is none

  /// The system's text for `code` (lossily UTF-8); without a code, a text for the kind.
  std::string reason() const;
  /// "{op} {object}: {reason}" (object left out when empty).
  std::string text() const;
  bool is(OsErrorKind wanted) const { return kind == wanted; }
  bool operator==(const OsError&) const = default;
};

/// The text for an error of `kind` that carries no system code.
std::string_view kind_text(OsErrorKind kind);

/// A failure found by our own checks rather than reported by the system.
OsError os_error(OsErrorKind kind, std::string op, std::string object = {});

}  // namespace kiv::platform
