// The strict reader: every rule of keys, nulls and oneofs, every field type's accepted forms and
// refusal texts, and the positions the refusals carry.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "proto/src/json_form.hpp"
#include "proto/tests/sample_messages.hpp"

namespace kiv::proto {
namespace {

/// The message read from `line`, written back compactly, or the refusal text.
template <class M>
std::string read_back(std::string_view line) {
  // Folds success and failure into one string so each case compares a single value: the compact
  // rewrite of the message read, the reader's refusal with its position, or a write failure marked
  // "unwritable: ".
  auto message = read_json<M>(line);
  if (!message) return message.error().text();
  auto text = write_json(*message);
  return text ? *text : "unwritable: " + text.error().text();
}

struct LineCase {
  std::string_view line;
  std::string expected;
};

template <class M>
void check_lines(const std::vector<LineCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(read_back<M>(c.line), c.expected);
  }
}

// The key list an unknown-key refusal on a ClientFrame quotes. Each oneof member appears under its
// proto name and its camelCase JSON name, one-word names appear once, and the order is field
// order.
const std::string kClientKeys =
    "one of `id`, `hello`, `list_ports`, `listPorts`, `supervise`, `request_effect`, "
    "`requestEffect`, `daemon_status`, `daemonStatus`, `list_processes`, `listProcesses`, "
    "`shutdown`, `term_create`, `termCreate`, `term_list`, `termList`, `term_attach`, "
    "`termAttach`, `term_detach`, `termDetach`, `term_input`, `termInput`, `term_resize`, "
    "`termResize`, `term_kill`, `termKill`";

// A null message field or oneof member reads as absent. id is read from a number or a string and
// written back quoted. Keys may be escaped or snake_case, and they come back camelCase in field
// order. Refusals point at the end of the offending key: in {"id":1,"id":2} that is the second
// key's closing quote, column 12.
TEST(ProtoReader, ClientFrameKeysNullsAndOneof) {
  // Both JSON names of one field count as the same key. A second oneof member is a duplicate even
  // when null, so {"hello":{},"termList":null} is refused at column 22. Inside a message, a null
  // size followed by a real one is accepted, but the reverse order is refused.
  check_lines<ClientFrame>({
      {"{}", "{}"},
      {" \t{ } \r\n", "{}"},
      {R"({"id":"7","hello":null})", R"({"id":"7"})"},
      {R"({"id":7})", R"({"id":"7"})"},
      {R"({"\u0069d":"5"})", R"({"id":"5"})"},
      {R"({"hello":null,"termList":{"sessionId":"s"}})", R"({"termList":{"sessionId":"s"}})"},
      {R"({"term_list":{"session_id":"s"},"id":"2"})",
       R"({"id":"2","termList":{"sessionId":"s"}})"},
      {R"({"hello":{},"termList":null})", "duplicate field `termList` at line 1 column 22"},
      {R"({"termList":{},"term_list":{}})", "duplicate field `termList` at line 1 column 26"},
      {R"({"term_list":{},"term_list":{}})", "duplicate field `termList` at line 1 column 27"},
      {R"({"id":1,"id":2})", "duplicate field `id` at line 1 column 12"},
      {R"({"termList":{"session_id":"a","sessionId":"b"}})",
       "duplicate field `sessionId` at line 1 column 41"},
      {R"({"idx":})", "unknown field `idx`, expected " + kClientKeys + " at line 1 column 6"},
      {R"({"Hello":{}})", "unknown field `Hello`, expected " + kClientKeys + " at line 1 column 8"},
      {R"({"end":true})", "unknown field `end`, expected " + kClientKeys + " at line 1 column 6"},
      {R"({"term-list":{}})",
       "unknown field `term-list`, expected " + kClientKeys + " at line 1 column 12"},
      {"null", "invalid type: null, expected struct kiv.harness.v1.ClientFrame at line 1 column 4"},
      {"[]",
       "invalid type: sequence, expected struct kiv.harness.v1.ClientFrame at line 1 column 1"},
      {"7",
       "invalid type: integer `7`, expected struct kiv.harness.v1.ClientFrame at line 1 column 1"},
      {R"({"hello":"x"})",
       "invalid type: string \"x\", expected struct kiv.harness.v1.HelloRequest at line 1 column "
       "12"},
      {R"({"id":null})",
       "data did not match any variant of untagged enum Content at line 1 column 10"},
      {R"({"termCreate":{"size":null,"size":{"cols":1}}})",
       R"({"termCreate":{"size":{"cols":1}}})"},
      {R"({"termCreate":{"size":{},"size":null}})", "duplicate field `size` at line 1 column 31"},
      {R"({"termResize":{"size":{"session_id":"x"}}})",
       "unknown field `session_id`, expected `cols` or `rows` at line 1 column 35"},
      {R"({"termResize":{"size":[]}})",
       "invalid type: sequence, expected struct kiv.harness.v1.TermSize at line 1 column 23"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}{}", "trailing characters at line 1 column 3"},
      {R"({"id":"1" "hello":{}})", "expected `,` or `}` at line 1 column 11"},
  });
}

TEST(ProtoReader, SyntaxErrorsInsideFramesKeepTheirPosition) {
  // Syntax errors keep the position where parsing stopped, counted in characters from 1, with 0
  // for empty input. {"id":x} is refused at column 7, the x itself, and the truncated {"id": at
  // column 6, its last character.
  check_lines<ClientFrame>({
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"id":)", "EOF while parsing a value at line 1 column 6"},
      {R"({"id":x})", "expected value at line 1 column 7"},
      {R"({"termKill":{"force":tru})", "expected ident at line 1 column 25"},
      {R"({"id":"1")", "EOF while parsing an object at line 1 column 9"},
      {R"({"id":"1",7:1})", "key must be a string at line 1 column 11"},
      {R"({"id" "1"})", "expected `:` at line 1 column 7"},
      {R"({"id":"1",})", "trailing comma at line 1 column 11"},
      {R"({"termCreate":{"argv":["a")", "EOF while parsing a list at line 1 column 26"},
      {R"({"termCreate":{"argv":["a" "b"]}})", "expected `,` or `]` at line 1 column 28"},
      {R"({"hello":{"clientName":"kiv)", "EOF while parsing a string at line 1 column 27"},
      {"{\"hello\":{\"clientName\":\"k\x01\"}}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 26"},
      {R"({"hello":{"clientName":"\q"}})", "invalid escape at line 1 column 26"},
      {R"({"hello":{"clientName":"\ud800"}})", "unexpected end of hex escape at line 1 column 31"},
      {R"({"hello":{"clientName":"\udc00"}})",
       "lone leading surrogate in hex escape at line 1 column 30"},
      {"{\"hello\":{\"clientName\":\"\xc3\"}}", "invalid unicode code point at line 1 column 25"},
      {R"({"id":01})", "invalid number at line 1 column 8"},
      {R"({"requestEffect":{"input":{"a":1e999}}})", "number out of range at line 1 column 36"},
  });
}

TEST(ProtoReader, DaemonFrameAnswers) {
  // A false end and empty messages or lists are defaults and vanish on rewrite. A message with no
  // fields refuses any key with "there are no fields". A null repeated field is refused rather
  // than read as empty, though a null oneof member beside a real one is accepted.
  check_lines<DaemonFrame>({
      {R"({"id":"4","end":true,"termAttach":{}})", R"({"id":"4","end":true,"termAttach":{}})"},
      {R"({"end":false})", "{}"},
      {R"({"error":{"code":"x"},"hello":{}})", "duplicate field `hello` at line 1 column 29"},
      {R"({"termDetach":{"x":1}})", "unknown field `x`, there are no fields at line 1 column 18"},
      {R"({"termInput":{ }})", R"({"termInput":{}})"},
      {R"({"listPorts":{"x":1}})", "unknown field `x`, expected `grants` at line 1 column 17"},
      {R"({"listPorts":{"grants":[null]}})",
       "invalid type: null, expected struct kiv.harness.v1.PortGrant at line 1 column 28"},
      {R"({"hello":{"grants":null}})",
       "invalid type: null, expected a sequence at line 1 column 23"},
      {R"({"termAttach":{"exit":null,"output":{"offset":"1"}}})",
       R"({"termAttach":{"output":{"offset":"1"}}})"},
      {R"({"termAttach":{"exit":{},"attached":{}}})",
       "duplicate field `attached` at line 1 column 35"},
      {R"({"end":1})", "invalid type: integer `1`, expected a boolean at line 1 column 8"},
  });
}

/// One field value placed in a message; `column` 0 means "the end of the value".
struct ValueCase {
  std::string_view value;
  std::string expected;  // the member as written back, or the refusal without its position
  // When nonzero, the exact column the refusal must carry, for cases where the reader stops at a
  // value's first character rather than its last.
  std::size_t column = 0;
};

/// Reads `{"<key>":<value>}` as an M for every case.
template <class M>
void check_values(std::string_view key, const std::vector<ValueCase>& cases) {
  // A read that succeeds must also rewrite, and the expected text is then the whole message; only
  // refusals get the position suffix.
  for (const auto& c : cases) {
    const std::string prefix = "{\"" + std::string(key) + "\":";
    const std::string line = prefix + std::string(c.value) + "}";
    SCOPED_TRACE(line);
    auto message = read_json<M>(line);
    if (message) {
      auto text = write_json(*message);
      ASSERT_TRUE(text);
      EXPECT_EQ(*text, c.expected);
    } else {
      // The default column is the value's last character: the prefix {"exitCode": is 12
      // characters, so a two-character value ends at column 14.
      const std::size_t column = c.column != 0 ? c.column : prefix.size() + c.value.size();
      EXPECT_EQ(message.error().text(), c.expected + " at line 1 column " + std::to_string(column));
    }
  }
}

// Shared refusal for a value an integer field cannot take without a string: out of range,
// fractional or not a number at all.
const std::string kUntagged = "data did not match any variant of untagged enum Content";
const std::string kInvalidDigit = "invalid digit found in string";

TEST(ProtoReader, Int32FromNumbersAndStrings) {
  check_values<TermExit>("exitCode",
                         {
                             {"-5", R"({"exitCode":-5})"},
                             {R"("-5")", R"({"exitCode":-5})"},
                             {R"("+5")", R"({"exitCode":5})"},
                             {R"("007")", R"({"exitCode":7})"},
                             {R"("\u0031\u0032")", R"({"exitCode":12})"},
                             {R"("-0")", "{}"},
                             {"2147483647", R"({"exitCode":2147483647})"},
                             {"-2147483648", R"({"exitCode":-2147483648})"},
                             {R"("2147483647")", R"({"exitCode":2147483647})"},
                             {R"("-2147483648")", R"({"exitCode":-2147483648})"},
                             {"2147483648", kUntagged},
                             {R"("2147483648")", "number too large to fit in target type"},
                             {R"("-2147483649")", "number too small to fit in target type"},
                             {R"("99999999999x")", "number too large to fit in target type"},
                             {"5.0", kUntagged},
                             {"1e1", kUntagged},
                             {"-0", kUntagged},
                             {"null", kUntagged},
                             {"true", kUntagged},
                             {"[5]", kUntagged},
                             {R"({"a":[1]})", kUntagged},
                             {"{}", kUntagged},
                             {R"("")", "cannot parse integer from empty string"},
                             {R"(" 1")", kInvalidDigit},
                             {R"("1 ")", kInvalidDigit},
                             {R"("1e3")", kInvalidDigit},
                             {R"("12.0")", kInvalidDigit},
                             {R"("+")", kInvalidDigit},
                             {R"("+-1")", kInvalidDigit},
                             {"01", "invalid number", 14},
                             {"[1,]", "trailing comma", 16},
                         });
}

TEST(ProtoReader, UnsignedAnd64BitIntegers) {
  // Unsigned fields refuse any minus sign in a string, even "-0", which the signed field above
  // accepts. The 32-bit unsigned range ends at 4294967295.
  check_values<TermSize>("cols", {
                                     {R"("-0")", kInvalidDigit},
                                     {R"("-1")", kInvalidDigit},
                                     {"-1", kUntagged},
                                     {"4294967295", R"({"cols":4294967295})"},
                                     {R"("4294967296")", "number too large to fit in target type"},
                                 });
  // 64-bit values are written back as strings even when read as bare numbers, so 7 becomes "7".
  // One past 18446744073709551615 is refused either way.
  check_values<TermOutput>(
      "offset", {
                    {"18446744073709551615", R"({"offset":"18446744073709551615"})"},
                    {R"("18446744073709551615")", R"({"offset":"18446744073709551615"})"},
                    {"18446744073709551616", kUntagged},
                    {R"("18446744073709551616")", "number too large to fit in target type"},
                    {"7", R"({"offset":"7"})"},
                });
  // Signed 64-bit fields take the full range from a bare number, and a string below it is too
  // small.
  check_values<TermInfo>(
      "pid", {
                 {"-9223372036854775808", R"({"pid":"-9223372036854775808"})"},
                 {"9223372036854775807", R"({"pid":"9223372036854775807"})"},
                 {"9223372036854775808", kUntagged},
                 {R"("-9223372036854775809")", "number too small to fit in target type"},
                 {R"("-0")", "{}"},
             });
}

TEST(ProtoReader, EnumerationsByNameOrNumber) {
  const std::string names = "`TERM_STATE_UNSPECIFIED`, `TERM_STATE_RUNNING`, `TERM_STATE_EXITED`";
  const std::string expecting =
      R"(one of: ["TERM_STATE_UNSPECIFIED", "TERM_STATE_RUNNING", "TERM_STATE_EXITED"])";
  // Enums read a declared name or a bare number. A number inside a string and a lower-case name
  // are unknown variants, and 0 is the default and vanishes. Fractional or exponent numbers are
  // refused as floating point with the value shown, 1e3 as 1000.0. The array case is reported at
  // its opening bracket, column 10 after {"state":.
  check_values<TermInfo>(
      "state", {
                   {R"("TERM_STATE_RUNNING")", R"({"state":"TERM_STATE_RUNNING"})"},
                   {"1", R"({"state":"TERM_STATE_RUNNING"})"},
                   {"2", R"({"state":"TERM_STATE_EXITED"})"},
                   {"0", "{}"},
                   {R"("1")", "unknown variant `1`, expected one of " + names},
                   {R"("term_state_running")",
                    "unknown variant `term_state_running`, expected one of " + names},
                   {"3", "invalid value: integer `3`, expected " + expecting},
                   {"-1", "invalid value: integer `-1`, expected " + expecting},
                   {"1.0", "invalid type: floating point `1.0`, expected " + expecting},
                   {"1e3", "invalid type: floating point `1000.0`, expected " + expecting},
                   {"null", "invalid type: null, expected " + expecting},
                   {"false", "invalid type: boolean `false`, expected " + expecting},
                   {"[1]", "invalid type: sequence, expected " + expecting, 10},
               });
  // The refusal quotes every name of the enum, so adding a name changes this expected text.
  check_values<HelloRequest>(
      "clientKind",
      {
          {"4", R"({"clientKind":"CLIENT_KIND_PROCESS"})"},
          {"5",
           R"(invalid value: integer `5`, expected one of: ["CLIENT_KIND_UNSPECIFIED", "CLIENT_KIND_VYR", "CLIENT_KIND_DESKTOP", "CLIENT_KIND_CLI", "CLIENT_KIND_PROCESS"])"},
      });
}

/// `{"<key>":<value>}` read as an M and written back, or the refusal text.
template <class M>
std::string read_member(std::string_view key, std::string_view value) {
  // A plain function, so the table below can hold readers of different message types behind one
  // pointer type.
  return read_back<M>("{\"" + std::string(key) + "\":" + std::string(value) + "}");
}

// For each enum, its last number and its last name both read back as that name, 0 reads as the
// default, and one past the last is refused. Only the refusal's prefix is compared, through
// rfind(…, 0) == 0, because the name list differs per enum.
TEST(ProtoReader, EveryEnumerationTakesZeroUpToItsLastNumber) {
  struct Case {
    std::string (*read)(std::string_view key, std::string_view value);
    std::string_view key;
    int last;
    std::string_view last_name;
  };
  const Case cases[] = {
      {read_member<HelloRequest>, "clientKind", 4, "CLIENT_KIND_PROCESS"},
      {read_member<RequestEffectResponse>, "verdict", 3, "EFFECT_VERDICT_DENIED"},
      {read_member<ProcessStatus>, "state", 5, "PROCESS_STATE_FAILED"},
      {read_member<RelayStatus>, "state", 5, "RELAY_STATE_REFUSED"},
      {read_member<SuperviseRequest>, "action", 4, "SUPERVISE_ACTION_STATUS"},
      {read_member<TermInfo>, "state", 2, "TERM_STATE_EXITED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last_name);
    const std::string written =
        "{\"" + std::string(c.key) + "\":\"" + std::string(c.last_name) + "\"}";
    EXPECT_EQ(c.read(c.key, std::to_string(c.last)), written);
    EXPECT_EQ(c.read(c.key, "\"" + std::string(c.last_name) + "\""), written);
    EXPECT_EQ(c.read(c.key, "0"), "{}");
    const std::string above = std::to_string(c.last + 1);
    EXPECT_EQ(
        c.read(c.key, above).rfind("invalid value: integer `" + above + "`, expected one of: [", 0),
        0U);
  }
}

TEST(ProtoReader, StringsBoolsAndLists) {
  check_values<TermExit>("signal",
                         {
                             {R"("")", "{}"},
                             {R"("a\"\u00e9")", R"({"signal":"a\"é"})"},
                             {"null", "invalid type: null, expected a string"},
                             {"5", "invalid type: integer `5`, expected a string"},
                             {"-1.5", "invalid type: floating point `-1.5`, expected a string"},
                             {"[]", "invalid type: sequence, expected a string", 11},
                             {"{}", "invalid type: map, expected a string", 11},
                         });
  check_values<TermOutput>("replay",
                           {
                               {"true", R"({"replay":true})"},
                               {"false", "{}"},
                               {R"("true")", "invalid type: string \"true\", expected a boolean"},
                               {"1", "invalid type: integer `1`, expected a boolean"},
                               {"null", "invalid type: null, expected a boolean"},
                           });
  check_values<TermInfo>("argv", {
                                     {"[]", "{}"},
                                     {R"(["a", "b"])", R"({"argv":["a","b"]})"},
                                     {"null", "invalid type: null, expected a sequence"},
                                     {R"(["a",null])", "invalid type: null, expected a string", 17},
                                     {R"("a")", "invalid type: string \"a\", expected a sequence"},
                                     {"{}", "invalid type: map, expected a sequence", 9},
                                 });
}

TEST(ProtoReader, BytesInEitherAlphabet) {
  // Bytes accept padded or unpadded input in the standard or URL-safe alphabet and are rewritten
  // padded in the standard one, so "-_8" becomes "+/8=". Mixed alphabets, misplaced padding and a
  // length of 1 are refused with the decoder's own text.
  check_values<TermOutput>("data", {
                                       {R"("aGk")", R"({"data":"aGk="})"},
                                       {R"("aGk=")", R"({"data":"aGk="})"},
                                       {R"("")", "{}"},
                                       {R"("-_8")", R"({"data":"+/8="})"},
                                       {R"("aGk==")", "Invalid symbol 61, offset 3."},
                                       {R"("Q")", "Invalid input length: 1"},
                                       {R"("QR==")", "Invalid last symbol 82, offset 1."},
                                       {R"("QQ==QQ==")", "Invalid symbol 61, offset 2."},
                                       {R"("+/-_")", "Invalid symbol 43, offset 0."},
                                       {R"("ab$-")", "Invalid symbol 36, offset 2."},
                                       {"null", "invalid type: null, expected a base64 string"},
                                       {"5", "invalid type: integer `5`, expected a base64 string"},
                                   });
}

TEST(ProtoReader, StructFields) {
  const std::string range = "out of range integral type conversion attempted";
  // Struct members accept any JSON value, store numbers as doubles and keep the last of a repeated
  // key. Integers stop at ±(2^53 − 1): 9007199254740992 is refused at its last digit, column 30,
  // because {"input":{"a": is 14 characters and the number is 16. Written with .0 it is accepted,
  // and 18446744073709551616 comes back as 1.8446744073709552e19.
  check_values<RequestEffectRequest>(
      "input",
      {
          {"null", "{}"},
          {"{}", R"({"input":{}})"},
          {R"({"a":1,"a":2})", R"({"input":{"a":2.0}})"},
          {R"({"a":9007199254740991,"b":-9007199254740991})",
           R"({"input":{"a":9007199254740991.0,"b":-9007199254740991.0}})"},
          {R"({"a":9007199254740992})", range, 30},
          {R"({"a":-9007199254740992})", range, 31},
          {R"({"a":9007199254740992.0,"b":18446744073709551616,"c":1e300,"d":-0})",
           R"({"input":{"a":9007199254740992.0,"b":1.8446744073709552e19,"c":1e300,"d":-0.0}})"},
          {R"({"a":null,"b":[null,{"c":[]}],"s":"\n"})",
           R"({"input":{"a":null,"b":[null,{"c":[]}],"s":"\n"}})"},
          {"[]", "invalid type: sequence, expected google.protobuf.Struct", 10},
          {R"("x")", "invalid type: string \"x\", expected google.protobuf.Struct"},
          {R"({"a":tru})", "expected ident", 18},
      });
}

/// `levels` arrays nested inside the input of an effect request, itself three levels deep.
std::string nested_frame(std::size_t arrays) {
  // With n arrays the innermost one sits at n + 3 levels: the frame, requestEffect and input, then
  // one per array.
  return R"({"requestEffect":{"input":{"a":)" + std::string(arrays, '[') +
         std::string(arrays, ']') + "}}}";
}

// 124 arrays reach 127 levels and are accepted. 125 arrays reach 128 and are refused at the 125th
// bracket, column 156, since the text before the arrays is 31 characters.
TEST(ProtoReader, NestingLimitIs127Levels) {
  EXPECT_TRUE(read_json<ClientFrame>(nested_frame(124)));
  auto refused = read_json<ClientFrame>(nested_frame(125));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "recursion limit exceeded at line 1 column 156");

  // An integer field reads an array given to it through, levels included.
  const std::string deep_int =
      R"({"termResize":{"size":{"cols":)" + std::string(125, '[') + std::string(125, ']') + "}}}";
  // The 125 arrays under cols also reach 128 levels (frame, termResize, size, then the arrays),
  // and the depth refusal is what comes out. Only the message is compared.
  auto int_refused = read_json<ClientFrame>(deep_int);
  ASSERT_FALSE(int_refused);
  EXPECT_EQ(int_refused.error().message, "recursion limit exceeded");
}

TEST(ProtoReader, EveryPrefixOfAFrameIsRefusedCleanly) {
  for (std::size_t member = 1; member < std::variant_size_v<Answer>; ++member) {
    auto text = write_json(testing::populated<DaemonFrame>(member));
    ASSERT_TRUE(text);
    for (std::size_t length = 0; length < text->size(); ++length) {
      const std::string_view prefix = std::string_view(*text).substr(0, length);
      auto frame = read_json<DaemonFrame>(prefix);
      ASSERT_FALSE(frame) << prefix;
      EXPECT_LE(frame.error().column, length) << prefix;
      EXPECT_EQ(frame.error().line, 1U) << prefix;
    }
    EXPECT_TRUE(read_json<DaemonFrame>(*text));
  }
}

}  // namespace
}  // namespace kiv::proto
