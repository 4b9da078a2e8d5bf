#include "platform/src/trust_store.hpp"

#include <windows.h>
#include <wincrypt.h>

#include <memory>

#include "platform/src/os_error_win32.hpp"

namespace kiv::platform {

bool roots_at_library_default_paths() { return false; }

std::expected<std::vector<std::string>, OsError> system_root_certificates() {
  // "ROOT" of the current user also shows the machine's roots and those of group policy.
  HCERTSTORE opened = ::CertOpenSystemStoreW(0, L"ROOT");
  if (opened == nullptr) return std::unexpected(last_os_error("open certificate store", "ROOT"));
  const std::unique_ptr<void, decltype([](HCERTSTORE s) { ::CertCloseStore(s, 0); })> store(opened);
  std::vector<std::string> roots;
  const CERT_CONTEXT* certificate = nullptr;
  while ((certificate = ::CertEnumCertificatesInStore(store.get(), certificate)) != nullptr) {
    roots.emplace_back(reinterpret_cast<const char*>(certificate->pbCertEncoded),
                                    certificate->cbCertEncoded);
  }
  // The enumeration ends with CRYPT_E_NOT_FOUND; anything else cut it short.
  const DWORD ended = ::GetLastError();
  if (ended != static_cast<DWORD>(CRYPT_E_NOT_FOUND)) {
    return std::unexpected(os_error_from_win32(ended, "read certificate store", "ROOT"));
  }
  return roots;
}

}  // namespace kiv::platform
