/*
 * Computes SHA-256 through OpenSSL's EVP interface, with the context kept behind a private
 * pointer. The constructor allocates and initialises that context, update may be called any number
 * of times, and finish_hex ends the digest and passes its raw bytes to hex_digest. The context's
 * deleter frees it when the Sha256 is destroyed.
 */
#include "update/src/sha256.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace kiv::update {

struct Sha256::Context {
  struct Free {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  // Null when allocation fails, which the constructor checks before it initialises the digest.
  std::unique_ptr<EVP_MD_CTX, Free> md{EVP_MD_CTX_new()};
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  // Only allocation can fail here; that is as fatal as a failed new.
  if (!context_->md || EVP_DigestInit_ex(context_->md.get(), EVP_sha256(), nullptr) != 1) {
    throw std::bad_alloc();
  }
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  EVP_DigestUpdate(context_->md.get(), bytes.data(), bytes.size());
}

std::string Sha256::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->md.get(), digest, &length);
  return hex_digest({reinterpret_cast<const char*>(digest), length});
}

std::string hex_digest(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    // The high nibble goes first, so 0xa0 gives "a" and then "0".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

}  // namespace kiv::update
