#include "platform/src/os_error_posix.hpp"

#include <cerrno>
#include <cstring>

#include "base/src/utf8.hpp"

namespace kiv::platform {

namespace {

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
    case ECHILD: return OsErrorKind::kNoProcess;
    case ETIMEDOUT: return OsErrorKind::kTimedOut;
    case EMFILE:
    case ENFILE: return OsErrorKind::kTooManyOpen;
    default: return OsErrorKind::kOther;
  }
}

/// The text for an error that carries no system code.
const char* kind_text(OsErrorKind kind) {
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
    case OsErrorKind::kTooLong: return "name too long";
    case OsErrorKind::kNoProcess: return "no such process";
    case OsErrorKind::kTimedOut: return "timed out";
    case OsErrorKind::kTooManyOpen: return "too many open files";
  }
  return "unknown error";
}

}  // namespace

std::string OsError::reason() const {
  if (code == 0) return kind_text(kind);
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* system_text = ::strerror_r(code, buf, sizeof buf);
  return base::to_utf8_lossy(system_text);
}

std::string OsError::text() const {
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
  return OsError{std::move(op), std::move(object), kind, 0};
}

OsError os_error_from_errno(int code, std::string op, std::string object) {
  return OsError{std::move(op), std::move(object), kind_of(code), code};
}

OsError last_os_error(std::string op, std::string object) {
  return os_error_from_errno(errno, std::move(op), std::move(object));
}

}  // namespace kiv::platform
