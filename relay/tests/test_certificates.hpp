#pragma once
// Certificates for the tests' TLS hubs, made with OpenSSL in the test process.

#include <optional>
#include <string>

namespace kiv::relay::testing {

/// PEM files in one directory: a CA of its own, and a server certificate it issued for one
/// name (not for an address) with the server's key.
struct TestCertificates {
  std::string ca_file;
  std::string cert_file;
  std::string key_file;
  std::string ca_der;   // the CA's certificate in DER form
  std::string ca_name;  // its common name, unique to this call
};

/// Makes a fresh CA, and a server certificate for `server_name`, in `dir`; none when OpenSSL
/// refused a step.
std::optional<TestCertificates> make_test_certificates(
    const std::string& dir, const std::string& server_name = "localhost");

}  // namespace kiv::relay::testing
