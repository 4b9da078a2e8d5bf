#include "platform/src/trust_store.hpp"

#include <windows.h>

#include <wincrypt.h>

#include <memory>
#include <utility>

#include "platform/src/os_error_win32.hpp"
#include "platform/src/wide_win32.hpp"

namespace kiv::platform {
namespace {

struct CloseStore {
  void operator()(HCERTSTORE store) const { ::CertCloseStore(store, 0); }
};
struct FreeCertificate {
  void operator()(const CERT_CONTEXT* certificate) const {
    ::CertFreeCertificateContext(certificate);
  }
};
struct FreeChain {
  void operator()(const CERT_CHAIN_CONTEXT* chain) const { ::CertFreeCertificateChain(chain); }
};

constexpr const char* kVerify = "verify the certificate chain of";

}  // namespace

bool system_verifies_server_chains() { return true; }

std::expected<void, OsError> verify_server_chain(const std::vector<std::string>& der_chain,
                                                 const std::string& server_name) {
  if (der_chain.empty())
    return std::unexpected(os_error(OsErrorKind::kInvalid, kVerify, server_name));
  // What the server sent, in memory only: the chain engine takes intermediates from it.
  const std::unique_ptr<void, CloseStore> sent(
      ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!sent) return std::unexpected(last_os_error("open a certificate store for", server_name));
  const CERT_CONTEXT* added = nullptr;
  for (std::size_t i = 0; i < der_chain.size(); ++i) {
    const std::string& der = der_chain[i];
    if (!::CertAddEncodedCertificateToStore(
            sent.get(), X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
            static_cast<DWORD>(der.size()), CERT_STORE_ADD_ALWAYS, i == 0 ? &added : nullptr)) {
      return std::unexpected(last_os_error("read the certificates of", server_name));
    }
  }
  const std::unique_ptr<const CERT_CONTEXT, FreeCertificate> leaf(added);

  // A TLS server's purpose. No revocation check, as where OpenSSL verifies: it needs the
  // network, and would refuse every server while the lists cannot be fetched.
  LPSTR server_usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH),
                           const_cast<LPSTR>(szOID_SERVER_GATED_CRYPTO),
                           const_cast<LPSTR>(szOID_SGC_NETSCAPE)};
  CERT_CHAIN_PARA chain_para{};
  chain_para.cbSize = sizeof chain_para;
  chain_para.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
  chain_para.RequestedUsage.Usage.cUsageIdentifier = std::size(server_usages);
  chain_para.RequestedUsage.Usage.rgpszUsageIdentifier = server_usages;
  const CERT_CHAIN_CONTEXT* built = nullptr;
  // The current user's chain engine: it fetches a root Windows trusts but has not stored yet.
  if (!::CertGetCertificateChain(nullptr, leaf.get(), nullptr, sent.get(), &chain_para, 0, nullptr,
                                 &built)) {
    return std::unexpected(last_os_error(kVerify, server_name));
  }
  const std::unique_ptr<const CERT_CHAIN_CONTEXT, FreeChain> chain(built);

  std::wstring wide_name = to_wide(server_name);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl_para{};
  ssl_para.cbSize = sizeof ssl_para;
  ssl_para.dwAuthType = AUTHTYPE_SERVER;
  ssl_para.pwszServerName = server_name.empty() ? nullptr : wide_name.data();
  CERT_CHAIN_POLICY_PARA policy_para{};
  policy_para.cbSize = sizeof policy_para;
  policy_para.pvExtraPolicyPara = &ssl_para;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy_para,
                                          &status)) {
    return std::unexpected(last_os_error(kVerify, server_name));
  }
  if (status.dwError != 0) {
    return std::unexpected(os_error_from_win32(status.dwError, kVerify, server_name));
  }
  // Windows' SSL policy refuses each of these on its own; wine's lets some pass (a chain cut
  // short of any root), so they are refused here as well.
  constexpr std::pair<DWORD, HRESULT> kNeverTrusted[] = {
      {CERT_TRUST_IS_PARTIAL_CHAIN, CERT_E_CHAINING},
      {CERT_TRUST_IS_UNTRUSTED_ROOT, CERT_E_UNTRUSTEDROOT},
      {CERT_TRUST_IS_NOT_SIGNATURE_VALID, TRUST_E_CERT_SIGNATURE},
      {CERT_TRUST_IS_NOT_TIME_VALID, CERT_E_EXPIRED},
  };
  for (const auto& [trust_error, refusal] : kNeverTrusted) {
    if ((chain->TrustStatus.dwErrorStatus & trust_error) != 0) {
      return std::unexpected(
          os_error_from_win32(static_cast<DWORD>(refusal), kVerify, server_name));
    }
  }
  return {};
}

}  // namespace kiv::platform
