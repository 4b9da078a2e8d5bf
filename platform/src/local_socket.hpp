#pragma once
// The daemon's local endpoint: a stream socket in a per-user directory (a named pipe on
// Windows).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/src/os_error.hpp"
#include "platform/src/os_handle.hpp"
#include "platform/src/user.hpp"

namespace kiv::platform {

/// One connected local stream. One thread may read while another writes.
class LocalStream {
 public:
  LocalStream(LocalStream&&) noexcept;
  LocalStream& operator=(LocalStream&&) noexcept;
  ~LocalStream();

  /// Reads what is there (at least one byte, waiting for it); 0 means the peer ended.
  std::expected<std::size_t, OsError> read(std::span<char> buf);
  /// Like read, but gives up at `deadline` with an error of kind kTimedOut.
  std::expected<std::size_t, OsError> read_until(std::span<char> buf,
                                                 std::chrono::steady_clock::time_point deadline);
  /// Writes every byte, waiting for room.
  std::expected<void, OsError> write_all(std::string_view bytes);
  /// Ends both directions: a read blocked in another thread returns 0 and the peer sees
  /// the end, after what was written before. The socket stays open until the stream is
  /// destroyed; a pipe on Windows closes here, once no read or write uses it.
  void shutdown();
  /// The user the process at the other end runs as (as it was when it connected or started
  /// listening).
  std::expected<UserId, OsError> peer_user() const;

 private:
  friend class LocalListener;
  friend std::expected<LocalStream, OsError> connect_local(const std::string& path);
  struct Impl;
  explicit LocalStream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

/// A listening endpoint, held exclusively for its whole life: through the lock file
/// `<path>.lock` on POSIX, as the pipe's first instance on Windows. Destroying it removes the
/// socket file.
class LocalListener {
 public:
  /// Takes the lock, removes a stale socket left by a dead owner, binds `path` (mode 0600)
  /// and listens with room for `backlog` waiting connections. The endpoint's directory must
  /// have been made by prepare_endpoint_dir. A lock held by a live owner fails with an error
  /// of kind kInUse. On Windows: creates the pipe's first instance (owner-only, local clients
  /// only); an instance that exists already, whoever made it, fails with kInUse, and
  /// `backlog` is not used (every accept puts a new instance in place).
  static std::expected<LocalListener, OsError> listen(const std::string& path,
                                                      int backlog = kDefaultBacklog);
  static constexpr int kDefaultBacklog = 128;

  LocalListener(LocalListener&&) noexcept;
  LocalListener& operator=(LocalListener&&) noexcept;
  ~LocalListener();

  /// Waits for the next connection. After `interrupt` it fails (kind kInvalid) at once.
  std::expected<LocalStream, OsError> accept();
  /// Makes a blocked or later `accept` fail; safe from any thread.
  void interrupt();

  const std::string& path() const;

 private:
  struct Impl;
  explicit LocalListener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

/// Connects to the endpoint at `path` without waiting for the listener's backlog: a full
/// backlog fails with an error of kind kBusy (a later attempt may succeed).
std::expected<LocalStream, OsError> connect_local(const std::string& path);

/// Nobody listens at the endpoint: it is missing or refuses connections.
inline bool is_endpoint_absent(const OsError& error) {
  return error.is(OsErrorKind::kNotFound) || error.is(OsErrorKind::kRefused);
}

}  // namespace kiv::platform
