// The credential rule: visible ASCII only, 1 to 4096 bytes.

#include "base/src/credential.hpp"

#include <string>

#include <gtest/gtest.h>

namespace kiv::base {
namespace {

// Both accepted values sit at the edges: printable symbols, and exactly 4096 bytes.
TEST(SendableCredential, RefusesControlBytesBlanksAndOversize) {
  EXPECT_TRUE(is_sendable_credential("kiv_abc~!"));
  EXPECT_TRUE(is_sendable_credential(std::string(4096, 'a')));
  // Each refused value breaks one rule: empty, CR LF, space, tab, DEL, a byte above ASCII, and one
  // byte too long.
  const std::string refused[] = {"",      "kiv_a\r\nx-injected: 1", "kiv_a b", "kiv_\t", "kiv_\x7f",
                                 "kiv_é", std::string(4097, 'a')};
  for (const auto& credential : refused) {
    SCOPED_TRACE(credential);
    EXPECT_FALSE(is_sendable_credential(credential));
  }
}

}  // namespace
}  // namespace kiv::base
