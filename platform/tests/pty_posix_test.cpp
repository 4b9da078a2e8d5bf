// Pseudo terminals on the real system: output, input, size, ending the I/O, thread names.

#include "platform/src/pty.hpp"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "platform/src/named_thread.hpp"
#include "platform/tests/env_override.hpp"
#include "platform/tests/eventually.hpp"
#include "platform/tests/os_helpers.hpp"

namespace kiv::platform {
namespace {

using namespace std::chrono_literals;

/// Reads from `pty` until `done` holds for what was read or the output ends. A watchdog
/// ends the I/O after `limit`, so a missing output fails instead of hanging.
std::string read_until(Pty& pty, const std::function<bool(const std::string&)>& done,
                       std::chrono::milliseconds limit = 5000ms) {
  // The predicate never holds, so wait_for returns in two cases: when `limit` passes, or when this
  // jthread's destructor requests a stop as the function returns. Only the first case calls
  // end_io, which makes the stuck read return zero bytes and ends the loop below.
  std::jthread watchdog([&pty, limit](std::stop_token stop) {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, stop, limit, [] { return false; }) && !stop.stop_requested()) {
      pty.end_io();
    }
  });
  std::string out;
  char buf[4096];
  // A failed read is recorded and stops the loop. A zero-byte read means the output has ended, or
  // the watchdog ended the I/O, and what was gathered so far is returned.
  while (!done(out)) {
    auto n = pty.read(buf);
    if (!n) {
      ADD_FAILURE() << n.error().text();
      break;
    }
    if (*n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

// The predicate never holds, so this returns only at end of output or when the watchdog fires
// after the default 5 s.
std::string read_all(Pty& pty) {
  return read_until(pty, [](const std::string&) { return false; });
}

// On failure this records the error and returns null, so callers must ASSERT on the pointer before
// they dereference it.
std::unique_ptr<Pty> open_pty(PtySize size = {80, 24}) {
  auto pty = Pty::open(size);
  EXPECT_TRUE(pty.has_value()) << (pty ? "" : pty.error().text());
  return pty ? std::move(*pty) : nullptr;
}

// Each side is clamped on its own. 100000 columns becomes 65535 while 40 rows stays 40, 65536 rows
// becomes 65535, and zero passes through unchanged.
TEST(ClampPtySize, CutsEachSideTo65535) {
  struct Case {
    std::uint32_t cols, rows;
    PtySize expected;
  };
  const Case cases[] = {
      {80, 24, {80, 24}},
      {100'000, 40, {65'535, 40}},
      {65'535, 65'536, {65'535, 65'535}},
      {4'294'967'295u, 0, {65'535, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cols << "x" << c.rows);
    EXPECT_EQ(clamp_pty_size(c.cols, c.rows), c.expected);
  }
}

// An empty SHELL counts the same as an unset one: both fall back to /bin/sh.
TEST(DefaultShell, IsShellWhenSetAndNotEmpty) {
  EnvOverride env;
  env.set("SHELL", "/bin/zsh");
  EXPECT_EQ(default_shell(), "/bin/zsh");
  env.set("SHELL", "");
  EXPECT_EQ(default_shell(), "/bin/sh");
  env.set("SHELL", std::nullopt);
  EXPECT_EQ(default_shell(), "/bin/sh");
}

// The child's exit ends the output, so read_all returns the whole text without waiting for the
// watchdog. The exit code 3 is still read from wait afterwards. GREETING reaches the child only
// through the environment passed to start.
TEST(Pty, OutputEndsWhenTheProgramEnds) {
  auto pty = open_pty();
  ASSERT_TRUE(pty);
  auto child = pty->start({"sh", "-c", "printf 'hello from %s' \"$GREETING\"; exit 3"}, "/",
                          {{"GREETING", "kiv"}});
  ASSERT_TRUE(child.has_value()) << child.error().text();
  EXPECT_EQ(read_all(*pty), "hello from kiv");
  EXPECT_EQ(child->wait().value().code, 3);
}

TEST(Pty, TheTerminalIsTheControllingTerminalWithTheOpenedSize) {
  auto pty = open_pty({100, 40});
  ASSERT_TRUE(pty);
  // `tty` fails without a terminal on stdin, opening /dev/tty without a controlling one.
  auto child = pty->start({"sh", "-c", "tty >/dev/null && : </dev/tty && stty size"}, "", {});
  ASSERT_TRUE(child.has_value()) << child.error().text();
  // stty prints rows before columns, so the 100 by 40 terminal reads back as "40 100". The
  // terminal turns the newline into CR LF.
  EXPECT_EQ(read_all(*pty), "40 100\r\n");
  EXPECT_EQ(child->wait().value().code, 0);
}

TEST(Pty, InputReachesTheProgramAndResizeIsSeen) {
  auto pty = open_pty();
  ASSERT_TRUE(pty);
  auto child = pty->start({"sh", "-c", "read line; echo \"got $line\"; stty size"}, "", {});
  ASSERT_TRUE(child.has_value()) << child.error().text();
  // The resize is made while the shell is still blocked in `read`, so the later stty reports 43
  // rows by 132 columns.
  ASSERT_TRUE(pty->resize({132, 43}).has_value());
  ASSERT_TRUE(pty->write_all("ping\n").has_value());
  std::string out = read_all(*pty);
  EXPECT_NE(out.find("got ping\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("43 132\r\n"), std::string::npos) << out;
  EXPECT_EQ(child->wait().value().code, 0);
}

TEST(Pty, EndIoEndsABlockedReadAndRefusesWrites) {
  auto pty = open_pty();
  ASSERT_TRUE(pty);
  auto child = pty->start({"sleep", "30"}, "", {});
  ASSERT_TRUE(child.has_value()) << child.error().text();
  // The reader's thread number lets the other thread wait until this thread is actually blocked in
  // read before it calls end_io. The test therefore covers ending a read already in progress, not
  // one that begins after end_io.
  const std::uint64_t reader = current_thread_number();
  std::jthread end_io([&] {
    // Ends the I/O once the read below waits for output that never comes.
    EXPECT_TRUE(eventually([&] { return thread_is_waiting(reader) == true; }));
    pty->end_io();
  });
  char buf[64];
  auto n = pty->read(buf);
  ASSERT_TRUE(n.has_value());
  // A read ended by end_io reports zero bytes, not an error, and writes fail afterwards. The
  // sleeping child is still alive, so it is killed and reaped by hand.
  EXPECT_EQ(*n, 0u);
  EXPECT_FALSE(pty->write_all("x").has_value());
  ASSERT_TRUE(child->kill().has_value());
  EXPECT_EQ(child->wait().value().signal, "SIGKILL");
}

TEST(Pty, ASignalDuringABlockedReadDoesNotEndIt) {
  // A handler without SA_RESTART makes a blocked poll or read fail with EINTR.
  static std::atomic<int> delivered;
  delivered = 0;
  struct sigaction counting {};
  counting.sa_handler = [](int) { ++delivered; };
  sigemptyset(&counting.sa_mask);
  // The previous action is kept so that the end of the test can restore it.
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGUSR1, &counting, &before), 0);
  auto pty = open_pty();
  ASSERT_TRUE(pty);
  auto child = pty->start({"sh", "-c", "read line; echo got"}, "", {});
  ASSERT_TRUE(child.has_value()) << child.error().text();

  // The promise hands back two things: the pthread handle, which pthread_kill needs, and the
  // thread number, which thread_is_waiting needs.
  std::promise<std::pair<pthread_t, std::uint64_t>> reader_thread;
  auto reader_id = reader_thread.get_future();
  std::string out;
  std::atomic<bool> read_ended{false};
  std::jthread reader([&] {
    reader_thread.set_value({::pthread_self(), current_thread_number()});
    out = read_until(
        *pty, [](const std::string& seen) { return seen.find("got\r\n") != std::string::npos; });
    read_ended = true;
  });
  const auto [target, number] = reader_id.get();
  // Each signal comes while the read waits, and the read must wait on after it.
  for (int sent = 1; sent <= 20 && !read_ended; ++sent) {
    ASSERT_TRUE(eventually([&] { return read_ended || thread_is_waiting(number) == true; }));
    ::pthread_kill(target, SIGUSR1);
    ASSERT_TRUE(eventually([&] { return delivered == sent; }));
  }
  EXPECT_FALSE(read_ended) << "a signal ended the read";
  // Only now does the shell get its line. It prints "got" and exits, which satisfies the reader's
  // predicate, so the join can return.
  ASSERT_TRUE(pty->write_all("x\n").has_value());
  reader.join();
  EXPECT_NE(out.find("got\r\n"), std::string::npos) << out;
  EXPECT_EQ(child->wait().value().code, 0);
  ::sigaction(SIGUSR1, &before, nullptr);
}

// A program that cannot be run fails start itself with ENOENT, rather than producing a child that
// exits.
TEST(Pty, AProgramThatCannotStartFailsTheStart) {
  auto pty = open_pty();
  ASSERT_TRUE(pty);
  auto child = pty->start({"/no/such/program"}, "", {});
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error().code, ENOENT);
}

// Thread names are limited to 15 bytes. The 19-byte name keeps its first 15, "pty-read-t_abcd",
// while "short" is kept whole.
TEST(StartNamedThread, NamesTheThreadCutTo15Bytes) {
  struct Case {
    std::string name, expected;
  };
  const Case cases[] = {{"pty-read-t_abcdefgh", "pty-read-t_abcd"}, {"short", "short"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The promise is shared so that the thread's lambda keeps it alive on its own. The name is
    // read from inside the new thread.
    auto seen = std::make_shared<std::promise<std::string>>();
    auto name = seen->get_future();
    auto started = start_named_thread(c.name, [seen] { seen->set_value(current_thread_name()); });
    ASSERT_TRUE(started.has_value());
    ASSERT_EQ(name.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(name.get(), c.expected);
  }
}

}  // namespace
}  // namespace kiv::platform
