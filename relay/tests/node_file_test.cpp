/*
 * Tests the node file from text to disk. parse_node_file reads either an object with exact
 * camelCase keys or an array of up to six strings in field order. serialize_node_file writes all
 * six keys so its output parses back to the same file, and classify_node_file sorts a file by
 * which fields are set. The on-disk cases write with write_node_file, read with read_node_file,
 * which gives nullopt for any file it rejects, and change a file through update_node_file's
 * callback.
 */
#include "relay/src/node_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/src/files.hpp"
#include "platform/tests/scratch_dir.hpp"

namespace kiv::relay {
namespace {

namespace fs = std::filesystem;
using platform::ScratchDir;

// A paired file with an empty pair code, used wherever a complete valid file is needed.
NodeFile full_file() {
  return NodeFile{.hub_url = "wss://hub.example/ws",
                  .hub_id = "hub-1",
                  .node_id = "node-7",
                  .node_token = "tok",
                  .pair_code = "",
                  .name = "desk"};
}

// Surrounding whitespace and key order do not matter, and unknown keys are skipped whatever they
// hold. Key names must match exactly, so "hub_url" and "HubUrl" count as unknown. The following
// are all refused: a non-string known value or array element, a duplicate key, a seventh element,
// text after the value, a byte-order mark, empty or blank text, a scalar top level and a cut-off
// object.
TEST(ParseNodeFile, TableOfTexts) {
  struct Case {
    const char* text;
    std::optional<NodeFile> expected;  // none: refused
  };
  const NodeFile pending{.hub_url = "ws://127.0.0.1:1", .pair_code = "ABC"};
  const Case cases[] = {
      {R"({"hubUrl":"ws://127.0.0.1:1","pairCode":"ABC"})", pending},
      {" \n\t{\"pairCode\":\"ABC\",\"hubUrl\":\"ws://127.0.0.1:1\"}\r\n ", pending},
      {R"({"hubUrl":"ws://127.0.0.1:1","extra":{"a":[1,{"b":null}]},"pairCode":"ABC"})", pending},
      {R"({"hub_url":"ws://127.0.0.1:1","pairCode":"ABC"})", NodeFile{.pair_code = "ABC"}},
      {R"({"HubUrl":"x"})", NodeFile{}},
      {R"({})", NodeFile{}},
      {R"(["ws://127.0.0.1:1","","","","ABC"])", pending},
      {R"(["a","b","c","d","e","f"])", NodeFile{"a", "b", "c", "d", "e", "f"}},
      {R"([])", NodeFile{}},
      {R"(["a","b","c","d","e","f","g"])", std::nullopt},
      {R"(["a",1])", std::nullopt},
      {R"({"hubUrl":null})", std::nullopt},
      {R"({"hubUrl":1})", std::nullopt},
      {R"({"name":true})", std::nullopt},
      {R"({"nodeId":["x"]})", std::nullopt},
      {R"({"nodeToken":{}})", std::nullopt},
      {R"({"hubUrl":"a","hubUrl":"a"})", std::nullopt},
      {R"({"hubUrl":"a"} x)", std::nullopt},
      {R"({"hubUrl":"a"}{})", std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt},
      {"", std::nullopt},
      {"  \n ", std::nullopt},
      {"null", std::nullopt},
      {R"("text")", std::nullopt},
      {"12", std::nullopt},
      {R"({"hubUrl":"a")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_node_file(c.text);
    // Presence is compared first, printing the parse error when a text is refused unexpectedly, so
    // the dereference below runs only when both sides hold a file.
    ASSERT_EQ(parsed.has_value(), c.expected.has_value())
        << (parsed ? std::string("accepted") : parsed.error().text());
    if (c.expected) {
      EXPECT_EQ(*parsed, *c.expected);
    }
  }
}

// The nesting limit holds even inside a skipped unknown key: 200 levels are refused, 100 accepted.
TEST(ParseNodeFile, RefusesNestingBeyondTheLimitInASkippedValue) {
  const std::string deep = R"({"extra":)" + std::string(200, '[') + std::string(200, ']') + "}";
  EXPECT_FALSE(parse_node_file(deep));
  const std::string fine = R"({"extra":)" + std::string(100, '[') + std::string(100, ']') + "}";
  EXPECT_TRUE(parse_node_file(fine));
}

// Empty fields are still written, in fixed order, with two-space indents and no final newline.
TEST(SerializeNodeFile, WritesAllSixKeysInOrder) {
  EXPECT_EQ(serialize_node_file(NodeFile{}),
            "{\n  \"hubUrl\": \"\",\n  \"hubId\": \"\",\n  \"nodeId\": \"\",\n"
            "  \"nodeToken\": \"\",\n  \"pairCode\": \"\",\n  \"name\": \"\"\n}");
}

TEST(SerializeNodeFile, EscapesAndReadsBackUnchanged) {
  NodeFile file = full_file();
  // The literal is split after \x01 because a hex escape takes every following hex digit, and the
  // e would join it.
  file.name =
      "a\"b\\c\td\x01"
      "e\bf\fg\nh\ri caf\xC3\xA9";
  const std::string text = serialize_node_file(file);
  EXPECT_NE(text.find(R"("name": "a\"b\\c\td\u0001e\bf\fg\nh\ri caf)"
                      "\xC3\xA9\""),
            std::string::npos)
      << text;
  EXPECT_EQ(parse_node_file(text).value(), file);
}

// A hub URL is always required. A node id and a token together make the file paired, ahead of any
// pair code; otherwise a pair code makes it pending. A missing file is absent, not unusable.
TEST(NodeFileState, ClassifiesByTheFieldsPresent) {
  struct Case {
    const char* name;
    std::optional<NodeFile> file;
    NodeFileState state;
  };
  const Case cases[] = {
      {"no file", std::nullopt, NodeFileState::kAbsent},
      {"empty", NodeFile{}, NodeFileState::kUnusable},
      {"code without hub", NodeFile{.pair_code = "C"}, NodeFileState::kUnusable},
      {"hub only", NodeFile{.hub_url = "wss://h"}, NodeFileState::kUnusable},
      {"hub and code", NodeFile{.hub_url = "wss://h", .pair_code = "C"},
       NodeFileState::kPendingPairing},
      {"id without token falls back to the code",
       NodeFile{.hub_url = "wss://h", .node_id = "n", .pair_code = "C"},
       NodeFileState::kPendingPairing},
      {"token without id", NodeFile{.hub_url = "wss://h", .node_token = "t"},
       NodeFileState::kUnusable},
      {"credentials", NodeFile{.hub_url = "wss://h", .node_id = "n", .node_token = "t"},
       NodeFileState::kPaired},
      {"credentials win over a code",
       NodeFile{.hub_url = "wss://h", .node_id = "n", .node_token = "t", .pair_code = "C"},
       NodeFileState::kPaired},
      {"credentials without hub", NodeFile{.node_id = "n", .node_token = "t"},
       NodeFileState::kUnusable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify_node_file(c.file), c.state);
  }
}

// (That the file is its owner's alone is the platform's to test, as each system says it.)
TEST(NodeFileOnDisk, WritesOverAStaleTemporaryAndReadsBack) {
  ScratchDir dir;
  const auto path = dir / "node.json";
  // Leaves a leftover at path.tmp, which the write must replace and then remove.
  std::ofstream(path + ".tmp") << "stale leftover";
  ASSERT_TRUE(write_node_file(full_file(), path));
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  EXPECT_EQ(read_node_file(path), full_file());
}

// A null hub URL, an empty file, a file over 1 MiB, a directory and a missing path all read as
// nullopt, with no sign of which.
TEST(NodeFileOnDisk, UnreadableFilesReadAsNone) {
  ScratchDir dir;
  std::ofstream(dir / "null-hub") << R"({"hubUrl":null})";
  std::ofstream(dir / "empty") << "";
  std::ofstream(dir / "huge") << R"({"hubUrl":")" << std::string((1 << 20) + 1, 'x') << "\"}";
  fs::create_directory(dir / "folder");
  for (const char* name : {"null-hub", "empty", "huge", "folder", "missing"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_node_file(dir / name), std::nullopt);
  }
}

// A symbolic link is not followed even when its target is a good file. Where the system cannot
// make a link, the test is skipped.
TEST(NodeFileOnDisk, ALinkToAGoodFileReadsAsNone) {
  ScratchDir dir;
  ASSERT_TRUE(write_node_file(full_file(), dir / "real"));
  std::error_code error;
  fs::create_symlink(dir / "real", dir / "link", error);
  if (error) GTEST_SKIP() << "cannot make a symbolic link here: " << error.message();
  EXPECT_EQ(read_node_file(dir / "link"), std::nullopt);
}

TEST(NodeFileOnDisk, UpdateSeesTheCurrentFileAndMayDecline) {
  ScratchDir dir;
  const auto path = dir / "node.json";
  // The sentinel proves the callback ran, since for a missing file it must be replaced by nullopt.
  std::optional<NodeFile> seen = NodeFile{.name = "not called"};
  auto declined = update_node_file(path, [&](const std::optional<NodeFile>& current) {
    seen = current;
    return std::optional<NodeFile>();
  });
  // Declining is a success holding false, and no file is created.
  ASSERT_TRUE(declined);
  EXPECT_FALSE(*declined);
  EXPECT_EQ(seen, std::nullopt);
  EXPECT_FALSE(fs::exists(path));

  ASSERT_TRUE(write_node_file(full_file(), path));
  auto written = update_node_file(path, [&](const std::optional<NodeFile>& current) {
    seen = current;
    NodeFile next = *current;
    next.node_id = "node-8";
    return std::optional<NodeFile>(next);
  });
  ASSERT_TRUE(written);
  // Returning a file writes it and gives true; the callback saw the file as it was on disk.
  EXPECT_TRUE(*written);
  EXPECT_EQ(seen, full_file());
  EXPECT_EQ(read_node_file(path)->node_id, "node-8");
}

}  // namespace
}  // namespace kiv::relay
