#include "http/src/next_hop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::http {
namespace {

HopTarget target(std::string_view url, std::string method) {
  auto address = check_address(url);
  EXPECT_TRUE(address) << url;
  return {.address = address.value_or(Address{}), .method = std::move(method)};
}

TEST(NextHop, FollowsOnlyRedirectStatusesWithALocationWhenThePolicyAllows) {
  struct Case {
    int status;
    std::vector<Header> headers;
    int max_redirects;
    bool follows;
  };
  const std::vector<Header> location = {{"Location", "/next"}};
  const Case cases[] = {
      {301, location, 5, true},
      {302, location, 1, true},
      {303, location, 5, true},
      {307, location, 5, true},
      {308, {{"location", "https://b.example/"}}, 5, true},
      {302, location, 0, false},
      {302, {{"X-Location", "/next"}}, 5, false},
      {302, {}, 5, false},
      {300, location, 5, false},
      {304, location, 5, false},
      {305, location, 5, false},
      {306, location, 5, false},
      {200, location, 5, false},
      {201, location, 5, false},
      {404, location, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.status << " up to " << c.max_redirects);
    Head head;
    head.status = c.status;
    head.headers = c.headers;
    EXPECT_EQ(follows_redirect(head, c.max_redirects), c.follows);
  }
}

TEST(NextHop, GoesToTheAddressARedirectNames) {
  struct Case {
    std::string_view from;
    std::string_view to;
    std::string_view host;  // of the next hop: an IPv6 literal keeps its brackets
  };
  const Case cases[] = {
      {"https://a.example/x", "https://b.example/y", "b.example"},
      {"https://a.example/x", "https://kiv:hunter2@a.example:8443/y", "a.example"},
      {"http://127.0.0.1:8/x", "https://dl.example/y", "dl.example"},
      {"http://localhost/x", "http://[::1]:9/y", "[::1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    auto next = next_hop(target(c.from, "GET"), 302, c.to, 0, 5);
    ASSERT_TRUE(next) << next.error().detail;
    EXPECT_EQ(next->address.url, c.to);
    EXPECT_EQ(next->address.host, c.host);
    EXPECT_EQ(next->method, "GET");
  }
}

TEST(NextHop, A303OrA301Or302AfterAPostGoesOnAsAGet) {
  struct Case {
    std::string method;
    int status;
    std::string method_after;
  };
  const Case cases[] = {
      {"GET", 302, "GET"},   {"GET", 303, "GET"},    {"POST", 301, "GET"},
      {"POST", 302, "GET"},  {"POST", 303, "GET"},   {"POST", 307, "POST"},
      {"POST", 308, "POST"}, {"PUT", 301, "PUT"},    {"PUT", 302, "PUT"},
      {"PUT", 307, "PUT"},   {"DELETE", 303, "GET"}, {"DELETE", 308, "DELETE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.method << ' ' << c.status);
    auto next =
        next_hop(target("https://a.example/x", c.method), c.status, "https://a.example/y", 0, 5);
    ASSERT_TRUE(next) << next.error().detail;
    EXPECT_EQ(next->method, c.method_after);
  }
}

TEST(NextHop, EndsTheExchangeAtARedirectTooManyOrToAnAddressNotAllowed) {
  struct Case {
    std::string_view from;
    std::string_view to;
    int followed;
    int max_redirects;
    std::string_view detail;
  };
  const Case cases[] = {
      {"https://a.example/", "https://a.example/6", 5, 5, "more than 5 redirects"},
      {"https://a.example/", "https://a.example/2", 1, 1, "more than 1 redirects"},
      {"https://a.example/", "http://127.0.0.1/x", 0, 5,
       "refused a redirect to http://127.0.0.1/x: https is not left for http"},
      // The scheme's case once let an "HTTPS://" address be left for plain http.
      {"HTTPS://a.example/", "http://127.0.0.1/x", 0, 5,
       "refused a redirect to http://127.0.0.1/x: https is not left for http"},
      {"https://a.example/", "http://example.com/", 0, 5,
       "refused a redirect to http://example.com/: plain http is allowed only to this machine"},
      {"http://127.0.0.1/", "http://kiv:hunter2@example.com/", 0, 5,
       "refused a redirect to http://example.com/: plain http is allowed only to this machine"},
      {"https://a.example/", "", 0, 5, "refused a redirect to : not a URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    auto next = next_hop(target(c.from, "GET"), 302, c.to, c.followed, c.max_redirects);
    ASSERT_FALSE(next) << next->address.url;
    EXPECT_EQ(next.error().kind, FailureKind::kCannotReach);
    EXPECT_EQ(next.error().detail, c.detail);
  }
}

}  // namespace
}  // namespace kiv::http
