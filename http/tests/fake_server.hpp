#pragma once
// FakeServer: an HTTP server on 127.0.0.1 (a free port) inside the test process, scripted per
// route with cpp-httplib, recording the requests it was sent.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace kiv::http {

/// What the fake server saw of one request.
struct SeenRequest {
  std::string method;
  std::string path;
  httplib::Headers headers;
  std::string body;
};

/// Runs an httplib server (plain, or a given SSLServer) until the test ends.
class FakeServer {
 public:
  FakeServer() : FakeServer(std::make_unique<httplib::Server>()) {}
  explicit FakeServer(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {
    // Recorded before the answer is written, so a client that has its answer finds it here.
    server_->set_post_routing_handler([this](const httplib::Request& request, httplib::Response&) {
      std::lock_guard lock(mutex_);
      seen_.push_back({request.method, request.path, request.headers, request.body});
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) ADD_FAILURE() << "the fake server found no port";
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() before the loop runs would be lost and leave the loop (and the join) waiting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    if (!server_->is_running()) ADD_FAILURE() << "the fake server did not start";
  }
  ~FakeServer() {
    release();
    server_->stop();
    thread_.join();
  }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  httplib::Server& routes() { return *server_; }
  int port() const { return port_; }
  /// "http://127.0.0.1:{port}{path}" (or https for an SSLServer).
  std::string url(const std::string& path, const std::string& scheme = "http") const {
    return fmt::format("{}://127.0.0.1:{}{}", scheme, port_, path);
  }

  /// Blocks a handler, as a stalled server does, until the test ends (at most two minutes).
  void hold() {
    std::unique_lock lock(mutex_);
    released_cv_.wait_for(lock, std::chrono::minutes(2), [this] { return released_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    released_cv_.notify_all();
  }

  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::vector<SeenRequest> seen_;
};

}  // namespace kiv::http
