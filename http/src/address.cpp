#include "http/src/address.hpp"

#include <curl/curl.h>

#include <array>
#include <charconv>
#include <memory>

#include "base/src/ascii.hpp"
#include "http/src/curl_handles.hpp"

namespace kiv::http {

namespace {

/// Four decimal octets (0-255, no signs, no empty parts) and the first one 127.
bool is_loopback_ipv4(std::string_view host) {
  std::array<unsigned, 4> octets{};
  std::size_t part = 0;
  while (true) {
    const auto dot = host.find('.');
    const auto text = host.substr(0, dot);
    if (part == 4 || text.empty() || text.size() > 3) return false;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value > 255) return false;
    octets[part++] = value;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return part == 4 && octets[0] == 127;
}

std::string url_part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  if (base::equals_ignoring_ascii_case(host, "localhost")) return true;
  if (host == "[::1]" || host == "::1") return true;
  return is_loopback_ipv4(host);
}

std::string redact_url(std::string_view url) {
  const auto scheme_end = url.find("://");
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
    if (is_loopback_host(address.host)) return address;
    return std::unexpected("plain http is allowed only to this machine");
  }
  return std::unexpected("not an http or https address");
}

}  // namespace kiv::http
