#pragma once
// Which trusted roots a TLS client uses when it is given none: the system's own certificate
// store (Windows keeps one), or the TLS library's default paths (POSIX, where the system's
// roots are files there).

namespace kiv::http {

/// True where the system keeps its trusted roots in a store of its own, which libcurl is asked
/// to load (CURLSSLOPT_NATIVE_CA); false where OpenSSL's default paths already hold them.
bool roots_in_system_store();

}  // namespace kiv::http
