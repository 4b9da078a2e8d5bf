/*
 * Builds the WireError answers the daemon sends. Its own errors are tagged "harness/demon", and
 * pty and supervisor errors are mapped to a code word with their module. truncate_for_frame cuts
 * message and hint to 1024 bytes so an oversized error answer fits in a frame.
 */
#include "demon/src/wire_errors.hpp"

#include <cstddef>

#include "base/src/utf8.hpp"

namespace kiv::demon {
namespace {

/// The most bytes of a text kept by `truncate_for_frame`.
constexpr std::size_t kKeptErrorBytes = 1024;

void cut_text(std::string& text) { base::cut_utf8_with_ellipsis(text, kKeptErrorBytes); }

}  // namespace

proto::WireError demon_error(std::string code, std::string message, std::string hint) {
  return proto::WireError{std::move(code), std::move(message), "harness/demon", std::move(hint)};
}

proto::WireError pty_error_to_wire(const pty::PtyError& error) {
  // kOther breaks out to the "internal" return below, as would a kind value outside the
  // enumeration.
  switch (error.kind) {
    case pty::PtyError::Kind::kNotFound:
      return {"not_found", error.text(), "harness/pty", "run `kiv term list`"};
    case pty::PtyError::Kind::kStart:
      return {"invalid_argument", error.text(), "harness/pty", ""};
    case pty::PtyError::Kind::kLimit:
      return {"unavailable", error.text(), "harness/pty", ""};
    case pty::PtyError::Kind::kOther:
      break;
  }
  return {"internal", error.text(), "harness/pty", ""};
}

proto::WireError supervisor_error_to_wire(const supervisor::SupervisorError& error) {
  return {std::string(supervisor::code_word(error.code)), error.message, "harness/supervisor", ""};
}

proto::WireError truncate_for_frame(proto::WireError error) {
  cut_text(error.message);
  cut_text(error.hint);
  return error;
}

}  // namespace kiv::demon
