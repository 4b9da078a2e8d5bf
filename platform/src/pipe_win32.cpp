/*
 * Makes a one-way pipe from a named pipe whose name joins the process id to 64 random bits, with
 * security from PrivateSecurity. Our end is created overlapped; the other end is opened by name as
 * an ordinary synchronous handle. we_read decides which side reads.
 */
#include "platform/src/pipe_win32.hpp"

#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/src/handle_win32.hpp"
#include "platform/src/os_error_win32.hpp"
#include "platform/src/random.hpp"
#include "platform/src/security_win32.hpp"
#include "platform/src/wide_win32.hpp"

namespace kiv::platform {

namespace {

constexpr DWORD kPipeBufferBytes = 65'536;

}  // namespace

std::expected<PipeEnds, OsError> overlapped_pipe(bool we_read) {
  std::byte random[8];
  fill_random(random);
  char suffix[17];
  // Each of the 8 bytes becomes two hex digits; snprintf writes 3 bytes, so the last call puts the
  // terminator at suffix[16].
  for (int i = 0; i < 8; ++i) {
    std::snprintf(suffix + 2 * i, 3, "%02x", std::to_integer<unsigned>(random[i]));
  }
  const std::wstring name =
      to_wide("\\\\.\\pipe\\kiv-io-" + std::to_string(::GetCurrentProcessId()) + "-" + suffix);
  auto security = PrivateSecurity::create();
  if (!security) return std::unexpected(security.error());
  const DWORD direction = we_read ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND;
  // FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail when the name already exists, and one
  // instance plus PIPE_REJECT_REMOTE_CLIENTS leaves a single local connection.
  OsHandle ours = adopt_handle(::CreateNamedPipeW(
      name.c_str(), direction | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
      kPipeBufferBytes, kPipeBufferBytes, 0, security->attributes()));
  if (!ours) return std::unexpected(last_os_error("create a pipe"));
  OsHandle theirs =
      adopt_handle(::CreateFileW(name.c_str(), we_read ? GENERIC_WRITE : GENERIC_READ, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!theirs) return std::unexpected(last_os_error("open a pipe"));
  return PipeEnds{std::move(ours), std::move(theirs)};
}

}  // namespace kiv::platform
