/*
 * Maps Windows error codes to kinds and takes reason texts from FormatMessageW, with trailing line
 * breaks, blanks and full stops trimmed. Certificate-chain refusals, HRESULTs carried in the same
 * int code, get fixed wording first.
 */
#include "platform/src/os_error_win32.hpp"

#include <optional>
#include <string_view>

#include "platform/src/wide_win32.hpp"

namespace kiv::platform {

namespace {

// Newer than the headers of some toolchains.
constexpr DWORD kStoppedOnSymlink = 681;  // ERROR_STOPPED_ON_SYMLINK

// Codes not listed, certificate HRESULTs among them, map to kOther but still keep their number.
OsErrorKind kind_of(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return OsErrorKind::kNotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return OsErrorKind::kExists;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD: return OsErrorKind::kDenied;
    // A busy pipe, a sharing violation and a lock violation are all treated as a wait-and-retry
    // case.
    case ERROR_PIPE_BUSY:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return OsErrorKind::kBusy;
    case ERROR_ADDRESS_ALREADY_ASSOCIATED: return OsErrorKind::kInUse;
    case ERROR_CONNECTION_REFUSED: return OsErrorKind::kRefused;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED: return OsErrorKind::kBrokenPipe;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_HANDLE: return OsErrorKind::kInvalid;
    case ERROR_NO_UNICODE_TRANSLATION: return OsErrorKind::kNotText;
    case ERROR_DIRECTORY: return OsErrorKind::kNotDirectory;
    // Stopping on a link, an unresolvable name and an inaccessible file are all reported as a
    // symbolic link.
    case kStoppedOnSymlink:
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_CANT_ACCESS_FILE: return OsErrorKind::kSymlink;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW: return OsErrorKind::kTooLong;
    // WAIT_TIMEOUT, a wait's result value, is accepted here as well as the timeout error codes.
    case WAIT_TIMEOUT:
    case ERROR_TIMEOUT:
    case ERROR_SEM_TIMEOUT: return OsErrorKind::kTimedOut;
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NO_SYSTEM_RESOURCES: return OsErrorKind::kTooManyOpen;
    default: return OsErrorKind::kOther;
  }
}

/// Why a certificate chain was refused, in words that say what is wrong, with the system's
/// name of the refusal; the system's own texts for these are long and say little more.
std::optional<std::string_view> certificate_reason(DWORD code) {
  // The code arrives as a DWORD and is cast back to HRESULT, so the certificate constants compare
  // with the same bits.
  switch (static_cast<HRESULT>(code)) {
    case CERT_E_UNTRUSTEDROOT:
      return "the chain ends at a root certificate this system does not trust "
             "(CERT_E_UNTRUSTEDROOT)";
    case CERT_E_CHAINING:
      return "no chain leads from the certificate to a root this system trusts (CERT_E_CHAINING)";
    case CERT_E_CN_NO_MATCH: return "the certificate is for another name (CERT_E_CN_NO_MATCH)";
    case CERT_E_EXPIRED:
      return "a certificate of the chain has expired or is not valid yet; check this machine's "
             "clock (CERT_E_EXPIRED)";
    case CERT_E_WRONG_USAGE:
    // Both usage codes share one text. Each text ends with the system's name for the refusal.
    case CERT_E_PURPOSE:
      return "the certificate is not meant for a TLS server (CERT_E_WRONG_USAGE)";
    case CERT_E_REVOKED:
    case CRYPT_E_REVOKED: return "a certificate of the chain was revoked (CERT_E_REVOKED)";
    case TRUST_E_CERT_SIGNATURE:
      return "a signature in the chain is not valid (TRUST_E_CERT_SIGNATURE)";
    case TRUST_E_EXPLICIT_DISTRUST:
      return "a certificate of the chain is marked as distrusted on this system "
             "(TRUST_E_EXPLICIT_DISTRUST)";
    case CERT_E_UNTRUSTEDCA:
      return "a certificate authority of the chain is not trusted on this system "
             "(CERT_E_UNTRUSTEDCA)";
    case CERT_E_INVALID_NAME:
      return "the certificate holds a name its issuer may not vouch for (CERT_E_INVALID_NAME)";
    case CERT_E_INVALID_POLICY:
      return "the chain breaks a certificate policy of this system (CERT_E_INVALID_POLICY)";
    case CERT_E_ROLE:
    case TRUST_E_BASIC_CONSTRAINTS:
      return "a certificate of the chain was issued by one that may not issue certificates "
             "(CERT_E_ROLE)";
    case CERT_E_MALFORMED: return "a certificate of the chain is malformed (CERT_E_MALFORMED)";
    // Any other code falls through to the system's own text.
    default: return std::nullopt;
  }
}

}  // namespace

std::string OsError::reason() const {
  if (code == 0) return std::string(kind_text(kind));
  // Certificate wording is tried before FormatMessageW.
  if (auto words = certificate_reason(static_cast<DWORD>(code))) return std::string(*words);
  wchar_t* text = nullptr;
  // ALLOCATE_BUFFER makes the system allocate the text, so the pointer's address is passed as the
  // buffer. Language 0 lets the system choose, and IGNORE_INSERTS leaves placeholders unfilled.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // Without a system text, the bare number is shown.
  if (length == 0 || text == nullptr) return "system error " + std::to_string(code);
  // `length` counts wide characters without the terminator.
  std::wstring_view message(text, length);
  // The system's texts end with a full stop and a line break; ours never do.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    // For example, a text ending in ".\r\n" loses all three characters, and any blanks before
    // them.
    message.remove_suffix(1);
  }
  // Converted before LocalFree, because `message` points into the system's buffer.
  std::string out = from_wide(message);
  ::LocalFree(text);
  return out;
}

OsError os_error_from_win32(DWORD code, std::string op, std::string object) {
  // The DWORD is stored as int; reason() casts it back to DWORD, so certificate HRESULTs keep
  // their bits.
  return OsError{std::move(op), std::move(object), kind_of(code), static_cast<int>(code)};
}

OsError last_os_error(std::string op, std::string object) {
  // Must be called before another system call on this thread replaces the last error.
  return os_error_from_win32(::GetLastError(), std::move(op), std::move(object));
}

}  // namespace kiv::platform
