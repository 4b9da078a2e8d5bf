// kiv reads its command line whole: every character, blank, quote and backslash of a word
// arrives as the caller gave it (on Windows the narrow argv of main would have lost those
// outside the system's code page).

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "cli/tests/kiv_program.hpp"
#include "platform/src/capture.hpp"

namespace kiv::cli {
namespace {

TEST(ProgramWords, ArriveWhole) {
  const std::string kWords[] = {"zé😀€ж",         "two words", "say \"hi\"",
                                "back\\slash\\", "tab\there", ""};
  for (const std::string& word : kWords) {
    SCOPED_TRACE(word);
    // An unknown command is named back in the error, which shows what kiv received.
    auto run = platform::run_captured({kiv_program(), "--json", word});
    ASSERT_TRUE(run) << run.error().text();
    EXPECT_EQ(run->status.code, 2);
    const auto doc = nlohmann::json::parse(run->output, nullptr, false);
    ASSERT_TRUE(doc.contains("error")) << run->output;
    EXPECT_EQ(doc["error"]["message"], "unknown command `" + word + "`");
  }
}

}  // namespace
}  // namespace kiv::cli
