/*
 * Tests the gateway client against a scripted fake gateway on this machine and against real TLS
 * servers. The pure helpers are checked from tables: gateway_refusal's mapping from status and
 * body to code and message, find_session_cookie's choice among set-cookie values, and
 * session_auth_header's choice of header. The exchange tests send real requests, then inspect what
 * the fake recorded or what came back. They cover request bodies and headers, bodies read as JSON
 * or null, cookie order, unfollowed redirects, named failures with hints, certificate trust, and
 * the refusal of a credential that cannot go into a header.
 */
#include "account/src/gateway.hpp"

#include <gtest/gtest.h>

#include "account/tests/fake_gateway.hpp"
#include "platform/src/files.hpp"
#include "platform/tests/env_override.hpp"
#include "platform/tests/scratch_dir.hpp"
#include "tls/tests/test_ca.hpp"

namespace kiv::account {
namespace {

TEST(GatewayRefusal, CodeFollowsTheStatusAndReasonTheMessage) {
  struct Case {
    std::uint16_t status;
    const char* body;
    base::ErrorCode code;
    const char* message;
  };
  // A non-string message (7), a non-object body (null or an array) and a missing key all give "no
  // reason given", while an empty string message stays empty. The 201 and 302 cases show that only
  // the listed statuses get a code other than internal.
  const Case cases[] = {
      {400, R"({"message":"bad email"})", base::ErrorCode::kInvalidArgument,
       "what: bad email (HTTP 400)"},
      {422, R"({"message":""})", base::ErrorCode::kInvalidArgument, "what:  (HTTP 422)"},
      {401, R"({"message":"token revoked"})", base::ErrorCode::kUnauthenticated,
       "what: token revoked (HTTP 401)"},
      {403, "null", base::ErrorCode::kUnauthenticated, "what: no reason given (HTTP 403)"},
      {503, R"({"message":7})", base::ErrorCode::kUnavailable, "what: no reason given (HTTP 503)"},
      {404, R"({})", base::ErrorCode::kInternal, "what: no reason given (HTTP 404)"},
      {500, R"(["message"])", base::ErrorCode::kInternal, "what: no reason given (HTTP 500)"},
      {201, R"({"message":"created"})", base::ErrorCode::kInternal, "what: created (HTTP 201)"},
      {302, "null", base::ErrorCode::kInternal, "what: no reason given (HTTP 302)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    auto error =
        gateway_refusal("what", {.body = nlohmann::json::parse(c.body), .status = c.status});
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.message, c.message);
    // A refusal carries no hint, unlike the transport failures tested below.
    EXPECT_FALSE(error.hint.has_value());
  }
}

TEST(FindSessionCookie, TakesTheFirstNonEmptySessionValue) {
  struct Case {
    const char* why;
    std::vector<std::string> set_cookies;
    std::optional<std::string> value;
  };
  // The cases cover the split at the first '=', skipping an empty value, trimming, case-sensitive
  // names, a blank inside the name, and quotes kept verbatim.
  const Case cases[] = {
      {"value with '=' and attributes",
       {"other=1", "kiv_session=abc==; Path=/; HttpOnly"},
       "abc=="},
      {"empty value skipped for a later one",
       {"kiv_session=; Max-Age=0", "kiv_session=xyz"},
       "xyz"},
      {"blanks around the pair", {"  kiv_session=v1  ; Secure"}, "v1"},
      {"name in another case", {"KIV_SESSION=v"}, std::nullopt},
      {"blank inside the name", {"kiv_session =v"}, std::nullopt},
      {"no '='", {"kiv_session"}, std::nullopt},
      {"quotes kept", {"kiv_session=\"q\""}, "\"q\""},
      {"none at all", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(find_session_cookie(c.set_cookies), c.value);
  }
}

TEST(SessionAuthHeader, DeviceByBearerEverythingElseByCookie) {
  EXPECT_EQ(session_auth_header({.via = "device", .credential = "kiv_t"}),
            (ProofHeader{"authorization", "Bearer kiv_t"}));
  // Matching is exact, so the differently cased "Device" and an empty via both go by cookie.
  for (const char* via : {"session", "", "Device", "other"}) {
    SCOPED_TRACE(via);
    EXPECT_EQ(session_auth_header({.via = via, .credential = "c"}),
              (ProofHeader{"cookie", "kiv_session=c"}));
  }
}

TEST(GatewayExchange, SendsBodiesAndHeadersAsAsked) {
  FakeGateway gateway;
  gateway.on("POST", "/session/signout", {});
  gateway.on("POST", "/session/start", {});
  gateway.on("GET", "/bootstrap", {});

  // With no body given, a POST still sends "{}" with a JSON content type, as seen[0] checks.
  ASSERT_TRUE(gateway_request({.url = gateway.url() + "/session/signout",
                               .auth = ProofHeader{"cookie", "kiv_session=c"},
                               .method = "POST"}));
  ASSERT_TRUE(gateway_request({.url = gateway.url() + "/session/start",
                               .body = nlohmann::json{{"email", "a@b.c"}, {"n", {1, 2}}},
                               .method = "POST"}));
  // No method given means GET, and a GET never sends the body it was handed, so "dropped" must not
  // reach the server.
  ASSERT_TRUE(gateway_request({.url = gateway.url() + "/bootstrap",
                               .auth = ProofHeader{"authorization", "Bearer kiv_x"},
                               .body = nlohmann::json{{"dropped", true}}}));

  auto seen = gateway.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].body, "{}");
  EXPECT_EQ(FakeGateway::header(seen[0], "content-type"), "application/json");
  EXPECT_EQ(FakeGateway::header(seen[0], "cookie"), "kiv_session=c");
  // The user agent is "kiv/" plus the program's version, as gateway_user_agent builds it.
  EXPECT_EQ(FakeGateway::header(seen[0], "user-agent"), "kiv/0.1.0");
  EXPECT_EQ(seen[1].body, R"({"email":"a@b.c","n":[1,2]})");
  // A request without auth carries neither proof header.
  EXPECT_FALSE(seen[1].headers.contains("cookie"));
  EXPECT_FALSE(seen[1].headers.contains("authorization"));
  EXPECT_EQ(seen[2].method, "GET");
  EXPECT_EQ(seen[2].body, "");
  EXPECT_EQ(FakeGateway::header(seen[2], "authorization"), "Bearer kiv_x");
}

TEST(GatewayExchange, EveryAnswerIsAnAnswerWithItsBodyReadAsJsonOrNull) {
  FakeGateway gateway;
  struct Case {
    const char* why;
    FakeReply reply;
    int status;
    nlohmann::json body;
    std::vector<std::string> cookies;
  };
  // 200 nested arrays: the test expects a body this deep to come back as a null body on a
  // successful answer, not as a failed call.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const Case cases[] = {
      {"refusal keeps its body",
       {.status = 401, .body = R"({"message":"expired"})"},
       401,
       {{"message", "expired"}},
       {}},
      {"HTML is not JSON",
       {.status = 500, .body = "<html>oops</html>", .content_type = "text/html"},
       500,
       nullptr,
       {}},
      {"empty body", {.status = 200}, 200, nullptr, {}},
      {"deep JSON counts as not JSON", {.body = deep}, 200, nullptr, {}},
      {"cookies in answer order",
       {.set_cookies = {"a=1", "kiv_session=s; Path=/"}},
       200,
       nullptr,
       {"a=1", "kiv_session=s; Path=/"}},
      {"a redirect is not followed",
       {.status = 302, .headers = {{"Location", "http://127.0.0.1:1/elsewhere"}}},
       302,
       nullptr,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Scripting the same route again replaces its reply, so one fake serves every case in turn.
    gateway.on("GET", "/bootstrap", c.reply);
    auto answer = gateway_request({.url = gateway.url() + "/bootstrap"});
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->body, c.body);
    EXPECT_EQ(answer->set_cookies, c.cookies);
  }
}

TEST(GatewayExchange, FailuresWithoutAnAnswerAreNamed) {
  FakeGateway gateway;
  // One byte over 10 MiB; the test expects the client to give up on this answer as a transport
  // failure, reported as cannot reach.
  gateway.on("GET", "/huge", {.body = std::string(10 * 1024 * 1024 + 1, ' ')});
  const std::string closed = kUnreachableGateway;
  struct Case {
    const char* why;
    GatewayRequest request;
    base::ErrorCode code;
    const char* message_start;
  };
  const Case cases[] = {
      {"nobody listens",
       {.url = closed + "/bootstrap"},
       base::ErrorCode::kUnavailable,
       "cannot reach http://127.0.0.1:"},
      {"body over the cap",
       {.url = gateway.url() + "/huge"},
       base::ErrorCode::kUnavailable,
       "cannot reach http://127.0.0.1:"},
      {"plain http to another host",
       {.url = "http://gateway.example/bootstrap"},
       base::ErrorCode::kInvalidArgument,
       "http://gateway.example/bootstrap is not an https address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto answer = gateway_request(c.request);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().code, c.code);
    EXPECT_TRUE(answer.error().message.starts_with(c.message_start)) << answer.error().message;
    EXPECT_TRUE(answer.error().hint.has_value());
  }
  auto unreachable = gateway_request({.url = closed + "/bootstrap"});
  EXPECT_EQ(unreachable.error().hint,
            "check the network, or the gateway with --gateway / KIV_GATEWAY");
}

// The gateway's TLS peer is verified: a server signed by the trust store answers, one that
// signs itself is never sent the request.
TEST(GatewayExchange, HttpsGatewayMustBeTrusted) {
  // static, so the test CA is made once for the whole test. SSL_CERT_FILE points verification at
  // this CA's PEM, and SSL_CERT_DIR is unset for the test.
  static tls::TestCa ca;
  platform::ScratchDir dir;
  const std::string ca_file = dir / "ca.pem";
  ASSERT_TRUE(platform::write_file_atomic(ca_file, ca.ca.pem()));
  platform::EnvOverride env;
  env.set("SSL_CERT_FILE", ca_file);
  env.set("SSL_CERT_DIR", std::nullopt);
  for (bool trusted : {true, false}) {
    SCOPED_TRACE(trusted ? "signed by the trusted CA" : "self-signed");
    const tls::KeyAndCert served = trusted ? ca.server() : tls::TestCa::self_signed();
    http::FakeServer server(
        std::make_unique<httplib::SSLServer>(served.cert.get(), served.key.get()));
    server.routes().Get("/bootstrap", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"principal":{"role":"owner"}})", "application/json");
    });
    const std::string url = server.url("/bootstrap", "https");
    auto answer =
        gateway_request({.url = url, .auth = ProofHeader{"authorization", "Bearer kiv_t"}});
    if (trusted) {
      ASSERT_TRUE(answer.has_value()) << answer.error().message;
      EXPECT_EQ(answer->status, 200);
      EXPECT_EQ(answer->body["principal"]["role"], "owner");
      // The server's record is the proof: the trusted server sees exactly one request.
      ASSERT_EQ(server.seen().size(), 1u);
    } else {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error().code, base::ErrorCode::kUnavailable);
      EXPECT_TRUE(answer.error().message.starts_with("cannot reach " + url + ": "))
          << answer.error().message;
      // The self-signed server sees none, because the handshake fails before any request is sent.
      EXPECT_TRUE(server.seen().empty());
    }
  }
}

// A token read from a file once carried a CR LF into the request as a header of its own.
TEST(GatewayExchange, UnsendableCredentialNeverLeavesTheMachine) {
  FakeGateway gateway;
  gateway.on("GET", "/ping", {});
  // The line break inside the cookie value fails is_printable_header_value, so the call returns
  // InvalidArgument before anything is sent.
  auto refused = gateway_request({.url = gateway.url() + "/bootstrap",
                                  .auth = ProofHeader{"cookie", "kiv_session=a\nx-evil: 1"}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, base::ErrorCode::kInvalidArgument);
  // A clean call to /ping then shows that the fake works and that it recorded only this call;
  // /bootstrap never arrived.
  ASSERT_TRUE(gateway_request({.url = gateway.url() + "/ping"}).has_value());
  auto seen = gateway.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/ping");
}

}  // namespace
}  // namespace kiv::account
