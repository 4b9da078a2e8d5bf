#pragma once
// FakeGateway: the sign-in gateway played by the shared fake server on 127.0.0.1, answering
// each route as the test scripted it.

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "http/tests/fake_server.hpp"

namespace kiv::account {

/// How the fake answers one route.
struct FakeReply {
  int status = 200;
  std::string body;
  std::vector<std::string> set_cookies;
  std::vector<std::pair<std::string, std::string>> headers;  // further header lines
  std::string content_type = "application/json";
  /// The gateway stops answering: the request is taken and the answer held until the test ends.
  bool stalls = false;
};

/// A base URL on which nothing listens (port 1 of this machine refuses connections).
inline constexpr const char* kUnreachableGateway = "http://127.0.0.1:1";

class FakeGateway {
 public:
  FakeGateway() {
    auto handle = [this](const httplib::Request& request, httplib::Response& response) {
      answer(request, response);
    };
    server_.routes().Get(".*", handle);
    server_.routes().Post(".*", handle);
  }

  /// "http://127.0.0.1:PORT", the base URL to sign in against.
  std::string url() const { return server_.url(""); }

  /// Scripts the answer to `method` `path`; unscripted routes answer 404 with no body.
  void on(const std::string& method, const std::string& path, FakeReply reply) {
    std::lock_guard lock(mu_);
    replies_[{method, path}] = std::move(reply);
  }

  /// Every request answered so far, in order (header names compare without case); recorded
  /// before the answer goes out, so a finished call is always in it.
  std::vector<http::SeenRequest> requests() const {
    std::lock_guard lock(mu_);
    return seen_;
  }

  /// The value of header `name` in `request`, or "" when it has none.
  static std::string header(const http::SeenRequest& request, const std::string& name) {
    auto found = request.headers.find(name);
    return found == request.headers.end() ? std::string() : found->second;
  }

 private:
  void answer(const httplib::Request& request, httplib::Response& response) {
    FakeReply reply{.status = 404, .content_type = ""};
    {
      std::lock_guard lock(mu_);
      seen_.push_back({request.method, request.path, request.headers, request.body});
      auto found = replies_.find({request.method, request.path});
      if (found != replies_.end()) reply = found->second;
    }
    if (reply.stalls) server_.hold();
    response.status = reply.status;
    for (const auto& cookie : reply.set_cookies) response.headers.emplace("Set-Cookie", cookie);
    for (const auto& [name, value] : reply.headers) response.headers.emplace(name, value);
    if (!reply.content_type.empty() || !reply.body.empty())
      response.set_content(reply.body,
                           reply.content_type.empty() ? "text/plain" : reply.content_type);
  }

  mutable std::mutex mu_;
  std::map<std::pair<std::string, std::string>, FakeReply> replies_;
  std::vector<http::SeenRequest> seen_;
  http::FakeServer server_;  // last: stopped first, while the replies still exist
};

}  // namespace kiv::account
