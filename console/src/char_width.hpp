#pragma once
// How much room text takes on a console, from the tables of wide, combining and unprintable
// characters: the cells one character takes (the dashboard's grid), and the characters a
// text shows (the command tables' columns).

#include <cstddef>
#include <string_view>

namespace kiv::console {

/// Whether `c` must not reach a console as it is: controls (U+0000-U+001F, U+007F-U+009F),
/// direction marks, embeddings, overrides and isolates, line and paragraph separators,
/// surrogates and non-characters. The one rule of plain output and the dashboard.
bool is_unprintable(char32_t c);

/// Whether `c` is a C0 or C1 control (U+0000-U+001F, U+007F-U+009F).
inline bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

/// Cells a character takes in a console: 0 for combining marks and joiners (they sit on the
/// character before), 2 for East Asian wide and most emoji, 1 for the rest; -1 for characters
/// that must not reach the console (is_unprintable).
int char_width(char32_t c);

/// True when consoles agree on the width of `c` (ASCII, Latin, Greek, Cyrillic, box drawing,
/// blocks, arrows and the punctuation we draw); elsewhere the renderer places the cursor anew.
bool width_is_certain(char32_t c);

/// The characters (code points) of `text` that show: escape sequences are not counted.
std::size_t visible_width(std::string_view text);

}  // namespace kiv::console
