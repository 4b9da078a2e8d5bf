#include "http/src/client.hpp"

#include <curl/curl.h>

#include <mutex>

#include "base/src/ascii.hpp"
#include "http/src/address.hpp"
#include "http/src/curl_handles.hpp"
#include "http/src/failures.hpp"
#include "http/src/head_lines.hpp"
#include "http/src/next_hop.hpp"
#include "json/src/nesting.hpp"
#include "platform/src/env.hpp"
#include "platform/src/trust_store.hpp"
#include "tls/src/system_verification.hpp"

namespace kiv::http {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

using Clock = std::chrono::steady_clock;

/// The state of one request (one hop of an exchange), shared with libcurl's callbacks.
struct Hop {
  CURL* easy = nullptr;
  const Policy* policy = nullptr;
  BodySink* sink = nullptr;  // streamed body; null: the body goes to `body`
  std::string* body = nullptr;
  std::string host{};  // the server's name or address, without brackets
  Clock::time_point started = Clock::now();
  // Set on the TLS context once the system verifies the server; tells why it refused one.
  std::optional<tls::SystemVerification> system_verification{};

  Head head{};
  std::size_t head_bytes = 0;
  bool head_done = false;
  bool redirect = false;  // the final head is a redirect that will be followed
  std::uint64_t received = 0;
  std::optional<Failure> failure{};  // set by a callback that stopped the transfer

  /// Records why this hop ends; the callback then gives libcurl a count that stops it.
  void stop(Failure why) { failure = std::move(why); }

  /// The blank line after the header lines; gives 0 to go on, 1 to stop.
  std::size_t end_of_head() {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) {  // an interim answer ("100 Continue"); the real head follows
      head.headers.clear();
      return 0;
    }
    head.status = static_cast<int>(status);
    head.content_length = declared_length(head);
    head_done = true;
    if (follows_redirect(head, policy->max_redirects)) {
      redirect = true;
      return 0;
    }
    if (policy->error_statuses_fail && head.status >= 400) {
      stop(failures::error_status(head.status));
      return 1;
    }
    if (head.content_length && *head.content_length > policy->body_cap) {
      stop(failures::announced_longer_than(*head.content_length, policy->body_cap));
      return 1;
    }
    if (sink != nullptr && !sink->on_head(head)) {
      stop(failures::stopped_by_receiver());
      return 1;
    }
    return 0;
  }

  /// One header line; gives 0 to go on, anything else to stop.
  std::size_t header_line(std::string_view line) {
    if (head_done) return 0;  // trailers of a chunked body are not part of the head
    head_bytes += line.size();
    if (head_bytes > kMaxHeadBytes) {
      stop(failures::head_larger_than(kMaxHeadBytes));
      return 1;
    }
    const HeadLine read = read_head_line(line, !head.headers.empty());
    switch (read.kind) {
      case HeadLine::Kind::kStatus: head.headers.clear(); break;
      case HeadLine::Kind::kEnd: return end_of_head();
      case HeadLine::Kind::kField:
        head.headers.push_back({std::string(read.name), std::string(read.value)});
        break;
      case HeadLine::Kind::kFolded:
        head.headers.back().value += ' ';
        head.headers.back().value += read.value;
        break;
      case HeadLine::Kind::kIgnored: break;
    }
    return 0;
  }

  /// One piece of the body; gives false to stop.
  bool body_piece(std::string_view piece) {
    if (redirect) return true;  // the body of a redirect is dropped
    if (!head_done) {
      stop(failures::no_head());
      return false;
    }
    if (piece.size() > policy->body_cap - received) {
      stop(failures::body_longer_than(policy->body_cap));
      return false;
    }
    received += piece.size();
    if (sink == nullptr) {
      body->append(piece);
      return true;
    }
    if (!sink->on_data(piece)) {
      stop(failures::stopped_by_receiver());
      return false;
    }
    return true;
  }

  /// Called by libcurl about once a second and on progress: enforces the head time limit.
  bool in_time() {
    if (head_done || policy->head_timeout.count() <= 0) return true;
    if (Clock::now() - started < policy->head_timeout) return true;
    stop(failures::no_answer_within(policy->head_timeout));
    return false;
  }
};

extern "C" std::size_t hop_header(char* data, std::size_t size, std::size_t count, void* user) {
  const std::size_t total = size * count;
  auto* hop = static_cast<Hop*>(user);
  return hop->header_line({data, total}) == 0 ? total : 0;
}

extern "C" std::size_t hop_write(char* data, std::size_t size, std::size_t count, void* user) {
  const std::size_t total = size * count;
  return static_cast<Hop*>(user)->body_piece({data, total}) ? total : 0;
}

extern "C" int hop_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Hop*>(user)->in_time() ? 0 : 1;
}

extern "C" CURLcode hop_tls_context(CURL*, void* ssl_ctx, void* user) {
  auto* hop = static_cast<Hop*>(user);
  hop->system_verification = tls::SystemVerification::install(ssl_ctx, hop->host);
  return CURLE_OK;
}

std::string without_brackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return std::string(host);
}

bool holds_line_break(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

/// Whether each header can be sent as one "Name: value" line.
bool headers_are_sendable(const std::vector<Header>& headers) {
  for (const auto& header : headers) {
    if (header.name.empty() || header.name.find(':') != std::string::npos ||
        holds_line_break(header.name) || holds_line_break(header.value)) {
      return false;
    }
  }
  return true;
}

/// The trust store: only SSL_CERT_FILE / SSL_CERT_DIR when set, else as the system trusts
/// servers: OpenSSL's default paths, or the system itself verifying each server.
void set_trust_store(CURL* easy, Hop& hop) {
  const auto file = platform::get_env_nonempty("SSL_CERT_FILE");
  const auto dir = platform::get_env_nonempty("SSL_CERT_DIR");
  if (!file && !dir) {
    if (platform::system_verifies_server_chains()) {
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, hop_tls_context);
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &hop);
    }
    return;
  }
  curl_easy_setopt(easy, CURLOPT_CAINFO, file ? file->c_str() : nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, dir ? dir->c_str() : nullptr);
}

struct HopRequest {
  HopTarget target{};
  const std::optional<std::string>* body = nullptr;
  const HeaderList* headers = nullptr;
  std::chrono::milliseconds time_left;  // zero: no limit
};

void configure(CURL* easy, const Policy& policy, const HopRequest& request, Hop& hop,
               char* errors) {
  curl_easy_setopt(easy, CURLOPT_URL, request.target.address.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are checked and followed here
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, policy.user_agent.c_str());
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  set_trust_store(easy, hop);
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, hop_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &hop);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, hop_write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &hop);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, hop_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &hop);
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
  const std::string& method = request.target.method;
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

/// The shared road of fetch and stream: address and header checks, then one request per hop.
/// Failures leave their address to `exchange`.
std::expected<Head, Failure> exchange_hops(const Policy& policy, const Request& request,
                                           BodySink* sink, std::string* body) {
  auto address = check_address(request.url);
  if (!address) return std::unexpected(failures::bad_address(address.error()));
  if (!headers_are_sendable(request.headers)) return std::unexpected(failures::bad_header());

  HeaderList headers;
  bool listed = headers.append("Expect:");  // no 100-continue round trip before a body
  for (const auto& header : request.headers) {
    const std::string line =
        header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    listed = listed && headers.append(line.c_str());
  }
  if (!listed) return std::unexpected(failures::out_of_memory());

  const auto deadline = Clock::now() + policy.total_timeout;
  HopRequest hop_request{.target = {.address = std::move(*address), .method = request.method},
                         .body = &request.body,
                         .headers = &headers,
                         .time_left = {}};
  for (int redirects = 0;; ++redirects) {
    if (policy.total_timeout.count() > 0) {
      // Rounded up, so libcurl's own limit never ends before ours and its timeout is ours.
      hop_request.time_left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (hop_request.time_left.count() <= 0) {
        return std::unexpected(failures::no_answer_within(policy.total_timeout));
      }
    }
    EasyHandle easy;
    if (!easy) return std::unexpected(failures::out_of_memory());
    Hop hop{.easy = easy.get(),
            .policy = &policy,
            .sink = sink,
            .body = body,
            .host = without_brackets(hop_request.target.address.host)};
    char errors[CURL_ERROR_SIZE] = {};
    configure(easy.get(), policy, hop_request, hop, errors);
    const CURLcode code = curl_easy_perform(easy.get());
    if (hop.failure) return std::unexpected(std::move(*hop.failure));
    if (code == CURLE_FILESIZE_EXCEEDED) {
      return std::unexpected(failures::body_longer_than(policy.body_cap));
    }
    if (code == CURLE_OPERATION_TIMEDOUT && policy.total_timeout.count() > 0 &&
        Clock::now() >= deadline) {
      return std::unexpected(failures::no_answer_within(policy.total_timeout));
    }
    if (code == CURLE_PEER_FAILED_VERIFICATION && hop.system_verification) {
      if (auto refusal = hop.system_verification->refusal()) {
        return std::unexpected(failures::cannot_reach(*refusal));
      }
    }
    if (code != CURLE_OK) {
      return std::unexpected(
          failures::cannot_reach(errors[0] != '\0' ? errors : curl_easy_strerror(code)));
    }
    if (!hop.redirect) {
      hop.head.url = hop_request.target.address.redacted;
      return std::move(hop.head);
    }
    auto next = next_hop(hop_request.target, hop.head.status, redirect_target(easy.get()),
                         redirects, policy.max_redirects);
    if (!next) return std::unexpected(std::move(next.error()));
    hop_request.target = std::move(*next);
  }
}

/// Every failure of an exchange names the caller's address, without user:password.
std::expected<Head, Failure> exchange(const Policy& policy, const Request& request, BodySink* sink,
                                      std::string* body) {
  auto head = exchange_hops(policy, request, sink, body);
  if (!head) head.error().url = redact_url(request.url);
  return head;
}

}  // namespace

Policy gateway_policy(std::string user_agent) {
  return Policy{.user_agent = std::move(user_agent),
                .max_redirects = 0,
                .total_timeout = std::chrono::seconds(30),
                .body_cap = 10 * 1024 * 1024};
}

Policy release_policy(std::string user_agent, std::uint64_t body_cap) {
  return Policy{.user_agent = std::move(user_agent),
                .max_redirects = 5,
                .connect_timeout = std::chrono::seconds(15),
                .head_timeout = std::chrono::seconds(30),
                .body_cap = body_cap,
                .error_statuses_fail = true};
}

std::vector<std::string> Head::header_values(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& header : headers) {
    if (base::equals_ignoring_ascii_case(header.name, name)) values.push_back(header.value);
  }
  return values;
}

std::expected<Response, Failure> Client::fetch(const Request& request) const {
  Response response;
  auto head = exchange(policy_, request, nullptr, &response.body);
  if (!head) return std::unexpected(std::move(head.error()));
  static_cast<Head&>(response) = std::move(*head);
  return response;
}

std::expected<Head, Failure> Client::stream(const Request& request, BodySink& sink) const {
  return exchange(policy_, request, &sink, nullptr);
}

std::expected<nlohmann::json, Failure> read_json(const Response& response) {
  auto not_json = [&](Failure failure) {
    failure.url = response.url;
    return std::unexpected(std::move(failure));
  };
  if (json::nests_deeper_than(response.body, kMaxJsonDepth)) {
    return not_json(failures::nested_deeper_than(kMaxJsonDepth));
  }
  auto value = nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return not_json(failures::not_one_json_document());
  return value;
}

}  // namespace kiv::http
