#pragma once
// Whether a console shows the styles (colours, bold) that a program writes as VT sequences.

#include "platform/src/std_streams.hpp"

namespace kiv::platform {

/// True when `stream` is a console that shows VT style sequences as styles. A POSIX terminal
/// always does. A Windows console does once its virtual-terminal processing is on: this turns
/// it on, and it stays on for that console (it changes only how escape sequences are read).
/// False for a console that cannot (one older than Windows 10), so that no program writes
/// raw escape sequences there.
bool console_shows_styles(StdStream stream);

}  // namespace kiv::platform
