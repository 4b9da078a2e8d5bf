// The output layer: cell formats, tables, rows and JSON.
#include <gtest/gtest.h>

#include "cli/src/formats.hpp"
#include "cli/src/json_output.hpp"
#include "cli/src/output.hpp"
#include "cli/src/rows.hpp"
#include "cli/src/spinner.hpp"
#include "cli/src/style.hpp"

namespace kiv::cli {
namespace {

// Units step by 1024 and are chosen from the raw byte count, with GB as the largest. So 2 << 40
// bytes prints as 2048.0 GB, and bytes below 1024 print with no decimal.
TEST(Formats, SizesStepThroughUnitsUpToGigabytes) {
  struct Case {
    std::uint64_t bytes;
    std::string_view text;
  };
  const Case cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1024 * 1024 - 1, "1024.0 KB"},  // rounds up in print, but stays in KB
      {1024 * 1024, "1.0 MB"},
      {1024ULL * 1024 * 1024, "1.0 GB"},
      {2ULL << 40, "2048.0 GB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(format_size(c.bytes), c.text);
  }
}

// Ages are floored per unit at 60 s, 3600 s and 86400 s: 59,999 ms is 59s and 86,399,999 ms is
// 23h. A time after now (ago -5000) prints as 0s.
TEST(Formats, AgesRoundDownAndTheFutureIsNow) {
  constexpr std::int64_t now = 1'700'000'000'000;
  struct Case {
    std::int64_t ago_ms;
    std::string_view text;
  };
  const Case cases[] = {
      {-5000, "0s"},       {0, "0s"},           {59'900, "59s"},    {59'999, "59s"},
      {60'000, "1m"},      {119'000, "1m"},     {3'599'999, "59m"}, {3'600'000, "1h"},
      {86'340'000, "23h"}, {86'399'999, "23h"}, {86'400'000, "1d"}, {10 * 86'400'000LL, "10d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ago_ms);
    EXPECT_EQ(format_age(now - c.ago_ms, now), c.text);
  }
}

// Labels are indented two spaces and padded to the longest label plus two spaces: "pid" gets six
// spaces to line up with "platform". Each label is wrapped in SGR 2 (dim) and a reset, and an
// empty table renders as an empty string.
TEST(Tables, LabelsArePaddedAndDimmed) {
  EXPECT_EQ(strip_styles(render_table({{"pid", "42"}, {"platform", "linux x86_64"}})),
            "  pid       42\n  platform  linux x86_64\n");
  EXPECT_EQ(render_table({{"a", "b"}}), "  \x1b[2ma\x1b[0m  b\n");
  EXPECT_EQ(render_table({}), "");
}

// Columns are two spaces apart and sized by visible width. Trailing empty cells leave no blanks at
// line end, and an empty header adds none to the header line.
TEST(Tables, ColumnsAlignByVisibleWidthWithoutTrailingBlanks) {
  const std::vector<std::string> headers = {"language", "files", "lines", "share", ""};
  const std::string out =
      strip_styles(render_columns(headers, {{"C++", "3", "120", "75.0%", paint(kNextStyle, "███")},
                                            {"Shell", "1", "40", "25.0%", ""},
                                            {"Rust", "10", "0", "0.0%", ""}}));
  EXPECT_EQ(out,
            "language  files  lines  share\n"
            "C++       3      120    75.0%  ███\n"
            "Shell     1      40     25.0%\n"
            "Rust      10     0      0.0%\n");
  // A styled cell is padded by what shows, so the next column still lines up.
  const std::string styled =
      render_columns({"STATE", "PID"}, {{paint(kOkStyle, "running"), "7"}, {"stopped", "8"}});
  // The styled cell ends with the reset code and is followed by exactly two pad spaces. Its escape
  // bytes are not counted in its width.
  EXPECT_NE(styled.find("\x1b[0m  7\n"), std::string::npos) << styled;
  EXPECT_NE(styled.find("stopped  8\n"), std::string::npos) << styled;
  // The header line is written even without rows.
  EXPECT_EQ(strip_styles(render_columns({"ID", "TITLE"}, {})), "ID  TITLE\n");
}

// A full bar is 20 blocks, one per 5 percent, rounded half up: 7.5 gives 1.5, so 2 blocks, and
// 97.4 gives 19. Any share above zero gets at least one block (0.1 and 2.4 give 1), and shares
// above 100 stop at 20.
TEST(Rows, ShareBar) {
  struct Case {
    double share;
    std::size_t blocks;
  };
  const Case cases[] = {{0.0, 0},   {0.1, 1},   {2.4, 0 + 1}, {2.5, 1},    {7.5, 2},
                        {50.0, 10}, {97.4, 19}, {97.5, 20},   {100.0, 20}, {250.0, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.share);
    const std::string bar = strip_styles(share_bar(c.share));
    // Blocks are compared by byte length because each block is a multi-byte UTF-8 character.
    EXPECT_EQ(bar.size(), c.blocks * std::string_view("█").size());
  }
  EXPECT_DOUBLE_EQ(language_share(25, 100, 1, 4), 25.0);
  // When the second argument is zero, the share comes from the last two instead: 1 of 4 gives
  // 25.0. With all four zero it is 0.0.
  EXPECT_DOUBLE_EQ(language_share(0, 0, 1, 4), 25.0);
  EXPECT_DOUBLE_EQ(language_share(0, 0, 0, 0), 0.0);
  EXPECT_EQ(language_row("C++", 3, 120, 75.0)[3], "75.0%");
}

// Only running, backoff and failed come back styled; the other states are plain words. An
// out-of-range value such as 42 falls back to "unspecified".
TEST(Rows, ProcessStateWords) {
  struct Case {
    proto::ProcessState state;
    std::string_view word;
    bool styled;
  };
  const Case cases[] = {
      {proto::ProcessState::kRunning, "running", true},
      {proto::ProcessState::kBackoff, "backoff", true},
      {proto::ProcessState::kFailed, "failed", true},
      {proto::ProcessState::kStarting, "starting", false},
      {proto::ProcessState::kStopped, "stopped", false},
      {proto::ProcessState::kUnspecified, "unspecified", false},
      {static_cast<proto::ProcessState>(42), "unspecified", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const std::string word = process_state_word(c.state);
    EXPECT_EQ(strip_styles(word), c.word);
    EXPECT_EQ(word != c.word, c.styled);
  }
  const proto::TermInfo term{.id =
                                 "t_\x1b"
                                 "abc",
                             .title = "ti\ttle",
                             .state = proto::TermState::kExited,
                             .attached = 2,
                             .output_end = 2048};
  // The row drops the ESC and tab from the id and title and leaves out the attached count. 2048
  // bytes of output_end shows as 2.0 KB.
  EXPECT_EQ(terminal_summary_row(term),
            (std::vector<std::string>{"t_abc", "title", "exited", "2.0 KB"}));
}

TEST(Json, PrettySortedKeysAndUtf8Kept) {
  const nlohmann::json doc = {{"b", {1, 2}},
                              {"a", "é\x01\"\\"},
                              {"c", nlohmann::json::object()},
                              {"d", nlohmann::json::array()}};
  // Output has keys sorted and a two-space indent and ends in a newline. The é stays as raw UTF-8
  // while U+0001, quote and backslash are escaped, and an empty object or array prints as {} or
  // [].
  EXPECT_EQ(pretty_json(doc),
            "{\n  \"a\": \"é\\u0001\\\"\\\\\",\n  \"b\": [\n    1,\n    2\n  ],\n  \"c\": {},\n"
            "  \"d\": []\n}\n");
  EXPECT_EQ(
      pretty_json(directory_object("src", 3, 9, "C++")),
      "{\n  \"files\": 3,\n  \"language\": \"C++\",\n  \"lines\": 9,\n  \"path\": \"src\"\n}\n");
}

// Regression: C1 controls went out raw, where a UTF-8 console may take U+009B for CSI.
TEST(Json, C1ControlsAreEscapedAndReadBackTheSame) {
  // C1 characters are escaped in keys as well as in values, and parsing the text back must give
  // the same document.
  const nlohmann::json doc = {{"k\u0080", "a\u009b2J\u009f\u00a0\u0100"}};
  const std::string text = pretty_json(doc);
  // U+00A0 and U+0100 follow the C1 block in UTF-8 (0xC2 0xA0, 0xC4 0x80) and stay as they are.
  EXPECT_EQ(text, "{\n  \"k\\u0080\": \"a\\u009b2J\\u009f\u00a0\u0100\"\n}\n");
  EXPECT_EQ(nlohmann::json::parse(text), doc);
}

// In JSON mode no spinner is created, so nothing is drawn around the JSON output.
TEST(Spinner, NothingInJsonMode) { EXPECT_EQ(start_spinner(true, "starting the daemon"), nullptr); }

}  // namespace
}  // namespace kiv::cli
