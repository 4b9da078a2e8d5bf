#include <gtest/gtest.h>

#include "http/src/address.hpp"

namespace kiv::http {
namespace {

TEST(Address, AllowsHttpsAnywhereAndPlainHttpOnlyToThisMachine) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://dl.example.com/cli", true},
      {"HTTPS://dl.example.com", true},
      {"http://127.0.0.1:8080/x", true},
      {"http://127.255.3.4/", true},
      {"http://localhost:1/", true},
      {"http://LocalHost/", true},
      {"http://[::1]:9/", true},
      {"http://example.com/", false},
      {"http://127.0.0.1.evil.example/", false},
      {"http://localhost.evil.example/", false},
      {"http://128.0.0.1/", false},
      {"http://[::2]/", false},
      {"ftp://127.0.0.1/", false},
      {"file:///etc/passwd", false},
      {"dl.example.com/cli", false},
      {"", false},
      {"https://", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto checked = check_address(c.url);
    EXPECT_EQ(checked.has_value(), c.allowed) << (checked ? "" : checked.error());
  }
}

TEST(Address, RedactionDropsUserAndPasswordOnly) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"https://user:secret@dl.example.com/cli", "https://dl.example.com/cli"},
      {"http://a:b@127.0.0.1:8/x?y=1", "http://127.0.0.1:8/x?y=1"},
      {"https://u:p@q:r@host", "https://host"},
      {"https://host/a@b", "https://host/a@b"},
      {"https://host?x=@y", "https://host?x=@y"},
      {"https://host", "https://host"},
      {"user:pw@host/path", "host/path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(redact_url(c.url), c.shown);
  }
}

}  // namespace
}  // namespace kiv::http
