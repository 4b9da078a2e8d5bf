/*
 * A byte-at-a-time state machine for VT output. feed() gives each byte's role (text, inside a
 * sequence, its end, or a cancel) and tracks the sequence kind, with after_escape choosing the
 * kind from the byte after ESC. An ESC inside a sequence cuts it short and starts the next one,
 * flagged by Step::cut. first_piece runs a fresh scanner to split the leading text run or sequence
 * off a buffer. read_control_sequence splits a whole CSI into marker, parameters, intermediates
 * and final byte, which is_style_sequence uses to recognise SGR.
 */
#include "console/src/sequence_scanner.hpp"

#include <algorithm>

#include "console/src/vt.hpp"

namespace kiv::console {
namespace {

// CAN and SUB abort a sequence in every state except text, ending it as kCancelled.
bool cancels(char byte) { return byte == kCan || byte == kSub; }
bool is_intermediate(char byte) { return byte >= 0x20 && byte <= 0x2f; }

}  // namespace

Step SequenceScanner::feed(char byte) {
  switch (state_) {
    case State::kText:
      if (byte != kEsc) return {ByteRole::kText};
      state_ = State::kEscape;
      // The kind is set at the ESC itself, so a sequence ending on the next byte still has
      // kEscape.
      kind_ = SequenceKind::kEscape;
      return {ByteRole::kSequence};
    case State::kEscape: return after_escape(byte);
    case State::kIntermediate:
      if (byte == kEsc) return cut_by_escape();
      if (cancels(byte)) return cancel();
      // After ESC and intermediates, the first byte outside 0x20–0x2F is the final byte: ESC ( B
      // ends on B.
      return is_intermediate(byte) ? Step{ByteRole::kSequence} : end();
    case State::kCsi:
      if (byte == kEsc) return cut_by_escape();
      if (cancels(byte)) return cancel();
      return is_final_byte(byte) ? end() : Step{ByteRole::kSequence};
    case State::kSs3:
      if (byte == kEsc) return cut_by_escape();
      // SS3 takes exactly one byte after ESC O: ESC O A ends on A.
      return cancels(byte) ? cancel() : end();
    case State::kString:
      if (byte == kEsc) {
        state_ = State::kStringEscape;
        return {ByteRole::kSequence};
      }
      if (cancels(byte)) return cancel();
      // BEL ends only an OSC; in DCS and the other strings it is data.
      if (byte == kBel && kind_ == SequenceKind::kOsc) return end();
      return {ByteRole::kSequence};
    case State::kStringEscape: {
      // The ESC was held in kStringEscape so that this byte could show whether it was ST.
      if (byte == '\\') return end();  // ST
      // No ST: the ESC began the next sequence, and this is its second byte.
      state_ = State::kEscape;
      kind_ = SequenceKind::kEscape;
      Step step = after_escape(byte);
      // The returned role belongs to the new sequence's second byte, so a cut can arrive together
      // with kEnd: in ESC ] t ESC 7, the 7 ends ESC 7 and reports the cut.
      step.cut = true;
      return step;
    }
  }
  return {ByteRole::kText};
}

Step SequenceScanner::after_escape(char byte) {
  if (byte == kEsc) return cut_by_escape();
  if (cancels(byte)) return cancel();
  auto begin = [this](State state, SequenceKind kind) {
    state_ = state;
    kind_ = kind;
    return Step{ByteRole::kSequence};
  };
  switch (byte) {
    case '[': return begin(State::kCsi, SequenceKind::kCsi);
    case ']': return begin(State::kString, SequenceKind::kOsc);
    case 'P': return begin(State::kString, SequenceKind::kDcs);
    case 'X':
    case '^':
    case '_': return begin(State::kString, SequenceKind::kString);
    case 'O': return begin(State::kSs3, SequenceKind::kSs3);
    default: break;
  }
  if (is_intermediate(byte)) return begin(State::kIntermediate, SequenceKind::kEscape);
  // Any other byte ends a two-byte escape such as ESC 7.
  return end();
}

Step SequenceScanner::end() {
  state_ = State::kText;
  return {ByteRole::kEnd};
}

Step SequenceScanner::cancel() {
  state_ = State::kText;
  return {ByteRole::kCancelled};
}

Step SequenceScanner::cut_by_escape() {
  state_ = State::kEscape;
  kind_ = SequenceKind::kEscape;
  return {ByteRole::kSequence, true};
}

Piece first_piece(std::string_view text) {
  // The text must not be empty. A text run extends to the next ESC or to the end.
  if (text.front() != kEsc) return {.bytes = text.substr(0, text.find(kEsc))};
  SequenceScanner scanner;
  std::size_t last_escape = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The kind is read before feeding, so a cut reports the kind of the sequence being cut rather
    // than the new ESC.
    const SequenceKind kind = scanner.kind();
    const Step step = scanner.feed(text[i]);
    // A string cut is reported one byte after its ESC, so the piece ends at that ESC: ESC ] a ESC
    // 7 gives ESC ] a.
    if (text[i] == kEsc) last_escape = i;
    if (step.cut) {
      return {.bytes = text.substr(0, last_escape),
              .is_sequence = true,
              .kind = kind,
              .end = SequenceEnd::kCutShort};
    }
    if (step.role == ByteRole::kEnd || step.role == ByteRole::kCancelled) {
      return {.bytes = text.substr(0, i + 1),
              .is_sequence = true,
              .kind = scanner.kind(),
              .end = step.role == ByteRole::kEnd ? SequenceEnd::kWhole : SequenceEnd::kCancelled};
    }
  }
  // With no end found in the buffer, all of it is one open sequence.
  return {.bytes = text, .is_sequence = true, .kind = scanner.kind(), .end = SequenceEnd::kOpen};
}

ControlSequence read_control_sequence(std::string_view sequence) {
  ControlSequence parts;
  // Expects a whole CSI: ESC [, optional bytes, then a final byte.
  std::string_view body = sequence.substr(2);  // after ESC [
  parts.final_byte = body.back();
  body.remove_suffix(1);
  // One leading marker is split off: ESC [ ? 25 h gives marker '?', parameters "25" and final byte
  // 'h'.
  if (!body.empty() && std::string_view("<=>?").find(body.front()) != std::string_view::npos) {
    parts.marker = body.front();
    body.remove_prefix(1);
  }
  // Intermediates start at the first byte in 0x20–0x2F: ESC [ 2 $ p gives parameters "2" and
  // intermediates "$".
  const auto intermediates = std::find_if(body.begin(), body.end(), is_intermediate);
  parts.parameters = std::string_view(body.begin(), intermediates);
  parts.intermediates = std::string_view(intermediates, body.end());
  return parts;
}

bool is_style_sequence(const Piece& piece) {
  if (!piece.is_sequence || piece.kind != SequenceKind::kCsi || piece.end != SequenceEnd::kWhole)
    return false;
  const ControlSequence parts = read_control_sequence(piece.bytes);
  // Only plain SGR qualifies: ESC [ 1;31 m counts, while ESC [ > 4 m, which carries a marker, does
  // not.
  return parts.final_byte == 'm' && parts.marker == 0 && parts.intermediates.empty();
}

}  // namespace kiv::console
