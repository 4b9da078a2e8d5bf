/*
 * Exercises the POSIX local socket layer: LocalListener::listen creates a socket file at a path,
 * connect_local opens a LocalStream to it, and accept returns the server end. The tests check the
 * socket file's owner-only mode, bytes both ways, peer_user from both ends, and that shutdown or
 * interrupt wakes a thread blocked in read or accept. Others cover a second listener refused with
 * kInUse, a stale file replaced once no listener holds the path, a full backlog answered with
 * kBusy, over-long paths, and which error kinds is_endpoint_absent counts as absent.
 */
#include "platform/src/local_socket.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/src/user.hpp"
#include "platform/tests/scratch_dir.hpp"

namespace kiv::platform {
namespace {

namespace fs = std::filesystem;

// A single read of up to 64 bytes; the short messages here are expected in one read, and an error
// is reported and read as an empty string.
std::string read_some(LocalStream& stream) {
  char buf[64];
  auto n = stream.read(buf);
  EXPECT_TRUE(n) << n.error().text();
  return std::string(buf, n.value_or(0));
}

TEST(LocalSocket, ConnectsBothWaysAndSeesThePeerUser) {
  ScratchDir dir;
  const auto path = dir / "kiv-daemon";
  auto listener = LocalListener::listen(path);
  ASSERT_TRUE(listener) << listener.error().text();
  // Masked to all permission bits, the socket must allow only owner read and write.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  auto client = connect_local(path);
  ASSERT_TRUE(client) << client.error().text();
  auto server = listener->accept();
  ASSERT_TRUE(server) << server.error().text();

  ASSERT_TRUE(client->write_all("ping\n"));
  EXPECT_EQ(read_some(*server), "ping\n");
  ASSERT_TRUE(server->write_all("pong\n"));
  EXPECT_EQ(read_some(*client), "pong\n");
  // Both ends report the same user as current_user, since one process holds both.
  EXPECT_EQ(client->peer_user().value(), current_user());
  EXPECT_EQ(server->peer_user().value(), current_user());

  server->shutdown();
  char buf[8];
  // After the server shuts down its end, the client's read returns 0, the end of the stream.
  EXPECT_EQ(client->read(buf).value(), 0u);
}

TEST(LocalSocket, ShutdownWakesABlockedReaderInAnotherThread) {
  ScratchDir dir;
  auto listener = LocalListener::listen(dir / "s");
  ASSERT_TRUE(listener);
  auto client = connect_local(dir / "s");
  ASSERT_TRUE(client);
  auto server = listener->accept();
  ASSERT_TRUE(server);
  std::jthread reader([&] {
    char buf[8];
    // value_or(99) keeps a failed read from passing as a 0-byte end.
    EXPECT_EQ(client->read(buf).value_or(99), 0u);
  });
  // Shutdown from the main thread must wake the reader blocked on the same stream.
  client->shutdown();
  reader.join();
}

TEST(LocalSocket, SecondListenerIsRefusedWhileTheFirstLives) {
  ScratchDir dir;
  const auto path = dir / "kiv-daemon";
  auto first = LocalListener::listen(path);
  ASSERT_TRUE(first);
  auto second = LocalListener::listen(path);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, OsErrorKind::kInUse);
  // The first one still serves.
  EXPECT_TRUE(connect_local(path));
}

TEST(LocalSocket, StaleSocketOfADeadOwnerIsReplaced) {
  ScratchDir dir;
  const auto path = dir / "kiv-daemon";
  {
    auto gone = LocalListener::listen(path);
    ASSERT_TRUE(gone);
  }
  // Destroying the listener removes its socket file.
  EXPECT_FALSE(fs::exists(path));
  // A socket file left without its lock holder (as after a crash).
  std::ofstream(path) << "stale";
  auto listener = LocalListener::listen(path);
  ASSERT_TRUE(listener) << listener.error().text();
  EXPECT_TRUE(connect_local(path));
}

TEST(LocalSocket, AbsentEndpointsAreTold) {
  ScratchDir dir;
  auto missing = connect_local(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(is_endpoint_absent(missing.error()));

  // A socket file whose listener no longer takes connections refuses.
  auto other = LocalListener::listen(dir / "refusing");
  ASSERT_TRUE(other);
  // After interrupt the socket file remains but no longer takes connections.
  other->interrupt();
  auto refused = connect_local(dir / "refusing");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is_endpoint_absent(refused.error())) << refused.error().text();
  // A refused connection is reported as absent and never as kBusy.
  EXPECT_NE(refused.error().kind, OsErrorKind::kBusy);
}

TEST(LocalSocket, FullBacklogAnswersBusyAtOnce) {
  ScratchDir dir;
  const auto path = dir / "kiv-daemon";
  // Even a backlog of 0 may admit some connections, so up to 8 tries are made; the streams are
  // kept in waiting so they stay queued.
  auto listener = LocalListener::listen(path, 0);
  ASSERT_TRUE(listener);
  std::vector<LocalStream> waiting;
  std::optional<OsError> busy;
  for (int i = 0; i < 8 && !busy; ++i) {
    auto c = connect_local(path);
    if (c)
      waiting.push_back(std::move(*c));
    else
      busy = c.error();
  }
  ASSERT_TRUE(busy.has_value()) << "the backlog never filled";
  EXPECT_EQ(busy->kind, OsErrorKind::kBusy) << busy->text();
  EXPECT_FALSE(is_endpoint_absent(*busy));
  // Taking one waiting connection makes room again.
  ASSERT_TRUE(listener->accept());
  EXPECT_TRUE(connect_local(path));
}

TEST(LocalSocket, InterruptEndsABlockedAccept) {
  ScratchDir dir;
  auto listener = LocalListener::listen(dir / "s");
  ASSERT_TRUE(listener);
  // After interrupt the blocked accept returns an error.
  std::jthread acceptor([&] { EXPECT_FALSE(listener->accept()); });
  listener->interrupt();
  acceptor.join();
}

TEST(LocalSocket, TooLongPathIsRefused) {
  // The path is 205 characters, more than a Unix socket address can hold, and both listen and
  // connect refuse it with kTooLong.
  auto listener = LocalListener::listen("/tmp/" + std::string(200, 'x'));
  ASSERT_FALSE(listener);
  EXPECT_EQ(listener.error().kind, OsErrorKind::kTooLong);
  auto client = connect_local("/tmp/" + std::string(200, 'x'));
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().kind, OsErrorKind::kTooLong);
}

TEST(IsEndpointAbsent, OnlyNotFoundAndRefused) {
  struct Case {
    OsErrorKind kind;
    bool absent;
  };
  const Case cases[] = {{OsErrorKind::kNotFound, true}, {OsErrorKind::kRefused, true},
                        {OsErrorKind::kBusy, false},    {OsErrorKind::kDenied, false},
                        {OsErrorKind::kTooLong, false}, {OsErrorKind::kSymlink, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    // Only kNotFound and kRefused count as an absent endpoint; kBusy and the other kinds mean it
    // exists.
    EXPECT_EQ(is_endpoint_absent(os_error(c.kind, "connect", "/x")), c.absent);
  }
}

}  // namespace
}  // namespace kiv::platform
