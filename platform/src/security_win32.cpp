/*
 * Builds owner-only security from this process's own access token. The token's user SID, in its
 * string form, goes into an SDDL DACL that grants full access to that user alone. PrivateSecurity
 * owns the descriptor the system makes from that text and frees it with LocalFree. make_private
 * copies that DACL onto an open file or directory, and owned_by_us compares an object's owner SID
 * with the token's user and default owner. Every failure comes back as an OsError naming the step
 * that failed.
 */
#include "platform/src/security_win32.hpp"

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "platform/src/handle_win32.hpp"
#include "platform/src/os_error_win32.hpp"
#include "platform/src/wide_win32.hpp"

namespace kiv::platform {

namespace {

/// One token information class of our own process token, in its own buffer.
std::expected<std::vector<std::byte>, OsError> token_information(HANDLE token,
                                                                 TOKEN_INFORMATION_CLASS what) {
  // The first call passes no buffer and only reports the size needed. It is expected to fail, so
  // its result is ignored, and a size still zero means it failed for some other reason.
  DWORD size = 0;
  ::GetTokenInformation(token, what, nullptr, 0, &size);
  if (size == 0) return std::unexpected(last_os_error("read the access token"));
  std::vector<std::byte> buffer(size);
  if (!::GetTokenInformation(token, what, buffer.data(), size, &size)) {
    return std::unexpected(last_os_error("read the access token"));
  }
  return buffer;
}

// TOKEN_QUERY is the only access asked for, and it is all GetTokenInformation needs.
std::expected<OsHandle, OsError> own_token() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return std::unexpected(last_os_error("open the access token"));
  }
  return adopt_handle(token);
}

std::expected<std::wstring, OsError> sid_text(PSID sid) {
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return std::unexpected(last_os_error("read a SID"));
  // The text is copied into the wstring before LocalFree releases the system's buffer.
  std::wstring out(text);
  ::LocalFree(text);
  return out;
}

/// Whether `owner` is the SID of our token's user or of its default owner.
std::expected<bool, OsError> is_our_sid(PSID owner) {
  auto token = own_token();
  if (!token) return std::unexpected(token.error());
  // The user is tried first, and the first match returns true. Each class is read into its own
  // buffer, so `ours` points into `info` and is valid only within its own iteration.
  for (auto what : {TokenUser, TokenOwner}) {
    auto info = token_information(handle_of(*token), what);
    if (!info) return std::unexpected(info.error());
    PSID ours = what == TokenUser ? reinterpret_cast<TOKEN_USER*>(info->data())->User.Sid
                                  : reinterpret_cast<TOKEN_OWNER*>(info->data())->Owner;
    if (::EqualSid(owner, ours)) return true;
  }
  return false;
}

}  // namespace

std::expected<UserId, OsError> user_of_token(HANDLE token) {
  auto info = token_information(token, TokenUser);
  if (!info) return std::unexpected(info.error());
  // User.Sid points into the buffer that `info` holds, so it is turned to text while `info` is
  // still alive.
  auto text = sid_text(reinterpret_cast<TOKEN_USER*>(info->data())->User.Sid);
  if (!text) return std::unexpected(text.error());
  return UserId{from_wide(*text)};
}

std::expected<UserId, OsError> user_of_process(DWORD pid) {
  const std::string object = "process " + std::to_string(pid);
  // OpenProcessToken needs PROCESS_QUERY_LIMITED_INFORMATION on the process handle, and nothing
  // more is asked for.
  OsHandle process = adopt_handle(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return std::unexpected(last_os_error("open", object));
  HANDLE token = nullptr;
  if (!::OpenProcessToken(handle_of(process), TOKEN_QUERY, &token)) {
    return std::unexpected(last_os_error("open the access token of", object));
  }
  // `owned` ties the token handle to this scope, while user_of_token still reads the raw `token`.
  const OsHandle owned = adopt_handle(token);
  return user_of_token(token);
}

std::expected<PrivateSecurity, OsError> PrivateSecurity::create(PrivateKind kind) {
  auto token = own_token();
  if (!token) return std::unexpected(token.error());
  auto user = user_of_token(handle_of(*token));
  if (!user) return std::unexpected(user.error());
  // P: protected, nothing inherited from the parent; FA: full access; OICI: passed on to the
  // files and directories made inside.
  const std::string inherit = kind == PrivateKind::kDirectory ? "OICI" : "";
  // For a directory and the user S-1-5-21-1-2-3-1001 this gives
  // D:P(A;OICI;FA;;;S-1-5-21-1-2-3-1001). For an object the flags field is empty:
  // D:P(A;;FA;;;S-1-5-21-1-2-3-1001).
  const std::wstring sddl = to_wide("D:P(A;" + inherit + ";FA;;;" + user->text + ")");
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The system allocates the descriptor. From here on ~PrivateSecurity owns it and frees it with
  // LocalFree.
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return std::unexpected(last_os_error("make a security descriptor"));
  }
  return PrivateSecurity(descriptor);
}

// bInheritHandle FALSE keeps handles made with these attributes out of child processes.
PrivateSecurity::PrivateSecurity(PSECURITY_DESCRIPTOR descriptor) {
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = descriptor;
  attributes_.bInheritHandle = FALSE;
}

// The source's pointer is nulled so that only one destructor frees the descriptor. Move assignment
// is deleted, so no descriptor can be overwritten.
PrivateSecurity::PrivateSecurity(PrivateSecurity&& other) noexcept
    : attributes_(other.attributes_) {
  other.attributes_.lpSecurityDescriptor = nullptr;
}

PrivateSecurity::~PrivateSecurity() {
  if (attributes_.lpSecurityDescriptor != nullptr) ::LocalFree(attributes_.lpSecurityDescriptor);
}

std::expected<void, OsError> make_private(HANDLE object, PrivateKind kind,
                                          const std::string& name) {
  // A new descriptor is built only to take its DACL. `security` lives until return, so `dacl`
  // still points into memory that is alive when SetSecurityInfo uses it.
  auto security = PrivateSecurity::create(kind);
  if (!security) return std::unexpected(security.error());
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorDacl(security->descriptor(), &present, &dacl, &defaulted)) {
    return std::unexpected(last_os_error("make private", name));
  }
  // PROTECTED_DACL_SECURITY_INFORMATION stops ACEs inherited from the parent from being applied,
  // so the object keeps only the one ACE. Owner, group and SACL are passed as nullptr and are left
  // as they are.
  const DWORD rc = ::SetSecurityInfo(
      object, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, dacl, nullptr);
  // SetSecurityInfo returns its error code instead of setting the last error, so the code is
  // passed on directly.
  if (rc != ERROR_SUCCESS) return std::unexpected(os_error_from_win32(rc, "make private", name));
  return {};
}

std::expected<bool, OsError> owned_by_us(HANDLE object, const std::string& name) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD rc = ::GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                     nullptr, nullptr, nullptr, &descriptor);
  if (rc != ERROR_SUCCESS) return std::unexpected(os_error_from_win32(rc, "inspect", name));
  // `owner` points into `descriptor`, so the descriptor is freed only when free_later leaves
  // scope, after is_our_sid has compared the two.
  std::unique_ptr<void, decltype(&::LocalFree)> free_later(descriptor, &::LocalFree);
  return is_our_sid(owner);
}

}  // namespace kiv::platform
