#pragma once
// The two failures of the JSON form: a value that cannot be written, a text that cannot be read.

#include <string>

#include "json/src/error.hpp"

namespace kiv::proto {

/// Why a message cannot be written: "Invalid variant {}" for an undeclared enumeration number,
/// or a NaN or infinite number inside a google.protobuf.Struct.
struct WriteError {
  std::string message;
  const std::string& text() const { return message; }
  bool operator==(const WriteError&) const = default;
};

/// Why a text is not a message; `text()` gives the refusal with " at line {} column {}".
using ReadError = json::Error;

}  // namespace kiv::proto
