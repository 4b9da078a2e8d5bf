#pragma once
// SigninBox: kiv with a private home, signing in against a fake gateway, its standard input
// fed from a text (never a console).

#include <optional>
#include <string>
#include <vector>

#include "account/src/session_file.hpp"
#include "account/tests/fake_gateway.hpp"
#include "cli/tests/kiv_process.hpp"
#include "platform/src/clock.hpp"

namespace kiv::cli {

class SigninBox {
 public:
  /// `kiv --home <home> words...` with `input` on stdin, KIV_GATEWAY set to the fake, plus `env`.
  ProcessRun kiv(const std::vector<std::string>& words, const std::string& input = "",
                 std::vector<std::string> env = {}) {
    std::vector<std::string> argv{
        "/bin/sh", "-c", "printf '%s' \"$0\" | \"$@\"", input, kiv_program(), "--home", box.home()};
    argv.insert(argv.end(), words.begin(), words.end());
    env.push_back("KIV_GATEWAY=" + gateway.url());
    return box.run(argv, env);
  }

  std::string session_path() const { return box.home() + "/session.json"; }

  std::optional<account::SessionFile> session() const {
    return account::read_session_file(session_path());
  }

  /// Stores `record` as if a login two hours ago had, its gateway pointed at the fake.
  void sign_in(account::SessionFile record) {
    record.gateway = gateway.url();
    record.signed_in_at = platform::unix_time_ms() - kTwoHoursMs;
    EXPECT_TRUE(platform::create_dirs(box.home()).has_value());
    EXPECT_TRUE(account::write_session_file(record, session_path()).has_value());
  }

  /// Paths of the requests the gateway saw, in order.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& request : gateway.requests())
      out.push_back(request.method + " " + request.path);
    return out;
  }

  static constexpr std::int64_t kTwoHoursMs = 2 * 3600 * 1000;

  KivSandbox box;
  account::FakeGateway gateway;
};

}  // namespace kiv::cli
