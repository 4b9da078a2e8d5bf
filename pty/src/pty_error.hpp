#pragma once
// PtyError: the terminal host's error value.

#include <string>
#include <string_view>

namespace kiv::pty {

/// The module text the terminal host reports and logs under.
inline constexpr std::string_view kPtyModule = "harness/pty";

/// A failure of the terminal host; the daemon maps the kinds to "not_found",
/// "invalid_argument", "unavailable" and "internal".
struct PtyError {
  /// Which of the host's failures this is.
  enum class Kind {
    kNotFound,  // `detail` is the terminal id
    kStart,     // the program could not be started as asked; `detail` says why
    kLimit,     // a limit of the host is reached for now; `detail` is the whole message
    kOther,     // `detail` is the whole message
  };
  Kind kind = Kind::kOther;
  std::string detail;

  static PtyError not_found(std::string id) { return {Kind::kNotFound, std::move(id)}; }
  static PtyError start(std::string why) { return {Kind::kStart, std::move(why)}; }
  static PtyError other(std::string message) { return {Kind::kOther, std::move(message)}; }
  static PtyError limit(std::string message) { return {Kind::kLimit, std::move(message)}; }

  /// The kind's own text, such as "terminal t_abcdefgh not found".
  std::string message() const;
  /// The text shown to users: "harness/pty: " and `message()`.
  std::string text() const;
  bool operator==(const PtyError&) const = default;
};

}  // namespace kiv::pty
