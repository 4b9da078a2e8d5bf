/*
 * Holds the system-independent part of OsError: a fixed text for each kind, the "op object:
 * reason" form, and errors raised by our own checks. Those errors carry code 0, so reason() falls
 * back to kind_text.
 */
#include "platform/src/os_error.hpp"

namespace kiv::platform {

std::string_view kind_text(OsErrorKind kind) {
  switch (kind) {
    case OsErrorKind::kOther: return "unknown error";
    case OsErrorKind::kNotFound: return "not found";
    case OsErrorKind::kExists: return "already exists";
    case OsErrorKind::kDenied: return "permission denied";
    case OsErrorKind::kBusy: return "busy, try again";
    case OsErrorKind::kInUse: return "in use by another owner";
    case OsErrorKind::kRefused: return "refused";
    case OsErrorKind::kBrokenPipe: return "the reading end has gone";
    case OsErrorKind::kInvalid: return "invalid argument";
    case OsErrorKind::kNotText: return "the file is not UTF-8 text";
    case OsErrorKind::kNotDirectory: return "not a directory";
    case OsErrorKind::kSymlink: return "a symbolic link";
    case OsErrorKind::kNotRegular: return "not a regular file";
    case OsErrorKind::kTooLong: return "name too long";
    case OsErrorKind::kNoProcess: return "no such process";
    case OsErrorKind::kTimedOut: return "timed out";
    case OsErrorKind::kTooManyOpen: return "too many open files";
    case OsErrorKind::kTooLarge: return "file too large";
  }
  // Reached only for a value outside the listed enumerators, since each enumerator returns inside
  // the switch.
  return "unknown error";
}

std::string OsError::text() const {
  // For example, op "open", object "/tmp/a" and kind kNotFound with code 0 give "open /tmp/a: not
  // found".
  std::string out = op;
  if (!object.empty()) {
    out += ' ';
    out += object;
  }
  out += ": ";
  out += reason();
  return out;
}

OsError os_error(OsErrorKind kind, std::string op, std::string object) {
  // Code 0 marks an error with no system number.
  return OsError{std::move(op), std::move(object), kind, 0};
}

}  // namespace kiv::platform
