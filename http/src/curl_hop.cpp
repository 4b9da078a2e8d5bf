#include "http/src/curl_hop.hpp"

#include <curl/curl.h>

#include "http/src/answer_reader.hpp"
#include "http/src/curl_handles.hpp"
#include "http/src/failures.hpp"
#include "platform/src/env.hpp"
#include "platform/src/trust_store.hpp"
#include "tls/src/system_verification.hpp"

namespace kiv::http {
namespace {

using Clock = std::chrono::steady_clock;

/// The system's own verification of one hop's server, where the system verifies servers.
struct SystemTrust {
  std::string host{};  // the server's name or address, without brackets
  // Set on the TLS context once the system verifies the server; tells why it refused one.
  std::optional<tls::SystemVerification> verification{};
};

extern "C" CURLcode hand_tls_to_system(CURL*, void* ssl_ctx, void* user) {
  auto* trust = static_cast<SystemTrust*>(user);
  trust->verification = tls::SystemVerification::install(ssl_ctx, trust->host);
  return CURLE_OK;
}

std::string without_brackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return std::string(host);
}

/// The trust store: only SSL_CERT_FILE / SSL_CERT_DIR when set, else as the system trusts
/// servers: OpenSSL's default paths, or the system itself verifying each server.
void set_trust_store(CURL* easy, SystemTrust& system) {
  const auto file = platform::get_env_nonempty("SSL_CERT_FILE");
  const auto dir = platform::get_env_nonempty("SSL_CERT_DIR");
  if (!file && !dir) {
    if (platform::system_verifies_server_chains()) {
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, hand_tls_to_system);
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &system);
    }
    return;
  }
  curl_easy_setopt(easy, CURLOPT_CAINFO, file ? file->c_str() : nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, dir ? dir->c_str() : nullptr);
}

/// One hop's request, as libcurl is told it.
struct HopRequest {
  const HopTarget* target = nullptr;
  const std::optional<std::string>* body = nullptr;
  const HeaderList* headers = nullptr;
  std::chrono::milliseconds time_left;  // zero: no limit
};

void configure(CURL* easy, const Policy& policy, const HopRequest& request, SystemTrust& system,
               char* errors) {
  curl_easy_setopt(easy, CURLOPT_URL, request.target->address.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are checked and followed here
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, policy.user_agent.c_str());
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  set_trust_store(easy, system);
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(policy.body_cap));
  if (request.time_left.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_left.count()));
  }
  if (policy.connect_timeout.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(policy.connect_timeout.count()));
  }
  if (policy.stall_window.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(policy.stall_window.count()));
  }
  const std::string& method = request.target->method;
  if (method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    // libcurl keeps the pointer, not a copy: it must point into the caller's request.
    const std::optional<std::string>& body = *request.body;
    if (body.has_value() || method == "POST") {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(body ? body->size() : 0));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body ? body->c_str() : "");
    }
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request.headers->get());
}

std::string redirect_target(CURL* easy) {
  char* location = nullptr;
  curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
  return location != nullptr ? location : "";
}

/// How far libcurl's clock may be from ours when its time limit ends.
constexpr auto kClockSkew = std::chrono::milliseconds(50);

}  // namespace

std::expected<HopAnswer, Failure> perform_hop(const ExchangeSetup& setup, const HopTarget& target) {
  const Policy& policy = setup.policy;
  std::chrono::milliseconds time_left{0};  // zero: no limit
  if (policy.total_timeout.count() > 0) {
    // Rounded up, so libcurl's own limit never ends before ours and its timeout is ours.
    time_left = std::chrono::ceil<std::chrono::milliseconds>(setup.deadline - Clock::now());
    if (time_left.count() <= 0) {
      return std::unexpected(failures::no_answer_within(policy.total_timeout));
    }
  }
  HeaderList headers;
  bool listed = headers.append("Expect:");  // no 100-continue round trip before a body
  for (const auto& header : setup.request.headers) {
    const std::string line =
        header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    listed = listed && headers.append(line.c_str());
  }
  EasyHandle easy;
  if (!listed || !easy) return std::unexpected(failures::out_of_memory());
  SystemTrust system{.host = without_brackets(target.address.host)};
  AnswerReader answer(easy.get(), policy, setup.sink, setup.body);
  char errors[CURL_ERROR_SIZE] = {};
  configure(
      easy.get(), policy,
      {.target = &target, .body = &setup.request.body, .headers = &headers, .time_left = time_left},
      system, errors);
  const CURLcode code = curl_easy_perform(easy.get());
  if (answer.failure()) return std::unexpected(std::move(*answer.failure()));
  if (code == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected(failures::body_longer_than(policy.body_cap));
  }
  // libcurl counts its limit from its own start, in whole milliseconds of a clock it reads
  // apart from ours: it may end a hair before the deadline by our clock, and is still it.
  if (code == CURLE_OPERATION_TIMEDOUT && policy.total_timeout.count() > 0 &&
      Clock::now() + kClockSkew >= setup.deadline) {
    return std::unexpected(failures::no_answer_within(policy.total_timeout));
  }
  if (code == CURLE_PEER_FAILED_VERIFICATION && system.verification) {
    if (auto refusal = system.verification->refusal()) {
      return std::unexpected(failures::cannot_reach(*refusal));
    }
  }
  if (code != CURLE_OK) {
    return std::unexpected(
        failures::cannot_reach(errors[0] != '\0' ? errors : curl_easy_strerror(code)));
  }
  HopAnswer hop{.head = std::move(answer.head())};
  hop.head.url = target.address.redacted;
  if (answer.redirect()) hop.redirect_to = redirect_target(easy.get());
  return hop;
}

}  // namespace kiv::http
