#pragma once
// Error: the one failure worded for the person who runs kiv, whichever module found it.

#include <optional>
#include <string>
#include <utility>

#include "base/src/error_code.hpp"

namespace kiv::base {

/// A failure as the user reads it: its code, one line saying what went wrong and, when there is
/// one, what they can do next. The command line prints it; the dashboard shows it.
struct Error {
  ErrorCode code = ErrorCode::kInternal;
  std::string message{};
  std::optional<std::string> hint{};  // none: nothing to suggest

  /// The same error with `text` as its hint (a second hint replaces the first).
  Error with_hint(std::string text) && {
    hint = std::move(text);
    return std::move(*this);
  }

  /// "internal" with the text of a failure that words itself (an OS or I/O error, which has a
  /// `text()`): no argument of the user's can mend it, so it has no hint.
  template <class Failure>
  static Error from_io_error(const Failure& failure) {
    return Error{ErrorCode::kInternal, failure.text()};
  }

  bool operator==(const Error&) const = default;
};

}  // namespace kiv::base
