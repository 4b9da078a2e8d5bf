#include "relay/tests/test_certificates.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <random>

namespace kiv::relay::testing {
namespace {

template <auto Free>
struct Freer {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO_free_all>>;
using Extension = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION_free>>;

constexpr long kValidSeconds = 2L * 24 * 60 * 60;

// RSA: wine's crypt32 now and then finds a valid ECDSA signature invalid.
Key new_key() { return Key(EVP_RSA_gen(2048)); }

/// Adds the extension `value` (in openssl.cnf's syntax) as issued by `issuer`.
bool add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

struct Profile {
  const char* common_name;
  long serial;
  bool is_ca;
  std::string alt_names = {};  // a server's, in openssl.cnf's syntax
};

/// A certificate for `key` named by `profile`, signed by `issuer` with `issuer_key` (itself when
/// both are null).
Certificate issue(const Profile& profile, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key) {
  Certificate certificate(X509_new());
  if (!certificate) return nullptr;
  X509* c = certificate.get();
  X509_NAME* subject = X509_get_subject_name(c);
  const auto* cn = reinterpret_cast<const unsigned char*>(profile.common_name);
  const bool built = X509_set_version(c, X509_VERSION_3) == 1 &&
                     ASN1_INTEGER_set(X509_get_serialNumber(c), profile.serial) == 1 &&
                     X509_gmtime_adj(X509_getm_notBefore(c), -60 * 60) != nullptr &&
                     X509_gmtime_adj(X509_getm_notAfter(c), kValidSeconds) != nullptr &&
                     X509_set_pubkey(c, key) == 1 &&
                     X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, cn, -1, -1, 0) == 1 &&
                     X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : subject) == 1;
  if (!built) return nullptr;
  X509* signer = issuer ? issuer : c;
  const bool extended =
      profile.is_ca ? add_extension(c, signer, NID_basic_constraints, "critical,CA:TRUE") &&
                          add_extension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
                          add_extension(c, signer, NID_subject_key_identifier, "hash")
                    : add_extension(c, signer, NID_basic_constraints, "CA:FALSE") &&
                          add_extension(c, signer, NID_subject_alt_name, profile.alt_names.c_str()) &&
                          add_extension(c, signer, NID_authority_key_identifier, "keyid");
  if (!extended) return nullptr;
  if (X509_sign(c, issuer_key ? issuer_key : key, EVP_sha256()) == 0) return nullptr;
  return certificate;
}

bool write_certificate(const std::string& path, X509* certificate) {
  Bio out(BIO_new_file(path.c_str(), "w"));
  return out && PEM_write_bio_X509(out.get(), certificate) == 1;
}

bool write_key(const std::string& path, EVP_PKEY* key) {
  Bio out(BIO_new_file(path.c_str(), "w"));
  return out &&
         PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

std::string der_of(X509* certificate) {
  std::string der(static_cast<std::size_t>(i2d_X509(certificate, nullptr)), '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(der.data());
  i2d_X509(certificate, &bytes);
  return der;
}

}  // namespace

std::optional<TestCertificates> make_test_certificates(const std::string& dir,
                                                       const std::string& server_name) {
  // A name no other test's CA has, in this process or another: a system may look a CA up by
  // its name alone.
  std::random_device random;
  TestCertificates files{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key", {},
                         "kiv-test-ca " + std::to_string(random()) + "-" + std::to_string(random())};
  Key ca_key = new_key();
  Key server_key = new_key();
  if (!ca_key || !server_key) return std::nullopt;
  Certificate ca = issue({files.ca_name.c_str(), 1, true}, ca_key.get(), nullptr, nullptr);
  if (!ca) return std::nullopt;
  Certificate server = issue({"kiv-test-hub", 2, false, "DNS:" + server_name}, server_key.get(),
                             ca.get(), ca_key.get());
  if (!server) return std::nullopt;
  if (!write_certificate(files.ca_file, ca.get()) ||
      !write_certificate(files.cert_file, server.get()) ||
      !write_key(files.key_file, server_key.get())) {
    return std::nullopt;
  }
  files.ca_der = der_of(ca.get());
  return files;
}

}  // namespace kiv::relay::testing
