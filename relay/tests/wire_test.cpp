/*
 * Table tests of the relay's JSON wire format: encoding outgoing frames, reading a request from a
 * parsed value with its error report, and the size and depth limits on hub messages. Each case
 * runs under SCOPED_TRACE, so a failure names its case.
 */
#include "relay/src/wire.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kiv::relay {
namespace {

using nlohmann::json;

// Defaults are left out entirely, so a pong at 0 encodes as an empty object. 64-bit integers such
// as at and everyMs are written as JSON strings, bytes as padded base64, and members in camelCase.
// Any enum value outside the declared ones makes the whole frame unencodable.
TEST(EncodeRelayFrame, WritesCompactMembersWithoutDefaults) {
  struct Case {
    const char* name;
    RelayFrame frame;
    std::optional<std::string> text;  // none: cannot be encoded
  };
  // Enum values cast from numbers that no enumerator uses; they are built outside the table
  // because the bad value sits in a nested member.
  RelayEvent bad_taint;
  bad_taint.taint = static_cast<Taint>(3);
  RelayEvent bad_kind;
  bad_kind.principal = Principal{.kind = static_cast<PrincipalKind>(-1)};
  const Case cases[] = {
      {"no kind", {}, "{}"},
      {"empty response", {RelayResponse{}}, R"({"response":{}})"},
      {"hello without providers",
       {RelayHello{.os = "linux", .arch = "x86_64", .version = "0.1.0", .name = "desk"}},
       R"({"hello":{"os":"linux","arch":"x86_64","version":"0.1.0","name":"desk"}})"},
      {"hello with providers",
       {RelayHello{.providers = {"a", "b"}}},
       R"({"hello":{"providers":["a","b"]}})"},
      {"response",
       {RelayResponse{.id = "r1",
                      .status = 200,
                      .headers = {{"content-type", "application/json"}},
                      .body = std::string("\x00\x01", 2)}},
       R"({"response":{"id":"r1","status":200,"headers":{"content-type":"application/json"},"body":"AAE="}})"},
      {"pong", {RelayPong{.at = 5}}, R"({"pong":{"at":"5"}})"},
      {"pong at zero", {RelayPong{.at = 0}}, R"({"pong":{}})"},
      {"negative int64",
       {RelayPing{.at = -7, .every_ms = 20000}},
       R"({"ping":{"at":"-7","everyMs":"20000"}})"},
      {"close",
       {RelayClose{.code = 4403, .reason = "gone\n"}},
       R"({"close":{"code":4403,"reason":"gone\n"}})"},
      {"paired",
       {RelayPaired{.node_id = "n", .status = NodeStatus::kApproved}},
       R"({"paired":{"nodeId":"n","status":"NODE_STATUS_APPROVED"}})"},
      {"undeclared status", {RelayPaired{.status = static_cast<NodeStatus>(4)}}, std::nullopt},
      {"undeclared taint", {bad_taint}, std::nullopt},
      {"undeclared principal kind", {bad_kind}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode_relay_frame(c.frame), c.text);
  }
}

// The reader accepts a principal kind as a number or as its full name, and onBehalfOf under either
// spelling, though both at once is a duplicate. A null principal counts as absent. Bodies may be
// standard base64 with or without padding, or the URL-safe alphabet. Anything else is refused with
// a report like the one each case quotes.
TEST(RelayRequestFromValue, ReadsOrRefusesWithTheReport) {
  // The full list the report gives when a numeric kind, such as 9 below, matches no declared kind.
  const std::string kinds =
      R"(["PRINCIPAL_KIND_UNSPECIFIED", "PRINCIPAL_KIND_HUMAN", "PRINCIPAL_KIND_DEVICE", )"
      R"("PRINCIPAL_KIND_NODE", "PRINCIPAL_KIND_VYR", "PRINCIPAL_KIND_PLUGIN", )"
      R"("PRINCIPAL_KIND_CONNECTOR", "PRINCIPAL_KIND_EXTERNAL_AGENT", "PRINCIPAL_KIND_SERVICE"])";
  struct Case {
    const char* value;
    std::optional<RelayRequest> request;
    std::string error;  // a part of the report when refused
  };
  const Case cases[] = {
      {R"({"id":"1","method":"GET","path":"/healthz","principal":null})",
       RelayRequest{.id = "1", .method = "GET", .path = "/healthz"}, ""},
      {R"({"principal":{}})", RelayRequest{.principal = Principal{}}, ""},
      {R"({"principal":{"kind":4,"onBehalfOf":"u"}})",
       RelayRequest{.principal = Principal{.kind = PrincipalKind::kVyr, .on_behalf_of = "u"}}, ""},
      {R"({"principal":{"kind":"PRINCIPAL_KIND_VYR","on_behalf_of":"u"}})",
       RelayRequest{.principal = Principal{.kind = PrincipalKind::kVyr, .on_behalf_of = "u"}}, ""},
      {R"({"body":"AAE="})", RelayRequest{.body = std::string("\x00\x01", 2)}, ""},
      {R"({"body":"AAE"})", RelayRequest{.body = std::string("\x00\x01", 2)}, ""},
      {R"({"body":"-_8"})", RelayRequest{.body = "\xfb\xff"}, ""},
      {R"({"headers":{}})", RelayRequest{}, ""},
      {R"({"headers":{"a":"1","b":"2"}})", RelayRequest{.headers = {{"a", "1"}, {"b", "2"}}}, ""},
      {R"({"id":"1","zz":true})", std::nullopt,
       "unknown field `zz`, expected one of `id`, `method`, `path`, `headers`, `body`, "
       "`principal`"},
      {R"({"principal":{"onBehalfOf":"a","on_behalf_of":"b"}})", std::nullopt,
       "duplicate field `onBehalfOf`"},
      {R"({"principal":{"who":"a"}})", std::nullopt,
       "unknown field `who`, expected one of `kind`, `id`, `account`, `on_behalf_of`, "
       "`onBehalfOf`, `delegation`"},
      {R"({"principal":{"kind":9}})", std::nullopt, "expected one of: " + kinds},
      {R"({"principal":{"kind":"HUMAN"}})", std::nullopt, "unknown variant `HUMAN`"},
      {R"({"headers":{"a":1}})", std::nullopt, "invalid type"},
      {R"({"id":null})", std::nullopt, "invalid type: null"},
      {R"({"method":5})", std::nullopt, "invalid type"},
      {R"({"body":"a*"})", std::nullopt, ""},
      {R"("text")", std::nullopt, "expected struct kiv.protocol.v1.RelayRequest"},
      {R"({"principal":[]})", std::nullopt, "expected struct kiv.protocol.v1.Principal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto read = relay_request_from_value(json::parse(c.value));
    // The report is streamed only for a refused read, so a mismatch shows why the value was
    // refused.
    ASSERT_EQ(read.has_value(), c.request.has_value()) << (read ? "" : read.error());
    if (c.request) {
      EXPECT_EQ(*read, *c.request);
    } else {
      // An empty expected text matches any report, so the invalid base64 body case checks only
      // that it is refused.
      EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();
    }
  }
}

TEST(ParseHubMessage, RefusesJunkHugeAndDeepMessages) {
  // Builds depth opening brackets followed by as many closing ones, so nested(2) is "[[]]" with
  // nesting 2.
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Six bytes of opening and two of closing around kMaxHubMessageBytes - 8 characters make exactly
  // kMaxHubMessageBytes bytes; too_big is eight bytes past the limit.
  const std::string big_but_fine = R"({"a":")" + std::string(kMaxHubMessageBytes - 8, 'x') + "\"}";
  const std::string too_big = R"({"a":")" + std::string(kMaxHubMessageBytes, 'x') + "\"}";
  struct Case {
    const char* name;
    std::string text;
    bool parsed;
  };
  // An array nested far beyond the limit must also be refused, as must empty text, truncated JSON
  // and a string holding a byte that is not valid UTF-8.
  const Case cases[] = {
      {"object", R"({"ping":{"at":"1"}})", true},
      {"nesting at the limit", nested(kMaxHubNesting), true},
      {"nesting beyond the limit", nested(kMaxHubNesting + 1), false},
      {"very deep", nested(100000), false},
      {"largest message", big_but_fine, true},
      {"message over the limit", too_big, false},
      {"junk", "not json", false},
      {"truncated", R"({"a":)", false},
      {"invalid UTF-8", "\"\xff\"", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_hub_message(c.text).has_value(), c.parsed);
  }
}

}  // namespace
}  // namespace kiv::relay
