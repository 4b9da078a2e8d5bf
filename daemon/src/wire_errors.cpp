/*
 * Turns failures of the daemon, the terminal host and the supervisor into wire error answers. Each
 * public function picks a code, a module and a hint and passes them to the local `wire_error`,
 * which stores the code as its word from `base::code_word`. `truncate_for_frame` is a separate
 * step that shortens an answer's texts to fit one frame.
 */
#include "daemon/src/wire_errors.hpp"

#include <cstddef>

#include "base/src/utf8.hpp"
#include "daemon/src/daemon_module.hpp"

namespace kiv::daemon {
namespace {

/// The most bytes of a text kept by `truncate_for_frame`.
constexpr std::size_t kKeptErrorBytes = 1024;

// Shortens `text` in place to at most kKeptErrorBytes through the base UTF-8 helper.
void cut_text(std::string& text) { base::cut_utf8_with_ellipsis(text, kKeptErrorBytes); }

proto::WireError wire_error(base::ErrorCode code, std::string message, std::string module,
                            std::string hint) {
  return {std::string(base::code_word(code)), std::move(message), std::move(module),
          std::move(hint)};
}

}  // namespace

proto::WireError daemon_error(base::ErrorCode code, std::string message, std::string hint) {
  return wire_error(code, std::move(message), std::string(kDaemonModule), std::move(hint));
}

proto::WireError pty_error_to_wire(const pty::PtyError& error) {
  base::ErrorCode code = base::ErrorCode::kInternal;
  std::string hint;
  // Each kind maps to one code. Not found gives not_found with a hint to list terminals, a start
  // failure gives invalid_argument and a limit gives unavailable. Any other kind keeps internal
  // with no hint.
  switch (error.kind) {
    case pty::PtyError::Kind::kNotFound:
      code = base::ErrorCode::kNotFound;
      hint = "run `kiv term list`";
      break;
    case pty::PtyError::Kind::kStart: code = base::ErrorCode::kInvalidArgument; break;
    case pty::PtyError::Kind::kLimit: code = base::ErrorCode::kUnavailable; break;
    case pty::PtyError::Kind::kOther: break;
  }
  // The message is the error's shown text, which begins with the module text.
  return wire_error(code, error.text(), std::string(pty::kPtyModule), std::move(hint));
}

proto::WireError supervisor_error_to_wire(const base::Error& error) {
  return wire_error(error.code, error.message, std::string(supervisor::kSupervisorModule), "");
}

// Only the message and the hint are cut; the code word and the module pass through unchanged.
proto::WireError truncate_for_frame(proto::WireError error) {
  cut_text(error.message);
  cut_text(error.hint);
  return error;
}

}  // namespace kiv::daemon
