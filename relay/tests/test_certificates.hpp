#pragma once
// Certificates for the tests' TLS hubs, made with OpenSSL in the test process.

#include <optional>
#include <string>

namespace kiv::relay::testing {

/// PEM files in one directory: a CA of its own, and a server certificate it issued for
/// "localhost" (not for its address) with the server's key.
struct TestCertificates {
  std::string ca_file;
  std::string cert_file;
  std::string key_file;
};

/// Makes a fresh CA and server certificate in `dir`; none when OpenSSL refused a step.
std::optional<TestCertificates> make_test_certificates(const std::string& dir);

}  // namespace kiv::relay::testing
