#pragma once
// DaemonClient: one connection to the daemon carrying any number of calls, matched by id.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "base/src/oneshot.hpp"
#include "base/src/queue.hpp"
#include "ipc/src/client_error.hpp"
#include "ipc/src/home.hpp"
#include "platform/src/user.hpp"
#include "proto/src/messages.hpp"

namespace kiv::ipc {

/// The moment a connection or a call gives up waiting; nothing means it waits for ever.
using Deadline = std::optional<std::chrono::steady_clock::time_point>;

/// Room of a stream route's queue; a full queue holds the reader back.
inline constexpr std::size_t kStreamQueueSize = 256;

/// Where the reader delivers the frames of one pending call.
struct ReplyRoute {
  /// The first frame goes to the slot, then the route is gone.
  struct Once {
    base::OneShotSender<proto::DaemonFrame> slot;
  };
  /// Every frame goes to the queue until one with `end` set or an error answer.
  struct Stream {
    base::Sender<proto::DaemonFrame> queue;
  };
  /// The first frame is dropped, then the route is gone (calls sent without waiting).
  struct Discard {};

  std::variant<Once, Stream, Discard> target;
};

/// Knobs of connect_daemon; the defaults are what every command uses.
struct ConnectOptions {
  /// The user the daemon must run as; another owner of the endpoint is refused before the
  /// token is sent. Nothing: our own user.
  std::optional<platform::UserId> daemon_user;
  /// When the whole connection, hello included, must be done; past it, kTimeout.
  Deadline deadline;
  /// A stop request gives the attempt up at once (kClosed).
  std::stop_token stop;
};

/// A connected, greeted client. Every incoming frame goes to the call with the same id: a
/// lone call reads its own answer, and a reader thread starts once routes must be served
/// meanwhile (streams, send_call, calls from several threads). Any thread may make calls at
/// any time; destroying the client closes the connection and stops the reader.
class DaemonClient {
 public:
  struct Impl;
  explicit DaemonClient(std::unique_ptr<Impl> impl);
  DaemonClient(DaemonClient&&) noexcept;
  DaemonClient& operator=(DaemonClient&&) noexcept;
  ~DaemonClient();

  /// The daemon's answer to hello; its session id goes into every later request.
  const proto::HelloResponse& hello() const;

  /// The home whose daemon this client talks to.
  const HomeDir& home() const;

  /// Registers `route` under the next call id and sends `request`; gives the id. A write that
  /// fails removes the route; a call after the connection ended fails with kClosed at once.
  std::expected<std::uint64_t, ClientError> send_call(proto::Call request, ReplyRoute route);

  /// Sends `request` and waits for its one answer (an error answer is kDaemon). When the
  /// deadline passes first the connection is shut (later calls fail with kClosed) and the
  /// result is kTimeout.
  std::expected<proto::Answer, ClientError> call(proto::Call request, Deadline deadline = {});

  /// Shuts the connection: calls waiting for an answer end with kClosed, and so do later
  /// ones. Safe from any thread, for a caller that no longer wants the answers.
  void abandon();

  /// Sends `request` and gives the queue of its answers; the queue ends after the frame that
  /// closes the stream or when the connection ends.
  std::expected<base::Receiver<proto::DaemonFrame>, ClientError> call_stream(proto::Call request);

 private:
  std::unique_ptr<Impl> impl_;
};

/// Reads the token, opens the endpoint of `home` (retrying while busy) and says hello as a
/// CLI client named `client_name` at `client_version`.
std::expected<DaemonClient, ClientError> connect_daemon(const HomeDir& home,
                                                        const std::string& client_name,
                                                        const std::string& client_version,
                                                        const ConnectOptions& options = {});

/// The call's result from a frame's answer: no member is kUnexpected "empty frame", an error
/// is kDaemon, any response is the result.
std::expected<proto::Answer, ClientError> answer_to_result(proto::Answer answer);

}  // namespace kiv::ipc
