#include "platform/src/os_error.hpp"

#include <cerrno>
#include <cstring>

#include "base/src/utf8.hpp"

namespace kiv::platform {

std::string OsError::reason() const {
  if (code == 0) return "unknown error";
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* text = ::strerror_r(code, buf, sizeof buf);
  return base::to_utf8_lossy(text);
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

OsError last_os_error(std::string op, std::string object) {
  return OsError{std::move(op), std::move(object), errno};
}

}  // namespace kiv::platform
