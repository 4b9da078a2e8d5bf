#pragma once
// Owner-only security on Windows: the current user's SID, security attributes that let only
// that user in, and the checks that an existing object is ours and private.

#include <windows.h>

#include <expected>
#include <string>

#include "platform/src/os_error.hpp"
#include "platform/src/user.hpp"

namespace kiv::platform {

/// What a private security descriptor is for: directories pass their ACE on to what is
/// created inside them.
enum class PrivateKind { kObject, kDirectory };

/// Security attributes whose DACL grants full access to the current user alone and inherits
/// nothing from the parent. Not inheritable as a handle.
class PrivateSecurity {
 public:
  static std::expected<PrivateSecurity, OsError> create(PrivateKind kind = PrivateKind::kObject);
  PrivateSecurity(PrivateSecurity&& other) noexcept;
  PrivateSecurity& operator=(PrivateSecurity&&) = delete;
  PrivateSecurity(const PrivateSecurity&) = delete;
  ~PrivateSecurity();

  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }
  PSECURITY_DESCRIPTOR descriptor() const { return attributes_.lpSecurityDescriptor; }

 private:
  explicit PrivateSecurity(PSECURITY_DESCRIPTOR descriptor);
  SECURITY_ATTRIBUTES attributes_{};
};

/// The SID text ("S-1-5-21-...") of the user `token` belongs to.
std::expected<UserId, OsError> user_of_token(HANDLE token);

/// The user the process `pid` runs as, by its token.
std::expected<UserId, OsError> user_of_process(DWORD pid);

/// Gives the open file or directory `object` the private DACL (replacing what it had).
std::expected<void, OsError> make_private(HANDLE object, PrivateKind kind, const std::string& name);

/// Whether the open object `object` is owned by the current user (or by the token's default
/// owner, the Administrators group for an elevated administrator).
std::expected<bool, OsError> owned_by_us(HANDLE object, const std::string& name);

}  // namespace kiv::platform
