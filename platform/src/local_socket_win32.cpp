#include "platform/src/local_socket.hpp"

#include <windows.h>

#include <mutex>
#include <shared_mutex>

#include "platform/src/handle_win32.hpp"
#include "platform/src/os_error_win32.hpp"
#include "platform/src/overlapped_win32.hpp"
#include "platform/src/security_win32.hpp"
#include "platform/src/wait_win32.hpp"
#include "platform/src/wide_win32.hpp"

// The endpoint is a named pipe: byte mode, overlapped, owner-only, local clients only. A
// stream's shutdown sets an event that ends its reads and writes at once, waits for them to
// leave the handle and closes it: only a closed end tells the other end that the stream has
// ended (a client end cannot be disconnected, and disconnecting a server end would throw away
// what the other end has not read yet, which a close keeps for it).

namespace kiv::platform {

namespace {

constexpr DWORD kPipeBufferBytes = 65'536;

}  // namespace

struct LocalStream::Impl {
  OsHandle pipe;  // empty once shut down
  Wakeup ended;
  OverlappedIo reader;
  OverlappedIo writer;
  std::shared_mutex in_use;  // shared by each use of `pipe`; taken whole to close it

  static std::expected<LocalStream, OsError> stream_over(OsHandle connected) {
    auto ended = Wakeup::create();
    if (!ended) return std::unexpected(ended.error());
    auto reader = OverlappedIo::create();
    if (!reader) return std::unexpected(reader.error());
    auto writer = OverlappedIo::create();
    if (!writer) return std::unexpected(writer.error());
    return LocalStream(std::unique_ptr<Impl>(new Impl{
        std::move(connected), std::move(*ended), std::move(*reader), std::move(*writer), {}}));
  }
};

LocalStream::LocalStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LocalStream::LocalStream(LocalStream&&) noexcept = default;
LocalStream& LocalStream::operator=(LocalStream&&) noexcept = default;
LocalStream::~LocalStream() = default;

std::expected<std::size_t, OsError> LocalStream::read(std::span<char> buf) {
  std::shared_lock using_pipe(impl_->in_use);
  if (impl_->ended.is_signaled()) return 0;
  auto done = impl_->reader.read(handle_of(impl_->pipe), buf, handle_of(impl_->ended));
  if (!done) return std::unexpected(done.error());
  return done->bytes;  // a stopped read gives 0 as well
}

std::expected<std::size_t, OsError> LocalStream::read_until(
    std::span<char> buf, std::chrono::steady_clock::time_point deadline) {
  std::shared_lock using_pipe(impl_->in_use);
  if (impl_->ended.is_signaled()) return 0;
  auto done = impl_->reader.read(handle_of(impl_->pipe), buf, handle_of(impl_->ended), deadline);
  if (!done) return std::unexpected(done.error());
  if (done->end == Transfer::End::kTimedOut)
    return std::unexpected(os_error(OsErrorKind::kTimedOut, "read"));
  return done->bytes;
}

std::expected<void, OsError> LocalStream::write_all(std::string_view bytes) {
  std::shared_lock using_pipe(impl_->in_use);
  return impl_->writer.write_all(handle_of(impl_->pipe), bytes, handle_of(impl_->ended));
}

void LocalStream::shutdown() {
  impl_->ended.signal();
  // Reads and writes in flight see the event and leave at once.
  std::unique_lock closing(impl_->in_use);
  impl_->pipe.reset();
}

std::expected<UserId, OsError> LocalStream::peer_user() const {
  std::shared_lock using_pipe(impl_->in_use);
  const HANDLE pipe = handle_of(impl_->pipe);
  DWORD flags = 0;
  if (!::GetNamedPipeInfo(pipe, &flags, nullptr, nullptr, nullptr)) {
    return std::unexpected(last_os_error("read peer credentials"));
  }
  ULONG pid = 0;
  const BOOL known = (flags & PIPE_SERVER_END) != 0 ? ::GetNamedPipeClientProcessId(pipe, &pid)
                                                    : ::GetNamedPipeServerProcessId(pipe, &pid);
  if (!known) return std::unexpected(last_os_error("read peer credentials"));
  return user_of_process(pid);
}

struct LocalListener::Impl {
  std::string path;
  PrivateSecurity security;        // for every instance: only our user may open or add one
  OsHandle waiting;                // the instance that waits for the next client
  bool waiting_connected = false;  // a client took it, but no next instance could be made
  OsHandle connected_event;
  Wakeup interrupted;

  std::expected<OsHandle, OsError> create_instance(bool first) {
    DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
    if (first) open_mode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
    OsHandle pipe = adopt_handle(::CreateNamedPipeW(
        to_wide(path).c_str(), open_mode,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, kPipeBufferBytes, kPipeBufferBytes, 0, security.attributes()));
    if (!pipe) {
      // The system refuses a first instance when the name is taken, whoever holds it.
      if (first && ::GetLastError() == ERROR_ACCESS_DENIED) {
        return std::unexpected(os_error(OsErrorKind::kInUse, "listen", path));
      }
      return std::unexpected(last_os_error("listen", path));
    }
    return pipe;
  }

  /// Waits until a client has connected to the waiting instance.
  std::expected<void, OsError> connect_waiting() {
    OVERLAPPED pending{};
    pending.hEvent = handle_of(connected_event);
    if (::ConnectNamedPipe(handle_of(waiting), &pending)) return {};
    switch (::GetLastError()) {
      case ERROR_PIPE_CONNECTED:  // it came before we asked
      case ERROR_NO_DATA:         // it came and went: its handler sees the end at once
        return {};
      case ERROR_IO_PENDING: break;
      default: return std::unexpected(last_os_error("accept", path));
    }
    auto ready = wait_any({pending.hEvent, handle_of(interrupted)}, std::nullopt);
    if (!ready || **ready != 0) ::CancelIoEx(handle_of(waiting), &pending);
    DWORD ignored = 0;
    const BOOL connected = ::GetOverlappedResult(handle_of(waiting), &pending, &ignored, TRUE);
    const DWORD code = ::GetLastError();
    if (!ready) return std::unexpected(ready.error());
    if (connected || code == ERROR_NO_DATA) {
      // A client that arrived while we were interrupted is served by the next accept.
      waiting_connected = true;
      if (**ready != 0) return std::unexpected(os_error(OsErrorKind::kInvalid, "accept", path));
      return {};
    }
    if (**ready != 0) return std::unexpected(os_error(OsErrorKind::kInvalid, "accept", path));
    return std::unexpected(os_error_from_win32(code, "accept", path));
  }
};

LocalListener::LocalListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LocalListener::LocalListener(LocalListener&&) noexcept = default;
LocalListener& LocalListener::operator=(LocalListener&&) noexcept = default;
LocalListener::~LocalListener() = default;  // closing the waiting instance ends the endpoint

const std::string& LocalListener::path() const { return impl_->path; }

std::expected<LocalListener, OsError> LocalListener::listen(const std::string& path,
                                                            int /*backlog*/) {
  auto security = PrivateSecurity::create();
  if (!security) return std::unexpected(security.error());
  OsHandle event = adopt_handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return std::unexpected(last_os_error("create event"));
  auto interrupted = Wakeup::create();
  if (!interrupted) return std::unexpected(interrupted.error());
  auto impl = std::unique_ptr<Impl>(new Impl{.path = path,
                                             .security = std::move(*security),
                                             .waiting = {},
                                             .waiting_connected = false,
                                             .connected_event = std::move(event),
                                             .interrupted = std::move(*interrupted)});
  auto first = impl->create_instance(true);
  if (!first) return std::unexpected(std::move(first).error());
  impl->waiting = std::move(*first);
  return LocalListener(std::move(impl));
}

std::expected<LocalStream, OsError> LocalListener::accept() {
  Impl& self = *impl_;
  if (self.interrupted.is_signaled())
    return std::unexpected(os_error(OsErrorKind::kInvalid, "accept", self.path));
  if (!self.waiting_connected) {
    if (auto connected = self.connect_waiting(); !connected)
      return std::unexpected(connected.error());
    self.waiting_connected = true;
  }
  // The connected instance stays the waiting one until a next instance is in place, so a
  // failure here loses no client: the next accept comes straight back to this step.
  auto next = self.create_instance(false);
  if (!next) return std::unexpected(next.error());
  OsHandle connected = std::exchange(self.waiting, std::move(*next));
  self.waiting_connected = false;
  return LocalStream::Impl::stream_over(std::move(connected));
}

void LocalListener::interrupt() { impl_->interrupted.signal(); }

std::expected<LocalStream, OsError> connect_local(const std::string& path) {
  // Identification only: the daemon may learn who we are but cannot act as us. A pipe whose
  // every instance is taken fails at once with ERROR_PIPE_BUSY (kBusy); the caller retries.
  OsHandle pipe = adopt_handle(::CreateFileW(
      to_wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
      FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
  if (!pipe) return std::unexpected(last_os_error("connect", path));
  return LocalStream::Impl::stream_over(std::move(pipe));
}

}  // namespace kiv::platform
