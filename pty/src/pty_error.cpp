/*
 * message builds the text for each kind, and text prefixes it with the module name.
 */
#include "pty/src/pty_error.hpp"

#include <fmt/format.h>

namespace kiv::pty {

std::string PtyError::message() const {
  switch (kind) {
    case Kind::kNotFound: return fmt::format("terminal {} not found", detail);
    case Kind::kStart: return fmt::format("cannot start the terminal: {}", detail);
    // These two kinds hold the whole message in `detail`, which is returned as is.
    case Kind::kLimit:
    case Kind::kOther: break;
  }
  return detail;
}

std::string PtyError::text() const { return fmt::format("{}: {}", kPtyModule, message()); }

}  // namespace kiv::pty
