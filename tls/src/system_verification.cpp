#include "tls/src/system_verification.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <vector>

#include "platform/src/trust_store.hpp"

namespace kiv::tls {

/// What the verification of one context knows: whom it expects, and why it refused a server.
struct SystemVerification::Record {
  std::string host;
  std::optional<std::string> refusal;
};

namespace {

using Record = SystemVerification::Record;
using SharedRecord = std::shared_ptr<Record>;

/// The context's share of its record, released when OpenSSL frees the context.
extern "C" void free_shared_record(void*, void* shared, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<SharedRecord*>(shared);
}

int record_index() {
  static const int index =
      SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, free_shared_record);
  return index;
}

std::string der_of(X509* certificate) {
  const int size = i2d_X509(certificate, nullptr);
  if (size <= 0) return {};
  std::string der(static_cast<std::size_t>(size), '\0');
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  i2d_X509(certificate, &out);
  return der;
}

bool is_address(const std::string& host) {
  ASN1_OCTET_STRING* address = a2i_IPADDRESS(host.c_str());
  const bool parsed = address != nullptr;
  ASN1_OCTET_STRING_free(address);
  return parsed;
}

/// Why the server whose certificate is `leaf`, sent with `chain` (leaf first), is refused.
std::optional<std::string> refusal_of(const std::string& host,
                                      const std::vector<std::string>& chain, X509* leaf) {
  // Windows matches a name itself (its refusal then reads CERT_E_CN_NO_MATCH), but its SSL
  // policy is not documented to match an address against a certificate's IP entries: an
  // address is matched here by OpenSSL instead, as where OpenSSL verifies the whole chain.
  const bool address = is_address(host);
  auto verified = platform::verify_server_chain(chain, address ? std::string() : host);
  std::optional<std::string> reason;
  if (!verified) {
    reason = verified.error().reason();
  } else if (address && X509_check_ip_asc(leaf, host.c_str(), 0) != 1) {
    reason = "the certificate is for another address";
  }
  if (!reason) return std::nullopt;
  return "the certificate of " + host + " is not trusted: " + *reason;
}

/// OpenSSL's verification of a server's chain, replaced: the system verifies it.
extern "C" int verify_by_system(X509_STORE_CTX* store, void* record) {
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  std::vector<std::string> chain{der_of(leaf)};
  STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(store);
  for (int i = 0; i < sk_X509_num(sent); ++i) {
    X509* certificate = sk_X509_value(sent, i);
    if (X509_cmp(certificate, leaf) != 0) chain.push_back(der_of(certificate));
  }
  auto& expected = *static_cast<Record*>(record);
  expected.refusal = refusal_of(expected.host, chain, leaf);
  if (!expected.refusal) return 1;
  X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

}  // namespace

SystemVerification SystemVerification::install(void* ssl_ctx, std::string host) {
  auto* context = static_cast<SSL_CTX*>(ssl_ctx);
  auto record = std::make_shared<Record>(Record{.host = std::move(host), .refusal = {}});
  auto* share = new SharedRecord(record);
  // Without its share the context could outlive the record: OpenSSL then verifies, and
  // refuses what no root it was given vouches for.
  if (SSL_CTX_set_ex_data(context, record_index(), share) != 1) {
    delete share;
    return SystemVerification(std::move(record));
  }
  SSL_CTX_set_cert_verify_callback(context, verify_by_system, record.get());
  return SystemVerification(std::move(record));
}

std::optional<std::string> SystemVerification::refusal() const { return record_->refusal; }

}  // namespace kiv::tls
