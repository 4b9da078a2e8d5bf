/*
 * Scans console output byte by byte with a three-state machine (ground, escape, CSI). It collects
 * CSI parameters and, at each final byte, sets or clears the alternate-screen flag for private
 * modes 47, 1047 or 1049. State carries across calls, so a sequence split between two writes is
 * still recognised.
 */
#include "cli/src/alternate_screen.hpp"

namespace kiv::cli {
namespace {

constexpr char kEsc = '\x1b';
// Longer parameter lists are not mode switches anyone writes; they are skipped.
constexpr std::size_t kLongestParams = 64;

bool names_alternate_screen(std::string_view mode) {
  return mode == "47" || mode == "1047" || mode == "1049";
}

}  // namespace

void AlternateScreenWatch::see(std::string_view data) {
  for (const char byte : data) {
    switch (state_) {
      case State::kGround:
        if (byte == kEsc) state_ = State::kEscape;
        break;
      case State::kEscape:
        if (byte == '[') {
          params_.clear();
          state_ = State::kCsi;
        } else {
          if (byte == 'c') on_ = false;  // a full reset
          // A second ESC keeps the escape state, so it can still start a sequence of its own.
          state_ = byte == kEsc ? State::kEscape : State::kGround;
        }
        break;
      case State::kCsi:
        // Bytes 0x40 to 0x7e end a CSI; parameters past 64 bytes are dropped, but the sequence
        // still ends normally.
        if (byte >= 0x40 && byte <= 0x7e) {
          end_sequence(byte);
        } else if (byte == kEsc) {
          state_ = State::kEscape;
        } else if (params_.size() < kLongestParams) {
          params_.push_back(byte);
        }
        break;
    }
  }
}

void AlternateScreenWatch::end_sequence(char final_byte) {
  state_ = State::kGround;
  if ((final_byte != 'h' && final_byte != 'l') || !params_.starts_with('?')) return;
  std::string_view modes = std::string_view(params_).substr(1);
  while (!modes.empty()) {
    const std::size_t end = modes.find(';');
    // Every listed mode is checked, so the last alternate-screen mode in the list decides. For
    // example, "?1049;25l" splits into "1049" and then "25", and the flag turns off.
    if (names_alternate_screen(modes.substr(0, end))) on_ = final_byte == 'h';
    if (end == std::string_view::npos) break;
    modes.remove_prefix(end + 1);
  }
}

}  // namespace kiv::cli
