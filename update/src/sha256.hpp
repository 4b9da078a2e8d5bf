#pragma once
// SHA-256 over a stream of pieces, and the hexadecimal text of a digest.

#include <memory>
#include <string>
#include <string_view>

namespace kiv::update {

/// A running SHA-256 digest (OpenSSL EVP).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  /// The digest of everything given, as 64 lower-case hexadecimal digits; ends the digest.
  std::string finish_hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

/// Each byte as two lower-case hexadecimal digits, most significant first.
std::string hex_digest(std::string_view bytes);

}  // namespace kiv::update
