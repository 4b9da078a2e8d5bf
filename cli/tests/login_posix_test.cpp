// kiv login against a fake gateway, with standard input fed from a text.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/tests/signin_box.hpp"

namespace kiv::cli {
namespace {

using account::FakeGateway;
using account::FakeReply;

const std::string kLink = "https://app.example/signin?signin=kivs_abcdef123&utm=mail\n";
const std::string kCookieError =
    "error: the gateway sent a session cookie that is not visible ASCII or is over 4096 bytes\n"
    "  hint: nothing was stored; sign in with a device token instead: kiv login --token\n";

TEST(Login, EmailLinkStoresTheSessionCookie) {
  SigninBox box;
  box.gateway.on("POST", "/session/start", {.body = R"({"expiresInMs":"600000"})"});
  box.gateway.on(
      "POST", "/session/verify",
      {.body = R"({"principal":{"role":"owner","account":"acme"},"expiresAt":"1800000000000"})",
       .set_cookies = {"theme=dark", "kiv_session=s3cr=t; Path=/; HttpOnly"}});
  // Two trailing slashes are dropped from the gateway before any route is added.
  auto run = box.kiv({"login", "--gateway", box.gateway.url() + "//"}, "me@example.com\n" + kLink);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "✓ a sign in link is on its way to me@example.com (valid 10 min)\n"
            "→ copy the link from the mail (do not open it: it works once) and paste it here\n"
            "✓ signed in as the owner of account acme\n"
            "→ next: kiv onboard\n");
  EXPECT_EQ(run.err, "") << "no prompt without a console";
  auto seen = box.gateway.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/session/start");
  EXPECT_EQ(seen[0].body, R"({"email":"me@example.com"})");
  EXPECT_EQ(seen[1].path, "/session/verify");
  EXPECT_EQ(seen[1].body, R"({"token":"kivs_abcdef123"})");
  auto session = box.session();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->gateway, box.gateway.url());
  EXPECT_EQ(session->via, "session");
  EXPECT_EQ(session->credential, "s3cr=t");
  EXPECT_EQ(session->expires_at, 1800000000000);
  EXPECT_EQ(session->principal, (nlohmann::json{{"role", "owner"}, {"account", "acme"}}));
  EXPECT_GT(session->signed_in_at, 0);
}

TEST(Login, LinkValidityInMinutes) {
  struct Case {
    const char* start_body;
    const char* minutes;
  };
  const Case cases[] = {
      {R"({"expiresInMs":"600000"})", "valid 10 min"},
      {R"({"expiresInMs":59999})", "valid 0 min"},
      {R"({})", "valid 15 min"},
      {R"({"expiresInMs":null})", "valid 15 min"},
      {R"({"expiresInMs":-60000})", "valid -1 min"},
      {R"({"expiresInMs":1.5})", "valid 15 min"},
      {"not json", "valid 15 min"},
  };
  SigninBox box;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start_body);
    box.gateway.on("POST", "/session/start", {.body = c.start_body});
    // No verify route: the run ends at the refused link, after the line that matters here.
    auto run = box.kiv({"login", "--email", "a@b"}, kLink);
    EXPECT_NE(run.out.find(c.minutes), std::string::npos) << run.out;
  }
}

TEST(Login, DeviceTokenFromTheEnvironment) {
  SigninBox box;
  box.gateway.on("GET", "/bootstrap", {.body = R"({"principal":{"id":"dev-1"}})"});
  // --email is ignored on the device-token road.
  auto run =
      box.kiv({"--json", "login", "--token", "--email", "x@y"}, "", {"KIV_TOKEN=kiv_T0k-en"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out), (nlohmann::json{{"gateway", box.gateway.url()},
                                                            {"principal", {{"id", "dev-1"}}},
                                                            {"signedIn", true},
                                                            {"via", "device"}}));
  auto seen = box.gateway.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(FakeGateway::header(seen[0], "authorization"), "Bearer kiv_T0k-en");
  auto session = box.session();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->via, "device");
  EXPECT_EQ(session->credential, "kiv_T0k-en");
  EXPECT_EQ(session->expires_at, 0);
}

TEST(Login, DeviceTokenReadFromStandardInputWhenTheVariableIsEmpty) {
  SigninBox box;
  box.gateway.on("GET", "/bootstrap", {.body = R"({"principal":null})"});
  auto run = box.kiv({"login", "--token"}, "  kiv_typed \n", {"KIV_TOKEN="});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "✓ signed in as member ?\n→ next: kiv onboard\n");
  ASSERT_EQ(box.gateway.requests().size(), 1u);
  EXPECT_EQ(FakeGateway::header(box.gateway.requests()[0], "authorization"), "Bearer kiv_typed");
}

TEST(Login, RefusalsAndBadInputEndWithTheirErrorAndNoSession) {
  struct Case {
    const char* why;
    std::vector<std::string> words;
    std::string input;
    std::vector<std::string> env;
    std::vector<std::pair<std::string, FakeReply>> routes;
    int status;
    std::string err;
    std::size_t requests;
  };
  const std::string token_hint = "  hint: the owner of the account issues it; it is shown once\n";
  const Case cases[] = {
      {"address without at sign",
       {"login"},
       "me.example.com\n",
       {},
       {},
       2,
       "error: «me.example.com» is not an email address\n"
       "  hint: kiv login --email you@example.com, or kiv login --token with a device token\n",
       0},
      {"end of input gives an empty address",
       {"login"},
       "",
       {},
       {},
       2,
       "error: «» is not an email address\n"
       "  hint: kiv login --email you@example.com, or kiv login --token with a device token\n",
       0},
      {"start refused",
       {"login", "--email", "a@b"},
       "",
       {},
       {{"/session/start", {.status = 400, .body = R"({"message":"unknown address"})"}}},
       2,
       "error: the gateway did not send the link: unknown address (HTTP 400)\n",
       1},
      {"start redirected",
       {"login", "--email", "a@b"},
       "",
       {},
       {{"/session/start",
         {.status = 307, .headers = {{"Location", "https://elsewhere.example/"}}}}},
       1,
       "error: the gateway did not send the link: no reason given (HTTP 307)\n",
       1},
      {"pasted text without a code",
       {"login", "--email", "a@b"},
       "https://app.example/?signin=kivs_short\n",
       {},
       {{"/session/start", {}}},
       2,
       "error: that is not a sign in link\n"
       "  hint: paste the whole link from the mail, it contains ?signin=kivs_…\n",
       1},
      {"verify refused",
       {"login", "--email", "a@b"},
       kLink,
       {},
       {{"/session/start", {}},
        {"/session/verify", {.status = 401, .body = R"({"message":"used"})"}}},
       4,
       "error: the link did not open a session: used (HTTP 401)\n"
       "  hint: links work once and for 15 minutes: run kiv login again\n",
       2},
      {"verify without the cookie",
       {"login", "--email", "a@b"},
       kLink,
       {},
       {{"/session/start", {}},
        {"/session/verify", {.set_cookies = {"kiv_sessions=x", "kiv_session="}}}},
       1,
       "error: the gateway opened a session but sent no cookie\n",
       2},
      {"cookie with a blank",
       {"login", "--email", "a@b"},
       kLink,
       {},
       {{"/session/start", {}}, {"/session/verify", {.set_cookies = {"kiv_session=a b"}}}},
       1,
       kCookieError,
       2},
      {"cookie with a tab",
       {"login", "--email", "a@b"},
       kLink,
       {},
       {{"/session/start", {}}, {"/session/verify", {.set_cookies = {"kiv_session=a\tb"}}}},
       1,
       kCookieError,
       2},
      {"folded cookie header",
       {"login", "--email", "a@b"},
       kLink,
       {},
       {{"/session/start", {}},
        {"/session/verify", {.set_cookies = {"kiv_session=abc\r\n X-Injected: 1"}}}},
       1,
       kCookieError,
       2},
      {"cookie over 4096 bytes",
       {"login", "--email", "a@b"},
       kLink,
       {},
       {{"/session/start", {}},
        {"/session/verify", {.set_cookies = {"kiv_session=" + std::string(4097, 'c')}}}},
       1,
       kCookieError,
       2},
      {"token without its prefix",
       {"login", "--token"},
       "",
       {"KIV_TOKEN=abc"},
       {},
       2,
       "error: a device token starts with kiv_\n" + token_hint,
       0},
      {"token with a line break",
       {"login", "--token"},
       "",
       {"KIV_TOKEN=kiv_a\rx-injected: 1"},
       {},
       2,
       "error: a device token holds only visible ASCII characters, at most 4096 of them\n" +
           token_hint,
       0},
      {"token refused",
       {"login", "--token"},
       "",
       {"KIV_TOKEN=kiv_old"},
       {{"/bootstrap", {.status = 403, .body = "<html>no</html>", .content_type = "text/html"}}},
       4,
       "error: the gateway refused the token: no reason given (HTTP 403)\n"
       "  hint: check the token, or ask for a new one\n",
       1},
      {"gateway down",
       {"login", "--token", "--gateway", account::kUnreachableGateway},
       "",
       {"KIV_TOKEN=kiv_x"},
       {},
       3,
       "",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    SigninBox box;
    for (const auto& [path, reply] : c.routes)
      box.gateway.on(path == "/bootstrap" ? "GET" : "POST", path, reply);
    auto run = box.kiv(c.words, c.input, c.env);
    EXPECT_EQ(run.status, c.status);
    if (c.err.empty()) {
      EXPECT_TRUE(run.err.starts_with("error: cannot reach http://127.0.0.1:1/bootstrap: "))
          << run.err;
      EXPECT_NE(
          run.err.find("hint: check the network, or the gateway with --gateway / KIV_GATEWAY"),
          std::string::npos);
    } else {
      EXPECT_EQ(run.err, c.err);
    }
    EXPECT_EQ(box.gateway.requests().size(), c.requests);
    EXPECT_FALSE(box.session().has_value());
  }
}

// A principal 127 deep or 2 MiB big was stored, "signed in" said, and then whoami found
// nobody signed in: login stores only what the next command can read.
TEST(Login, RefusesAnAnswerItCouldNotReadBack) {
  struct Case {
    const char* why;
    std::string principal;
    std::string refusal;  // empty: signed in
  };
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  const std::string hint =
      "\n  hint: its principal cannot be kept in session.json; nothing was stored\n";
  const Case cases[] = {
      {"nested as deep as the file can hold", nested(126), ""},
      {"nested 127 deep", nested(127), "error: the gateway's answer is nested too deep" + hint},
      {"two MiB", '"' + std::string(2 << 20, 'x') + '"',
       "error: the gateway's answer is too large" + hint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    SigninBox box;
    box.gateway.on("GET", "/bootstrap", {.body = R"({"principal":)" + c.principal + "}"});
    auto login = box.kiv({"login", "--token"}, "", {"KIV_TOKEN=kiv_x"});
    auto whoami = box.kiv({"whoami"});
    if (c.refusal.empty()) {
      EXPECT_EQ(login.status, 0) << login.err;
      EXPECT_EQ(whoami.status, 0) << whoami.err;
      continue;
    }
    EXPECT_EQ(login.status, 1);
    EXPECT_EQ(login.err, c.refusal);
    EXPECT_FALSE(std::filesystem::exists(box.session_path()));
    EXPECT_EQ(whoami.status, 4);
  }
}

TEST(Login, JsonModeKeepsStandardOutputForTheDocument) {
  SigninBox box;
  box.gateway.on("POST", "/session/start", {});
  box.gateway.on("POST", "/session/verify",
                 {.body = R"({"principal":{"id":"u1"}})", .set_cookies = {"kiv_session=c"}});
  auto run = box.kiv({"--json", "login"}, "a@b\n" + kLink);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out), (nlohmann::json{{"gateway", box.gateway.url()},
                                                            {"principal", {{"id", "u1"}}},
                                                            {"signedIn", true},
                                                            {"via", "session"}}));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(box.session()->expires_at, 0);
}

// A principal with control characters must not drive the console.
TEST(Login, PrincipalTextReachesTheConsoleWithoutControls) {
  SigninBox box;
  box.gateway.on("GET", "/bootstrap", {.body = R"({"principal":{"role":"own\u001b[2Jer"}})"});
  auto run = box.kiv({"login", "--token"}, "", {"KIV_TOKEN=kiv_x"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "✓ signed in as the own[2Jer\n→ next: kiv onboard\n");
}

}  // namespace
}  // namespace kiv::cli
