// Resolving what the user typed to one terminal, the state word, and the cwd sent.

#include "cli/src/term_lookup.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "cli/src/term_cwd.hpp"

namespace kiv::cli {
namespace {

// Builds a TermInfo with only id, title, state and creation time filled in. The state defaults to
// running, so the cases below name a state only for exited terminals.
proto::TermInfo term(std::string id, std::string title, std::int64_t created_at,
                     proto::TermState state = proto::TermState::kRunning) {
  return {.id = std::move(id), .title = std::move(title), .state = state, .created_at = created_at};
}

TEST(FindTerminal, ExactIdOrTitleThenUniquePrefix) {
  // Both ids share the prefix "t_kq4x" and differ at the next letter. So "t_kq4x" matches both and
  // is ambiguous, while "t_kq4xa" matches only the first.
  const std::vector<proto::TermInfo> two = {term("t_kq4xab2c", "build", 1),
                                            term("t_kq4xzz7d", "logs", 2)};
  std::vector<proto::TermInfo> titled = two;
  // A third terminal is titled exactly like the ambiguous prefix. The "a title beats prefixes"
  // case uses it to check that an exact title match wins before prefix matching is tried.
  titled.push_back(term("t_mmmmmmmm", "t_kq4x", 3));

  struct Case {
    const char* name;
    const std::vector<proto::TermInfo>* terms;
    std::string reference;
    std::string found;  // empty: an error
    std::optional<ErrorCode> code = std::nullopt;
    std::string message = "";
    std::string hint = "";
  };
  // Each case expects either a found id or an error with code, message and hint. The last two
  // cases show that titles are matched whole: "bui" finds nothing, although it starts the title
  // "build".
  const Case cases[] = {
      {"full id", &two, "t_kq4xzz7d", "t_kq4xzz7d"},
      {"title", &two, "logs", "t_kq4xzz7d"},
      {"unique prefix", &two, "t_kq4xa", "t_kq4xab2c"},
      {"ambiguous prefix", &two, "t_kq4x", "", ErrorCode::kInvalidArgument,
       "t_kq4x matches 2 terminals", "give more of the id: kiv term list"},
      {"a title beats prefixes", &titled, "t_kq4x", "t_mmmmmmmm"},
      {"nothing matches", &two, "zz", "", ErrorCode::kNotFound, "no terminal zz",
       "see them: kiv term list"},
      {"a title is not a prefix", &two, "bui", "", ErrorCode::kNotFound, "no terminal bui",
       "see them: kiv term list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = find_terminal(*c.terms, c.reference);
    if (c.found.empty()) {
      ASSERT_FALSE(found.has_value());
      EXPECT_EQ(found.error().code, c.code);
      EXPECT_EQ(found.error().message, c.message);
      EXPECT_EQ(found.error().hint, c.hint);
    } else {
      // Streaming the error message makes an unexpected failure explain itself in the test output,
      // instead of reporting only that has_value was false.
      ASSERT_TRUE(found.has_value()) << found.error().message;
      EXPECT_EQ(found->id, c.found);
    }
  }
}

TEST(FindTerminal, WithoutReferenceTheNewestRunningElseTheNewest) {
  using proto::TermState;
  struct Case {
    const char* name;
    std::vector<proto::TermInfo> terms;
    std::string found;
    std::optional<std::string> own = std::nullopt;  // the terminal we run in
  };
  // With no reference, the caller's own terminal is left out unless it is the only one. Running
  // terminals are then preferred by newest created_at, and a tie goes to the later list entry;
  // failing that, the newest exited one is taken. Example: t_old at 10, t_new at 20 and exited
  // t_gone at 30 give t_new, since t_gone is not running.
  const Case cases[] = {
      {"a newer exited one loses",
       {term("t_old", "", 10), term("t_new", "", 20), term("t_gone", "", 30, TermState::kExited)},
       "t_new"},
      {"equal times: the later in the list", {term("t_a", "", 5), term("t_b", "", 5)}, "t_b"},
      {"only exited ones",
       {term("t_x", "", 7, TermState::kExited), term("t_y", "", 3, TermState::kExited)},
       "t_x"},
      // Regression: the default was the terminal we run in, whose output then fed itself.
      {"our own, the newest, is left out",
       {term("t_old", "", 10), term("t_mine", "", 20)},
       "t_old",
       "t_mine"},
      {"another exited one before our own",
       {term("t_gone", "", 10, TermState::kExited), term("t_mine", "", 20)},
       "t_gone",
       "t_mine"},
      {"only our own: chosen, for the attach to refuse",
       {term("t_mine", "", 20)},
       "t_mine",
       "t_mine"},
      {"our own elsewhere", {term("t_a", "", 5), term("t_b", "", 6)}, "t_b", "t_other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The third argument names the terminal the caller runs in. When it names no listed terminal,
    // as "t_other" does, the choice is the same as without it.
    auto found = find_terminal(c.terms, std::nullopt, c.own);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->id, c.found);
  }

  // An empty list with no reference is the one failing case here. It gives kNotFound and a hint to
  // open a terminal.
  auto none = find_terminal({}, std::nullopt);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().code, ErrorCode::kNotFound);
  EXPECT_EQ(none.error().message, "no terminals on this machine");
  EXPECT_EQ(none.error().hint, "open one: kiv term new");
}

TEST(TerminalStateWord, SaysExitedAttachedOrRunning) {
  struct Case {
    proto::TermState state;
    std::uint32_t attached;
    std::int32_t exit_code;
    std::string expected;
  };
  // An exited terminal shows its exit code, and a running one with attachments shows their count.
  // A running one without attachments shows a plain word, and an unspecified state gives a bare
  // "?" with no escape sequences.
  const Case cases[] = {
      {proto::TermState::kExited, 0, 3, "\x1b[2mexited 3\x1b[0m"},
      {proto::TermState::kRunning, 2, 0, "\x1b[1m\x1b[32mattached ×2\x1b[0m"},
      {proto::TermState::kRunning, 0, 0, "\x1b[1m\x1b[36mrunning\x1b[0m"},
      {proto::TermState::kUnspecified, 0, 0, "?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // The other TermInfo fields stay default-initialised, so only these three vary from case to
    // case.
    proto::TermInfo info{.state = c.state, .exit_code = c.exit_code, .attached = c.attached};
    EXPECT_EQ(terminal_state_word(info), c.expected);
  }
}

TEST(TerminalCwd, RelativeBecomesAbsoluteWithoutTouchingTheDisk) {
  // The working directory is the base that relative inputs are expected to resolve against.
  const std::string here = std::filesystem::current_path().string();
  // "/" on POSIX; the current drive's root, such as "C:\", on Windows.
  const std::string root = std::filesystem::current_path().root_path().string();
  // The native separator is used so the expected strings hold on both POSIX and Windows.
  const std::string sep(1, static_cast<char>(std::filesystem::path::preferred_separator));
  struct Case {
    std::optional<std::string> given;
    std::string sent;
  };
  // No input and an empty string both send "". Relative paths are joined to the working directory
  // and normalised lexically, so "a/../b/./c/" becomes here/b/c with the trailing separator
  // dropped. "no-such-dir" need not exist.
  const Case cases[] = {
      {std::nullopt, ""},
      {"", ""},
      {root + "srv/app", root + "srv" + sep + "app"},
      {"no-such-dir/sub", here + sep + "no-such-dir" + sep + "sub"},
      {".", here},
      {"a/../b/./c/", here + sep + "b" + sep + "c"},
      {root, root},
  };
  for (const auto& c : cases) {
    // value_or gives the nullopt case a readable trace label.
    SCOPED_TRACE(c.given.value_or("(none)"));
    EXPECT_EQ(terminal_cwd(c.given), c.sent);
  }
}

}  // namespace
}  // namespace kiv::cli
