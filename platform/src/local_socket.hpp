#pragma once
// The daemon's local endpoint: a stream socket in a per-user directory.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "platform/src/fd.hpp"
#include "platform/src/os_error.hpp"

namespace kiv::platform {

/// One connected local stream. One thread may read while another writes.
class LocalStream {
 public:
  explicit LocalStream(Fd fd) : fd_(std::move(fd)) {}

  /// Reads what is there (at least one byte, waiting for it); 0 means the peer ended.
  std::expected<std::size_t, OsError> read(std::span<char> buf);
  /// Writes every byte, waiting for room.
  std::expected<void, OsError> write_all(std::string_view bytes);
  /// Ends both directions: a read blocked in another thread returns 0 and the peer sees
  /// the end. The descriptor stays open until the stream is destroyed.
  void shutdown();
  /// The effective uid of the process at the other end (as it was when it connected or
  /// started listening).
  std::expected<std::uint32_t, OsError> peer_uid() const;

 private:
  Fd fd_;
};

/// A listening endpoint, held exclusively through the lock file `<path>.lock` for its whole
/// life. Destroying it removes the socket file.
class LocalListener {
 public:
  /// Takes the lock, removes a stale socket left by a dead owner, binds `path` (mode 0600)
  /// and listens with room for `backlog` waiting connections. The parent directory must be
  /// one of ensure_private_dir. A lock held by a live owner fails with EADDRINUSE (see
  /// is_endpoint_in_use).
  static std::expected<LocalListener, OsError> listen(const std::string& path,
                                                      int backlog = kDefaultBacklog);
  static constexpr int kDefaultBacklog = 128;

  LocalListener(LocalListener&&) noexcept = default;
  LocalListener& operator=(LocalListener&&) noexcept = default;
  ~LocalListener();

  /// Waits for the next connection. After `interrupt` it fails with EINVAL at once.
  std::expected<LocalStream, OsError> accept();
  /// Makes a blocked or later `accept` fail; safe from any thread.
  void interrupt();

  const std::string& path() const { return path_; }

 private:
  LocalListener(std::string path, Fd lock, Fd socket)
      : path_(std::move(path)), lock_(std::move(lock)), socket_(std::move(socket)) {}
  std::string path_;
  Fd lock_;
  Fd socket_;
};

/// Connects to the endpoint at `path` without waiting for the listener's backlog: a full
/// backlog fails with EAGAIN (see is_endpoint_busy).
std::expected<LocalStream, OsError> connect_local(const std::string& path);

/// Nobody listens at the endpoint: the socket file is missing or refuses connections.
bool is_endpoint_absent(const OsError& error);
/// The listener's backlog is full; a later attempt may succeed.
bool is_endpoint_busy(const OsError& error);
/// Another live listener holds the endpoint.
bool is_endpoint_in_use(const OsError& error);

}  // namespace kiv::platform
