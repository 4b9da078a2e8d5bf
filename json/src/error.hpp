#pragma once
// The error of the strict JSON reader: a message and where it was raised.

#include <cstddef>
#include <string>

namespace kiv::json {

/// A refusal of the reader. `column` counts the bytes of the line read when it was raised.
struct Error {
  std::string message;
  std::size_t line = 1;
  std::size_t column = 0;

  /// The message followed by " at line {} column {}".
  std::string text() const;
  bool operator==(const Error&) const = default;
};

}  // namespace kiv::json
