/*
 * Puts a DER certificate among the current user's trusted roots for as long as the object lives.
 * The constructor opens the user's ROOT system store, adds the certificate, and commits the store.
 * If any step fails, it records that step's error text in problem_ and stops. The destructor
 * deletes the added certificate, commits again, and closes the store.
 */
#include "platform/tests/trusted_root_win32.hpp"

#include <windows.h>

#include <wincrypt.h>

#include "platform/src/os_error_win32.hpp"

namespace kiv::platform {

TrustedRoot::TrustedRoot(const std::string& der) {
  store_ = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
  if (store_ == nullptr) {
    problem_ = last_os_error("open certificate store", "ROOT").text();
    return;
  }
  const CERT_CONTEXT* added = nullptr;
  // CERT_STORE_ADD_NEW fails when the same certificate is already present, so added_ stays null
  // and a root that was there before is never deleted by the destructor.
  if (!::CertAddEncodedCertificateToStore(
          store_, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
          static_cast<DWORD>(der.size()), CERT_STORE_ADD_NEW, &added)) {
    problem_ = last_os_error("add a certificate to store", "ROOT").text();
    return;
  }
  // Set before the commit, so even if the commit fails the destructor still removes the
  // certificate.
  added_ = added;
  // Written through now: a store opened later (the chain engine's) reads what was written.
  if (!::CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr)) {
    problem_ = last_os_error("save certificate store", "ROOT").text();
  }
}

TrustedRoot::~TrustedRoot() {
  if (added_ != nullptr) {
    ::CertDeleteCertificateFromStore(static_cast<const CERT_CONTEXT*>(added_));  // frees it too
    ::CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
  }
  if (store_ != nullptr) ::CertCloseStore(store_, 0);
}

}  // namespace kiv::platform
