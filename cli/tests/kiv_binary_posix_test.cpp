// The built kiv as a user meets it: streams, exact bytes and exit statuses.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cli/tests/kiv_process.hpp"

namespace kiv::cli {
namespace {

TEST(KivBinary, StreamsAndStatuses) {
  KivSandbox box;
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string_view out_starts;  // empty: stdout must be empty
    std::string_view err_starts;  // empty: stderr must be empty
  };
  const Case cases[] = {
      {{}, 2, "", "Tarnwick on this machine"},
      {{"--help"}, 0, "Tarnwick on this machine", ""},
      {{"help", "term"}, 0, "Terminals held by the daemon", ""},
      {{"term"}, 2, "", "Terminals held by the daemon"},
      {{"--version"}, 0, "kiv 0.1.0\n", ""},
      {{"daemon", "status", "--version"}, 0, "kiv 0.1.0\n", ""},
      {{"term", "new", "htop"}, 2, "", "error: unexpected argument 'htop' found"},
      {{"frob"}, 2, "", "error: unknown command `frob`\n  hint: see kiv --help\n"},
      {{"verify"},
       1,
       "",
       "error: `kiv verify` (checks code against confirmed contracts) is not in this build yet\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.words, " ")));
    const ProcessRun run = box.kiv(c.words, {"KIV_HOME=" + box.home()});
    EXPECT_EQ(run.status, c.status);
    if (c.out_starts.empty()) {
      EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(run.out.starts_with(c.out_starts)) << run.out;
    if (c.err_starts.empty()) {
      EXPECT_EQ(run.err, "");
    }
    EXPECT_TRUE(run.err.starts_with(c.err_starts)) << run.err;
  }
}

TEST(KivBinary, JsonErrorDocumentOnStdout) {
  KivSandbox box;
  const ProcessRun run = box.kiv({"--json", "updat"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "{\n"
            "  \"error\": {\n"
            "    \"code\": \"invalid_argument\",\n"
            "    \"hint\": \"did you mean `kiv update`? (see kiv --help)\",\n"
            "    \"message\": \"unknown command `updat`\",\n"
            "    \"module\": \"harness/cli\"\n"
            "  }\n"
            "}\n");
}

TEST(KivBinary, ColourDecisionThroughAPipe) {
  KivSandbox box;
  const std::string coloured =
      "\x1b[1m\x1b[31merror:\x1b[0m unknown command `frob`\n  \x1b[2mhint:\x1b[0m see kiv --help\n";
  const std::string plain = "error: unknown command `frob`\n  hint: see kiv --help\n";
  struct Case {
    std::vector<std::string> env;
    std::vector<std::string> flags;
    const std::string& err;
  };
  const Case cases[] = {
      {{}, {}, plain},
      {{"CLICOLOR_FORCE=1"}, {}, coloured},
      {{"CLICOLOR_FORCE=1", "NO_COLOR="}, {}, coloured},
      {{"CLICOLOR_FORCE=1", "NO_COLOR=0"}, {}, plain},
      {{"CLICOLOR_FORCE=1"}, {"--no-color"}, plain},
      {{"CLICOLOR_FORCE="}, {}, plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", fmt::join(c.env, " "), fmt::join(c.flags, " ")));
    auto words = c.flags;
    words.push_back("frob");
    EXPECT_EQ(box.kiv(words, c.env).err, c.err);
  }
}

TEST(KivBinary, AFailingStdoutIsReported) {
  KivSandbox box;
  struct Case {
    std::string words;
    std::string err;
  };
  const Case cases[] = {
      {"--json frob", "failed printing to stdout: No space left on device\n"},
      {"completions zsh", "failed to write completion file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    const ProcessRun run =
        box.run({"sh", "-c", fmt::format("{} {} >/dev/full", kiv_program(), c.words)});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
  }
}

}  // namespace
}  // namespace kiv::cli
