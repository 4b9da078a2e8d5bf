#pragma once
// The standard streams: keeping them in place, whether one is a console, the console size,
// whole writes, and which file the output streams write to.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/src/os_error.hpp"
#include "platform/src/os_handle.hpp"

namespace kiv::platform {

/// The three standard streams of the process.
enum class StdStream { kIn = 0, kOut = 1, kErr = 2 };

/// A console size in character cells.
struct ConsoleSize {
  unsigned cols = 0;
  unsigned rows = 0;
  bool operator==(const ConsoleSize&) const = default;
};

/// Makes sure no file the process opens from now on can take the place of a standard stream that
/// it was started without, so that nothing meant for that stream lands in the file. A missing
/// stream stays unusable for the process itself: reading or writing it still fails. Call it
/// first, before anything opens a file; it fails only when the system cannot give a stand-in.
std::expected<void, OsError> reserve_std_streams();

/// True when `stream` is a terminal.
bool is_console(StdStream stream);

/// The size of the console on `stream`; none when it is not a console or reports 0x0.
std::optional<ConsoleSize> console_size(StdStream stream);

/// Writes every byte of `bytes` to `stream`, going on after short writes and interruptions;
/// a reader that has gone gives an error of kind kBrokenPipe.
std::expected<void, OsError> write_all(StdStream stream, std::string_view bytes);

/// True when `stream` writes to the file at `path` itself (the same file, not a copy; a
/// link at `path` is not followed).
bool stream_is_file(StdStream stream, const std::string& path);

/// Points `stream` (standard output or error) at `file`, an open file it duplicates: what the
/// process writes to it from now on lands there, whoever writes it. The handle it had is
/// closed; on Windows a stream whose handle the other output stream shares is refused.
std::expected<void, OsError> redirect_stream(StdStream stream, const OsHandle& file);

}  // namespace kiv::platform
