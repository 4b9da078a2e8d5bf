/*
 * Checks the grant helpers against fixed cases: parse_grant splits "port@N=scope" text,
 * cli_token_grants builds a command-line token's grant list, and has_grant finds a port in such a
 * list.
 */
#include "daemon/src/grants.hpp"

#include <gtest/gtest.h>

namespace kiv::daemon {
namespace {

TEST(ParseGrant, ReadsPortAndScope) {
  struct Case {
    std::string_view text;
    std::string_view port;
    std::string_view scope;
  };
  // Without "=" the scope becomes "self"; the port keeps everything before the first "=".
  constexpr Case kCases[] = {
      {"term.control@1", "term.control@1", "self"},
      {"net.fetch@2=example.org", "net.fetch@2", "example.org"},
      {"a@1=x=y", "a@1", "x=y"},  // split at the first "="
      {"@", "@", "self"},         // nothing asks for a number after "@"
      {"A-z_0.9@=s", "A-z_0.9@", "s"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    auto grant = parse_grant(c.text);
    ASSERT_TRUE(grant.has_value()) << grant.error();
    EXPECT_EQ(grant->port, c.port);
    EXPECT_EQ(grant->scope, c.scope);
  }
}

TEST(ParseGrant, RefusesBadTextsNamingTheWholeInput) {
  constexpr std::string_view kCases[] = {
      "term.control@1=",  // empty scope
      "=self",            // empty port
      "term.control=self",
      "térm@1=self",  // non-ASCII letter
      "a b@1",
      "",
  };
  for (auto text : kCases) {
    SCOPED_TRACE(text);
    auto grant = parse_grant(text);
    ASSERT_FALSE(grant.has_value());
    // Each refusal quotes the whole input in one fixed message.
    EXPECT_EQ(grant.error(), "grant «" + std::string(text) + "» is not port@N=scope");
  }
}

TEST(CliTokenGrants, PutsTheDefaultsFirstAndKeepsDuplicates) {
  std::vector<proto::PortGrant> extra{{"term.control@1", "self"}, {"x@1", "y"}};
  std::vector<proto::PortGrant> want{{"term.control@1", "self"},
                                     {"daemon.admin@1", "self"},
                                     {"term.control@1", "self"},
                                     {"x@1", "y"}};
  // The two defaults come first and the extras follow unchanged, so term.control@1 appears twice;
  // with no extras only the defaults remain.
  EXPECT_EQ(cli_token_grants(extra), want);
  EXPECT_EQ(cli_token_grants({}).size(), 2u);
}

TEST(HasGrant, ComparesThePortOnly) {
  std::vector<proto::PortGrant> grants{{"term.control@1", "other-scope"}};
  // The port text must match exactly, and the scope plays no part.
  EXPECT_TRUE(has_grant(grants, "term.control@1"));
  EXPECT_FALSE(has_grant(grants, "term.control@2"));
  EXPECT_FALSE(has_grant(grants, "daemon.admin@1"));
  EXPECT_FALSE(has_grant({}, "term.control@1"));
}

}  // namespace
}  // namespace kiv::daemon
