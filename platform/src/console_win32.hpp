#pragma once
// The Windows console's input as UTF-8 bytes, and the standard handles by stream.

#include <windows.h>

#include <cstddef>
#include <expected>
#include <span>

#include "platform/src/os_error.hpp"
#include "platform/src/std_streams.hpp"

namespace kiv::platform {

/// The standard handle of `stream`; null or INVALID_HANDLE_VALUE when it has none.
HANDLE std_handle(StdStream stream);

/// Whether `handle` is a console (its mode can be read).
bool is_console_handle(HANDLE handle);

/// Whether the console input `input` holds typed text now. Events that carry none (key
/// releases, focus, mouse, window size) are taken out of the way first.
std::expected<bool, OsError> console_has_text(HANDLE input);

/// Reads typed text from the console input `input` as UTF-8 into `into`, waiting for it;
/// `into` should have room for 4 bytes at least (one code point).
std::expected<std::size_t, OsError> read_console_text(HANDLE input, std::span<char> into);

/// Reads from a pipe or file on standard input without waiting for a pipe: 0 bytes when a
/// pipe holds nothing yet; `ended` tells the end of input apart from that.
std::expected<std::size_t, OsError> read_available(HANDLE input, std::span<char> into, bool& ended);

}  // namespace kiv::platform
