/*
 * Tests where endpoint paths go and how their directory is checked. endpoint_path places a name in
 * a per-user kiv-<user> directory under TMPDIR, or under /tmp when TMPDIR is unset.
 * prepare_endpoint_dir creates that directory with mode 0700 or accepts one that already has it.
 * It refuses any other mode, a symbolic link, a file or another owner, with an error naming the
 * path and the reason.
 */
#include "platform/src/endpoint.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/src/user.hpp"
#include "platform/tests/env_override.hpp"
#include "platform/tests/os_helpers.hpp"
#include "platform/tests/scratch_dir.hpp"

namespace kiv::platform {
namespace {

namespace fs = std::filesystem;

// The mode is set after creating, so the umask cannot change the mode a case relies on.
void make_dir(const std::string& path, unsigned mode) {
  fs::create_directory(path);
  fs::permissions(path, static_cast<fs::perms>(mode));
}

TEST(EndpointPath, IsInThePerUserDirectoryUnderTmpdir) {
  EnvOverride env;
  env.set("TMPDIR", "/var/tmp/t");
  EXPECT_EQ(endpoint_path("kiv-daemon"), "/var/tmp/t/kiv-" + current_user().text + "/kiv-daemon");
  env.set("TMPDIR", std::nullopt);
  EXPECT_EQ(endpoint_path("x"), "/tmp/kiv-" + current_user().text + "/x");
}

TEST(EndpointDir, CreatesAndAcceptsOnlyAPrivateDirectoryOfOurs) {
  ScratchDir dir;
  const auto good = dir / "kiv-0";
  const auto socket_in = [](const std::string& d) { return d + "/kiv-daemon"; };
  ASSERT_TRUE(prepare_endpoint_dir(socket_in(good)));
  EXPECT_EQ(mode_of(good), 0700u);
  // Preparing an existing good directory a second time succeeds.
  EXPECT_TRUE(prepare_endpoint_dir(socket_in(good)));
  EXPECT_TRUE(check_endpoint_dir(socket_in(good)));

  struct Case {
    const char* name;
    void (*make)(const std::string& path, const std::string& good);
    OsErrorKind kind;
    const char* why;
  };
  const Case cases[] = {
      {"open to the group", [](const auto& p, const auto&) { make_dir(p, 0750); },
       OsErrorKind::kDenied, "mode 0750, must be 0700"},
      {"too closed", [](const auto& p, const auto&) { make_dir(p, 0500); }, OsErrorKind::kDenied,
       "mode 0500, must be 0700"},
      {"a symlink to a good one",
       [](const auto& p, const auto& g) { fs::create_directory_symlink(g, p); },
       OsErrorKind::kSymlink, "a symbolic link"},
      {"a file", [](const auto& p, const auto&) { std::ofstream{p}; }, OsErrorKind::kNotDirectory,
       "not a directory"},
      {"another owner",
       [](const auto& p, const auto&) {
         make_dir(p, 0700);
         (void)give_to_nobody(p);
       },
       OsErrorKind::kDenied, "owned by uid 65534"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / ("case" + std::to_string(n++));
    c.make(path, good);
    // Handing the directory to uid 65534 needs the superuser, so without it the case is built but
    // its check is skipped.
    if (std::string(c.name) == "another owner" && !is_superuser()) continue;
    auto checked = prepare_endpoint_dir(socket_in(path));
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().kind, c.kind);
    // The error's object is the directory path followed by the reason in parentheses, such as
    // "case0 (mode 0750, must be 0700)".
    EXPECT_EQ(checked.error().object, path + " (" + c.why + ")");
  }
  // check_endpoint_dir on a directory that does not exist fails with kNotFound.
  auto missing = check_endpoint_dir(socket_in(dir / "missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, OsErrorKind::kNotFound);
}

}  // namespace
}  // namespace kiv::platform
