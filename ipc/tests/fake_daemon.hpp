#pragma once
// FakeDaemon: a scripted daemon on a test's own endpoint, and the test home around it.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "ipc/src/buffered_reader.hpp"
#include "ipc/src/frames.hpp"
#include "ipc/src/home.hpp"
#include "ipc/src/token.hpp"
#include "platform/src/endpoint.hpp"
#include "platform/src/local_socket.hpp"
#include "platform/tests/env_override.hpp"
#include "platform/tests/scratch_dir.hpp"

namespace kiv::ipc {

/// A private TMPDIR (so the endpoint is this test's own) and an explicit home with a token.
struct TestHome {
  TestHome() {
    env.set("TMPDIR", scratch.path);
    home = explicit_home(scratch / "home");
    EXPECT_TRUE(ensure_home_dirs(home));
  }
  void write_token(const std::string& content = "kivd_secret") {
    EXPECT_TRUE(write_token_file(token_path(home), content));
  }
  /// Creates the endpoint's private directory, as a daemon does.
  void make_endpoint_dir() { EXPECT_TRUE(platform::prepare_endpoint_dir(daemon_endpoint(home))); }

  platform::ScratchDir scratch;
  platform::EnvOverride env;
  HomeDir home;
};

/// One accepted connection as the daemon sees it.
class FakeConn {
 public:
  explicit FakeConn(platform::LocalStream stream)
      : stream_(std::move(stream)),
        reader_([this](std::span<char> buf) -> std::expected<std::size_t, IoError> {
          auto n = stream_.read(buf);
          if (!n) return std::unexpected(IoError::from_os(n.error()));
          return *n;
        }) {}

  /// The next frame from the client; nothing at the end of the stream or on a bad frame.
  std::optional<proto::ClientFrame> next() {
    auto frame = read_frame<proto::ClientFrame>(reader_);
    if (!frame || !frame->has_value()) return std::nullopt;
    return std::move(**frame);
  }
  void send(const proto::DaemonFrame& frame) { send_raw(encode_daemon_frame(frame).value()); }
  void send_raw(const std::string& bytes) { EXPECT_TRUE(stream_.write_all(bytes)); }
  /// Answers the hello (which must come first, with id 1) with a session.
  void greet() {
    auto hello = next();
    ASSERT_TRUE(hello.has_value());
    ASSERT_EQ(hello->id, 1u);
    proto::HelloResponse answer;
    answer.protocol_version = 1;
    answer.session_id = "s_test";
    send({hello->id, false, answer});
  }
  void close() { stream_.shutdown(); }

 private:
  platform::LocalStream stream_;
  BufferedReader reader_;
};

/// Listens on the home's endpoint and runs `script` on each of the first `connections`
/// connections, one after the other.
class FakeDaemon {
 public:
  FakeDaemon(const HomeDir& home, std::function<void(FakeConn&)> script, int backlog = 16,
             int connections = 1) {
    auto listener = platform::LocalListener::listen(daemon_endpoint(home), backlog);
    if (!listener) {
      ADD_FAILURE() << listener.error().text();
      return;
    }
    listener_.emplace(std::move(*listener));
    if (!script) return;  // only hold the endpoint
    thread_ = std::jthread([this, script = std::move(script), connections] {
      for (int i = 0; i < connections; ++i) {
        auto stream = listener_->accept();
        if (!stream) return;
        FakeConn conn(std::move(*stream));
        script(conn);
      }
    });
  }
  ~FakeDaemon() {
    if (listener_) listener_->interrupt();
  }

  /// Waits until the script has run to its end.
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::optional<platform::LocalListener> listener_;
  std::jthread thread_;
};

}  // namespace kiv::ipc
