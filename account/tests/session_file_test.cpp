/*
 * Tests the session file's text form and file handling. serialize_session_file and
 * parse_session_file must round-trip, and the reader must refuse malformed or ambiguous text.
 * check_storable must predict exactly whether a written record reads back, and write_session_file
 * must replace the file whole. Each test that touches files works in its own ScratchDir.
 */
#include "account/src/session_file.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "json/src/reader.hpp"
#include "platform/src/locked_file.hpp"
#include "platform/tests/scratch_dir.hpp"

namespace kiv::account {
namespace {

// Fills every field, with a nested principal and a negative expiry, so serialization has to handle
// nesting and signed numbers.
SessionFile sample() {
  return {.gateway = "https://gw.example",
          .via = "session",
          .credential = "abc=",
          .principal = nlohmann::json::parse(R"({"role":"owner","teams":[["a",{"b":[]}],1]})"),
          .expires_at = -5,
          .signed_in_at = 1700000000000};
}

TEST(SessionFileFormat, WritesFieldOrderWithThePrincipalNested) {
  // The expected text fixes the field order, two-space indentation, the principal nested at the
  // record's depth, and the member names expiresAt and signedInAt.
  EXPECT_EQ(serialize_session_file(sample()),
            "{\n"
            "  \"gateway\": \"https://gw.example\",\n"
            "  \"via\": \"session\",\n"
            "  \"credential\": \"abc=\",\n"
            "  \"principal\": {\n"
            "    \"role\": \"owner\",\n"
            "    \"teams\": [\n"
            "      [\n"
            "        \"a\",\n"
            "        {\n"
            "          \"b\": []\n"
            "        }\n"
            "      ],\n"
            "      1\n"
            "    ]\n"
            "  },\n"
            "  \"expiresAt\": -5,\n"
            "  \"signedInAt\": 1700000000000\n"
            "}");
  SessionFile escaped{.credential = "q\"\\\t\x01", .principal = nullptr};
  auto text = serialize_session_file(escaped);
  EXPECT_NE(text.find(R"("credential": "q\"\\\t\u0001")"), std::string::npos) << text;
  EXPECT_NE(text.find("\"principal\": null,"), std::string::npos) << text;
  EXPECT_EQ(parse_session_file(text), escaped);
}

TEST(SessionFileFormat, ReadsBackWhatItWrites) {
  auto record = sample();
  EXPECT_EQ(parse_session_file(serialize_session_file(record)), record);
}

TEST(SessionFileReader, TellsUsableFromUnusable) {
  struct Case {
    const char* why;
    const char* text;
    bool usable;
  };
  // Per these cases the reader takes an object, skipping unknown members (a key differing only in
  // case is unknown), or an array of up to six values. It refuses a repeated member, times that
  // are not plain 64-bit integers, wrong types, trailing text, a byte order mark and empty input.
  const Case cases[] = {
      {"empty object: every default", "{}", true},
      {"unknown member skipped", R"({"via":"device","extra":{"a":[1,{"b":null}]}})", true},
      {"white space around", " \n{\"via\":\"device\"}\t\n", true},
      {"array in field order", R"(["g","device","t",null,1,2])", true},
      {"short array", R"(["g"])", true},
      {"seven array elements", R"(["g","device","t",null,1,2,3])", false},
      {"empty file", "", false},
      {"blanks only", "   ", false},
      {"member twice", R"({"via":"device","via":"session"})", false},
      {"expiresAt as digit string", R"({"expiresAt":"123"})", false},
      {"expiresAt with a fraction", R"({"expiresAt":1.0})", false},
      {"expiresAt with an exponent", R"({"expiresAt":1e3})", false},
      {"signedInAt beyond 64 bits", R"({"signedInAt":9223372036854775808})", false},
      {"signedInAt null", R"({"signedInAt":null})", false},
      {"via not a string", R"({"via":null})", false},
      {"gateway a number", R"({"gateway":1})", false},
      {"trailing text", R"({} x)", false},
      {"two documents", R"({}{})", false},
      {"truncated", R"({"via":"dev)", false},
      {"not an object", R"("session")", false},
      {"key case differs", R"({"Via":1})", true},
      {"byte order mark", "\xEF\xBB\xBF{}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(parse_session_file(c.text).has_value(), c.usable);
  }
  // An array binds its elements by position: gateway, via, credential, principal, expires_at,
  // signed_in_at.
  auto array = parse_session_file(R"(["g","device","t",{"id":"x"},1,2])");
  ASSERT_TRUE(array);
  EXPECT_EQ(*array, (SessionFile{.gateway = "g",
                                 .via = "device",
                                 .credential = "t",
                                 .principal = {{"id", "x"}},
                                 .expires_at = 1,
                                 .signed_in_at = 2}));
  // Absent members take the defaults, so an empty object equals a default-constructed record.
  EXPECT_EQ(parse_session_file("{}"), SessionFile{});
}

// A principal nested past the reader's limit made the stack the limit instead.
TEST(SessionFileReader, DeepPrincipalIsUnusableNotACrash) {
  // The two 100000-bracket runs far exceed the reader's nesting limit, and the parse must simply
  // report the file unusable.
  std::string deep = "{\"principal\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_FALSE(parse_session_file(deep).has_value());
}

/// An array principal nested `depth` levels deep.
nlohmann::json nested(std::size_t depth) {
  // Depth 1 is the empty array itself, and each pass wraps it once more, so nested(3) is [[[]]].
  nlohmann::json value = nlohmann::json::array();
  for (std::size_t level = 1; level < depth; ++level)
    value = nlohmann::json::array({std::move(value)});
  return value;
}

// A principal the gateway could send (nested 127 deep, or 2 MiB) was stored although no later
// command could read it back. What passes the check must read back; what does not is named.
TEST(SessionFileWriter, TellsWhetherARecordReadsBack) {
  struct Case {
    const char* why;
    nlohmann::json principal;
    std::optional<Unstorable> refusal;
  };
  SessionFile empty_text = sample();
  empty_text.principal = "";
  // The empty-string principal already costs its two quotes in the base size, so a principal of
  // room 'x' characters makes the file exactly kHomeFileLimit bytes.
  const std::size_t room = platform::kHomeFileLimit - serialize_session_file(empty_text).size();
  // The boundaries tie check_storable to the reader: the deepest principal and the largest file
  // that read back pass, and one level or one byte more is refused.
  const Case cases[] = {
      {"nested as deep as the reader goes", nested(json::kMaxDepth - 1), std::nullopt},
      {"nested one level deeper", nested(json::kMaxDepth), Unstorable::kTooDeep},
      {"a file of exactly the limit", std::string(room, 'x'), std::nullopt},
      {"a file one byte over the limit", std::string(room + 1, 'x'), Unstorable::kTooLarge},
      {"two MiB", std::string(2 << 20, 'x'), Unstorable::kTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    SessionFile record = sample();
    record.principal = c.principal;
    EXPECT_EQ(check_storable(record), c.refusal);
    platform::ScratchDir dir;
    // The write succeeds even for a refused record; only reading it back shows whether the refusal
    // was right.
    ASSERT_TRUE(write_session_file(record, dir / "session.json"));
    EXPECT_EQ(read_session_file(dir / "session.json").has_value(), !c.refusal.has_value());
  }
}

TEST(SessionFileWriter, ReplacesWholeAndClearsALeftover) {
  platform::ScratchDir dir;
  const std::string path = dir / "session.json";
  {
    // Leaves a stale temporary, as an interrupted write would, which must neither block the next
    // write nor outlive it.
    std::ofstream leftover(path + ".tmp");
    leftover << "half a write";
  }
  ASSERT_TRUE(write_session_file(sample(), path).has_value());
  auto second = sample();
  second.via = "device";
  // A second write must replace the first whole, and no temporary may remain beside the file
  // afterwards.
  ASSERT_TRUE(write_session_file(second, path).has_value());
  EXPECT_EQ(read_session_file(path), second);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(SessionFileReader, MissingFileReadsAsNothing) {
  platform::ScratchDir dir;
  // An absent file reads as no record.
  EXPECT_FALSE(read_session_file(dir / "session.json").has_value());
}

}  // namespace
}  // namespace kiv::account
