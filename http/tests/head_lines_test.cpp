#include "http/src/head_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::http {
namespace {

using Kind = HeadLine::Kind;

TEST(HeadLines, ReadsStatusFieldFoldedAndEndLines) {
  struct Case {
    std::string_view line;
    bool after_field;
    HeadLine read;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n", false, {.kind = Kind::kStatus}},
      {"HTTP/2 301\r\n", true, {.kind = Kind::kStatus}},
      {"HTTP/1.1 100 Continue: x\r\n", false, {.kind = Kind::kStatus}},
      {"\r\n", true, {.kind = Kind::kEnd}},
      {"\n", false, {.kind = Kind::kEnd}},
      {" \t\r\n", true, {.kind = Kind::kEnd}},
      {"Content-Type: text/plain\r\n", false, {Kind::kField, "Content-Type", "text/plain"}},
      {"Name \t:  two  words \t\r\n", true, {Kind::kField, "Name", "two  words"}},
      {"X-Empty:\r\n", false, {Kind::kField, "X-Empty", ""}},
      {"Location: http://127.0.0.1:8/a?b=c:d\r\n",
       false,
       {Kind::kField, "Location", "http://127.0.0.1:8/a?b=c:d"}},
      {"Set-Cookie: a=1\n", false, {Kind::kField, "Set-Cookie", "a=1"}},
      {"  more of it \r\n", true, {Kind::kFolded, "", "more of it"}},
      {"\tX-Not: a field\r\n", true, {Kind::kFolded, "", "X-Not: a field"}},
      {" X-First: folded nowhere\r\n", false, {Kind::kField, "X-First", "folded nowhere"}},
      {" no colon\r\n", false, {.kind = Kind::kIgnored}},
      {"no colon at all\r\n", true, {.kind = Kind::kIgnored}},
      {"http/1.1 200 OK\r\n", false, {.kind = Kind::kIgnored}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.line << "\" after a field: " << c.after_field);
    const HeadLine read = read_head_line(c.line, c.after_field);
    EXPECT_EQ(read.kind, c.read.kind);
    EXPECT_EQ(read.name, c.read.name);
    EXPECT_EQ(read.value, c.read.value);
  }
}

TEST(HeadLines, DeclaredLengthIsAPlainDecimalOfAnAnswerNotChunked) {
  struct Case {
    std::vector<Header> headers;
    std::optional<std::uint64_t> length;
  };
  const Case cases[] = {
      {{{"Content-Length", "42"}}, 42},
      {{{"content-length", "0"}}, 0},
      {{{"Content-Length", "10"}, {"Content-Length", "20"}}, 10},
      {{{"CONTENT-LENGTH", "18446744073709551615"}}, std::nullopt},
      {{{"Content-Length", "9999999999999999999"}}, 9999999999999999999u},
      {{{"Content-Length", "00000000000000000042"}}, std::nullopt},
      {{{"Content-Length", ""}}, std::nullopt},
      {{{"Content-Length", "-1"}}, std::nullopt},
      {{{"Content-Length", "+5"}}, std::nullopt},
      {{{"Content-Length", "12 34"}}, std::nullopt},
      {{{"Content-Length", "0x10"}}, std::nullopt},
      {{{"Transfer-Encoding", "chunked"}, {"Content-Length", "42"}}, std::nullopt},
      {{{"Content-Type", "text/plain"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    Head head;
    head.headers = c.headers;
    SCOPED_TRACE(c.headers.empty() ? "no headers" : c.headers.back().value);
    EXPECT_EQ(declared_length(head), c.length);
  }
}

}  // namespace
}  // namespace kiv::http
