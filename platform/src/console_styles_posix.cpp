/*
 * On POSIX, a standard stream that is a console is taken to show styles.
 */
#include "platform/src/console_styles.hpp"

namespace kiv::platform {

bool console_shows_styles(StdStream stream) { return is_console(stream); }

}  // namespace kiv::platform
