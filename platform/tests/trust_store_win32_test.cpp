#include "platform/src/trust_store.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

namespace kiv::platform {
namespace {

/// The length of the DER element at the start of `der` (tag, length and contents), or none
/// when its length field is malformed.
std::optional<std::size_t> der_element_size(const std::string& der) {
  if (der.size() < 2) return std::nullopt;
  const auto first = static_cast<unsigned char>(der[1]);
  if (first < 0x80) return 2 + std::size_t{first};
  const std::size_t octets = first & 0x7f;
  if (octets == 0 || octets > 4 || der.size() < 2 + octets) return std::nullopt;
  std::size_t length = 0;
  for (std::size_t i = 0; i < octets; ++i) {
    length = (length << 8) | static_cast<unsigned char>(der[2 + i]);
  }
  return 2 + octets + length;
}

TEST(TrustStoreWin32, GivesTheRootStoreAsWholeDerCertificates) {
  auto roots = system_root_certificates();
  ASSERT_TRUE(roots) << roots.error().text();
  EXPECT_FALSE(roots_at_library_default_paths());
  ASSERT_FALSE(roots->empty()) << "the ROOT store holds no certificates";
  for (const std::string& der : *roots) {
    // A certificate is one SEQUENCE that fills the blob exactly.
    ASSERT_FALSE(der.empty());
    EXPECT_EQ(static_cast<unsigned char>(der[0]), 0x30);
    EXPECT_EQ(der_element_size(der), der.size());
  }
}

}  // namespace
}  // namespace kiv::platform
