#pragma once
// SequenceScanner: where the escape sequences are in bytes to or from a console. The one
// reading of their grammar that every reader of console bytes shares: the key decoder, the
// filter of replayed output, the alternate-screen watch, style stripping and widths.
//
//   SequenceScanner scanner;
//   for (char byte : bytes) {
//     const Step step = scanner.feed(byte);
//     if (step.cut) { /* the sequence before the last ESC ended unfinished */ }
//     if (step.role == ByteRole::kEnd) { /* a whole sequence of scanner.kind() ends here */ }
//   }
//
// The grammar (ECMA-48 as consoles read it): ESC begins a sequence. After it, "[" begins a
// control sequence up to a final byte 0x40-0x7E; "]" an operating-system command up to BEL or
// ST (ESC \); "P" a device control string and "X", "^", "_" the other strings, up to ST;
// "O" takes one more byte; intermediates 0x20-0x2F take bytes up to one that is none; any
// other byte ends a sequence of two bytes (ESC c, or Alt with a key). CAN and SUB cancel a
// sequence in progress; an ESC cuts it short and begins the next one.

#include <cstddef>
#include <string_view>

namespace kiv::console {

/// The kinds of escape sequence, by the byte after the ESC that begins them.
enum class SequenceKind {
  kEscape,  ///< ESC, intermediates and one more byte: ESC c, ESC ( B, Alt with a key
  kCsi,     ///< a control sequence: ESC [, parameters, intermediates, a final byte
  kSs3,     ///< ESC O and the one byte it shifts: cursor, keypad and function keys
  kOsc,     ///< an operating-system command: ESC ], a text, BEL or ST
  kDcs,     ///< a device control string: ESC P, a text, ST
  kString,  ///< the other strings (SOS, PM, APC: ESC X, ESC ^, ESC _): a text, ST
};

/// What a byte is, in the bytes fed so far.
enum class ByteRole {
  kText,       ///< outside any sequence
  kSequence,   ///< in the sequence in progress, which goes on (an ESC begins one)
  kEnd,        ///< the last byte of a whole sequence
  kCancelled,  ///< CAN or SUB: the sequence in progress ends unfinished, this byte with it
};

/// What SequenceScanner::feed made of one byte.
struct Step {
  ByteRole role = ByteRole::kText;
  /// The sequence in progress was cut short: it ended unfinished before the last ESC fed,
  /// which began the sequence that this byte belongs to. (An ESC inside a string cuts it
  /// once the byte after it shows that it is no ST.)
  bool cut = false;
  bool operator==(const Step&) const = default;
};

/// Follows the bytes to or from a console one at a time; it holds no bytes, only where the
/// sequence in progress stands, so it may be fed any amount in any pieces.
class SequenceScanner {
 public:
  Step feed(char byte);

  /// The kind of the sequence in progress, or of the one the last byte ended.
  SequenceKind kind() const { return kind_; }

  /// Whether a sequence is in progress: the next byte is not text, whatever it is.
  bool in_sequence() const { return state_ != State::kText; }

 private:
  enum class State { kText, kEscape, kIntermediate, kCsi, kSs3, kString, kStringEscape };

  /// The byte after an ESC.
  Step after_escape(char byte);
  Step end();
  Step cancel();
  /// An ESC cuts the sequence in progress short and begins the next one.
  Step cut_by_escape();

  State state_ = State::kText;
  SequenceKind kind_ = SequenceKind::kEscape;
};

/// How a sequence in a whole text ends.
enum class SequenceEnd { kWhole, kCancelled, kCutShort, kOpen /* the text ended first */ };

/// One piece of a text: a run of text, or one escape sequence.
struct Piece {
  std::string_view bytes;
  bool is_sequence = false;
  SequenceKind kind = SequenceKind::kEscape;  ///< of a sequence
  SequenceEnd end = SequenceEnd::kWhole;      ///< of a sequence
};

/// The piece that `text` (not empty) begins with: text up to the next ESC, or the sequence
/// that begins there.
Piece first_piece(std::string_view text);

/// The parts of a whole control sequence.
struct ControlSequence {
  char marker = 0;  ///< a private marker "<", "=", ">" or "?" before the parameters; 0 for none
  std::string_view parameters;
  std::string_view intermediates;  ///< the bytes 0x20-0x2F before the final byte
  char final_byte = 0;
};

/// The parts of `sequence`, a whole control sequence (ESC [ ... final byte).
ControlSequence read_control_sequence(std::string_view sequence);

/// Whether `piece` is a whole SGR sequence, which sets a style: ESC [ parameters m.
bool is_style_sequence(const Piece& piece);

}  // namespace kiv::console
