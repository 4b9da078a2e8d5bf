#include "console/src/replay_filter.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "console/src/vt.hpp"

namespace kiv::console {
namespace {

// Queries are short. A control sequence past this is noise; an OSC past this is not a query.
constexpr std::size_t kLongestControlSequence = 256;
constexpr std::size_t kLongestOscQuery = 4096;

// Window reports asked with CSI Ps t: sizes, positions, state, icon and window titles.
constexpr std::array kWindowReports = {11, 13, 14, 15, 16, 18, 19, 20, 21};

int first_parameter(std::string_view params) {
  int value = 0;
  std::from_chars(params.data(), params.data() + params.size(), value);
  return value;
}

// `sequence` is a whole control sequence.
bool is_query_csi(std::string_view sequence) {
  const ControlSequence parts = read_control_sequence(sequence);
  const bool plain = parts.intermediates.empty();
  switch (parts.final_byte) {
    case 'n':  // device status and cursor position reports
      return plain;
    case 'c':  // device attributes; ESC[?..c sets the cursor shape on some consoles
      return plain && parts.marker != '?' && parts.marker != '<';
    case 'p':  // mode reports, ANSI and private
      return parts.intermediates == "$";
    case 't':
      return parts.marker == 0 && plain &&
             std::ranges::find(kWindowReports, first_parameter(parts.parameters)) !=
                 kWindowReports.end();
    case 'q':  // the terminal's name and version
      return parts.marker == '>' && plain;
    case 'u':  // the keyboard protocol flags
      return parts.marker == '?' && parts.parameters.empty() && plain;
    default: return false;
  }
}

// What an OSC holds between ESC ] and its end (BEL, ST, or the ESC of the next sequence).
std::string_view osc_body(std::string_view sequence) {
  std::string_view body = sequence.substr(2);
  if (body.ends_with(kStringTerminator)) {
    body.remove_suffix(kStringTerminator.size());
  } else if (body.ends_with(kBel) || body.ends_with(kEsc)) {
    body.remove_suffix(1);
  }
  return body;
}

// A field "?" after the command number asks for a value (colours, palette entries, the
// clipboard).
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

// `sequence` is whole, of `kind`.
bool is_query(std::string_view sequence, SequenceKind kind) {
  switch (kind) {
    case SequenceKind::kCsi: return is_query_csi(sequence);
    case SequenceKind::kOsc: return is_query_osc(osc_body(sequence));
    case SequenceKind::kEscape: return sequence == "\x1bZ";  // asks for the device attributes
    default: return false;  // a device control string is judged by its head, on the way
  }
}

}  // namespace

std::string_view ReplayFilter::take(std::string_view data, bool replay) {
  if (!replay && !scanner_.in_sequence()) return data;
  out_.clear();
  std::size_t at = 0;
  while (at < data.size()) {
    if (!scanner_.in_sequence()) {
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
  const SequenceKind kind = scanner_.kind();
  const Step step = scanner_.feed(byte);
  if (step.role == ByteRole::kText) {
    out_.push_back(byte);
    return;
  }
  if (step.cut) cut_at(byte == kEsc ? held_.size() : held_.rfind(kEsc), kind);
  if (fate_ == Fate::kJudge || byte == kEsc || !held_.empty()) {
    held_.push_back(byte);
  } else if (fate_ == Fate::kShow) {
    out_.push_back(byte);
  }
  switch (step.role) {
    case ByteRole::kEnd:
      return settle(fate_ == Fate::kJudge ? !is_query(held_, scanner_.kind())
                                          : fate_ == Fate::kShow);
    case ByteRole::kCancelled: return settle(fate_ != Fate::kDrop);
    default: break;
  }
  if (fate_ == Fate::kJudge) judge_unfinished(byte);
}

void ReplayFilter::cut_at(std::size_t at, SequenceKind kind) {
  const std::string_view before(held_.data(), at);
  // Some terminals answer an OSC that the next sequence cuts short.
  const bool query = kind == SequenceKind::kOsc && is_query_osc(osc_body(before));
  if (fate_ == Fate::kJudge && !query) out_.append(before);
  held_.erase(0, at);
  fate_ = Fate::kJudge;
}

void ReplayFilter::judge_unfinished(char byte) {
  // An ESC in a string is its end, or the start of the next sequence: the next byte says.
  if (byte == kEsc) return;
  auto show_so_far = [this] {
    out_.append(held_);
    held_.clear();
    fate_ = Fate::kShow;
  };
  switch (scanner_.kind()) {
    case SequenceKind::kCsi:
      if (held_.size() > kLongestControlSequence) {
        held_.clear();
        fate_ = Fate::kDrop;
      }
      return;
    case SequenceKind::kOsc:
      if (held_.size() > kLongestOscQuery) show_so_far();
      return;
    case SequenceKind::kDcs:
      // Its head (ESC P, parameters, intermediates, a final byte) says what the string is.
      if (held_.size() > kLongestControlSequence) return show_so_far();
      if (held_.size() <= 2 || !is_final_byte(byte)) return;
      if (!is_query_dcs(held_)) return show_so_far();
      held_.clear();
      fate_ = Fate::kDrop;
      return;
    case SequenceKind::kString: return show_so_far();  // never a query
    case SequenceKind::kEscape:
    case SequenceKind::kSs3:
      if (held_.size() > kLongestControlSequence) show_so_far();
      return;
  }
}

void ReplayFilter::settle(bool show) {
  if (show) out_.append(held_);
  held_.clear();
  fate_ = Fate::kJudge;
}

}  // namespace kiv::console
