/*
 * Makes a fresh CA and a server certificate it issued for `server_name`, writes the CA
 * certificate, server certificate and server key as PEM files in `dir`, and returns their paths
 * with the CA's DER and name, or nothing when any step fails.
 */
#include "relay/tests/test_certificates.hpp"

#include "platform/src/files.hpp"
#include "tls/tests/test_ca.hpp"

namespace kiv::relay::testing {

std::optional<TestCertificates> make_test_certificates(const std::string& dir,
                                                       const std::string& server_name) {
  const tls::TestCa ca;
  const tls::KeyAndCert server = ca.server_for(("DNS:" + server_name).c_str());
  if (!ca.ca.cert || !server.cert) return std::nullopt;
  TestCertificates files{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key", ca.ca.der(),
                         ca.name};
  const std::pair<const std::string&, std::string> contents[] = {
      {files.ca_file, ca.ca.pem()},
      {files.cert_file, server.pem()},
      {files.key_file, server.key_pem()}};
  // The first failed write returns nothing at once, so files written before it stay in `dir`.
  for (const auto& [path, text] : contents) {
    if (!platform::write_file_atomic(path, text)) return std::nullopt;
  }
  return files;
}

}  // namespace kiv::relay::testing
