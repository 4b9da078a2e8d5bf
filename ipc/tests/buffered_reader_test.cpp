/*
 * Tests BufferedReader::read_line over a ChunkedSource: lines come out the same whatever the chunk
 * size, a bound cuts a line and leaves the rest for the next call, and a source error reaches the
 * caller unchanged.
 */
#include "ipc/src/buffered_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ipc/tests/chunked_source.hpp"

namespace kiv::ipc {
namespace {

TEST(BufferedReader, StopsAfterTheLineFeedWhateverTheChunks) {
  // Chunk sizes run from one byte to more than the whole input, so line feeds fall at every
  // position relative to the chunk edges.
  for (std::size_t chunk : {1u, 2u, 3u, 7u, 64u, 8192u}) {
    SCOPED_TRACE(chunk);
    ChunkedSource source("ab\ncd\n\nef", {chunk});
    BufferedReader reader(source.reader(), 4);
    std::vector<std::string> lines;
    for (;;) {
      std::string line;
      auto n = reader.read_line(line, 100);
      ASSERT_TRUE(n);
      ASSERT_EQ(*n, line.size());
      // A read of zero bytes ends the loop. The final "ef" has no line feed and is still returned
      // as a line before that.
      if (*n == 0) break;
      lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"ab\n", "cd\n", "\n", "ef"}));
  }
}

TEST(BufferedReader, BoundKeepsTheRestForTheNextRead) {
  ChunkedSource source("abcdef\ng\n", {100});
  BufferedReader reader(source.reader());
  std::string line;
  EXPECT_EQ(reader.read_line(line, 4).value(), 4u);
  EXPECT_EQ(line, "abcd");
  line.clear();
  EXPECT_EQ(reader.read_line(line, 100).value(), 3u);
  EXPECT_EQ(line, "ef\n");
  line.clear();
  EXPECT_EQ(reader.read_line(line, 100).value(), 2u);
  EXPECT_EQ(line, "g\n");
}

TEST(BufferedReader, SourceErrorsPassThrough) {
  ChunkedSource source("ab", {1});
  source.fail_at_end = IoError{IoError::Kind::kStream, "read: Connection reset by peer"};
  BufferedReader reader(source.reader());
  std::string line;
  auto n = reader.read_line(line, 100);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().text, "read: Connection reset by peer");
}

}  // namespace
}  // namespace kiv::ipc
