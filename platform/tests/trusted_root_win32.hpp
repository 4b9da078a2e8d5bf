#pragma once
// TrustedRoot: a certificate made at test time, trusted as a root of the current user while a
// test runs.

#include <optional>
#include <string>

namespace kiv::platform {

/// Adds a DER certificate to the current user's trusted roots and removes it when it ends,
/// whatever way the test ends. On Windows itself adding a root asks the user to confirm, so
/// tests use it under wine only; wine's chain engine reads the stores once per process, when it
/// first builds a chain, so a test adds its roots before it connects anywhere.
class TrustedRoot {
 public:
  explicit TrustedRoot(const std::string& der);
  ~TrustedRoot();
  TrustedRoot(const TrustedRoot&) = delete;
  TrustedRoot& operator=(const TrustedRoot&) = delete;

  /// Why the certificate could not be added; none once it is trusted.
  const std::optional<std::string>& problem() const { return problem_; }

 private:
  void* store_ = nullptr;        // the current user's roots
  const void* added_ = nullptr;  // the certificate's context in that store
  std::optional<std::string> problem_;
};

}  // namespace kiv::platform
