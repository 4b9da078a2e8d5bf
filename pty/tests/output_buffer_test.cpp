// OutputBuffer: keeps the newest bytes in order across wrap-arounds and growth.

#include "pty/src/output_buffer.hpp"

#include <gtest/gtest.h>

namespace kiv::pty {
namespace {

/// `count` bytes of a pattern that makes every position recognisable.
std::string pattern(std::size_t from, std::size_t count) {
  // Each absolute offset i maps to 'a' + 7i mod 26. Because 7 and 26 share no factor, any 26
  // consecutive offsets give distinct letters, so a shifted or reordered copy cannot match. For
  // example, offsets 0, 1, 2 give "aho".
  std::string out;
  // The pattern is keyed on `from`, so each chunk continues the stream where the previous one
  // stopped.
  for (std::size_t i = from; i < from + count; ++i) out += static_cast<char>('a' + (i * 7) % 26);
  return out;
}

TEST(OutputBuffer, KeepsTheNewestBytesForEveryChunkSize) {
  // Against a plain string model: wrap-around and growth must never reorder or lose bytes.
  const std::size_t limits[] = {1, 10, 100'000, 200'000};
  const std::size_t chunks[] = {1, 3, 999, 32'768, 150'000};
  for (std::size_t limit : limits) {
    for (std::size_t chunk : chunks) {
      SCOPED_TRACE(::testing::Message() << "limit " << limit << " chunk " << chunk);
      OutputBuffer buffer(limit);
      std::string all;
      // Twelve appends per pair are enough to wrap every limit several times and to force growth
      // on the large ones.
      for (int i = 0; i < 12; ++i) {
        std::string bytes = pattern(all.size(), chunk);
        all += bytes;
        buffer.append(bytes);
        // What is held is the newest min(written, limit) bytes. For example, with limit 10 and
        // chunk 3, four appends write 12 bytes and hold stream bytes 2 to 11.
        std::size_t held = std::min(all.size(), limit);
        ASSERT_EQ(buffer.size(), held);
        // copy_from takes a position relative to the oldest held byte, not a stream offset, so 0
        // always means the whole held content.
        ASSERT_EQ(buffer.copy_from(0), all.substr(all.size() - held));
        // Growth never takes the capacity past the limit.
        ASSERT_LE(buffer.capacity(), limit);
      }
      // copy_from(k) returns the held bytes from position k to the end, which is size minus k
      // bytes.
      EXPECT_EQ(buffer.copy_from(buffer.size() / 2),
                all.substr(all.size() - (buffer.size() - buffer.size() / 2)));
      // Starting at size gives an empty string rather than failing.
      EXPECT_EQ(buffer.copy_from(buffer.size()), "");
      const std::size_t middle = buffer.size() / 3;
      // The two-argument form returns `middle + 1` bytes starting at `middle`, which can span the
      // point where the ring wraps.
      EXPECT_EQ(buffer.copy_from(middle, middle + 1),
                all.substr(all.size() - buffer.size() + middle, middle + 1));
      std::string appended = "kept";
      // append_to adds to the existing string without clearing it, so "kept" must stay in front.
      buffer.append_to(appended, middle, middle + 1);
      EXPECT_EQ(appended, "kept" + all.substr(all.size() - buffer.size() + middle, middle + 1));
    }
  }
}

// A large limit does not allocate it up front: the buffer starts at 65,536 bytes. A zero limit is
// raised to one byte, so only the newest byte "c" survives, and an empty append leaves it
// unchanged.
TEST(OutputBuffer, StartsSmallAndAZeroLimitKeepsOneByte) {
  OutputBuffer big(2 * 1024 * 1024);
  EXPECT_EQ(big.capacity(), 65'536u);
  OutputBuffer none(0);
  none.append("abc");
  none.append("");
  EXPECT_EQ(none.copy_from(0), "c");
  EXPECT_EQ(none.limit(), 1u);
}

}  // namespace
}  // namespace kiv::pty
