#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "http/src/client.hpp"
#include "http/tests/fake_server.hpp"
#include "platform/tests/env_override.hpp"

namespace kiv::http {
namespace {

using namespace std::chrono_literals;

Policy test_policy() {
  return Policy{.user_agent = "kiv-test/1", .total_timeout = 60s, .body_cap = 1024};
}

/// A sink that keeps what it was given, and can refuse the head or a piece.
struct KeepingSink : BodySink {
  bool accept_head = true;
  bool accept_data = true;
  int heads = 0;
  Head head;
  std::string body;
  bool on_head(const Head& h) override {
    ++heads;
    head = h;
    return accept_head;
  }
  bool on_data(std::string_view piece) override {
    body += piece;
    return accept_data;
  }
};

/// fetch, with the body kept in `body` and the head given back like stream does.
std::expected<Head, Failure> fetch_into(const Client& client, const Request& request,
                                        std::string& body) {
  auto answer = client.fetch(request);
  if (!answer) return std::unexpected(answer.error());
  body = answer->body;
  return static_cast<Head>(*answer);
}

TEST(Client, SendsTheRequestAsGivenWithoutAskingForCompression) {
  FakeServer server;
  server.routes().Post("/session/start", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"ok":true})", "application/json");
  });
  server.routes().Get("/bootstrap", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  Client client(test_policy());

  auto posted = client.fetch(
      {.method = "POST",
       .url = server.url("/session/start"),
       .headers = {{"content-type", "application/json"}, {"authorization", "Bearer kiv_x"}},
       .body = R"({"email":"a@b"})"});
  ASSERT_TRUE(posted) << posted.error().text();
  auto got = client.fetch({.url = server.url("/bootstrap"), .body = "dropped"});
  ASSERT_TRUE(got) << got.error().text();

  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, R"({"email":"a@b"})");
  EXPECT_EQ(seen[0].headers.find("content-type")->second, "application/json");
  EXPECT_EQ(seen[0].headers.find("authorization")->second, "Bearer kiv_x");
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].body, "");
  for (const auto& request : seen) {
    EXPECT_EQ(request.headers.find("user-agent")->second, "kiv-test/1");
    EXPECT_EQ(request.headers.count("accept-encoding"), 0u);
    EXPECT_EQ(request.headers.count("expect"), 0u);
  }
}

TEST(Client, LoopbackHostsGoPastAProxy) {
  FakeServer server;
  server.routes().Get("/x", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("direct", "text/plain");
  });
  platform::EnvOverride env;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    env.set(name, "http://127.0.0.1:9");  // nothing listens there
  }
  env.set("no_proxy", std::nullopt);
  env.set("NO_PROXY", std::nullopt);
  auto answer = Client(test_policy()).fetch({.url = server.url("/x")});
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->body, "direct");
}

TEST(Client, OtherHostsGoThroughTheProxyOfTheEnvironment) {
  // A name that never resolves: only a proxy can be asked for it.
  FakeServer proxy;
  proxy.routes().set_error_handler(
      [](const httplib::Request&, httplib::Response& res) { res.status = 403; });
  platform::EnvOverride env;
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy", "no_proxy", "NO_PROXY"}) {
    env.set(name, std::nullopt);
  }
  env.set("https_proxy", proxy.url(""));
  auto answer = Client(test_policy()).fetch({.url = "https://gateway.invalid/x"});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, FailureKind::kCannotReach) << answer.error().text();
  const auto seen = proxy.seen();
  ASSERT_EQ(seen.size(), 1u) << answer.error().text();
  EXPECT_EQ(seen[0].method, "CONNECT");
  EXPECT_EQ(seen[0].path, "gateway.invalid:443");
}

TEST(Client, PostWithoutBodySendsAnEmptyBody) {
  FakeServer server;
  server.routes().Post("/session/signout",
                       [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  auto answer =
      Client(test_policy()).fetch({.method = "POST", .url = server.url("/session/signout")});
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->status, 204);
  ASSERT_EQ(server.seen().size(), 1u);
  EXPECT_EQ(server.seen()[0].headers.find("content-length")->second, "0");
}

TEST(Client, KeepsEveryValueOfARepeatedHeaderInOrder) {
  FakeServer server;
  server.routes().Get("/c", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "a=1; Path=/");
    res.set_header("X-Other", "x");
    res.set_header("set-cookie", "kiv_session=abc=; HttpOnly");
    res.set_content("", "text/plain");
  });
  auto answer = Client(test_policy()).fetch({.url = server.url("/c")});
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->header_values("SET-COOKIE"),
            (std::vector<std::string>{"a=1; Path=/", "kiv_session=abc=; HttpOnly"}));
  EXPECT_EQ(answer->url, server.url("/c"));
}

TEST(Client, ErrorStatusesAreAnswersOrFailuresByPolicy) {
  FakeServer server;
  server.routes().Get("/x", [](const httplib::Request&, httplib::Response& res) {
    res.status = 401;
    res.set_content(R"({"message":"no"})", "application/json");
  });
  auto answered = Client(test_policy()).fetch({.url = server.url("/x")});
  ASSERT_TRUE(answered) << answered.error().text();
  EXPECT_EQ(answered->status, 401);
  EXPECT_EQ(answered->body, R"({"message":"no"})");

  Policy failing = test_policy();
  failing.error_statuses_fail = true;
  KeepingSink sink;
  auto refused = Client(failing).stream({.url = server.url("/x")}, sink);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, FailureKind::kRefused);
  EXPECT_EQ(refused.error().status, 401);
  EXPECT_EQ(refused.error().text(), server.url("/x") + " answered 401");
  EXPECT_EQ(sink.heads, 0) << "the sink never sees an error answer";
}

TEST(Client, BodyCapHoldsWithAndWithoutADeclaredLength) {
  struct Case {
    std::size_t size;
    bool chunked;
    bool fits;
  };
  const Case cases[] = {
      {1024, false, true}, {1025, false, false}, {1024, true, true},
      {1025, true, false}, {0, false, true},     {5000, true, false},
  };
  FakeServer server;
  server.routes().Get(
      R"(/body/(\d+)/(\w+))", [](const httplib::Request& req, httplib::Response& res) {
        const auto size = std::stoul(req.matches[1]);
        auto data = std::make_shared<std::string>(size, 'x');
        if (req.matches[2] == "chunked") {
          res.set_chunked_content_provider(
              "application/octet-stream", [data](std::size_t, httplib::DataSink& sink) {
                for (std::size_t at = 0; at < data->size(); at += 100) {
                  sink.write(data->data() + at, std::min<std::size_t>(100, data->size() - at));
                }
                sink.done();
                return true;
              });
        } else {
          res.set_content(*data, "application/octet-stream");
        }
      });
  for (bool streamed : {false, true}) {
    for (const auto& c : cases) {
      const std::string url =
          server.url(fmt::format("/body/{}/{}", c.size, c.chunked ? "chunked" : "whole"));
      SCOPED_TRACE(url + (streamed ? " streamed" : " whole"));
      KeepingSink sink;
      auto answer = streamed ? Client(test_policy()).stream({.url = url}, sink)
                             : fetch_into(Client(test_policy()), {.url = url}, sink.body);
      if (c.fits) {
        ASSERT_TRUE(answer) << answer.error().text();
        EXPECT_EQ(sink.body.size(), c.size);
        EXPECT_EQ(answer->content_length,
                  c.chunked ? std::nullopt : std::optional<std::uint64_t>(c.size));
      } else {
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().kind, FailureKind::kTooLarge) << answer.error().text();
        EXPECT_LE(sink.body.size(), 1024u);
      }
    }
  }
}

TEST(Client, FollowsAtMostTheRedirectsItsPolicyAllows) {
  FakeServer server;
  // /hop/N redirects to /hop/N-1; /hop/0 answers.
  server.routes().Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const int left = std::stoi(req.matches[1]);
    if (left == 0) {
      res.set_content("arrived", "text/plain");
    } else {
      res.set_redirect(fmt::format("/hop/{}", left - 1), left % 2 == 0 ? 302 : 307);
    }
  });
  server.routes().Get("/away", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://example.invalid/kiv", 302);
  });
  server.routes().Get("/creds", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://u:hunter2@example.invalid/kiv", 302);
  });
  struct Case {
    std::string path;
    int max_redirects;
    int status;          // 0: the exchange fails
    const char* detail;  // part of the failure's text
  };
  const Case cases[] = {
      {"/hop/5", 5, 200, ""},
      {"/hop/6", 5, 0, "more than 5 redirects"},
      {"/hop/1", 0, 307, ""},
      {"/away", 5, 0, "refused a redirect to http://example.invalid/kiv"},
      {"/creds", 5, 0, "refused a redirect to http://example.invalid/kiv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Policy policy = test_policy();
    policy.max_redirects = c.max_redirects;
    auto answer = Client(policy).fetch({.url = server.url(c.path)});
    if (c.status != 0) {
      ASSERT_TRUE(answer) << answer.error().text();
      EXPECT_EQ(answer->status, c.status);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().kind, FailureKind::kCannotReach);
      EXPECT_NE(answer.error().text().find(c.detail), std::string::npos) << answer.error().text();
      EXPECT_EQ(answer.error().text().find("hunter2"), std::string::npos);
    }
  }
}

TEST(Client, RefusesAddressesAndHeadersBeforeSendingAnything) {
  FakeServer server;
  struct Case {
    Request request;
    FailureKind kind;
  };
  const Case cases[] = {
      {{.url = "http://example.com/x"}, FailureKind::kBadAddress},
      {{.url = "ftp://127.0.0.1/x"}, FailureKind::kBadAddress},
      {{.url = server.url("/x"), .headers = {{"authorization", "Bearer a\r\nx-evil: 1"}}},
       FailureKind::kBadHeader},
      {{.url = server.url("/x"), .headers = {{"bad:name", "v"}}}, FailureKind::kBadHeader},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.url);
    auto answer = Client(test_policy()).fetch(c.request);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, c.kind);
  }
  EXPECT_TRUE(server.seen().empty());
}

TEST(Client, UnreachableHostNamesTheAddressWithoutItsPassword) {
  // A privileged port that no test server can take: nothing listens there.
  const int port = 1;
  const std::string url = fmt::format("http://kiv:hunter2@127.0.0.1:{}/latest.json", port);
  auto answer = Client(test_policy()).fetch({.url = url});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, FailureKind::kCannotReach);
  EXPECT_EQ(answer.error().url, fmt::format("http://127.0.0.1:{}/latest.json", port));
  EXPECT_TRUE(answer.error().text().starts_with("cannot reach http://127.0.0.1:"))
      << answer.error().text();
  EXPECT_EQ(answer.error().text().find("hunter2"), std::string::npos);
}

TEST(Client, GivesUpOnServersThatStallOrNeverAnswer) {
  FakeServer server;
  server.routes().Get("/silent", [&](const httplib::Request&, httplib::Response& res) {
    server.hold();
    res.set_content("late", "text/plain");
  });
  server.routes().Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain",
                                     [&](std::size_t offset, httplib::DataSink& sink) {
                                       if (offset == 0) return sink.write("first bytes", 11);
                                       server.hold();
                                       return false;
                                     });
  });
  struct Case {
    const char* path;
    Policy policy;
    const char* detail;  // the start of the failure's own words
  };
  const Case cases[] = {
      {"/silent",
       {.user_agent = "t", .total_timeout = 1s, .stall_window = 0s},
       "no answer within 1000 ms"},
      {"/silent",
       {.user_agent = "t", .head_timeout = 1s, .stall_window = 0s},
       "no answer within 1000 ms"},
      {"/silent", {.user_agent = "t", .stall_window = 1s}, "Operation too slow"},
      {"/trickle", {.user_agent = "t", .stall_window = 1s}, "Operation too slow"},
      {"/trickle",
       {.user_agent = "t", .total_timeout = 1s, .stall_window = 0s},
       "no answer within 1000 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto start = std::chrono::steady_clock::now();
    KeepingSink sink;
    auto answer = Client(c.policy).stream({.url = server.url(c.path)}, sink);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, FailureKind::kCannotReach) << answer.error().text();
    EXPECT_TRUE(answer.error().detail.starts_with(c.detail)) << answer.error().detail;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s) << "gave up late";
  }
}

TEST(Client, ConnectionDroppedMidBodyIsAFailureNotAShortBody) {
  FakeServer server;
  server.routes().Get("/cut", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "application/octet-stream",
                             [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset == 0) return sink.write("only these bytes", 16);
                               return false;  // drops the connection
                             });
  });
  KeepingSink sink;
  auto answer = Client(test_policy()).stream({.url = server.url("/cut")}, sink);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, FailureKind::kCannotReach) << answer.error().text();
  EXPECT_EQ(sink.head.content_length, 1000u);
}

TEST(Client, TheSinkCanStopTheTransfer) {
  FakeServer server;
  server.routes().Get("/data", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(500, 'y'), "application/octet-stream");
  });
  for (bool refuse_head : {true, false}) {
    SCOPED_TRACE(refuse_head ? "head refused" : "data refused");
    KeepingSink sink;
    sink.accept_head = !refuse_head;
    sink.accept_data = false;
    auto answer = Client(test_policy()).stream({.url = server.url("/data")}, sink);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, FailureKind::kStopped);
    EXPECT_EQ(sink.heads, 1);
    EXPECT_EQ(sink.body.empty(), refuse_head);
  }
}

TEST(Client, ReadsJsonBodiesAndRefusesJunkAndDeepNesting) {
  struct Case {
    std::string body;
    bool json;
  };
  const Case cases[] = {
      {R"({"principal":{"email":"a@b"}})", true},
      {"null", true},
      {"", false},
      {"<html>oops</html>", false},
      {R"({"a":1} trailing)", false},
      {"\"\xff\"", false},
      {std::string(128, '[') + std::string(128, ']'), true},
      {std::string(129, '[') + std::string(129, ']'), false},
      {R"(["[[[[","\"[["])", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 40));
    Response response;
    response.url = "https://gateway.example/bootstrap";
    response.body = c.body;
    auto value = read_json(response);
    EXPECT_EQ(value.has_value(), c.json);
    if (!value) {
      EXPECT_EQ(value.error().kind, FailureKind::kNotJson);
    }
  }
}

}  // namespace
}  // namespace kiv::http
