/*
 * Gives the default settings, with programs starting in the user's profile directory.
 */
#include "pty/src/term_config.hpp"

#include "platform/src/user.hpp"

namespace kiv::pty {

TermConfig TermConfig::from_environment() {
  TermConfig config;
  config.default_cwd = platform::user_profile_dir();
  return config;
}

}  // namespace kiv::pty
