/*
 * Checks describe_principal against a table of parsed principals, each paired with the one line it
 * must produce.
 */
#include "account/src/principal.hpp"

#include <gtest/gtest.h>

namespace kiv::account {
namespace {

TEST(DescribePrincipal, NamesRoleOrIdAndTheAccount) {
  struct Case {
    const char* principal;
    const char* line;
  };
  // The cases expect a non-empty string role to win over id, the account shown only beside a role
  // and only when it is a string, text cut to eight characters plus an ellipsis once it passes
  // ten, and "member ?" for anything lacking both.
  const Case cases[] = {
      {R"({"role":"owner","account":"abcdefghijklmnopqrst"})", "the owner of account abcdefgh…"},
      {R"({"id":"u-123"})", "member u-123"},
      {R"({})", "member ?"},
      {R"(null)", "member ?"},
      {R"("owner")", "member ?"},
      {R"({"role":"","id":"0123456789","account":""})", "member 0123456789"},
      {R"({"role":7,"id":"01234567890"})", "member 01234567…"},
      {R"({"role":"admin","id":"ignored","account":42})", "the admin"},
      // Ten characters of two bytes each stay whole: the cut counts characters, not bytes.
      {R"({"id":"éééééééééé"})", "member éééééééééé"},
      {R"({"id":"ééééééééééé"})", "member éééééééé…"},
      {R"({"id":"日本語のアカウント名です"})", "member 日本語のアカウン…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.principal);
    EXPECT_EQ(describe_principal(nlohmann::json::parse(c.principal)), c.line);
  }
}

}  // namespace
}  // namespace kiv::account
