#pragma once
// How many console cells a character takes, from a table of the wide and combining ranges.

namespace kiv::dashboard {

/// Cells a character takes in a console: 0 for combining marks and joiners (they sit on the
/// character before), 2 for East Asian wide and most emoji, 1 for the rest; -1 for characters
/// that must not reach the console (controls, direction overrides, separators, non-characters).
int char_width(char32_t c);

/// True when consoles agree on the width of `c` (ASCII, Latin, Greek, Cyrillic, box drawing,
/// blocks, arrows and the punctuation we draw); elsewhere the renderer places the cursor anew.
bool width_is_certain(char32_t c);

}  // namespace kiv::dashboard
