// The daemon's side of the hub link on POSIX: the stored pairing's file mode, and the node name
// from a `hostname` program (a shell script here).

#include <gtest/gtest.h>

#include <fstream>

#include "daemon/src/relay.hpp"
#include "daemon/src/relay_handler.hpp"
#include "daemon/tests/daemon_fixture.hpp"

namespace kiv::daemon::testing {
namespace {

// The node file is written once by the test and written again by paired; the mode is checked on
// the rewritten file.
TEST(DemonRelayHandler, AStoredPairingIsTheOwnersAlone) {
  const relay::NodeFile pending{.hub_url = "wss://hub/c", .pair_code = "CODE", .name = "desk"};
  TempHome home;
  LogCapture logs;
  const auto path = home.file("node.json").string();
  fs::create_directories(home.home().path);
  ASSERT_TRUE(relay::write_node_file(pending, path));
  // The handler is built with an empty weak_ptr, so no daemon is involved in storing the pairing.
  DemonRelayHandler handler(path, {pending.hub_url, pending.pair_code}, std::weak_ptr<Daemon>());
  handler.paired("hub-1", "node-1", "token-1");
  ASSERT_TRUE(logs.wait_for("paired"));
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(NodeName, TakesTheFirstNameThatIsThere) {
  TempHome home;
  const auto bin = home.root() / "bin";
  fs::create_directories(bin);
  // Writes bin/hostname as a shell script and makes it executable; with PATH set to bin alone, it
  // is the only hostname program that can be found.
  auto fake_hostname = [&](const std::string& script) {
    std::ofstream(bin / "hostname") << "#!/bin/sh\n" << script << "\n";
    fs::permissions(bin / "hostname", fs::perms::owner_all);
  };
  struct Case {
    const char* name;
    std::string file_name;
    std::optional<std::string> hostname_var, computername_var;
    std::optional<std::string> hostname_program;  // none: not on PATH
    std::string expected;
  };
  // The order the cases show: the file's name, then HOSTNAME if it is valid UTF-8, then
  // COMPUTERNAME, then the program's output trimmed, and node when there is no program; an empty
  // HOSTNAME skips COMPUTERNAME, and a program that prints nothing gives an empty name, not node.
  const Case cases[] = {
      {"the file's name", "desk", "h", "c", "printf p", "desk"},
      {"HOSTNAME", "", "host-1", "c", "printf p", "host-1"},
      {"COMPUTERNAME when HOSTNAME is unset", "", std::nullopt, "comp-1", "printf p", "comp-1"},
      {"COMPUTERNAME when HOSTNAME is not UTF-8", "", "\xff", "comp-2", "printf p", "comp-2"},
      {"an empty HOSTNAME skips COMPUTERNAME", "", "", "comp-3", "printf '  prog-1 \\n'", "prog-1"},
      {"the program's output, lossily decoded", "", std::nullopt, std::nullopt,
       "printf 'pr\\377g\\n'", "pr\xEF\xBF\xBDg"},
      {"the program prints nothing", "", std::nullopt, "", "exit 1", ""},
      {"no program", "", std::nullopt, std::nullopt, std::nullopt, "node"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh EnvOverride for each case; a nullopt value leaves the variable unset.
    platform::EnvOverride env;
    env.set("HOSTNAME", c.hostname_var);
    env.set("COMPUTERNAME", c.computername_var);
    // The script from the previous case is removed first, so a case with no program really has
    // none.
    fs::remove(bin / "hostname");
    if (c.hostname_program) fake_hostname(*c.hostname_program);
    env.set("PATH", bin.string());
    EXPECT_EQ(node_name(relay::NodeFile{.name = c.file_name}), c.expected);
  }
}

}  // namespace
}  // namespace kiv::daemon::testing
