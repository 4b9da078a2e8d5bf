/*
 * Tests line framing: a frame is one JSON object followed by one line feed, limited to 1048576
 * bytes with the line feed counted. Encoding, decoding (trailing white space, blank lines, size
 * limits), reading from a BufferedReader and writing through a WriteAll sink are each checked at
 * their boundaries. The size helpers pad a hello's client name with 'x' to reach exact byte
 * counts, and ChunkedSource feeds the reader in reads of 1, 3, 4096 or 8192 bytes so that frames
 * are split across reads.
 */
#include "ipc/src/frames.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ipc/tests/chunked_source.hpp"
#include "proto/src/json_form.hpp"

namespace kiv::ipc {
namespace {

proto::ClientFrame hello_frame(std::string name) {
  proto::HelloRequest hello;
  hello.client_name = std::move(name);
  return proto::ClientFrame{1, std::move(hello)};
}

/// A client frame whose JSON text is exactly `json_size` bytes long.
proto::ClientFrame frame_of_json_size(std::size_t json_size) {
  // Writing a frame with a one-character name and subtracting that character gives the fixed JSON
  // overhead; 'x' needs no escaping, so each added 'x' adds one byte. json_size must be at least
  // this overhead.
  const std::size_t base = proto::write_json(hello_frame("x")).value().size() - 1;
  return hello_frame(std::string(json_size - base, 'x'));
}

/// A line (line feed included) of exactly `size` bytes holding a valid client frame.
std::string line_of_size(std::size_t size) {
  // A JSON text of size - 1 bytes plus the line feed gives exactly size bytes.
  return encode_client_frame(frame_of_json_size(size - 1)).value();
}

// Reads until the first error or clean end and keeps that last outcome, so a stream of n good
// frames gives n + 1 entries.
std::vector<std::expected<std::optional<proto::ClientFrame>, IoError>> read_all(
    const std::string& bytes, std::size_t chunk) {
  ChunkedSource source(bytes, {chunk});
  BufferedReader reader(source.reader());
  std::vector<std::expected<std::optional<proto::ClientFrame>, IoError>> out;
  for (;;) {
    auto next = read_frame<proto::ClientFrame>(reader);
    out.push_back(next);
    if (!next || !next->has_value()) return out;
  }
}

TEST(EncodeFrame, IsTheJsonTextAndOneLineFeed) {
  proto::DaemonFrame frame{7, true, proto::TermInputResponse{}};
  EXPECT_EQ(encode_daemon_frame(frame).value(), proto::write_json(frame).value() + "\n");
  EXPECT_EQ(encode_client_frame(hello_frame("kiv")).value(),
            proto::write_json(hello_frame("kiv")).value() + "\n");
}

// 1048575 bytes of JSON plus the line feed is exactly the limit; one more JSON byte gives 1048577,
// and the refusal reports the size with the line feed counted.
TEST(EncodeFrame, LimitCountsTheLineFeed) {
  EXPECT_EQ(proto::write_json(frame_of_json_size(1048575)).value().size(), 1048575u);
  auto fits = encode_client_frame(frame_of_json_size(1048575));
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->size(), 1048576u);

  auto over = encode_client_frame(frame_of_json_size(1048576));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), FrameError::too_large(1048577));
  EXPECT_EQ(over.error().text(), "frame of 1048577 bytes is over the 1048576 byte limit");
}

// The buffer's old contents are replaced, not appended to; a refused frame leaves the buffer
// empty.
TEST(EncodeFrame, IntoABufferGivesTheSameBytesOrLeavesItEmpty) {
  std::string buffer = "left over";
  const proto::DaemonFrame frames[] = {
      {7, true, proto::TermInputResponse{}},
      {.id = 2, .answer = proto::WireError{.code = "internal", .message = "m", .module = "x"}},
  };
  for (const auto& frame : frames) {
    ASSERT_TRUE(encode_daemon_frame(frame, buffer));
    EXPECT_EQ(buffer, encode_daemon_frame(frame).value());
  }
  const proto::DaemonFrame huge{
      .id = 2,
      .answer = proto::WireError{.code = "internal", .message = std::string(kFrameLimit, 'm')}};
  auto over = encode_daemon_frame(huge, buffer);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, FrameError::Kind::kTooLarge);
  EXPECT_TRUE(buffer.empty());
}

// An enum value outside its range fails in the JSON writer, and the writer's message is passed on
// after the "not proto JSON" prefix.
TEST(EncodeFrame, UnwritableValueIsNotProtoJson) {
  proto::HelloRequest hello;
  hello.client_kind = static_cast<proto::ClientKind>(99);
  auto encoded = encode_client_frame(proto::ClientFrame{1, hello});
  ASSERT_FALSE(encoded);
  EXPECT_EQ(encoded.error().kind, FrameError::Kind::kNotProtoJson);
  EXPECT_EQ(encoded.error().text(), "frame is not proto JSON: Invalid variant 99");
}

TEST(DecodeFrame, TrailingWhiteSpaceAndLimits) {
  const std::string json = proto::write_json(hello_frame("kiv")).value();
  struct Case {
    const char* name;
    std::string line;
    bool ok;
    std::string error;  // FrameError text prefix when refused
  };
  // Spaces, tabs, form feeds and a carriage return before the line feed are accepted, and so is
  // leading space; a vertical tab, a blank line or two objects on one line are refused. Inserting
  // one space into a line of exactly 1048576 bytes makes it 1048577, which is refused for its size
  // before parsing.
  const Case cases[] = {
      {"plain", json + "\n", true, ""},
      {"crlf", json + "\r\n", true, ""},
      {"spaces tabs form feeds", json + " \t\f \n", true, ""},
      {"leading space", " " + json + "\n", true, ""},
      {"vertical tab", json + "\v\n", false, "frame is not proto JSON: "},
      {"blank", "\n", false, "frame is not proto JSON: "},
      {"two objects", json + json + "\n", false, "frame is not proto JSON: "},
      {"exactly the limit", line_of_size(1048576), true, ""},
      {"one over", line_of_size(1048576).insert(0, " "), false,
       "frame of 1048577 bytes is over the 1048576 byte limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto frame = decode_client_frame(c.line);
    ASSERT_EQ(frame.has_value(), c.ok) << (frame ? "" : frame.error().text());
    if (c.ok) {
      EXPECT_EQ(frame->id, 1u);
    } else {
      EXPECT_TRUE(frame.error().text().starts_with(c.error)) << frame.error().text();
      // The JSON reader's own message follows the prefix.
      if (c.error.ends_with(": ")) {
        EXPECT_GT(frame.error().text().size(), c.error.size());
      }
    }
  }
}

TEST(DecodeFrame, ReaderMessagesCarryTheirPosition) {
  // The blank line gives the same message as reading an empty string, so the line feed is stripped
  // before parsing.
  auto blank = decode_client_frame("\n");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().text(),
            "frame is not proto JSON: " + proto::read_json<proto::ClientFrame>("").error().text());
  auto garbage = decode_daemon_frame("{\"id\":\"1\",\"bogus\":1}\n");
  ASSERT_FALSE(garbage);
  EXPECT_NE(garbage.error().text().find(" at line 1 column "), std::string::npos)
      << garbage.error().text();
}

TEST(ReadFrame, FramesEndAndCutsWithAnyChunking) {
  const std::string one = encode_client_frame(hello_frame("a")).value();
  const std::string two = encode_client_frame(hello_frame("b")).value();
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t frames;   // frames read before the last outcome
    std::string failure;  // empty: the stream ends cleanly
  };
  const Case cases[] = {
      {"empty stream", "", 0, ""},
      {"two frames then end", one + two, 2, ""},
      {"crlf frame", one.substr(0, one.size() - 1) + "\r\n", 1, ""},
      {"object without line feed", one + two.substr(0, two.size() - 1), 1,
       "stream ended inside a frame"},
      {"cut inside", one.substr(0, 5), 0, "stream ended inside a frame"},
      {"blank line", "\n" + one, 0, "frame is not proto JSON: "},
  };
  // Each case is read at every chunk size, so line feeds fall both inside reads and at their
  // edges.
  for (std::size_t chunk : {1u, 3u, 8192u}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " in chunks of " + std::to_string(chunk));
      auto outcomes = read_all(c.bytes, chunk);
      ASSERT_EQ(outcomes.size(), c.frames + 1);
      for (std::size_t i = 0; i < c.frames; ++i) {
        ASSERT_TRUE(outcomes[i] && outcomes[i]->has_value());
        EXPECT_EQ(std::get<proto::HelloRequest>((*outcomes[i])->call).client_name,
                  i == 0 ? "a" : "b");
      }
      const auto& last = outcomes.back();
      if (c.failure.empty()) {
        ASSERT_TRUE(last) << last.error().text;
        EXPECT_FALSE(last->has_value());
      } else {
        ASSERT_FALSE(last);
        EXPECT_EQ(last.error().kind, IoError::Kind::kInvalidData);
        EXPECT_TRUE(last.error().text.starts_with(c.failure)) << last.error().text;
      }
    }
  }
}

TEST(ReadFrame, LineLimitBoundaries) {
  struct Case {
    std::size_t size;
    std::string failure;
  };
  // At 1048577 bytes the line feed is found just past the limit and the exact size is reported;
  // longer lines only report that they are over, since the reader stops looking once past its
  // bound.
  const Case cases[] = {
      {1048576, ""},
      {1048577, "frame of 1048577 bytes is over the 1048576 byte limit"},
      {1048578, "frame over 1048576 bytes"},
      {3000000, "frame over 1048576 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // A valid frame padded with leading spaces to the size, then a second frame.
    const std::string line = std::string(c.size - 1048576, ' ') + line_of_size(1048576);
    ASSERT_EQ(line.size(), c.size);
    const std::string next = encode_client_frame(hello_frame("next")).value();
    ChunkedSource source(line + next, {4096});
    BufferedReader reader(source.reader());
    auto first = read_frame<proto::ClientFrame>(reader);
    if (c.failure.empty()) {
      ASSERT_TRUE(first && first->has_value());
      // Nothing past the line feed was consumed: the next frame is intact.
      auto second = read_frame<proto::ClientFrame>(reader);
      ASSERT_TRUE(second && second->has_value());
      EXPECT_EQ(std::get<proto::HelloRequest>((*second)->call).client_name, "next");
    } else {
      ASSERT_FALSE(first);
      EXPECT_EQ(first.error(), IoError::invalid_data(c.failure));
      // The reader stopped at its bound instead of buffering the whole line.
      EXPECT_LE(source.pos, 1048577u + BufferedReader::kDefaultCapacity);
    }
  }
}

// A good frame takes exactly one sink call; a frame that is too large or cannot be written makes
// no call, and a failing sink's error is returned with its kind kept.
TEST(WriteFrame, WritesOneWholeFrameOrNothing) {
  std::vector<std::string> writes;
  WriteAll sink = [&](std::string_view bytes) -> std::expected<void, IoError> {
    writes.emplace_back(bytes);
    return {};
  };
  ASSERT_TRUE(write_frame(sink, hello_frame("kiv")));
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], encode_client_frame(hello_frame("kiv")).value());

  auto too_big = write_frame(sink, frame_of_json_size(1048576));
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error(),
            IoError::invalid_data("frame of 1048577 bytes is over the 1048576 byte limit"));
  proto::HelloRequest bad_kind;
  bad_kind.client_kind = static_cast<proto::ClientKind>(-3);
  EXPECT_FALSE(write_frame(sink, proto::ClientFrame{2, bad_kind}));
  // Still one write: neither refused frame reached the sink.
  EXPECT_EQ(writes.size(), 1u);

  WriteAll broken = [](std::string_view) -> std::expected<void, IoError> {
    return std::unexpected(IoError{IoError::Kind::kStream, "write: Broken pipe"});
  };
  auto failed = write_frame(broken, proto::DaemonFrame{1, false, proto::TermInputResponse{}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, IoError::Kind::kStream);
}

}  // namespace
}  // namespace kiv::ipc
