#pragma once
// A fake release server for the update tests, and the release site pointing at it.

#include <string>

#include "http/tests/fake_server.hpp"
#include "update/src/release_lookup.hpp"

namespace kiv::update {

inline constexpr std::string_view kTarget = "x86_64-unknown-linux-gnu";

/// A release server on 127.0.0.1 serving `/cli/...` as each test scripts it.
struct FakeReleases {
  http::FakeServer server;
  std::string base() const { return server.url("/cli"); }
  ReleaseSite site() const {
    return ReleaseSite{.base = base(),
                       .target = std::string(kTarget),
                       .policy = download_agent("0.1.0", kTarget),
                       .links = {.releases_page = "https://releases.example",
                                 .source = "https://source.example",
                                 .install_script = "https://install.example/i.sh"}};
  }
  /// Serves `body` with `status` at `path` (under /cli).
  void serve(const std::string& path, std::string body, int status = 200,
             const std::string& type = "application/json") {
    server.routes().Get("/cli" + path,
                        [body, status, type](const httplib::Request&, httplib::Response& res) {
                          res.status = status;
                          res.set_content(body, type);
                        });
  }
};

}  // namespace kiv::update
