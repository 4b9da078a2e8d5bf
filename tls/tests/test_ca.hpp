#pragma once
// TestCa: a certificate authority made at test time, and server certificates it signs (or
// that sign themselves), for TLS cases against an in-process server.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <random>
#include <string>

namespace kiv::tls {

/// An owned key and certificate pair.
struct KeyAndCert {
  struct FreeKey {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  };
  struct FreeCert {
    void operator()(X509* c) const { X509_free(c); }
  };
  std::unique_ptr<EVP_PKEY, FreeKey> key;
  std::unique_ptr<X509, FreeCert> cert;

  /// The certificate in PEM form.
  std::string pem() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(bio.get(), cert.get());
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
  }

  /// The private key in PEM form.
  std::string key_pem() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
  }

  /// The certificate in DER form.
  std::string der() const {
    std::string out(static_cast<std::size_t>(i2d_X509(cert.get(), nullptr)), '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    i2d_X509(cert.get(), &bytes);
    return out;
  }
};

namespace test_ca_detail {

inline void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

constexpr const char* kLoopbackNames = "IP:127.0.0.1,DNS:localhost";

/// A certificate for `name` (and a server's for `alt_names`), signed by `issuer` (itself when
/// null), valid from an hour ago until `ends_in` seconds from now.
inline KeyAndCert make(const char* name, const KeyAndCert* issuer, bool is_ca,
                       const char* alt_names = kLoopbackNames, long ends_in = 24 * 3600) {
  static long serial = 1;
  KeyAndCert made;
  // RSA: wine's crypt32 now and then finds a valid ECDSA signature invalid.
  made.key.reset(EVP_RSA_gen(2048));
  made.cert.reset(X509_new());
  X509* cert = made.cert.get();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), ends_in);
  X509_set_pubkey(cert, made.key.get());
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  X509* signer_cert = issuer != nullptr ? issuer->cert.get() : cert;
  EVP_PKEY* signer_key = issuer != nullptr ? issuer->key.get() : made.key.get();
  X509_set_issuer_name(cert, X509_get_subject_name(signer_cert));
  if (is_ca) {
    add_extension(cert, signer_cert, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, signer_cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(cert, signer_cert, NID_subject_key_identifier, "hash");
  } else {
    // Names its issuer's key, as real certificates do: CAs of one name stay apart.
    if (issuer != nullptr) {
      add_extension(cert, signer_cert, NID_authority_key_identifier, "keyid");
    }
    add_extension(cert, signer_cert, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert, signer_cert, NID_subject_alt_name, alt_names);
    add_extension(cert, signer_cert, NID_ext_key_usage, "serverAuth");
  }
  X509_sign(cert, signer_key, EVP_sha256());
  return made;
}

/// A name no other CA made by a test has, in this process or another: a system may look a CA
/// up by its name alone.
inline std::string unique_ca_name() {
  std::random_device random;
  return "kiv test CA " + std::to_string(random()) + "-" + std::to_string(random());
}

}  // namespace test_ca_detail

/// A CA for one test; `server()` certificates name 127.0.0.1 and localhost.
struct TestCa {
  std::string name = test_ca_detail::unique_ca_name();
  KeyAndCert ca = test_ca_detail::make(name.c_str(), nullptr, true);
  KeyAndCert server() const { return test_ca_detail::make("127.0.0.1", &ca, false); }
  /// A server certificate for other names and addresses ("DNS:a.example,IP:10.0.0.1").
  KeyAndCert server_for(const char* alt_names) const {
    return test_ca_detail::make("kiv test server", &ca, false, alt_names);
  }
  /// A server certificate for 127.0.0.1 and localhost that expired a minute ago.
  KeyAndCert expired_server() const {
    return test_ca_detail::make("127.0.0.1", &ca, false, test_ca_detail::kLoopbackNames, -60);
  }
  /// A server certificate that signs itself: no trust store vouches for it.
  static KeyAndCert self_signed() { return test_ca_detail::make("127.0.0.1", nullptr, false); }
};

}  // namespace kiv::tls
