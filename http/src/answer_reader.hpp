#pragma once
// The answer to one request as libcurl hands it over: its head line by line, its body piece by
// piece, and libcurl's progress calls, which bound the wait for the head. Whatever makes it
// stop the transfer early is kept as the hop's failure.

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/src/client.hpp"

namespace kiv::http {

/// Reads the answer to one request of an exchange, fed by libcurl's callbacks.
class AnswerReader {
 public:
  /// Points the header, body and progress callbacks of `easy` at this reader, which stays in
  /// place until the transfer ends. The final answer's body goes to `sink`, or to `body` when
  /// `sink` is null.
  AnswerReader(CURL* easy, const Policy& policy, BodySink* sink, std::string* body);
  AnswerReader(const AnswerReader&) = delete;
  AnswerReader& operator=(const AnswerReader&) = delete;

  /// One line of the head (or a trailer); false stops the transfer.
  bool header_line(std::string_view line);
  /// One piece of the body; false stops the transfer.
  bool body_piece(std::string_view piece);
  /// Called by libcurl about once a second and on progress; false once the head is late.
  bool in_time();

  /// Why the reader stopped the transfer; nothing while it has not.
  std::optional<Failure>& failure() { return failure_; }
  /// Whether the head is a redirect that the exchange follows (its body is dropped).
  bool redirect() const { return redirect_; }
  Head& head() { return head_; }

 private:
  /// The blank line after the header lines; false stops the transfer.
  bool end_of_head();
  void stop(Failure why) { failure_ = std::move(why); }

  CURL* easy_;
  const Policy& policy_;
  BodySink* sink_;
  std::string* body_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  Head head_{};
  std::size_t head_bytes_ = 0;
  bool head_done_ = false;  // the final head has ended: what follows is body and trailers
  bool redirect_ = false;
  std::uint64_t received_ = 0;
  std::optional<Failure> failure_{};
};

}  // namespace kiv::http
