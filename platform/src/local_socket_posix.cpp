#include "platform/src/local_socket.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kiv::platform {

namespace {

std::expected<sockaddr_un, OsError> socket_address(const std::string& path, const char* op) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    return std::unexpected(OsError{op, path, ENAMETOOLONG});
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

}  // namespace

std::expected<std::size_t, OsError> LocalStream::read(std::span<char> buf) {
  const ssize_t n = retry_eintr([&] { return ::read(fd_.get(), buf.data(), buf.size()); });
  if (n < 0) return std::unexpected(last_os_error("read"));
  return static_cast<std::size_t>(n);
}

std::expected<void, OsError> LocalStream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = retry_eintr(
        [&] { return ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL); });
    if (n < 0) return std::unexpected(last_os_error("write"));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void LocalStream::shutdown() { ::shutdown(fd_.get(), SHUT_RDWR); }

std::expected<std::uint32_t, OsError> LocalStream::peer_uid() const {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd_.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    return std::unexpected(last_os_error("read peer credentials"));
  }
  return cred.uid;
}

std::expected<LocalListener, OsError> LocalListener::listen(const std::string& path, int backlog) {
  auto addr = socket_address(path, "listen");
  if (!addr) return std::unexpected(addr.error());

  const std::string lock_path = path + ".lock";
  Fd lock(retry_eintr([&] {
    return ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  }));
  if (!lock) return std::unexpected(last_os_error("open", lock_path));
  if (retry_eintr([&] { return ::flock(lock.get(), LOCK_EX | LOCK_NB); }) != 0) {
    if (errno == EWOULDBLOCK) return std::unexpected(OsError{"listen", path, EADDRINUSE});
    return std::unexpected(last_os_error("lock", lock_path));
  }
  // We hold the lock, so a socket file here belongs to an owner that is gone.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(last_os_error("remove stale socket", path));
  }

  Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!sock) return std::unexpected(last_os_error("socket", path));
  if (::bind(sock.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    return std::unexpected(last_os_error("bind", path));
  }
  // Nobody can connect before listen, so the mode is right before the first peer arrives.
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(sock.get(), backlog) != 0) {
    OsError error = last_os_error("listen", path);
    ::unlink(path.c_str());
    return std::unexpected(error);
  }
  return LocalListener(path, std::move(lock), std::move(sock));
}

LocalListener::~LocalListener() {
  // Only while we still hold the lock is the socket file ours to remove.
  if (socket_ && lock_) ::unlink(path_.c_str());
}

std::expected<LocalStream, OsError> LocalListener::accept() {
  for (;;) {
    const int fd = ::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return LocalStream(Fd(fd));
    // A connection that went away before we took it, or a signal: wait for the next one.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    return std::unexpected(last_os_error("accept", path_));
  }
}

void LocalListener::interrupt() { ::shutdown(socket_.get(), SHUT_RDWR); }

std::expected<LocalStream, OsError> connect_local(const std::string& path) {
  auto addr = socket_address(path, "connect");
  if (!addr) return std::unexpected(addr.error());
  Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!sock) return std::unexpected(last_os_error("socket", path));
  // Non-blocking, so that a full backlog answers EAGAIN instead of waiting.
  if (retry_eintr([&] {
        return ::connect(sock.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
      }) != 0) {
    return std::unexpected(last_os_error("connect", path));
  }
  const int flags = ::fcntl(sock.get(), F_GETFL);
  if (flags < 0 || ::fcntl(sock.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return std::unexpected(last_os_error("connect", path));
  }
  return LocalStream(std::move(sock));
}

bool is_endpoint_absent(const OsError& error) {
  return error.code == ENOENT || error.code == ECONNREFUSED;
}

bool is_endpoint_busy(const OsError& error) {
  return error.code == EAGAIN || error.code == EWOULDBLOCK;
}

bool is_endpoint_in_use(const OsError& error) { return error.code == EADDRINUSE; }

}  // namespace kiv::platform
