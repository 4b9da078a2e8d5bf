// Sign-in commands against a gateway that takes the request and never answers: each ends at
// the gateway's time limit with its own outcome, and none hangs.
#include <future>
#include <memory>

#include <gtest/gtest.h>

#include "cli/tests/signin_box.hpp"

namespace kiv::cli {
namespace {

TEST(GatewayStall, EachCommandEndsAtTheTimeLimitWithItsOwnOutcome) {
  const std::string hint =
      "  hint: check the network, or the gateway with --gateway / KIV_GATEWAY\n";
  struct Case {
    const char* why;
    std::optional<account::SessionFile> session;
    std::vector<std::string> words;
    std::vector<std::string> env;
    std::string route;
    int status;
    std::string err;  // {url} stands for the stalled route's address
    std::string out_end;
    bool session_after;
  };
  const Case cases[] = {
      {"login by device token",
       std::nullopt,
       {"login", "--token"},
       {"KIV_TOKEN=kiv_tok"},
       "/bootstrap",
       3,
       "error: cannot reach {url}: no answer within 30000 ms\n" + hint,
       "",
       false},
      {"login by e-mail",
       std::nullopt,
       {"login", "--email", "me@example.com"},
       {},
       "/session/start",
       3,
       "error: cannot reach {url}: no answer within 30000 ms\n" + hint,
       "",
       false},
      {"whoami falls back to what the machine remembers",
       account::SessionFile{.via = "device", .credential = "kiv_dev", .principal = {{"id", "u2"}}},
       {"whoami"},
       {},
       "/bootstrap",
       0,
       "",
       "! the gateway did not answer: this is what the machine remembers\n",
       true},
      {"logout keeps the session",
       account::SessionFile{.via = "session", .credential = "cookie", .principal = nullptr},
       {"logout"},
       {},
       "/session/signout",
       3,
       "error: the gateway did not end the session; nothing was deleted\n"
       "  hint: try again when the gateway answers\n",
       "",
       true},
  };
  // All at once: each waits out the same 30 s limit.
  std::vector<std::unique_ptr<SigninBox>> boxes;
  std::vector<std::future<ProcessRun>> runs;
  for (const auto& c : cases) {
    auto& box = *boxes.emplace_back(std::make_unique<SigninBox>());
    box.gateway.on(c.route == "/bootstrap" ? "GET" : "POST", c.route, {.stalls = true});
    if (c.session) box.sign_in(*c.session);
    runs.push_back(
        std::async(std::launch::async, [&box, &c] { return box.kiv(c.words, "", c.env); }));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.why);
    const ProcessRun run = runs[i].get();
    std::string err = c.err;
    if (auto at = err.find("{url}"); at != std::string::npos)
      err.replace(at, 5, boxes[i]->gateway.url() + c.route);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err, err);
    EXPECT_TRUE(run.out.ends_with(c.out_end)) << run.out;
    EXPECT_EQ(boxes[i]->session().has_value(), c.session_after);
    EXPECT_EQ(boxes[i]->paths().size(), 1u) << "one call, not retried";
  }
}

}  // namespace
}  // namespace kiv::cli
