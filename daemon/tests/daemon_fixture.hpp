#pragma once
// Test support: a temp home, a log capture, an in-process daemon, a raw frame client and the
// fixtures that put them together.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "daemon/src/daemon.hpp"
#include "daemon/src/state.hpp"
#include "ipc/src/buffered_reader.hpp"
#include "ipc/src/client.hpp"
#include "ipc/src/frames.hpp"
#include "ipc/src/home.hpp"
#include "log/src/log.hpp"
#include "platform/src/local_socket.hpp"
#include "platform/tests/env_override.hpp"
#include "platform/tests/eventually.hpp"
#include "platform/tests/os_helpers.hpp"
#include "platform/tests/scratch_dir.hpp"
#include "proto/src/json_form.hpp"
#include "supervisor/tests/test_child_program.hpp"

namespace kiv::daemon::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// A private directory for one test, with TMPDIR pointing into it so that the endpoint
/// directory is the test's own. Removed at the end.
class TempHome {
 public:
  TempHome() : home_(ipc::explicit_home(scratch_ / "home")) {
    fs::create_directories(root() / "tmp");
    env_.set("TMPDIR", (root() / "tmp").string());
  }
  fs::path root() const { return scratch_.path; }
  const ipc::HomeDir& home() const { return home_; }
  fs::path file(const std::string& name) const { return fs::path(home_.path) / name; }

 private:
  platform::ScratchDir scratch_;
  platform::EnvOverride env_;  // restores TMPDIR before the directory is removed
  ipc::HomeDir home_;
};

/// The text of a file ("" when it cannot be read).
inline std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Collects the daemon's log lines and lets a test wait for one.
class LogCapture {
 public:
  LogCapture()
      : sink_([this](std::string_view line) {
          {
            std::lock_guard lock(mu_);
            lines_.push_back(nlohmann::json::parse(line));
          }
          changed_.notify_all();
        }) {}

  /// The first line whose "event" is `event` (and that `match` accepts), waiting up to 10 s.
  std::optional<nlohmann::json> wait_for(const std::string& event,
                                         std::function<bool(const nlohmann::json&)> match = {}) {
    std::unique_lock lock(mu_);
    std::optional<nlohmann::json> found;
    changed_.wait_for(lock, 10s, [&] {
      for (const auto& line : lines_) {
        if (line.value("event", "") == event && (!match || match(line))) {
          found = line;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  std::vector<nlohmann::json> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

  std::size_t count(const std::string& event) {
    std::lock_guard lock(mu_);
    return static_cast<std::size_t>(std::ranges::count_if(
        lines_, [&](const nlohmann::json& l) { return l.value("event", "") == event; }));
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<nlohmann::json> lines_;
  log::ScopedLogSink sink_;
};

/// A daemon running on a thread of the test process, on the test's own home and endpoint,
/// with a short terminal kill grace. Destroying it shuts it down and waits for it.
class InProcessDaemon {
 public:
  explicit InProcessDaemon(const TempHome& home, DaemonOptions options = {}) : home_(home) {
    options.home = home.home();
    if (!options.kill_grace) options.kill_grace = 300ms;
    options.on_serving = [this](const std::shared_ptr<Daemon>& daemon) {
      std::lock_guard lock(mu_);
      daemon_ = daemon;
      ready_.notify_all();
    };
    thread_ = std::thread([this, options = std::move(options)]() mutable {
      auto result = run_daemon(std::move(options));
      std::lock_guard lock(mu_);
      result_ = std::move(result);
      ready_.notify_all();
    });
    std::unique_lock lock(mu_);
    ready_.wait_for(lock, 10s, [&] { return daemon_ || result_; });
  }
  ~InProcessDaemon() {
    if (auto d = daemon()) trigger_shutdown(*d);
    thread_.join();
  }

  std::shared_ptr<Daemon> daemon() {
    std::lock_guard lock(mu_);
    return daemon_;
  }

  /// Waits (up to 10 s) for run_daemon to return and gives its result.
  std::optional<std::expected<void, DaemonError>> wait_result() {
    std::unique_lock lock(mu_);
    ready_.wait_for(lock, 10s, [&] { return result_.has_value(); });
    return result_;
  }

  std::string token() const {
    std::ifstream in(home_.file("daemon.token"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  /// A CLI client, connected and greeted.
  ipc::DaemonClient connect() {
    auto client = ipc::connect_daemon(home_.home(), "daemon-test", "0.1.0");
    if (!client) ADD_FAILURE() << "connect: " << client.error().text();
    return std::move(*client);
  }

 private:
  const TempHome& home_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::shared_ptr<Daemon> daemon_;
  std::optional<std::expected<void, DaemonError>> result_;
  std::thread thread_;
};

/// A client that writes and reads raw frames, for what the real client never sends.
class RawClient {
 public:
  explicit RawClient(const std::string& endpoint)
      : stream_(connect(endpoint)),
        reader_([this](std::span<char> buf) -> std::expected<std::size_t, ipc::IoError> {
          auto n = stream_->read(buf);
          if (!n) return std::unexpected(ipc::IoError::from_os(n.error()));
          return *n;
        }) {}

  void send_bytes(std::string_view bytes) { ASSERT_TRUE(stream_->write_all(bytes).has_value()); }

  /// Writes what it can; the daemon may close the stream before taking everything.
  void send_bytes_unchecked(std::string_view bytes) { (void)stream_->write_all(bytes); }

  void send(std::uint64_t id, proto::Call call) {
    auto bytes = ipc::encode_client_frame(proto::ClientFrame{id, std::move(call)});
    ASSERT_TRUE(bytes.has_value()) << bytes.error().text();
    send_bytes(*bytes);
  }

  /// The next frame; none when the daemon ended the stream.
  std::optional<proto::DaemonFrame> next() {
    auto frame = ipc::read_frame<proto::DaemonFrame>(reader_);
    if (!frame) {
      ADD_FAILURE() << "read: " << frame.error().text;
      return std::nullopt;
    }
    return *frame;
  }

  /// Whether the daemon has ended the stream (a reset after unread bytes counts too).
  bool closed() {
    auto frame = ipc::read_frame<proto::DaemonFrame>(reader_);
    return !frame || !frame->has_value();
  }

  /// Says hello and gives the session id ("" when refused).
  std::string hello(const std::string& token, proto::ClientKind kind = proto::ClientKind::kCli) {
    send(1, proto::HelloRequest{1, kind, "raw", "0.1.0", token});
    auto frame = next();
    if (!frame) return {};
    auto* response = std::get_if<proto::HelloResponse>(&frame->answer);
    return response ? response->session_id : std::string();
  }

  platform::LocalStream& stream() { return *stream_; }

 private:
  /// Connects as the daemon client does: a busy endpoint (every pipe instance taken until the
  /// daemon makes the next) is tried again until a deadline.
  static std::shared_ptr<platform::LocalStream> connect(const std::string& endpoint) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto stream = platform::connect_local(endpoint);
    while (!stream && stream.error().is(platform::OsErrorKind::kBusy) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      stream = platform::connect_local(endpoint);
    }
    if (!stream) throw std::runtime_error("connect " + endpoint + ": " + stream.error().text());
    return std::make_shared<platform::LocalStream>(std::move(*stream));
  }

  std::shared_ptr<platform::LocalStream> stream_;
  ipc::BufferedReader reader_;
};

/// A raw client of `daemon`, greeted with its token, and its session id.
inline std::pair<std::unique_ptr<RawClient>, std::string> greeted_client(InProcessDaemon& daemon) {
  auto raw = std::make_unique<RawClient>(daemon.daemon()->endpoint);
  std::string session = raw->hello(daemon.token());
  EXPECT_TRUE(session.starts_with("s_"));
  return {std::move(raw), std::move(session)};
}

/// A daemon on the test's own home with its log lines captured: the fixture of the tests that
/// read its state or talk to it in raw frames.
class DaemonTest : public ::testing::Test {
 protected:
  TempHome home;
  LogCapture logs;
  InProcessDaemon daemon{home};

  Daemon& state() { return *daemon.daemon(); }
  RawClient raw() { return RawClient(daemon.daemon()->endpoint); }
};

/// DaemonTest with a greeted command-line client and its session `s`: the fixture of the call
/// and stream tests.
class DaemonCallTest : public DaemonTest {
 protected:
  ipc::DaemonClient client = daemon.connect();
  std::string s = client.hello().session_id;

  /// The call's response, or a failed test.
  template <class Response>
  Response call_ok(proto::Call request) {
    auto answer = client.call(std::move(request));
    if (!answer) {
      ADD_FAILURE() << answer.error().text();
      return {};
    }
    auto* response = std::get_if<Response>(&*answer);
    if (!response) {
      ADD_FAILURE() << "unexpected answer " << proto::debug_string(*answer);
      return {};
    }
    return *response;
  }

  /// The error answer of the call ("(none)" when it succeeded).
  proto::WireError call_error(proto::Call request) {
    auto answer = client.call(std::move(request));
    if (answer) return {"(none)", "", "", ""};
    return answer.error().wire;
  }

  /// Opens a terminal running `argv` and gives its id ("" and a failed test when refused).
  std::string create_term(std::vector<std::string> argv) {
    auto created = call_ok<proto::TermCreateResponse>(
        proto::TermCreateRequest{s, std::move(argv), "", std::nullopt, "", {}});
    return created.term ? created.term->id : std::string();
  }
};

/// The answer's error, or an empty one with code "(none)".
inline proto::WireError error_of(const proto::DaemonFrame& frame) {
  if (auto* e = std::get_if<proto::WireError>(&frame.answer)) return *e;
  return proto::WireError{"(none)", "", "", ""};
}

/// Why a test of a terminal's output or size skips under wine, whose pseudo console passes no
/// program output on and cannot be resized; on Windows itself it runs.
inline constexpr const char* kWinePseudoConsole =
    "wine's pseudo console neither passes a program's output on nor resizes";

using platform::eventually;
using supervisor::test_child_program;

}  // namespace kiv::daemon::testing
