// Small Windows facts: text conversion at the API, environment, paths, PATH lookup, user and
// temporary directories, thread names, random, errors, stop requests.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <set>
#include <string>

#include "platform/src/current_process.hpp"
#include "platform/src/env.hpp"
#include "platform/src/env_text.hpp"
#include "platform/src/files.hpp"
#include "platform/src/local_socket.hpp"
#include "platform/src/named_thread.hpp"
#include "platform/src/os_error_win32.hpp"
#include "platform/src/path_lookup.hpp"
#include "platform/src/paths.hpp"
#include "platform/src/process_info.hpp"
#include "platform/src/pty.hpp"
#include "platform/src/random.hpp"
#include "platform/src/shutdown_signals.hpp"
#include "platform/src/user.hpp"
#include "platform/tests/env_override.hpp"
#include "platform/tests/scratch_dir.hpp"

namespace kiv::platform {
namespace {

using namespace std::chrono_literals;

// Each text goes through both environment getters and the path conversion in both directions; the
// file checks skip the empty text and use the text as both file name and content.
TEST(SystemWin32, TextCrossesTheApiAsUtf8BothWays) {
  const std::string texts[] = {"plain", "\xc3\xa9t\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac",
                               "\xf0\x9f\x98\x80", ""};
  EnvOverride env;
  ScratchDir dir;
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    env.set("KIV_WIN_TEXT", text);
    EXPECT_EQ(get_env("KIV_WIN_TEXT"), text);
    EXPECT_EQ(get_env_utf8("KIV_WIN_TEXT"), text);
    EXPECT_EQ(path_to_utf8(path_from_utf8(text)), text);
    if (text.empty()) continue;
    const std::string file = join_path(dir.path, text);
    // A failure here means the name went through a narrow conversion and not UTF-8 to wide.
    ASSERT_TRUE(write_file_atomic(file, text)) << "a name the ANSI code page cannot hold";
    EXPECT_EQ(read_file(file).value(), text);
  }
  // Unset and set-to-empty differ: get_env gives none for the first and an empty text for the
  // second, while get_env_nonempty gives none for both.
  env.set("KIV_WIN_TEXT", std::nullopt);
  EXPECT_EQ(get_env("KIV_WIN_TEXT"), std::nullopt);
  env.set("KIV_WIN_TEXT", "");
  EXPECT_EQ(get_env("KIV_WIN_TEXT"), "");
  EXPECT_EQ(get_env_nonempty("KIV_WIN_TEXT"), std::nullopt);
}

// The value is set through the wide API directly, so it can hold an unpaired surrogate; get_env
// repairs it lossily, while get_env_utf8 refuses it with none.
TEST(SystemWin32, AnUnpairedSurrogateIsRepairedOrRefused) {
  ASSERT_TRUE(::SetEnvironmentVariableW(L"KIV_WIN_BROKEN", L"a\xD800z"));
  EXPECT_EQ(get_env("KIV_WIN_BROKEN"), "a\xef\xbf\xbdz");
  EXPECT_EQ(get_env_utf8("KIV_WIN_BROKEN"), std::nullopt);
  ::SetEnvironmentVariableW(L"KIV_WIN_BROKEN", nullptr);
}

// The search list mixes a relative entry, an empty entry, a quoted entry and one with a trailing
// backslash; the expectations require relative and empty entries to be skipped and the quoted and
// trailing-backslash entries to be searched.
TEST(SystemWin32, PathLookupUsesSemicolonsAbsoluteEntriesAndPathext) {
  ScratchDir dir;
  ASSERT_TRUE(create_dirs(dir / "bin"));
  ASSERT_TRUE(create_dirs(dir / "later"));
  for (const char* name : {"bin\\tool.exe", "bin\\plain", "later\\other.COM", "later\\plain.exe"}) {
    ASSERT_TRUE(write_file_atomic(dir / name, "MZ"));
  }
  EnvOverride env;
  // Only two extensions, so each found name must carry the spelling PATHEXT gives, such as ".EXE"
  // for "tool".
  env.set("PATHEXT", ".COM;.EXE");
  const std::string path_list =
      "relative\\dir;;\"" + (dir / "bin") + "\";" + (dir / "later") + "\\";
  struct Case {
    const char* name;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"tool", dir / "bin\\tool.EXE"},  // the extension as PATHEXT spells it
      {"tool.exe", dir / "bin\\tool.exe"},
      {"other", dir / "later\\other.COM"},
      {"plain", dir / "later\\plain.EXE"},  // an executable later wins over a plain file earlier
      {"absent", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_on_path(c.name, path_list), c.found);
  }
  // With bin alone on the list and no PATHEXT match there, the extensionless file is returned as
  // it is.
  EXPECT_EQ(find_on_path("plain", dir / "bin"), dir / "bin\\plain")
      << "no executable: the plain file";
  EXPECT_EQ(find_on_path("tool", "bin"), std::nullopt) << "relative entries are skipped";
}

// USERPROFILE wins, an empty USERPROFILE falls through to HOME, and with neither set the profile
// directory is still non-empty. temp_dir drops TMP's trailing backslash, and default_shell uses
// COMSPEC, else powershell.exe.
TEST(SystemWin32, ProfileAndTemporaryDirectories) {
  EnvOverride env;
  env.set("USERPROFILE", "C:\\Users\\someone");
  EXPECT_EQ(user_profile_dir(), "C:\\Users\\someone");
  env.set("USERPROFILE", "");
  env.set("HOME", "C:\\home");
  EXPECT_EQ(user_profile_dir(), "C:\\home");
  env.set("HOME", std::nullopt);
  EXPECT_NE(user_profile_dir(), "");
  env.set("TMP", "C:\\kiv-tmp\\");
  EXPECT_EQ(temp_dir(), "C:\\kiv-tmp");
  env.set("COMSPEC", "C:\\Windows\\system32\\cmd.exe");
  EXPECT_EQ(default_shell(), "C:\\Windows\\system32\\cmd.exe");
  env.set("COMSPEC", std::nullopt);
  EXPECT_EQ(default_shell(), "powershell.exe");
}

// The requested name has 21 characters and the thread reports its first 15, so names are cut to
// that length.
TEST(SystemWin32, ThreadNamesAreKept) {
  std::promise<std::string> seen;
  ASSERT_TRUE(
      start_named_thread("kiv-reader-0123456789", [&] { seen.set_value(current_thread_name()); }));
  auto name = seen.get_future();
  // Bounded wait: a thread that never runs fails the test instead of hanging it.
  ASSERT_EQ(name.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(name.get(), "kiv-reader-0123");
}

TEST(SystemWin32, RandomBytesDiffer) {
  std::array<std::byte, 32> a{}, b{};
  fill_random(a);
  fill_random(b);
  EXPECT_NE(a, b);
  // Besides differing from each other, the fill must not leave the zero-initialised buffer
  // untouched.
  EXPECT_NE(a, (std::array<std::byte, 32>{}));
}

// Several codes share a kind: both not-found codes, and broken pipe with no data. Each error's
// reason is non-empty and free of a trailing newline, and its text starts "open x: " from the
// operation and target passed in.
TEST(SystemWin32, ErrorsHaveKindsAndTheSystemsText) {
  struct Case {
    DWORD code;
    OsErrorKind kind;
  };
  const Case cases[] = {{ERROR_FILE_NOT_FOUND, OsErrorKind::kNotFound},
                        {ERROR_PATH_NOT_FOUND, OsErrorKind::kNotFound},
                        {ERROR_ACCESS_DENIED, OsErrorKind::kDenied},
                        {ERROR_PIPE_BUSY, OsErrorKind::kBusy},
                        {ERROR_BROKEN_PIPE, OsErrorKind::kBrokenPipe},
                        {ERROR_NO_DATA, OsErrorKind::kBrokenPipe},
                        {ERROR_ALREADY_EXISTS, OsErrorKind::kExists},
                        {ERROR_DIRECTORY, OsErrorKind::kNotDirectory},
                        {ERROR_INVALID_PARAMETER, OsErrorKind::kInvalid},
                        {ERROR_SEM_TIMEOUT, OsErrorKind::kTimedOut},
                        {ERROR_GEN_FAILURE, OsErrorKind::kOther}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const OsError error = os_error_from_win32(c.code, "open", "x");
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_FALSE(error.reason().empty());
    EXPECT_FALSE(error.reason().ends_with("\n"));
    EXPECT_TRUE(error.text().starts_with("open x: ")) << error.text();
  }
  // Only the not-found case counts as an absent endpoint; a busy pipe means one exists.
  EXPECT_TRUE(is_endpoint_absent(os_error_from_win32(ERROR_FILE_NOT_FOUND, "connect")));
  EXPECT_FALSE(is_endpoint_absent(os_error_from_win32(ERROR_PIPE_BUSY, "connect")));
}

// A second install fails while the first lives. Each stop signal sent to this process comes out of
// wait in turn, and wake makes wait return none. Process id 0 is refused with kNoProcess.
TEST(SystemWin32, StopRequestsReachTheWaitingDaemon) {
  auto signals = ShutdownSignals::install();
  ASSERT_TRUE(signals.has_value()) << signals.error().text();
  EXPECT_FALSE(ShutdownSignals::install().has_value()) << "the events are ours alone";
  for (StopSignal signal : {StopSignal::kTerminate, StopSignal::kInterrupt}) {
    ASSERT_TRUE(send_stop_signal(current_pid(), signal));
    EXPECT_EQ(signals->wait(), signal);
  }
  signals->wake();
  EXPECT_EQ(signals->wait(), std::nullopt);
  auto nobody = send_stop_signal(0, StopSignal::kTerminate);
  ASSERT_FALSE(nobody.has_value());
  EXPECT_TRUE(nobody.error().is(OsErrorKind::kNoProcess));
  EXPECT_TRUE(process_exists(current_pid()));
  EXPECT_FALSE(process_exists(0));
}

}  // namespace
}  // namespace kiv::platform
