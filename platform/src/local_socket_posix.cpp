/*
 * Implements the local stream and listener over a Unix-domain stream socket. listen takes an
 * exclusive non-blocking flock on the sibling lock file before it touches the socket path, so only
 * the lock holder removes a stale socket and binds; the lock and the listening socket then live in
 * the listener's Impl, whose destructor unlinks the path. accept wraps each accepted descriptor in
 * a LocalStream, and connect_local connects without blocking, then returns the descriptor to
 * blocking mode. A stream's reads, writes and shutdown all use its one descriptor, and read_until
 * polls before handing over to read.
 */
#include "platform/src/local_socket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/src/fd_posix.hpp"
#include "platform/src/files.hpp"
#include "platform/src/os_error_posix.hpp"
#include "platform/src/user_posix.hpp"

namespace kiv::platform {

namespace {

// A path must fit in sun_path together with its terminating NUL: with a 108-byte sun_path, a
// 107-character path fits and a 108-character one fails. An empty path is also rejected, and both
// cases report ENAMETOOLONG.
std::expected<sockaddr_un, OsError> socket_address(const std::string& path, const char* op) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    return std::unexpected(os_error_from_errno(ENAMETOOLONG, op, path));
  }
  // Copies size() + 1 bytes so the terminating NUL is copied too.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

}  // namespace

struct LocalStream::Impl {
  OsHandle socket;
};

LocalStream::LocalStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LocalStream::LocalStream(LocalStream&&) noexcept = default;
LocalStream& LocalStream::operator=(LocalStream&&) noexcept = default;
LocalStream::~LocalStream() = default;

struct LocalListener::Impl {
  std::string path;
  OsHandle lock;  // the lock file, held for the listener's life
  OsHandle socket;

  ~Impl() {
    // Only while we still hold the lock is the socket file ours to remove.
    if (socket && lock) ::unlink(path.c_str());
  }
};

LocalListener::LocalListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LocalListener::LocalListener(LocalListener&&) noexcept = default;
LocalListener& LocalListener::operator=(LocalListener&&) noexcept = default;
LocalListener::~LocalListener() = default;

const std::string& LocalListener::path() const { return impl_->path; }

// Interrupted calls are retried; a negative result after that becomes an OsError built from errno.
std::expected<std::size_t, OsError> LocalStream::read(std::span<char> buf) {
  const ssize_t n =
      retry_eintr([&] { return ::read(fd_of(impl_->socket), buf.data(), buf.size()); });
  if (n < 0) return std::unexpected(last_os_error("read"));
  return static_cast<std::size_t>(n);
}

// send may take only part of the bytes: for 100 bytes, a send of 60 leaves 40 for the next pass.
// MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
std::expected<void, OsError> LocalStream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = retry_eintr(
        [&] { return ::send(fd_of(impl_->socket), bytes.data(), bytes.size(), MSG_NOSIGNAL); });
    if (n < 0) return std::unexpected(last_os_error("write"));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// The descriptor stays open, so another thread's read or write still uses a valid descriptor; it
// closes only when Impl is destroyed.
void LocalStream::shutdown() { ::shutdown(fd_of(impl_->socket), SHUT_RDWR); }
// The time left is rounded up, so 0.4 ms left polls for 1 ms rather than 0. Each poll is capped at
// 60 s, which keeps the int cast in range and has long deadlines checked again. A timeout or EINTR
// loops back, and the next check of the time left reports ETIMEDOUT.
std::expected<std::size_t, OsError> LocalStream::read_until(
    std::span<char> buf, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected(os_error_from_errno(ETIMEDOUT, "read"));
    pollfd ready{fd_of(impl_->socket), POLLIN, 0};
    const int n = ::poll(&ready, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
    if (n < 0 && errno != EINTR) return std::unexpected(last_os_error("read"));
    if (n > 0) return read(buf);  // data, the end, or an error: read tells which
  }
}

// SO_PEERCRED gives the credentials the kernel recorded when the peer connected or began
// listening.
std::expected<UserId, OsError> LocalStream::peer_user() const {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd_of(impl_->socket), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    return std::unexpected(last_os_error("read peer credentials"));
  }
  return user_of_uid(cred.uid);
}

std::expected<LocalListener, OsError> LocalListener::listen(const std::string& path, int backlog) {
  auto addr = socket_address(path, "listen");
  if (!addr) return std::unexpected(addr.error());

  const std::string lock_path = lock_sibling(path);
  // O_NOFOLLOW refuses a symlink at the lock path; O_CLOEXEC keeps the lock descriptor out of
  // spawned children.
  OsHandle lock = adopt_fd(retry_eintr(
      [&] { return ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600); }));
  if (!lock) return std::unexpected(last_os_error("open", lock_path));
  // EWOULDBLOCK means a live process holds the lock; it is reported as EADDRINUSE on the socket
  // path.
  if (retry_eintr([&] { return ::flock(fd_of(lock), LOCK_EX | LOCK_NB); }) != 0) {
    if (errno == EWOULDBLOCK)
      return std::unexpected(os_error_from_errno(EADDRINUSE, "listen", path));
    return std::unexpected(last_os_error("lock", lock_path));
  }
  // We hold the lock, so a socket file here belongs to an owner that is gone.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(last_os_error("remove stale socket", path));
  }

  OsHandle sock = adopt_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!sock) return std::unexpected(last_os_error("socket", path));
  if (::bind(fd_of(sock), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    return std::unexpected(last_os_error("bind", path));
  }
  // Nobody can connect before listen, so the mode is right before the first peer arrives.
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd_of(sock), backlog) != 0) {
    // The error is captured before unlink, whose errno would otherwise replace it; the unlink
    // removes the file that bind created.
    OsError error = last_os_error("listen", path);
    ::unlink(path.c_str());
    return std::unexpected(error);
  }
  return LocalListener(std::unique_ptr<Impl>(new Impl{path, std::move(lock), std::move(sock)}));
}

std::expected<LocalStream, OsError> LocalListener::accept() {
  for (;;) {
    OsHandle peer = adopt_fd(::accept4(fd_of(impl_->socket), nullptr, nullptr, SOCK_CLOEXEC));
    if (peer) return LocalStream(std::make_unique<LocalStream::Impl>(std::move(peer)));
    // A connection that went away before we took it, or a signal: wait for the next one.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    return std::unexpected(last_os_error("accept", impl_->path));
  }
}

// Shutting down the listening socket makes a blocked or later accept4 fail, and that error reaches
// the caller through the final return in accept.
void LocalListener::interrupt() { ::shutdown(fd_of(impl_->socket), SHUT_RDWR); }

std::expected<LocalStream, OsError> connect_local(const std::string& path) {
  auto addr = socket_address(path, "connect");
  if (!addr) return std::unexpected(addr.error());
  OsHandle sock = adopt_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!sock) return std::unexpected(last_os_error("socket", path));
  // Non-blocking, so that a full backlog answers EAGAIN instead of waiting.
  if (retry_eintr([&] {
        return ::connect(fd_of(sock), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
      }) != 0) {
    return std::unexpected(last_os_error("connect", path));
  }
  // Back to blocking mode, so that read and write_all wait for data and for room.
  const int flags = ::fcntl(fd_of(sock), F_GETFL);
  if (flags < 0 || ::fcntl(fd_of(sock), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return std::unexpected(last_os_error("connect", path));
  }
  return LocalStream(std::make_unique<LocalStream::Impl>(std::move(sock)));
}

}  // namespace kiv::platform
