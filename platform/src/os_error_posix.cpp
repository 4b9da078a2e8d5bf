/*
 * Maps errno values to OsErrorKind and takes reason texts from strerror_r, converted lossily to
 * UTF-8. last_os_error reads errno, so it must be called straight after the failing call, before
 * anything else can change errno.
 */
#include "platform/src/os_error_posix.hpp"

#include <cerrno>
#include <cstring>

#include "base/src/utf8.hpp"

namespace kiv::platform {

namespace {

// Several errno values share one kind. Any value not listed becomes kOther, and its number is
// still kept for display.
OsErrorKind kind_of(int code) {
  switch (code) {
    case ENOENT: return OsErrorKind::kNotFound;
    case EEXIST: return OsErrorKind::kExists;
    case EACCES:
    case EPERM: return OsErrorKind::kDenied;
    case EAGAIN: return OsErrorKind::kBusy;  // EWOULDBLOCK is the same value on Linux
    case EADDRINUSE: return OsErrorKind::kInUse;
    case ECONNREFUSED: return OsErrorKind::kRefused;
    case EPIPE: return OsErrorKind::kBrokenPipe;
    case EINVAL: return OsErrorKind::kInvalid;
    case EILSEQ: return OsErrorKind::kNotText;
    case ENOTDIR: return OsErrorKind::kNotDirectory;
    case ELOOP: return OsErrorKind::kSymlink;
    case ENAMETOOLONG: return OsErrorKind::kTooLong;
    case ESRCH:
    // ECHILD, from waiting on a process that is not our child, counts as no process.
    case ECHILD: return OsErrorKind::kNoProcess;
    case ETIMEDOUT: return OsErrorKind::kTimedOut;
    case EMFILE:
    case ENFILE: return OsErrorKind::kTooManyOpen;
    default: return OsErrorKind::kOther;
  }
}

}  // namespace

std::string OsError::reason() const {
  // Errors from our own checks carry no code and use the kind's fixed text.
  if (code == 0) return std::string(kind_text(kind));
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* system_text = ::strerror_r(code, buf, sizeof buf);
  return base::to_utf8_lossy(system_text);
}

OsError os_error_from_errno(int code, std::string op, std::string object) {
  // The number is kept as given, so reason() can ask the system for its text.
  return OsError{std::move(op), std::move(object), kind_of(code), code};
}

OsError last_os_error(std::string op, std::string object) {
  return os_error_from_errno(errno, std::move(op), std::move(object));
}

}  // namespace kiv::platform
