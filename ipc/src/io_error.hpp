#pragma once
// IoError: why reading or writing a frame stream failed.

#include <string>

#include "platform/src/os_error.hpp"

namespace kiv::ipc {

/// A failed stream operation: the stream itself failed, or its bytes are not a valid frame.
struct IoError {
  enum class Kind {
    kStream,       // the transport failed (the OS error's text)
    kInvalidData,  // a frame too long, cut short, not decodable or not encodable
  };
  Kind kind = Kind::kStream;
  std::string text;

  static IoError from_os(const platform::OsError& error) { return {Kind::kStream, error.text()}; }
  static IoError invalid_data(std::string text) { return {Kind::kInvalidData, std::move(text)}; }
  bool operator==(const IoError&) const = default;
};

}  // namespace kiv::ipc
