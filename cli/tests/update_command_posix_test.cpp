// `kiv update` against a fake release server, replacing a copy of the built kiv.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "cli/src/formats.hpp"
#include "cli/tests/kiv_process.hpp"
#include "cli/tests/pty_runner.hpp"
#include "http/tests/fake_server.hpp"
#include "platform/src/files.hpp"
#include "platform/src/shutdown_signals.hpp"
#include "platform/tests/built_program.hpp"
#include "platform/tests/os_helpers.hpp"
#include "update/src/abandoned_downloads.hpp"
#include "update/src/sha256.hpp"

namespace kiv::cli {
namespace {

// This is the asset key the manifests publish builds under and that the expected error messages
// name, so kiv must look builds up by this target.
constexpr std::string_view kTarget = "x86_64-unknown-linux-gnu";
/// An unusual mode for the program, to see that the new build takes it over.
constexpr auto kMode = std::filesystem::perms(0751);

// Gives the hex SHA-256 of the bytes, in the form the manifest's sha256 field and the checksum
// file carry.
std::string sha256_of(std::string_view bytes) {
  update::Sha256 digest;
  digest.update(bytes);
  return digest.finish_hex();
}

/// A copy of the built kiv in its own directory, and a release server that offers a newer one.
struct UpdateCase {
  // The copy lives under box/bin so kiv replaces a file the test owns. new_build holds the fake
  // release program's bytes, or stays empty if they cannot be read.
  UpdateCase() {
    (void)platform::create_dirs(bin_dir());
    std::filesystem::copy_file(kiv_program(), program());
    std::filesystem::permissions(program(), kMode);
    new_build = platform::read_file(platform::built_program(KIV_FAKE_RELEASE_IN_TREE)).value_or("");
  }

  std::string bin_dir() const { return box.dir / "bin"; }
  std::string program() const { return bin_dir() + "/kiv"; }
  // The base URL is passed as KIV_DL, so latest.json and the builds are fetched from this fake
  // server.
  std::string base() const { return server.url("/cli"); }

  /// latest.json naming `version`, with a build for this target unless `with_build` is false.
  void publish(const std::string& version, bool with_build = true) {
    // Without a build, the assets object stays empty. ReportsWithoutInstalling expects kiv to
    // answer that the release has no build for this target.
    std::string assets = "{}";
    if (with_build) {
      // The url always points to /cli/v0.2.0/kiv, whatever version is named. The digest and size
      // describe new_build as it is when publish runs, so a test that cuts new_build first still
      // gets a consistent manifest.
      assets = fmt::format(R"({{"{}":{{"url":"{}","sha256":"{}","size":{}}}}})", kTarget,
                           server.url("/cli/v0.2.0/kiv"), sha256_of(new_build), new_build.size());
    }
    const std::string manifest = fmt::format(R"({{"version":"{}","assets":{}}})", version, assets);
    server.routes().Get("/cli/latest.json",
                        [manifest](const httplib::Request&, httplib::Response& res) {
                          res.set_content(manifest, "application/json");
                        });
    // A copy is captured, so the route keeps serving these bytes even if new_build changes later.
    const std::string build = new_build;
    server.routes().Get("/cli/v0.2.0/kiv",
                        [build](const httplib::Request&, httplib::Response& res) {
                          res.set_content(build, "application/octet-stream");
                        });
  }

  /// Runs the copy of kiv with the release server as its base.
  ProcessRun update(std::vector<std::string> words) {
    // Runs the copied program, not the built one, with KIV_DL and KIV_HOME set, so every update
    // reads from the fake server and writes beside the copy.
    return box.run(
        [&] {
          std::vector<std::string> argv{program()};
          argv.insert(argv.end(), words.begin(), words.end());
          return argv;
        }(),
        {"KIV_DL=" + base(), "KIV_HOME=" + box.home()});
  }

  /// Files other than kiv in the program's directory (a temporary file left behind).
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    // Every entry other than kiv counts, so a temporary download left behind shows up here.
    for (const auto& entry : std::filesystem::directory_iterator(bin_dir())) {
      if (entry.path().filename() != "kiv") names.push_back(entry.path().filename());
    }
    return names;
  }

  KivSandbox box;
  http::FakeServer server;
  std::string new_build;
};

TEST(UpdateCommand, ReplacesTheRunningProgramWithTheProvenBuild) {
  UpdateCase c;
  // The manifest's version carries a "v" prefix, while the expected output reports plain 0.2.0.
  c.publish("v0.2.0");
  const ProcessRun run = c.update({"update"});
  EXPECT_EQ(run.status, 0) << run.err;
  // stderr is captured rather than a console here, so any spinner or progress output must stay off
  // it.
  EXPECT_EQ(run.err, "") << "a spinner or bar was drawn where stderr is no console";
  EXPECT_EQ(
      run.out,
      "✓ kiv 0.1.0 → 0.2.0\n"
      "→ a running daemon keeps the old version until: kiv daemon stop && kiv daemon start\n");
  EXPECT_TRUE(c.leftovers().empty());

  // kMode (0751) is checked again after the swap, so the new file must have taken over the old
  // file's mode.
  EXPECT_EQ(std::filesystem::status(c.program()).permissions(), kMode)
      << "the program's mode was not kept";
  const ProcessRun replaced = c.box.run({c.program(), "version"});
  // The replaced program answers as the fake release, which shows the file on disk was actually
  // swapped.
  EXPECT_EQ(replaced.out, "fake release 0.2.0\n");
}

TEST(UpdateCommand, DrawsTheProgressBarOnAConsoleAndErasesIt) {
  UpdateCase c;
  c.publish("0.2.0");
  PtyRunner console({"/usr/bin/env", "NO_COLOR=1", "KIV_DL=" + c.base(), "KIV_HOME=" + c.box.home(),
                     c.program(), "update"});
  ASSERT_EQ(console.wait_exit(), 0) << console.screen();
  const std::string screen = console.screen();
  // The bar's total appears as "/<size> "; rfind locates its last drawing. The erase sequence must
  // follow that drawing and come before the success line.
  const std::string total = "/" + format_size(c.new_build.size()) + " ";
  const auto bar = screen.rfind(total);  // the last drawing of the bar
  ASSERT_NE(bar, std::string::npos) << screen;
  const auto erased = screen.find("\r\x1b[2K", bar);
  const auto done = screen.find("✓ kiv 0.1.0 → 0.2.0");
  EXPECT_NE(erased, std::string::npos) << "the bar was left on the screen";
  EXPECT_LT(erased, done);
}

TEST(UpdateCommand, InstallsAChosenOlderReleaseByItsChecksumFile) {
  UpdateCase c;
  // With --version, the build and its .sha256 file are fetched from a path made of the version and
  // the target. No latest.json route exists, so this path is taken without a manifest.
  const std::string dir = fmt::format("/cli/v0.0.5/kiv-{}", kTarget);
  // The checksum file has the digest, two spaces and a file name, the layout sha256sum writes.
  const std::string checksum = sha256_of(c.new_build) + "  kiv\n";
  const std::string build = c.new_build;
  c.server.routes().Get(dir + ".sha256",
                        [checksum](const httplib::Request&, httplib::Response& res) {
                          res.set_content(checksum, "text/plain");
                        });
  c.server.routes().Get(dir, [build](const httplib::Request&, httplib::Response& res) {
    res.set_content(build, "application/octet-stream");
  });
  const ProcessRun run = c.update({"update", "--version", "v0.0.5"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("✓ kiv 0.1.0 → 0.0.5\n")) << run.out;
  // The installed bytes are still the fake 0.2.0 build; only the reported version follows
  // --version.
  EXPECT_EQ(c.box.run({c.program()}).out, "fake release 0.2.0\n");
}

TEST(UpdateCommand, JsonModePrintsOnlyTheDocument) {
  UpdateCase c;
  c.publish("0.2.0");
  const ProcessRun run = c.update({"--json", "update"});
  EXPECT_EQ(run.status, 0) << run.err;
  // parse throws on anything besides one JSON document, so extra output on stdout fails the test.
  const auto document = nlohmann::json::parse(run.out);
  EXPECT_EQ(document, (nlohmann::json{{"path", c.program()},
                                      {"previous", "0.1.0"},
                                      {"target", kTarget},
                                      {"updated", true},
                                      {"version", "0.2.0"}}));
  EXPECT_EQ(c.box.run({c.program()}).out, "fake release 0.2.0\n");
}

TEST(UpdateCommand, ABrokenDownloadLeavesTheOldProgramRunnable) {
  UpdateCase c;
  // The digest is 64 'a' characters and is never reached, because the body breaks off long before
  // its declared 100000 bytes arrive.
  const std::string manifest = fmt::format(
      R"({{"version":"0.2.0","assets":{{"{}":{{"url":"{}","sha256":"{}","size":100000}}}}}})",
      kTarget, c.server.url("/cli/cut"), std::string(64, 'a'));
  c.server.routes().Get("/cli/latest.json",
                        [manifest](const httplib::Request&, httplib::Response& res) {
                          res.set_content(manifest, "application/json");
                        });
  c.server.routes().Get("/cli/cut", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100000, "application/octet-stream",
                             [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // Only 11 bytes are written at offset 0. Returning false at any
                               // later offset ends the response short of its declared length.
                               if (offset == 0)
                                 return sink.write(
                                     "\x7f"
                                     "ELF partial",
                                     11);
                               return false;  // the connection drops
                             });
  });
  const ProcessRun run = c.update({"update"});
  // A broken download is expected to exit with status 3, remove its temporary file and leave the
  // old program runnable.
  EXPECT_EQ(run.status, 3);
  EXPECT_TRUE(run.err.starts_with("error: download of " + c.base() + "/cut broke: ")) << run.err;
  EXPECT_NE(run.err.find("hint: check the network and run kiv update again"), std::string::npos);
  EXPECT_TRUE(c.leftovers().empty());
  EXPECT_TRUE(c.box.run({c.program(), "version"}).out.starts_with("kiv 0.1.0"));
}

// A manifest whose digest and size described a cut file installed the ELF header alone ("Exec
// format error" afterwards) or half the build (which died at its start).
TEST(UpdateCommand, ACutBuildIsRefusedThoughItsDigestMatches) {
  // The build is cut to 64 bytes or to half. publish runs after the cut, so digest and size match
  // the cut bytes, and the refusal must come from checking the file itself.
  for (const bool header_only : {true, false}) {
    SCOPED_TRACE(header_only ? "the header alone" : "half the build");
    UpdateCase c;
    c.new_build.resize(header_only ? 64 : c.new_build.size() / 2);
    c.publish("0.2.0");
    const ProcessRun run = c.update({"update"});
    // Status 1 with the "nothing was replaced" hint, and no temporary file may remain.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "error: the download from " + c.base() +
                  "/v0.2.0/kiv is not a program for x86_64-unknown-linux-gnu\n"
                  "  hint: nothing was replaced; report it at https://tarnwick.example/source\n");
    EXPECT_TRUE(c.leftovers().empty());
    EXPECT_TRUE(c.box.run({c.program(), "version"}).out.starts_with("kiv 0.1.0"));
  }
}

/// The size of a build whose download never ends: its first 64 KiB come at once, the rest never.
constexpr std::size_t kStallingBuildSize = 1 << 20;

/// Offers 0.2.0 as a build that stalls after its first 64 KiB until the test ends.
void publish_stalling_build(UpdateCase& c) {
  // The digest is never checked, because this download never completes.
  const std::string manifest = fmt::format(
      R"({{"version":"0.2.0","assets":{{"{}":{{"url":"{}","sha256":"{}","size":{}}}}}}})", kTarget,
      c.server.url("/cli/stall"), std::string(64, 'a'), kStallingBuildSize);
  c.server.routes().Get("/cli/latest.json",
                        [manifest](const httplib::Request&, httplib::Response& res) {
                          res.set_content(manifest, "application/json");
                        });
  // The server is captured by reference so the provider can call hold on it. Server and route
  // belong to the same UpdateCase.
  http::FakeServer& server = c.server;
  c.server.routes().Get("/cli/stall", [&server](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(kStallingBuildSize, "application/octet-stream",
                             [&server](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset == 0)
                                 return sink.write(std::string(64 << 10, 'b').data(), 64 << 10);
                               server.hold();
                               return false;
                             });
  });
}

/// `kiv update` on a console, once its bar shows the stalling build under way: the temporary
/// file is there, and its name gives the process id.
struct StalledUpdate {
  explicit StalledUpdate(UpdateCase& c)
      : console({"/usr/bin/env", "NO_COLOR=1", "KIV_DL=" + c.base(), "KIV_HOME=" + c.box.home(),
                 c.program(), "update"}) {
    // Waits until the bar shows the stalling build's total, so the download has begun.
    EXPECT_TRUE(console.wait_for("/" + format_size(kStallingBuildSize))) << console.screen();
    // The bar shows the answer's length a moment before the file is made.
    const auto deadline = std::chrono::steady_clock::now() + kConsoleDeadline;
    auto left = c.leftovers();
    while (left.empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
      left = c.leftovers();
    }
    EXPECT_EQ(left.size(), 1u) << "no download under way";
    // The temporary file's name carries the owning process id. pid stays 0 when no file appeared
    // or its name gives no owner.
    pid = left.empty() ? 0 : update::temporary_file_owner(left[0]).value_or(0);
  }
  PtyRunner console;
  platform::ProcessId pid = 0;
};

// Ctrl+C or SIGTERM mid-download left the temporary file beside the program.
TEST(UpdateCommand, AStopRequestMidDownloadRemovesTheTemporaryFile) {
  // Runs both stop paths: the interrupt byte typed on the console, and SIGTERM sent to the pid
  // found in the file name.
  for (const bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "Ctrl+C on the console" : "SIGTERM");
    UpdateCase c;
    publish_stalling_build(c);
    StalledUpdate update(c);
    ASSERT_GT(update.pid, 0);
    if (typed) {
      // "\x03" is the Ctrl+C byte; the console turns it into SIGINT for kiv as the foreground
      // process.
      update.console.type("\x03");
    } else {
      ASSERT_TRUE(platform::send_stop_signal(update.pid, platform::StopSignal::kTerminate));
    }
    // The message treats -1 from wait_exit as the process having ended by a signal.
    EXPECT_EQ(update.console.wait_exit(), -1) << "the update did not end by the signal";
    EXPECT_TRUE(c.leftovers().empty());
    EXPECT_TRUE(c.box.run({c.program(), "version"}).out.starts_with("kiv 0.1.0"));
  }
}

// An update killed outright cannot clean up, and each names its file after its own pid, so
// the file stayed for good: the next update removes it.
TEST(UpdateCommand, TheNextUpdateRemovesTheDownloadOfOneKilledOutright) {
  UpdateCase c;
  publish_stalling_build(c);
  {
    StalledUpdate update(c);
    ASSERT_GT(update.pid, 0);
    // SIGKILL cannot be caught, so the killed update leaves its temporary file behind for the next
    // update to find.
    ASSERT_EQ(::kill(static_cast<pid_t>(update.pid), SIGKILL), 0);
    EXPECT_EQ(update.console.wait_exit(), -1);
  }
  ASSERT_EQ(c.leftovers().size(), 1u) << "the killed update left nothing to remove";
  // A second server offers 0.1.0 with no assets, so the next run has nothing to install. This run
  // is pointed at it with --base.
  http::FakeServer current;
  current.routes().Get("/cli/latest.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"version":"0.1.0","assets":{}})", "application/json");
  });
  const ProcessRun run = c.update({"update", "--base", current.url("/cli")});
  EXPECT_EQ(run.status, 0) << run.err;
  // The leftover file is removed even though this update installs nothing.
  EXPECT_TRUE(c.leftovers().empty());
}

TEST(UpdateCommand, AProgramDirectoryWithoutWriteAccessIsRefusedUntouched) {
  UpdateCase c;
  c.publish("0.2.0");
  namespace fs = std::filesystem;
  std::vector<std::string> argv{c.program(), "update"};
  // Root can write anywhere, so for root the run is made as uid and gid 65534 via setpriv, with
  // supplementary groups cleared. Directory modes of 0755 let that user enter the directories but
  // not write in them.
  if (platform::is_superuser()) {
    // Root writes anywhere: run as nobody, who may enter the directories but not write there.
    fs::permissions(c.box.dir.path, fs::perms(0755));
    fs::permissions(c.bin_dir(), fs::perms(0755));
    argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  } else {
    // For an ordinary user, making bin read-only (0555) is enough to refuse the temporary file.
    fs::permissions(c.bin_dir(), fs::perms(0555));
  }
  const ProcessRun run = c.box.run(argv, {"KIV_DL=" + c.base(), "KIV_HOME=" + c.box.home()});
  // Write access comes back right after the run, before the checks below.
  fs::permissions(c.bin_dir(), fs::perms(0755));
  // Status 4 marks the unwritable program directory, and the hint suggests reinstalling into a
  // directory the user owns.
  EXPECT_EQ(run.status, 4) << run.err;
  EXPECT_EQ(run.err,
            "error: cannot write next to kiv in " + c.bin_dir() +
                ": Permission denied\n  hint: reinstall kiv into a directory you own: curl -fsSL "
                "https://tarnwick.example/install.sh | sh\n");
  EXPECT_TRUE(c.leftovers().empty());
  EXPECT_TRUE(c.box.run({c.program(), "version"}).out.starts_with("kiv 0.1.0"));
}

TEST(UpdateCommand, ReportsWithoutInstalling) {
  struct Case {
    std::string published;  // empty: nothing is published, no request may be made
    bool with_build;
    std::vector<std::string> words;
    int status;
    std::string out;  // "{base}" stands for the base URL
    std::string err;
  };
  // Status 0 is a report, 1 a problem with the published release, and 2 a rejected argument. In
  // the "{base}//" case, the extra slashes after the base still lead to the published 0.0.9.
  const Case cases[] = {
      {"0.2.0",
       true,
       {"update", "--check"},
       0,
       "→ kiv 0.2.0 is out (this is 0.1.0): kiv update\n",
       ""},
      {"0.2.0",
       true,
       {"--json", "update", "--check"},
       0,
       "{\n  \"current\": \"0.1.0\",\n  \"latest\": \"0.2.0\",\n  \"target\": "
       "\"x86_64-unknown-linux-gnu\",\n"
       "  \"updateAvailable\": true\n}\n",
       ""},
      {"0.1.0", true, {"update"}, 0, "✓ kiv 0.1.0 is the latest\n", ""},
      {"0.0.9",
       true,
       {"update", "--base", "{base}//"},
       0,
       "✓ kiv 0.1.0 is the latest\nthe newest release at {base} is 0.0.9\n",
       ""},
      {"0.2.0",
       false,
       {"update", "--check"},
       0,
       "→ kiv 0.2.0 is out (this is 0.1.0): kiv update\n",
       ""},
      {"0.2.0",
       false,
       {"update"},
       1,
       "",
       "error: release 0.2.0 has no build for x86_64-unknown-linux-gnu\n"},
      {"banana", true, {"update"}, 1, "", "error: {base}/latest.json names version \"banana\"\n"},
      {"",
       false,
       {"update", "--version", "0.1.0"},
       0,
       "✓ kiv 0.1.0 is already installed (again: --force)\n",
       ""},
      {"",
       false,
       {"update", "--version", " v0.1.0"},
       0,
       "✓ kiv 0.1.0 is already installed (again: --force)\n",
       ""},
      {"",
       false,
       {"update", "--version", "0.2"},
       2,
       "",
       "error: 0.2 is not a version\n  hint: a version looks like 0.2.0 or 0.2.0-beta.1\n"},
      {"",
       false,
       {"update", "--version", "0.2.0+../../x"},
       2,
       "",
       "error: 0.2.0+../../x is not a version\n"},
      {"",
       false,
       {"update", "--base", "http://dl.example.com/cli"},
       2,
       "",
       "error: http://dl.example.com/cli is not an https address\n"},
      {"", false, {"update"}, 1, "", "error: no release is published at {base} yet\n"},
  };
  for (const auto& c : cases) {
    UpdateCase u;
    auto fill = [&](std::string text) {
      // Each pass searches from the start again, and stops once no "{base}" is left.
      for (auto at = text.find("{base}"); at != std::string::npos; at = text.find("{base}")) {
        text.replace(at, 6, u.base());
      }
      return text;
    };
    std::vector<std::string> words;
    for (const auto& w : c.words) words.push_back(fill(w));
    // The trace names the published version and the last word, so a failing case can be told
    // apart.
    SCOPED_TRACE(c.published + " " + fill(c.words.back()));
    if (!c.published.empty()) u.publish(c.published, c.with_build);
    const ProcessRun run = u.update(words);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, fill(c.out));
    // starts_with lets stderr carry further lines, such as hints, after the expected text.
    EXPECT_TRUE(run.err.starts_with(fill(c.err))) << run.err;
    EXPECT_TRUE(u.box.run({u.program(), "version"}).out.starts_with("kiv 0.1.0"))
        << "the program changed";
    // When nothing is published, cases ending in 0 or 2 must be settled without a request: the
    // version is already installed, or the argument is rejected. The status-1 case asks the server
    // and finds no release.
    if (c.published.empty() && c.status != 1) {
      EXPECT_TRUE(u.server.seen().empty()) << "the release server was asked";
    }
  }
}

}  // namespace
}  // namespace kiv::cli
