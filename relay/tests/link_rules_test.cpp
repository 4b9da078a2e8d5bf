// The pure rules of the hub link: back-off, close codes, lenient frame readers, the handshake
// request and the log line.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "log/src/log_line.hpp"
#include "relay/src/backoff.hpp"
#include "relay/src/frame_values.hpp"
#include "relay/src/hub_request.hpp"
#include "relay/src/relay_log.hpp"
#include "relay/src/session_outcome.hpp"

namespace kiv::relay {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using Kind = SessionOutcome::Kind;

// Each case gives the base, the cap, the attempt number and the clock's sub-second nanoseconds,
// which are nullopt when the clock reads before 1970. Attempt 0, a sub-second of zero and a
// missing clock all wait exactly the base, and a cap below the base leaves the base in force.
TEST(BackoffDelay, FollowsTheJitteredDoubling) {
  struct Case {
    const char* name;
    nanoseconds base, max;
    std::uint32_t attempt;
    std::optional<std::uint64_t> subsecond;
    nanoseconds expected;
  };
  // Both jittered cases with sub-second 1 land 67.5% of the way from the base to their upper
  // bound. For attempt 1 that is 500 ms + 0.675 × 500 ms = 837.5 ms, up to the doubled base of
  // 1000 ms. For attempt 30 it is 500 ms + 0.675 × 59.5 s = 40.6625 s, up to the 60 s cap. With
  // sub-second zero, the last case only checks that doubling half the largest duration twenty
  // times gives back the base, not a wrapped value.
  const Case cases[] = {
      {"first attempt waits the base", 500ms, 60s, 0, 123456789, 500ms},
      {"no jitter at sub-second zero", 500ms, 60s, 5, 0, 500ms},
      {"clock before 1970", 500ms, 60s, 5, std::nullopt, 500ms},
      {"jitter from one nanosecond", 500ms, 60s, 1, 1, 837'500'000ns},
      {"max below base", 2s, 1s, 9, 1, 2s},
      {"capped by max", 500ms, 60s, 30, 1, 40'662'500'000ns},
      {"huge base saturates", nanoseconds::max() / 2, nanoseconds::max(), 20, 0,
       nanoseconds::max() / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(backoff_delay(c.base, c.max, c.attempt, c.subsecond), c.expected);
  }
}

// Sweeps attempts 0 to 39 with several non-zero sub-seconds and checks the range instead of exact
// values.
TEST(BackoffDelay, StaysBetweenBaseAndTheDoubledBaseOrTheCap) {
  for (std::uint32_t attempt = 0; attempt < 40; ++attempt) {
    for (std::uint64_t sub : {1ULL, 7ULL, 999'999'999ULL, 123'456'789ULL}) {
      SCOPED_TRACE(testing::Message() << attempt << " " << sub);
      const auto delay = backoff_delay(500ms, 60s, attempt, sub);
      EXPECT_GE(delay, 500ms);
      // 500 ms doubled 7 times is 64 s, which is above the 60 s cap, so from attempt 7 the bound
      // is the cap. The shift is only evaluated below 7, where 1 << attempt stays small.
      const nanoseconds bound =
          attempt >= 7 ? nanoseconds(60s) : nanoseconds(500ms) * (1 << attempt);
      // Attempt 0 has no jitter, so it must equal the base; later attempts must stay strictly
      // under the bound.
      if (attempt == 0) {
        EXPECT_EQ(delay, 500ms);
      } else {
        EXPECT_LT(delay, bound);
      }
    }
  }
}

// The established flag picks kDropped over kFailed for every code except 4403, which is kRefused
// either way. The reason follows the code only in the generic wording and is left out when empty,
// as in "(1005)". For 4403 the parentheses stay even when empty, while 1012 and 4408 ignore the
// reason.
TEST(CloseOutcome, TableOfCodes) {
  struct Case {
    std::uint16_t code;
    const char* reason;
    bool established;
    SessionOutcome expected;
  };
  const Case cases[] = {
      {1012, "", false, {Kind::kFailed, "another connection of this node replaced this one"}},
      {1012, "x", true, {Kind::kDropped, "another connection of this node replaced this one"}},
      {4403,
       "revoked by owner",
       true,
       {Kind::kRefused, "the hub revoked this node (revoked by owner); pair it again"}},
      {4403, "", false, {Kind::kRefused, "the hub revoked this node (); pair it again"}},
      {4408, "late", true, {Kind::kDropped, "the hub lost this node's heartbeat"}},
      {1000, "bye", false, {Kind::kFailed, "the hub closed the connection (1000: bye)"}},
      {1005, "", true, {Kind::kDropped, "the hub closed the connection (1005)"}},
      {0, "", false, {Kind::kFailed, "the hub closed the connection (0)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(close_outcome(c.code, c.reason, c.established), c.expected);
  }
}

// The table checks the edges of each band: 1000 to 1003, 1007 to 1013 and 3000 to 4999 are valid.
// 1004 to 1006, 1014 to 1016, 2999 and anything from 5000 up are not. 1005 counts as invalid here
// although close_outcome above still words it.
TEST(CloseCode, ValidFromOneThousandToFourThousandNineHundredNinetyNineBarTheReserved) {
  struct Case {
    std::uint16_t code;
    bool valid;
  };
  const Case cases[] = {
      {0, false},    {999, false},  {1000, true},  {1003, true},  {1004, false},
      {1005, false}, {1006, false}, {1007, true},  {1011, true},  {1012, true},
      {1013, true},  {1014, false}, {1015, false}, {1016, false}, {2999, false},
      {3000, true},  {4403, true},  {4999, true},  {5000, false}, {65535, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(is_valid_close_code(c.code), c.valid);
  }
}

// Each text is parsed as JSON first, so the quoted texts arrive as JSON strings. Numbers must be
// integers within int64; 2^63 as a number and any float form, 1e3 included, give nothing. Strings
// take one optional sign and then digits only, with no spaces, bare sign or empty text. Strings
// are range-checked too, so "-9223372036854775808" reaches INT64_MIN.
TEST(JsonI64, ReadsIntegersAndDecimalTexts) {
  struct Case {
    const char* value;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {"5", 5},
      {"-5", -5},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {R"("42")", 42},
      {R"("+42")", 42},
      {R"("-42")", -42},
      {R"("-9223372036854775808")", INT64_MIN},
      {R"("9223372036854775808")", std::nullopt},
      {R"("+")", std::nullopt},
      {R"("-")", std::nullopt},
      {R"("")", std::nullopt},
      {R"("+-1")", std::nullopt},
      {R"(" 1")", std::nullopt},
      {R"("1x")", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto value = nlohmann::json::parse(c.value);
    EXPECT_EQ(json_i64(&value), c.expected);
  }
  // A null pointer reads as no value.
  EXPECT_EQ(json_i64(nullptr), std::nullopt);
}

// Only a string member yields its text. A number, a null, a missing key and a frame that is not an
// object all yield the empty string, so an empty text looks the same as an absent one.
TEST(JsonStringField, GivesTextMembersOnly) {
  const auto frame = nlohmann::json::parse(R"({"a":"x","b":1,"c":null})");
  EXPECT_EQ(json_string_field(frame, "a"), "x");
  EXPECT_EQ(json_string_field(frame, "b"), "");
  EXPECT_EQ(json_string_field(frame, "c"), "");
  EXPECT_EQ(json_string_field(frame, "missing"), "");
  EXPECT_EQ(json_string_field(nlohmann::json::parse("[1]"), "a"), "");
}

// A pairing request sends the code and the name; a paired one sends the node id, and authorization
// holds "Node " followed by the token. A URL without a path targets "/", and a missing port
// becomes 443 for wss and 80 for ws.
TEST(BuildHubRequest, SplitsTheUrlAndAddsTheCredentialHeaders) {
  const auto pairing =
      build_hub_request("wss://hub.example:8443/hub/acct/connect?v=1", Pairing{"CODE-1"}, "desk");
  ASSERT_TRUE(pairing) << pairing.error();
  EXPECT_EQ(*pairing,
            (HubRequest{.address = {.tls = true,
                                    .host = "hub.example",
                                    .port = "8443",
                                    .host_header = "hub.example:8443",
                                    .target = "/hub/acct/connect?v=1"},
                        .headers = {{"x-kiv-node-pair", "CODE-1"}, {"x-kiv-node-name", "desk"}}}));

  const auto paired = build_hub_request("ws://127.0.0.1:9", Paired{"n-1", "tok"}, "");
  ASSERT_TRUE(paired) << paired.error();
  EXPECT_EQ(*paired,
            (HubRequest{.address = {.tls = false,
                                    .host = "127.0.0.1",
                                    .port = "9",
                                    .host_header = "127.0.0.1:9",
                                    .target = "/"},
                        .headers = {{"x-kiv-node-id", "n-1"}, {"authorization", "Node tok"}}}));

  const auto default_port = build_hub_request("wss://hub.example/c", Pairing{"C"}, "");
  ASSERT_TRUE(default_port);
  EXPECT_EQ(default_port->address.port, "443");
  // An IPv6 literal loses its brackets and is normalised for connecting. The Host header keeps the
  // URL's own text, and with no port in the URL it carries none.
  const auto ipv6 = build_hub_request("ws://[0:0::1]/c", Pairing{"C"}, "");
  ASSERT_TRUE(ipv6) << ipv6.error();
  EXPECT_EQ(ipv6->address.host, "::1");
  EXPECT_EQ(ipv6->address.port, "80");
  EXPECT_EQ(ipv6->address.host_header, "[0:0::1]");
}

// Errors are matched by prefix, so "bad hub url: " alone accepts any URL error, and an empty error
// means the request must be built.
TEST(BuildHubRequest, RefusesWhatCannotBeSentSafely) {
  struct Case {
    const char* url;
    NodeCredentials credentials;
    std::string name;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"not a url", Pairing{"C"}, "", "bad hub url: "},
      {"https://hub.example/c", Pairing{"C"}, "", "bad hub url: the scheme must be wss"},
      {"ws://hub.example/c", Pairing{"C"}, "", "bad hub url: ws:// sends"},
      {"ws://127.0.0.1.example/c", Pairing{"C"}, "", "bad hub url: cannot tell the host"},
      {"wss://127.0.0.1.example:90/c", Pairing{"C"}, "", "bad hub url: cannot tell the host"},
      {"ws://localhost.example/c", Pairing{"C"}, "", "bad hub url: ws:// sends"},
      {"ws://localhost:1/c", Pairing{"C"}, "", ""},
      {"ws://LOCALHOST:1/c", Pairing{"C"}, "", ""},
      {"ws://127.8.9.10/c", Pairing{"C"}, "", ""},
      {"ws://%6Cocalhost/c", Pairing{"C"}, "", "bad hub url: ws:// sends"},
      {"ws://127.0.0.01/c", Pairing{"C"}, "", "bad hub url: ws:// sends"},
      {"ws://u@127.0.0.1/c", Pairing{"C"}, "", "bad hub url: a hub address names no user"},
      {"wss://u:p@h/c", Pairing{"C"}, "", "bad hub url: a hub address names no user"},
      {"wss://h:0/c", Pairing{"C"}, "", "bad hub url: the port must be 1 to 65535, not 0"},
      {"wss://h:65536/c", Pairing{"C"}, "", "bad hub url: the port must be 1 to 65535, not 65536"},
      {"wss://h:65535/c", Pairing{"C"}, "", ""},
      {"wss:///c", Pairing{"C"}, "", "bad hub url: no host"},
      {"wss://h/c", Pairing{"C"}, "line\nfeed",
       "header x-kiv-node-name has characters that cannot be sent"},
      {"wss://h/c", Pairing{"C"}, "tab\tand caf\xC3\xA9", ""},
      {"wss://h/c", Pairing{"C"}, "del\x7f", "header x-kiv-node-name has characters"},
      {"wss://h/c", Pairing{"C\r\nX: y"}, "", "header x-kiv-node-pair has characters"},
      {"wss://h/c", Paired{"n", "tok\n"}, "", "header authorization has characters"},
      {"wss://h/c", Paired{"n\x01", "tok"}, "", "header x-kiv-node-id has characters"},
      {"wss://h/c", Pairing{std::string(65, 'c')}, "", "header x-kiv-node-pair is too long"},
      {"wss://h/c", Pairing{"C"}, std::string(256, 'n'), "header x-kiv-node-name is too long"},
      {"wss://h/c", Paired{"n", std::string(4097, 't')}, "", "header authorization is too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    SCOPED_TRACE(c.name);
    const auto request = build_hub_request(c.url, c.credentials, c.name);
    if (c.error.empty()) {
      EXPECT_TRUE(request) << request.error();
    } else {
      ASSERT_FALSE(request);
      // rfind from position 0 only matches at the start, so a result of 0 means the error begins
      // with c.error.
      EXPECT_EQ(request.error().rfind(c.error, 0), 0u) << request.error();
    }
  }
}

// The lambda feeds relay_log_fields into log::log_line under kRelayModule. Keys come out in sorted
// order, a "level" field replaces the fixed level, and fields that are not an object, such as an
// array, are dropped.
TEST(RelayLogLine, SortsKeysAndLetsFieldsReplaceTheFixedOnes) {
  const auto relay_log_line = [](std::string_view level, std::string_view message,
                                 const nlohmann::json& fields, std::int64_t at_ms) {
    return log::log_line(at_ms, level, kRelayModule, relay_log_fields(message, fields));
  };
  EXPECT_EQ(relay_log_line("warn", "hub connection lost",
                           {{"retry_ms", 500}, {"reason", "the hub closed the connection"}}, 17),
            R"({"at":17,"level":"warn","module":"harness/relay","msg":"hub connection lost",)"
            R"("reason":"the hub closed the connection","retry_ms":500})");
  EXPECT_EQ(relay_log_line("info", "m", {{"level", "x"}}, 1),
            R"({"at":1,"level":"x","module":"harness/relay","msg":"m"})");
  EXPECT_EQ(relay_log_line("info", "m", nlohmann::json::array({1}), 1),
            R"({"at":1,"level":"info","module":"harness/relay","msg":"m"})");
}

}  // namespace
}  // namespace kiv::relay
