#include "cli/src/replay_filter.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace kiv::cli {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';
constexpr char kCan = '\x18';
constexpr char kSub = '\x1a';

// Queries are short. A control sequence past this is noise; an OSC past this is not a query.
constexpr std::size_t kLongestSequence = 256;
constexpr std::size_t kLongestOscQuery = 4096;

// Window reports asked with CSI Ps t: sizes, positions, state, icon and window titles.
constexpr std::array kWindowReports = {11, 13, 14, 15, 16, 18, 19, 20, 21};

bool cancels(char byte) { return byte == kCan || byte == kSub; }
bool is_final(char byte) { return byte >= 0x40 && byte <= 0x7e; }
bool is_intermediate(char byte) { return byte >= 0x20 && byte <= 0x2f; }

int first_parameter(std::string_view params) {
  int value = 0;
  std::from_chars(params.data(), params.data() + params.size(), value);
  return value;
}

// `sequence` is a whole control sequence: ESC [, parameters, intermediates, final byte.
bool is_query_csi(std::string_view sequence) {
  std::string_view body = sequence.substr(2);
  const char final_byte = body.back();
  body.remove_suffix(1);
  char prefix = 0;
  if (!body.empty() && std::string_view("<=>?").find(body.front()) != std::string_view::npos) {
    prefix = body.front();
    body.remove_prefix(1);
  }
  const auto params_end = std::find_if(body.begin(), body.end(), is_intermediate);
  const std::string_view params(body.begin(), params_end);
  const std::string_view intermediates(params_end, body.end());
  switch (final_byte) {
    case 'n':  // device status and cursor position reports
      return intermediates.empty();
    case 'c':  // device attributes; ESC[?..c sets the cursor shape on some consoles
      return intermediates.empty() && prefix != '?' && prefix != '<';
    case 'p':  // mode reports, ANSI and private
      return intermediates == "$";
    case 't':
      return prefix == 0 && intermediates.empty() &&
             std::ranges::find(kWindowReports, first_parameter(params)) != kWindowReports.end();
    case 'q':  // the terminal's name and version
      return prefix == '>' && intermediates.empty();
    case 'u':  // the keyboard protocol flags
      return prefix == '?' && params.empty() && intermediates.empty();
    default: return false;
  }
}

// `body` is what an OSC holds between ESC ] and its end. A field "?" after the command number
// asks for a value (colours, palette entries, the clipboard).
bool is_query_osc(std::string_view body) {
  std::size_t start = body.find(';');
  while (start != std::string_view::npos) {
    const std::size_t end = body.find(';', start + 1);
    if (body.substr(start + 1, end - start - 1) == "?") return true;
    start = end;
  }
  return false;
}

// `head` is ESC P up to its final byte: a status string request ($q) or a capability
// request (+q).
bool is_query_dcs(std::string_view head) {
  return head.size() >= 4 && head.back() == 'q' &&
         (head[head.size() - 2] == '$' || head[head.size() - 2] == '+');
}

}  // namespace

std::string_view ReplayFilter::take(std::string_view data, bool replay) {
  if (!replay && state_ == State::kGround) return data;
  out_.clear();
  std::size_t at = 0;
  while (at < data.size()) {
    if (state_ == State::kGround) {
      // A sequence begun in the replay is complete: live bytes pass as they are.
      if (!replay) break;
      const std::size_t escape = std::min(data.find(kEsc, at), data.size());
      out_.append(data.substr(at, escape - at));
      at = escape;
      if (at == data.size()) break;
    }
    step(data[at++]);
  }
  out_.append(data.substr(at));
  return out_;
}

void ReplayFilter::step(char byte) {
  switch (state_) {
    case State::kGround:
      if (byte == kEsc) {
        held_.assign(1, kEsc);
        state_ = State::kEscape;
      } else {
        out_.push_back(byte);
      }
      return;
    case State::kEscape:
      if (byte == kEsc) return restart_at_escape();
      held_.push_back(byte);
      if (byte == '[') {
        state_ = State::kCsi;
      } else if (byte == ']') {
        state_ = State::kOsc;
      } else if (byte == 'P') {
        state_ = State::kDcsHead;
      } else {
        finish(byte != 'Z');  // ESC Z asks for the device attributes
      }
      return;
    case State::kCsi:
      if (byte == kEsc) return restart_at_escape();
      held_.push_back(byte);
      if (cancels(byte)) return finish(true);
      if (is_final(byte)) return finish(!is_query_csi(held_));
      if (held_.size() > kLongestSequence) {
        held_.clear();
        state_ = State::kCsiDrop;
      }
      return;
    case State::kCsiDrop:
      if (byte == kEsc) return restart_at_escape();
      if (cancels(byte) || is_final(byte)) state_ = State::kGround;
      return;
    case State::kOsc:
      held_.push_back(byte);
      if (byte == kEsc) {
        state_ = State::kOscEscape;
      } else if (byte == kBel) {
        finish(!is_query_osc(std::string_view(held_).substr(2, held_.size() - 3)));
      } else if (cancels(byte)) {
        finish(true);
      } else if (held_.size() > kLongestOscQuery) {
        out_.append(held_);
        held_.clear();
        state_ = State::kOscPass;
      }
      return;
    case State::kOscEscape:
      held_.pop_back();
      // ST ends the OSC; so does a new sequence in some terminals, which then answer it.
      if (is_query_osc(std::string_view(held_).substr(2))) {
        held_.clear();
      } else if (byte == '\\') {
        held_ += "\x1b\\";
      }
      if (byte == '\\') return finish(true);
      restart_at_escape();
      return step(byte);
    case State::kOscPass:
      if (byte == kEsc) {
        held_.assign(1, kEsc);
        state_ = State::kEscape;
        return;
      }
      out_.push_back(byte);
      if (byte == kBel || cancels(byte)) state_ = State::kGround;
      return;
    case State::kDcsHead:
      if (byte == kEsc) return restart_at_escape();
      held_.push_back(byte);
      if (cancels(byte) || held_.size() > kLongestSequence) return finish(true);
      if (!is_final(byte)) return;
      if (!is_query_dcs(held_)) return finish(true);  // its body passes as text up to ST
      held_.clear();
      state_ = State::kDrop;
      return;
    case State::kDrop:
      if (byte == kEsc) state_ = State::kDropEscape;
      if (cancels(byte)) state_ = State::kGround;
      return;
    case State::kDropEscape:
      if (byte == '\\') {
        state_ = State::kGround;
        return;
      }
      restart_at_escape();
      return step(byte);
  }
}

void ReplayFilter::finish(bool show) {
  if (show) out_.append(held_);
  held_.clear();
  state_ = State::kGround;
}

void ReplayFilter::restart_at_escape() {
  out_.append(held_);
  held_.assign(1, kEsc);
  state_ = State::kEscape;
}

}  // namespace kiv::cli
