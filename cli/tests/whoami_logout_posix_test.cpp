// kiv whoami and kiv logout in each session state, against a fake gateway.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "cli/tests/signin_box.hpp"

namespace kiv::cli {
namespace {

using account::FakeGateway;
using account::FakeReply;
using account::SessionFile;

// An emailed sign-in: its credential goes out as the kiv_session cookie, and its stored principal
// (role owner, id u1) is what whoami falls back to when the gateway gives none.
const SessionFile kEmailSession{
    .via = "session", .credential = "cookie-value", .principal = {{"role", "owner"}, {"id", "u1"}}};
// A device-token sign-in: the credential goes out as a bearer token, and with no stored role
// whoami reports it as a member, named by its id u2.
const SessionFile kDeviceSession{
    .via = "device", .credential = "kiv_dev", .principal = {{"id", "u2"}}};

// Each case signs in, runs whoami once, and checks the status, the output, the credential header
// sent and that the file survives.
TEST(Whoami, ConfirmedOfflineOrEnded) {
  struct Case {
    const char* why;
    SessionFile session;
    std::optional<FakeReply> bootstrap;  // none: the route answers 404
    // True for the one case whose stored gateway address is rewritten so no request reaches the
    // fake; its requests are not checked.
    bool unreachable;
    // 0 whenever something is shown, 4 when the gateway says the session is over.
    int status;
    // Only a prefix: the since line and, when unconfirmed, the offline trailer follow it.
    std::string out;
  };
  const std::string offline = "! the gateway did not answer: this is what the machine remembers\n";
  // The gateway's principal wins over the stored one, and account acct-0123456789 shows as its
  // first eight characters and an ellipsis; a 500 or no answer falls back to the stored principal,
  // while 401 and 403 both exit 4 with nothing on stdout.
  const Case cases[] = {
      {"confirmed with the gateway's principal", kEmailSession,
       FakeReply{.body = R"({"principal":{"role":"admin","account":"acct-0123456789"}})"}, false, 0,
       "✓ signed in as the admin of account acct-012…\n  role     admin\n  via      sign in "
       "link\n"},
      {"confirmed without a principal", kDeviceSession, FakeReply{.body = "{}"}, false, 0,
       "✓ signed in as member ?\n  role     member\n  via      device token\n"},
      {"gateway error shows the stored principal", kEmailSession, FakeReply{.status = 500}, false,
       0, "✓ signed in as the owner\n  role     owner\n  via      sign in link\n"},
      {"gateway unreachable", kDeviceSession, std::nullopt, true, 0,
       "✓ signed in as member u2\n  role     member\n  via      device token\n"},
      {"session ended", kEmailSession, FakeReply{.status = 401}, false, 4, ""},
      {"device token revoked", kDeviceSession, FakeReply{.status = 403}, false, 4, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    SigninBox box;
    box.sign_in(c.session);
    if (c.unreachable) {
      // A copy of the file as sign_in wrote it, so that only the gateway address changes.
      auto stored = *box.session();
      stored.gateway = account::kUnreachableGateway;
      ASSERT_TRUE(account::write_session_file(stored, box.session_path()));
    }
    if (c.bootstrap) box.gateway.on("GET", "/bootstrap", *c.bootstrap);
    auto run = box.kiv({"whoami"});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(run.out.starts_with(c.out)) << run.out;
    if (c.status == 4) {
      EXPECT_EQ(run.err,
                "error: the session on this machine has ended\n  hint: sign in again: kiv login\n");
    } else {
      EXPECT_NE(run.out.find("\n  since    2h ago\n"), std::string::npos) << run.out;
      // A reply counts as confirmation only with status 200; the first two cases set no status and
      // are expected to count.
      bool verified = c.bootstrap && c.bootstrap->status == 200;
      EXPECT_EQ(run.out.ends_with(offline), !verified) << run.out;
    }
    // Holds for the ended cases too: a 401 or 403 changes the exit status, not the disk.
    EXPECT_TRUE(box.session().has_value()) << "whoami never removes the session";
    if (!c.unreachable) {
      auto seen = box.gateway.requests();
      // Exactly one call: whoami asks once and does not retry after an error.
      ASSERT_EQ(seen.size(), 1u);
      // The credential travels in the one header chosen by via, never in both.
      if (c.session.via == "device") {
        EXPECT_EQ(FakeGateway::header(seen[0], "authorization"), "Bearer kiv_dev");
        EXPECT_FALSE(seen[0].headers.contains("cookie"));
      } else {
        EXPECT_EQ(FakeGateway::header(seen[0], "cookie"), "kiv_session=cookie-value");
        EXPECT_FALSE(seen[0].headers.contains("authorization"));
      }
    }
  }
}

// A 503 leaves verified false, while the stored principal and the fake's own URL are still
// reported.
TEST(Whoami, JsonSaysWhetherTheGatewayConfirmed) {
  SigninBox box;
  box.sign_in(kEmailSession);
  box.gateway.on("GET", "/bootstrap", {.status = 503});
  auto run = box.kiv({"--json", "whoami"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out), (nlohmann::json{{"gateway", box.gateway.url()},
                                                            {"principal", kEmailSession.principal},
                                                            {"verified", false},
                                                            {"via", "session"}}));
}

TEST(Whoami, NotSignedInWithoutAUsableFile) {
  // A credential that may not be sent proves nothing: the file is as good as none.
  for (const char* content :
       {"", "{\"via\":1}", "not json", R"({"via":"session","credential":"a\tb"})",
        R"({"via":"device","credential":"kiv_a b"})"}) {
    SCOPED_TRACE(content);
    SigninBox box;
    // The empty entry skips sign_in, so no file exists at all; every other entry overwrites a good
    // file.
    if (*content) {
      box.sign_in(kEmailSession);
      std::ofstream(box.session_path(), std::ios::trunc) << content;
    }
    auto run = box.kiv({"whoami"});
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.err, "error: this machine is not signed in\n  hint: sign in: kiv login\n");
    EXPECT_TRUE(box.gateway.requests().empty());
  }
}

// A symlinked or FIFO session file is not read through: it reads as no sign-in, and no
// read ever blocks.
TEST(Whoami, SessionFileThatIsNotARegularFileIsIgnored) {
  SigninBox box;
  box.sign_in(kEmailSession);
  // The real file moves beside the path and a symlink takes its place, so following the link would
  // find a valid session.
  const std::string real = box.box.dir / "elsewhere.json";
  std::filesystem::rename(box.session_path(), real);
  std::filesystem::create_symlink(real, box.session_path());
  EXPECT_EQ(box.kiv({"whoami"}).status, 4);
  std::filesystem::remove(box.session_path());
  // A FIFO with no writer would block an ordinary open for reading; status 4 shows that whoami
  // returned without waiting.
  ASSERT_EQ(box.box.run({"/usr/bin/mkfifo", box.session_path()}).status, 0);
  EXPECT_EQ(box.kiv({"whoami"}).status, 4);
}

// Device and unknown-via sessions are forgotten with no call; an emailed session is deleted only
// after the gateway accepts the signout, and a 401 or 500 keeps the file and exits 3.
TEST(Logout, EndsSessionsAtTheGatewayAndForgetsTokensHere) {
  struct Case {
    const char* why;
    SessionFile session;
    std::optional<FakeReply> signout;
    int status;
    nlohmann::json document;  // JSON output; null when the run fails
    // Requests the fake must have received: 1 only where a signout is expected.
    std::size_t requests;
    bool file_kept;
  };
  const Case cases[] = {
      {"device token: no call",
       kDeviceSession,
       std::nullopt,
       0,
       {{"revoked", false}, {"signedOut", true}},
       0,
       false},
      {"foreign via: no call",
       SessionFile{.via = "", .credential = "x"},
       std::nullopt,
       0,
       {{"revoked", false}, {"signedOut", true}},
       0,
       false},
      {"session ended at the gateway",
       kEmailSession,
       FakeReply{},
       0,
       {{"revoked", true}, {"signedOut", true}},
       1,
       false},
      {"gateway already ended it", kEmailSession, FakeReply{.status = 401}, 3, nullptr, 1, true},
      {"gateway fails", kEmailSession, FakeReply{.status = 500}, 3, nullptr, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    SigninBox box;
    box.sign_in(c.session);
    // Only cases that expect a call register the route.
    if (c.signout) box.gateway.on("POST", "/session/signout", *c.signout);
    auto run = box.kiv({"--json", "logout"});
    EXPECT_EQ(run.status, c.status);
    if (c.document.is_null()) {
      EXPECT_EQ(nlohmann::json::parse(run.out)["error"]["message"],
                "the gateway did not end the session; nothing was deleted");
    } else {
      EXPECT_EQ(nlohmann::json::parse(run.out), c.document);
    }
    auto seen = box.gateway.requests();
    ASSERT_EQ(seen.size(), c.requests);
    if (!seen.empty()) {
      // The signout carries an empty JSON object and the session cookie.
      EXPECT_EQ(seen[0].body, "{}");
      EXPECT_EQ(FakeGateway::header(seen[0], "cookie"), "kiv_session=cookie-value");
    }
    EXPECT_EQ(box.session().has_value(), c.file_kept);
  }
}

// The stored gateway is rewritten to one that never answers; this must count as failure: exit 3, a
// hint, and the file kept.
TEST(Logout, UnreachableGatewayKeepsTheSession) {
  SigninBox box;
  auto session = kEmailSession;
  box.sign_in(session);
  session.gateway = account::kUnreachableGateway;
  ASSERT_TRUE(account::write_session_file(session, box.session_path()));
  auto run = box.kiv({"logout"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err,
            "error: the gateway did not end the session; nothing was deleted\n"
            "  hint: try again when the gateway answers\n");
  EXPECT_TRUE(box.session().has_value());
}

// A device logout succeeds locally while warning that the token still works at the gateway;
// afterwards logout reports not signed in with status 0, and in JSON gives signedIn and signedOut
// both false.
TEST(Logout, TwiceSaysTheSecondTimeThatNobodyIsSignedIn) {
  SigninBox box;
  box.sign_in(kDeviceSession);
  auto first = box.kiv({"logout"});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(
      first.out,
      "✓ the device token is forgotten on this machine\n"
      "! the gateway has no revoke route for device tokens yet: ask the owner to revoke it\n");
  auto second = box.kiv({"logout"});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, "✓ this machine is not signed in\n");
  auto logout = box.kiv({"--json", "logout"});
  EXPECT_EQ(nlohmann::json::parse(logout.out),
            (nlohmann::json{{"signedIn", false}, {"signedOut", false}}));
}

// Logout said "not signed in" and left a file it could not use on disk, credential and all.
TEST(Logout, RemovesAFileNoCommandCanUse) {
  // Each file is unusable: a duplicate via key, a tab or blank in the credential, or a principal
  // of 2 << 20 = 2097152 bytes of x plus the rest.
  const std::pair<const char*, std::string> cases[] = {
      {"corrupt", R"({"via":"session","via":"x","credential":"secret"})"},
      {"credential with a tab", R"({"via":"session","credential":"sec\tret"})"},
      {"credential with a blank", R"({"via":"device","credential":"kiv_sec ret"})"},
      {"over the size limit",
       R"({"credential":"secret","principal":")" + std::string(2 << 20, 'x') + "\"}"},
  };
  for (const auto& [why, content] : cases) {
    SCOPED_TRACE(why);
    SigninBox box;
    box.sign_in(kEmailSession);
    std::ofstream(box.session_path(), std::ios::trunc) << content;
    auto run = box.kiv({"logout"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "✓ this machine is not signed in\n");
    // Removed outright, with status 0 and no gateway call, since no command could have signed in
    // with it.
    EXPECT_FALSE(std::filesystem::exists(box.session_path()));
    EXPECT_TRUE(box.gateway.requests().empty());
  }
}

// What is not a file of ours is not ours to remove: a link stays, and so does what it names.
TEST(Logout, LeavesALinkAtTheSessionFileAlone) {
  // Set up as in the whoami symlink test; logout still exits 0 with the plain not-signed-in
  // message.
  SigninBox box;
  box.sign_in(kEmailSession);
  const std::string real = box.box.dir / "elsewhere.json";
  std::filesystem::rename(box.session_path(), real);
  std::filesystem::create_symlink(real, box.session_path());
  auto run = box.kiv({"logout"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "✓ this machine is not signed in\n");
  EXPECT_TRUE(std::filesystem::is_symlink(box.session_path()));
  EXPECT_TRUE(std::filesystem::exists(real));
}

}  // namespace
}  // namespace kiv::cli
