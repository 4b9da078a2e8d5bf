/*
 * Checks that is_loopback_host accepts a host only when the whole string is a loopback name: a
 * plain decimal dotted quad starting 127, localhost in any letter case, or ::1 with or without
 * brackets.
 */
#include "base/src/loopback_host.hpp"

#include <gtest/gtest.h>

namespace kiv::base {
namespace {

TEST(LoopbackHost, IsTheWholeHostNotAPrefix) {
  struct Case {
    const char* host;
    bool loopback;
  };
  // Refused forms include trailing text or dots, leading zeros, signs, octets past 255, short or
  // single-integer forms, unbalanced brackets, other spellings of ::1 and percent-encoding.
  const Case cases[] = {
      {"127.0.0.1", true},    {"127.1.2.3", true},    {"127.255.255.255", true},
      {"127.0.0.0", true},    {"localhost", true},    {"LOCALHOST", true},
      {"LocalHost", true},    {"[::1]", true},        {"::1", true},
      {"127.0.0.1.x", false}, {"127.0.0", false},     {"127.0.0.1.", false},
      {"127.0.0.256", false}, {"127.0.0.-1", false},  {"127.0.0.+1", false},
      {"0127.0.0.1", false},  {"127.0.0.01", false},  {"127.000.0.1", false},
      {"127.0.0.1 ", false},  {"localhost.", false},  {"localhost.example", false},
      {"10.0.0.1", false},    {"128.0.0.1", false},   {"", false},
      {"127..0.1", false},    {"127.1", false},       {"2130706433", false},
      {"[::2]", false},       {"[::1", false},        {"::1]", false},
      {"[0::1]", false},      {"local%68ost", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(is_loopback_host(c.host), c.loopback);
  }
}

}  // namespace
}  // namespace kiv::base
