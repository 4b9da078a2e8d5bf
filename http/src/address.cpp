/*
 * Checks addresses for the HTTP client with libcurl's URL parser and strips user:password from
 * addresses shown in messages. check_address parses the text, reads the scheme and host through
 * url_part, admits https to any host and admits http only to a loopback host. redact_url works on
 * raw text without parsing, so it also handles strings that are not URLs.
 */
#include "http/src/address.hpp"

#include <curl/curl.h>

#include <memory>

#include "base/src/loopback_host.hpp"
#include "http/src/curl_handles.hpp"

namespace kiv::http {

namespace {

std::string url_part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  // A part that is absent or cannot be read comes back as an empty string. libcurl allocates the
  // text, so it is copied and then released with curl_free.
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace

std::string redact_url(std::string_view url) {
  const auto scheme_end = url.find("://");
  // Without "://" the authority is taken from the start of the text.
  const std::size_t start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const auto authority_end = url.find_first_of("/?#", start);
  const auto authority =
      url.substr(start, authority_end == std::string_view::npos ? std::string_view::npos
                                                                : authority_end - start);
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, start));
  out += url.substr(start + at + 1);
  return out;
}

std::expected<Address, std::string> check_address(std::string_view url) {
  UrlHandle parsed;
  if (!parsed) return std::unexpected("out of memory");
  const std::string text(url);
  // No scheme guessing: "example.com/x" is not an address here.
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return std::unexpected("not a URL");
  }
  Address address{.url = text,
                  .redacted = redact_url(url),
                  .scheme = url_part(parsed.get(), CURLUPART_SCHEME),
                  .host = url_part(parsed.get(), CURLUPART_HOST)};
  if (address.host.empty()) return std::unexpected("no host");
  if (address.scheme == "https") return address;
  if (address.scheme == "http") {
    // The host is checked as the URL gives it, so IPv6 literals keep their brackets.
    if (base::is_loopback_host(address.host)) return address;
    return std::unexpected("plain http is allowed only to this machine");
  }
  return std::unexpected("not an http or https address");
}

}  // namespace kiv::http
