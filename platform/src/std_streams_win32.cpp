#include "platform/src/std_streams.hpp"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <tuple>

#include "platform/src/console_win32.hpp"
#include "platform/src/file_win32.hpp"
#include "platform/src/handle_win32.hpp"
#include "platform/src/os_error_win32.hpp"
#include "platform/src/wide_win32.hpp"

namespace kiv::platform {

std::expected<void, OsError> reserve_std_streams() {
  // Nothing can take a missing stream's place here. A standard handle is a slot of the process,
  // not the lowest free number, so no handle opened later fills it; and the C runtime marks its
  // descriptors 0, 1 and 2 as taken at start, with or without a handle behind them. Writing to
  // a missing stream fails (an invalid handle) and is reported like any other failed write.
  return {};
}

bool is_console(StdStream stream) { return is_console_handle(std_handle(stream)); }

std::optional<ConsoleSize> console_size(StdStream stream) {
  if (!is_console(stream)) return std::nullopt;
  HANDLE screen = std_handle(stream);
  OsHandle opened;
  if (stream == StdStream::kIn) {
    // The input side has no size: ask the screen of the same console.
    opened = adopt_handle(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        0, nullptr));
    if (!opened) return std::nullopt;
    screen = handle_of(opened);
  }
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(screen, &info)) return std::nullopt;
  const int cols = info.srWindow.Right - info.srWindow.Left + 1;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (cols <= 0 || rows <= 0) return std::nullopt;
  return ConsoleSize{static_cast<unsigned>(cols), static_cast<unsigned>(rows)};
}

std::expected<void, OsError> write_all(StdStream stream, std::string_view bytes) {
  const HANDLE handle = std_handle(stream);
  if (!is_console_handle(handle)) return write_all_to(handle, bytes);
  // A console takes UTF-16; its narrow code page is not UTF-8 everywhere.
  const std::wstring text = to_wide(bytes);
  std::wstring_view rest(text);
  while (!rest.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 14));
    DWORD written = 0;
    if (!::WriteConsoleW(handle, rest.data(), chunk, &written, nullptr)) {
      return std::unexpected(last_os_error("write"));
    }
    rest.remove_prefix(written);
  }
  return {};
}

namespace {

/// The identity of an open file: its volume and its index there.
std::optional<std::tuple<DWORD, DWORD, DWORD>> file_identity(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (file == nullptr || file == INVALID_HANDLE_VALUE ||
      !::GetFileInformationByHandle(file, &info)) {
    return std::nullopt;
  }
  return std::tuple(info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow);
}

}  // namespace

bool stream_is_file(StdStream stream, const std::string& path) {
  auto named = open_file(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                         nullptr, "open");
  if (!named || !require_regular(handle_of(*named), path, "open")) return false;
  const auto ours = file_identity(std_handle(stream));
  return ours && ours == file_identity(handle_of(*named));
}

std::expected<void, OsError> redirect_stream(StdStream stream, const OsHandle& file) {
  // The C runtime writes its own descriptor (1 for stdout, 2 for stderr), the system's handle
  // serves everything else: both are moved.
  const int descriptor = static_cast<int>(stream);
  // Moving a descriptor closes its handle: one that the other output stream shares would be
  // left to it closed, and perhaps soon the number of another handle.
  const int other = stream == StdStream::kOut ? 2 : 1;
  if (::_get_osfhandle(descriptor) != -1 &&
      ::_get_osfhandle(descriptor) == ::_get_osfhandle(other)) {
    return std::unexpected(os_error(OsErrorKind::kInvalid, "redirect the output to a file"));
  }
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), handle_of(file), ::GetCurrentProcess(), &copy, 0,
                         FALSE, DUPLICATE_SAME_ACCESS)) {
    return std::unexpected(last_os_error("redirect the output to a file"));
  }
  const int opened = ::_open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_WRONLY | _O_TEXT);
  if (opened < 0) {
    ::CloseHandle(copy);
    return std::unexpected(os_error(OsErrorKind::kTooManyOpen, "redirect the output to a file"));
  }
  const int moved = ::_dup2(opened, descriptor);
  ::_close(opened);
  if (moved != 0)
    return std::unexpected(os_error(OsErrorKind::kOther, "redirect the output to a file"));
  const DWORD which = stream == StdStream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  if (!::SetStdHandle(which, reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor)))) {
    return std::unexpected(last_os_error("redirect the output to a file"));
  }
  return {};
}

}  // namespace kiv::platform
