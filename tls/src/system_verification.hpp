#pragma once
// SystemVerification: the servers of an OpenSSL client context verified by the operating
// system rather than by OpenSSL, for systems that verify certificate chains themselves.

#include <memory>
#include <optional>
#include <string>

namespace kiv::tls {

/// The system's verification of the servers one client context meets, and why it refused one.
/// The context keeps a share of it, so the context and this handle may end in either order.
class SystemVerification {
 public:
  /// Hands the verification of every server that `ssl_ctx` (an SSL_CTX*) meets to the system:
  /// its certificate chain, and that the certificate is for `host` (a name, or an address
  /// without brackets). Once per context.
  static SystemVerification install(void* ssl_ctx, std::string host);

  /// Why the system refused a server, in words for the user; none while it has refused none.
  /// Read once the handshake has ended.
  std::optional<std::string> refusal() const;

  struct Record;

 private:
  explicit SystemVerification(std::shared_ptr<Record> record) : record_(std::move(record)) {}
  std::shared_ptr<Record> record_;
};

}  // namespace kiv::tls
