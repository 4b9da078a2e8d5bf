// The daemon endpoint as a named pipe: first instance, byte stream, owner identity both ways,
// reads and accepts ended from another thread, time-outs.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/src/endpoint.hpp"
#include "platform/src/local_socket.hpp"
#include "platform/src/random.hpp"
#include "platform/tests/os_helpers.hpp"

namespace kiv::platform {
namespace {

using namespace std::chrono_literals;

/// A pipe name no other test uses.
std::string fresh_endpoint() {
  // Eight random bytes give eight hex digits, each from a byte's low four bits, e.g. byte 0x3a
  // gives 'a'.
  std::byte random[8];
  fill_random(random);
  std::string name = "kiv-test-";
  for (std::byte b : random) name += "0123456789abcdef"[std::to_integer<unsigned>(b) & 0xf];
  // endpoint_path maps the name into the named-pipe namespace, as checked below for "kiv-daemon".
  return endpoint_path(name);
}

// Holds the listener alongside both streams so it stays alive while the pair is used.
struct Connected {
  LocalListener listener;
  LocalStream server;
  LocalStream client;
};

// The client connects before accept is called, so one thread can set up both ends.
Connected connect_pair() {
  const std::string endpoint = fresh_endpoint();
  auto listener = LocalListener::listen(endpoint);
  EXPECT_TRUE(listener.has_value()) << listener.error().text();
  auto client = connect_local(endpoint);
  EXPECT_TRUE(client.has_value()) << client.error().text();
  auto server = listener->accept();
  EXPECT_TRUE(server.has_value()) << server.error().text();
  return Connected{std::move(*listener), std::move(*server), std::move(*client)};
}

// Pipe reads may return less than asked, so this loops until size bytes arrive; an error or a
// 0-byte end stops it early and the shortfall shows in the comparison.
std::string read_exactly(LocalStream& stream, std::size_t size) {
  std::string out;
  std::array<char, 4096> buf{};
  while (out.size() < size) {
    auto n = stream.read(buf);
    if (!n || *n == 0) break;
    out.append(buf.data(), *n);
  }
  return out;
}

TEST(LocalSocketWin32, EndpointIsANamedPipeWithNothingToPrepare) {
  EXPECT_EQ(endpoint_path("kiv-daemon"), "\\\\.\\pipe\\kiv-daemon");
  // A pipe path has no directory, so preparing and checking it both succeed.
  EXPECT_TRUE(prepare_endpoint_dir(endpoint_path("kiv-daemon")).has_value());
  EXPECT_TRUE(check_endpoint_dir(endpoint_path("kiv-daemon")).has_value());
}

TEST(LocalSocketWin32, BytesFlowBothWaysAndTheEndIsSeen) {
  auto pair = connect_pair();
  const std::string big(300'000, 'k');  // more than the pipe's buffers hold
  // The 300000 bytes exceed the pipe's buffers, so write_all runs on another thread while this one
  // drains the server end.
  auto writer = std::async(std::launch::async, [&] { return pair.client.write_all(big); });
  EXPECT_EQ(read_exactly(pair.server, big.size()), big);
  ASSERT_TRUE(writer.get().has_value());
  ASSERT_TRUE(pair.server.write_all("pong"));
  EXPECT_EQ(read_exactly(pair.client, 4), "pong");
  { auto gone = std::move(pair.client); }
  std::array<char, 16> buf{};
  EXPECT_EQ(pair.server.read(buf).value(), 0u) << "the closed client reads as the end";
  // Writing after the peer is gone fails with kBrokenPipe.
  EXPECT_TRUE(pair.server.write_all("late").error().is(OsErrorKind::kBrokenPipe));
}

TEST(LocalSocketWin32, PeerIsOurUserFromBothEnds) {
  auto pair = connect_pair();
  EXPECT_EQ(pair.server.peer_user().value(), current_user());
  EXPECT_EQ(pair.client.peer_user().value(), current_user());
  // The user identity is a SID string, which begins with "S-1-".
  EXPECT_TRUE(current_user().text.starts_with("S-1-")) << current_user().text;
}

TEST(LocalSocketWin32, ShutdownEndsABlockedReadAndLaterOnes) {
  auto pair = connect_pair();
  std::array<char, 16> buf{};
  auto reader = std::async(std::launch::async, [&] { return pair.client.read(buf); });
  // The 100 ms timeout confirms the reader is blocked before shutdown.
  EXPECT_EQ(reader.wait_for(100ms), std::future_status::timeout);
  pair.client.shutdown();
  // 30 s is a generous bound for the wake-up.
  ASSERT_EQ(reader.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(reader.get().value(), 0u);
  EXPECT_EQ(pair.client.read(buf).value(), 0u);
  // After shutdown later reads return 0 and writes fail.
  EXPECT_FALSE(pair.client.write_all("x").has_value());
}

TEST(LocalSocketWin32, ReadUntilGivesUpAtTheDeadlineWithoutLosingData) {
  auto pair = connect_pair();
  std::array<char, 16> buf{};
  // No data arrives within 50 ms, so the read fails with kTimedOut.
  auto late = pair.client.read_until(buf, std::chrono::steady_clock::now() + 50ms);
  ASSERT_FALSE(late.has_value());
  EXPECT_TRUE(late.error().is(OsErrorKind::kTimedOut));
  ASSERT_TRUE(pair.server.write_all("after"));
  // Data sent after the time-out is still read in full, so the timed-out read consumed nothing.
  EXPECT_EQ(read_exactly(pair.client, 5), "after");
}

TEST(LocalSocketWin32, InterruptEndsAWaitingAccept) {
  auto listener = LocalListener::listen(fresh_endpoint());
  ASSERT_TRUE(listener.has_value());
  auto accepted = std::async(std::launch::async, [&] { return listener->accept(); });
  EXPECT_EQ(accepted.wait_for(100ms), std::future_status::timeout);
  listener->interrupt();
  ASSERT_EQ(accepted.wait_for(30s), std::future_status::ready);
  auto result = accepted.get();
  ASSERT_FALSE(result.has_value());
  // An interrupted accept fails with kInvalid, and so does every accept after it.
  EXPECT_TRUE(result.error().is(OsErrorKind::kInvalid));
  EXPECT_FALSE(listener->accept().has_value()) << "and every later one";
}

TEST(LocalSocketWin32, ClientsAreServedOneAfterAnotherAndAGoneEndpointIsAbsent) {
  const std::string endpoint = fresh_endpoint();
  {
    auto listener = LocalListener::listen(endpoint);
    ASSERT_TRUE(listener.has_value());
    // Five clients connect in turn to one listener, each needing a fresh accept.
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      auto client = connect_local(endpoint);
      ASSERT_TRUE(client.has_value()) << client.error().text();
      auto server = listener->accept();
      ASSERT_TRUE(server.has_value());
      ASSERT_TRUE(client->write_all(std::to_string(i)));
      EXPECT_EQ(read_exactly(*server, 1), std::to_string(i));
    }
  }
  // Once the listener's block has ended, connecting is reported as an absent endpoint.
  auto after = connect_local(endpoint);
  ASSERT_FALSE(after.has_value());
  EXPECT_TRUE(is_endpoint_absent(after.error())) << after.error().text();
}

TEST(LocalSocketWin32, ASecondListenerOnTheSameNameIsRefused) {
  if (running_under_wine())
    GTEST_SKIP() << "wine does not refuse a second first instance of a pipe";
  const std::string endpoint = fresh_endpoint();
  auto first = LocalListener::listen(endpoint);
  ASSERT_TRUE(first.has_value());
  auto second = LocalListener::listen(endpoint);
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(second.error().is(OsErrorKind::kInUse)) << second.error().text();
}

}  // namespace
}  // namespace kiv::platform
