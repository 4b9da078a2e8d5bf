/*
 * Gathers one hop's answer from libcurl callbacks. Three C trampolines pass header lines, body
 * pieces and progress ticks to the AnswerReader given as user data. header_line builds the head
 * until the blank line, where end_of_head records the status and declared length, then marks a
 * redirect or applies the status, length and sink checks. body_piece then enforces the byte cap
 * and routes data to the sink or the string. Each refusal stores a Failure through stop and
 * returns false, which makes the trampoline tell libcurl to abort.
 */
#include "http/src/answer_reader.hpp"

#include "http/src/failures.hpp"
#include "http/src/head_lines.hpp"
#include "http/src/next_hop.hpp"

namespace kiv::http {
namespace {

extern "C" std::size_t read_header(char* data, std::size_t size, std::size_t count, void* user) {
  const std::size_t total = size * count;
  // Returning anything other than total makes libcurl abort the transfer; failure_ records why.
  return static_cast<AnswerReader*>(user)->header_line({data, total}) ? total : 0;
}

extern "C" std::size_t read_body(char* data, std::size_t size, std::size_t count, void* user) {
  const std::size_t total = size * count;
  return static_cast<AnswerReader*>(user)->body_piece({data, total}) ? total : 0;
}

extern "C" int check_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return from the progress callback aborts the transfer.
  return static_cast<AnswerReader*>(user)->in_time() ? 0 : 1;
}

}  // namespace

AnswerReader::AnswerReader(CURL* easy, const Policy& policy, BodySink* sink, std::string* body)
    : easy_(easy), policy_(policy), sink_(sink), body_(body) {
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, read_header);
  // libcurl calls back with this pointer, so the reader must stay in place until curl_easy_perform
  // returns.
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, read_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  // Progress calls are off unless NOPROGRESS is 0, and without them the head timeout in in_time
  // would never be checked.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, check_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
}

bool AnswerReader::header_line(std::string_view line) {
  if (head_done_) return true;  // trailers of a chunked body are not part of the head
  // head_bytes_ is never reset, so interim heads count toward kMaxHeadBytes together with the
  // final head.
  head_bytes_ += line.size();
  if (head_bytes_ > kMaxHeadBytes) {
    stop(failures::head_larger_than(kMaxHeadBytes));
    return false;
  }
  // kFolded appends to headers.back(), so it relies on a field already being present, which the
  // second argument reports.
  const HeadLine read = read_head_line(line, !head_.headers.empty());
  switch (read.kind) {
    // A new status line starts a new head and drops the fields of any earlier one.
    case HeadLine::Kind::kStatus: head_.headers.clear(); break;
    case HeadLine::Kind::kEnd: return end_of_head();
    case HeadLine::Kind::kField:
      head_.headers.push_back({std::string(read.name), std::string(read.value)});
      break;
    case HeadLine::Kind::kFolded:
      head_.headers.back().value += ' ';
      head_.headers.back().value += read.value;
      break;
    case HeadLine::Kind::kIgnored: break;
  }
  return true;
}

bool AnswerReader::end_of_head() {
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  // For example, status 100 clears the fields and keeps reading, while 200 or more ends the head.
  if (status < 200) {  // an interim answer ("100 Continue"); the real head follows
    head_.headers.clear();
    return true;
  }
  head_.status = static_cast<int>(status);
  head_.content_length = declared_length(head_);
  head_done_ = true;
  // The redirect test comes before the error status, length and sink checks, so a followed
  // redirect never fails on them and the sink never sees its head.
  if (follows_redirect(head_, policy_.max_redirects)) {
    redirect_ = true;
    return true;
  }
  if (policy_.error_statuses_fail && head_.status >= 400) {
    stop(failures::error_status(head_.status));
    return false;
  }
  // A declared length above the cap fails before any body byte is accepted.
  if (head_.content_length && *head_.content_length > policy_.body_cap) {
    stop(failures::announced_longer_than(*head_.content_length, policy_.body_cap));
    return false;
  }
  if (sink_ != nullptr && !sink_->on_head(head_)) {
    stop(failures::stopped_by_receiver());
    return false;
  }
  return true;
}

bool AnswerReader::body_piece(std::string_view piece) {
  if (redirect_) return true;  // the body of a redirect is dropped
  if (!head_done_) {
    stop(failures::no_head());
    return false;
  }
  // Written as a subtraction, the check cannot overflow. Because received_ never passes body_cap,
  // the subtraction cannot underflow either. For example, cap 10, received 8 and a piece of 3
  // gives 3 > 2, which fails.
  if (piece.size() > policy_.body_cap - received_) {
    stop(failures::body_longer_than(policy_.body_cap));
    return false;
  }
  received_ += piece.size();
  if (sink_ == nullptr) {
    body_->append(piece);
    return true;
  }
  if (!sink_->on_data(piece)) {
    stop(failures::stopped_by_receiver());
    return false;
  }
  return true;
}

bool AnswerReader::in_time() {
  // Once the head has arrived, or with no head limit, this never stops the transfer; the total and
  // stall limits belong to libcurl.
  if (head_done_ || policy_.head_timeout.count() <= 0) return true;
  if (std::chrono::steady_clock::now() - started_ < policy_.head_timeout) return true;
  stop(failures::no_answer_within(policy_.head_timeout));
  return false;
}

}  // namespace kiv::http
