#pragma once
// The bytes of the VT sequences kiv writes to a console and reads from it: the one place that
// spells them.

#include <string>
#include <string_view>

namespace kiv::console {

// Bytes that begin, end or cancel an escape sequence.
inline constexpr char kEsc = '\x1b';  // ESC: begins every escape sequence
inline constexpr char kBel = '\x07';  // BEL: also ends an operating-system command
inline constexpr char kCan = '\x18';  // CAN and SUB cancel a sequence in progress
inline constexpr char kSub = '\x1a';
/// ST: ends a string (an operating-system command, a device control string).
inline constexpr std::string_view kStringTerminator = "\x1b\\";
/// Whether `byte` ends an escape or control sequence (0x40-0x7E).
constexpr bool is_final_byte(char byte) { return byte >= 0x40 && byte <= 0x7e; }

// The screen.
/// RIS: the console back to its first state (the normal screen among the rest).
inline constexpr std::string_view kFullReset =
    "\x1b"
    "c";
inline constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";
/// Back from the alternate screen; the cursor returns to where it was saved. On the normal
/// screen many consoles move the cursor home instead, so only a console on its alternate
/// screen is sent it.
inline constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";
/// The screen modes a program may switch on and leave behind, back to normal: attributes
/// off, cursor shown, mouse reports and bracketed paste off, cursor and keypad keys normal.
inline constexpr std::string_view kResetScreenModes =
    "\x1b[0m\x1b[?25h\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l\x1b[?2004l\x1b[?1l\x1b>";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
/// Cursor home, then the whole screen erased.
inline constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";
/// Back to the start of the line, then the line erased.
inline constexpr std::string_view kClearLine = "\r\x1b[2K";

/// Moves the cursor to `row` and `column`, counted from 1.
std::string cursor_to(unsigned row, unsigned column);

/// Every style effect and colour off.
inline constexpr std::string_view kResetStyle = "\x1b[0m";
/// Select graphic rendition: one style effect or colour by its SGR number.
std::string sgr(int number);

// Keys as a console sends them: the up and down keys in their normal and application forms.
inline constexpr std::string_view kKeyUp = "\x1b[A";
inline constexpr std::string_view kKeyUpApplication = "\x1bOA";
inline constexpr std::string_view kKeyDown = "\x1b[B";
inline constexpr std::string_view kKeyDownApplication = "\x1bOB";

}  // namespace kiv::console
