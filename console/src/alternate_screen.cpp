/*
 * Tracks whether output has left the console on its alternate screen, feeding each byte to a
 * SequenceScanner and keeping up to 64 bytes of the sequence in progress; text between sequences
 * is skipped by searching for ESC. A sequence that ends whole and short goes to take_sequence.
 * Scanner and buffer persist across calls, so a sequence split between writes reads the same.
 */
#include "console/src/alternate_screen.hpp"

#include "console/src/vt.hpp"

namespace kiv::console {
namespace {

// Longer sequences are not mode switches anyone writes; they are skipped.
constexpr std::size_t kLongestSwitch = 64;

bool names_alternate_screen(std::string_view mode) {
  return mode == "47" || mode == "1047" || mode == "1049";
}

}  // namespace

void AlternateScreenWatch::see(std::string_view data) {
  std::size_t at = 0;
  while (at < data.size()) {
    if (!scanner_.in_sequence()) {
      at = data.find(kEsc, at);
      if (at == std::string_view::npos) return;
    }
    const char byte = data[at++];
    const Step step = scanner_.feed(byte);
    // An ESC that cuts is pushed below as the new start; any other cutting byte follows a seeded
    // ESC.
    if (step.cut) {
      // The next sequence began at the last ESC.
      sequence_.assign(byte == kEsc ? 0 : 1, kEsc);
      overlong_ = false;
    }
    if (sequence_.size() < kLongestSwitch) {
      sequence_.push_back(byte);
    } else {
      overlong_ = true;
    }
    if (step.role == ByteRole::kEnd && !overlong_) take_sequence(scanner_.kind());
    if (step.role == ByteRole::kEnd || step.role == ByteRole::kCancelled) {
      sequence_.clear();
      overlong_ = false;
    }
  }
}

void AlternateScreenWatch::take_sequence(SequenceKind kind) {
  if (kind == SequenceKind::kEscape && sequence_ == kFullReset) on_ = false;
  if (kind != SequenceKind::kCsi) return;
  const ControlSequence parts = read_control_sequence(sequence_);
  const bool set = parts.final_byte == 'h';
  if ((!set && parts.final_byte != 'l') || parts.marker != '?' || !parts.intermediates.empty())
    return;
  std::string_view modes = parts.parameters;
  // Every listed mode is checked, so ESC[?25;1049h turns the flag on.
  while (!modes.empty()) {
    const std::size_t end = modes.find(';');
    if (names_alternate_screen(modes.substr(0, end))) on_ = set;
    if (end == std::string_view::npos) break;
    modes.remove_prefix(end + 1);
  }
}

}  // namespace kiv::console
