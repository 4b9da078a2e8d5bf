#include "pty/src/term_config.hpp"

#include "platform/src/env.hpp"

namespace kiv::pty {

TermConfig TermConfig::from_environment() {
  TermConfig config;
  if (auto home = platform::get_env("HOME")) {
    config.default_cwd = *home;
  } else if (auto profile = platform::get_env("USERPROFILE")) {
    config.default_cwd = *profile;
  }
  return config;
}

void log_term_event(const TermLog& log, std::string_view level, const nlohmann::json& fields) {
  if (log) log(level, fields);
}

}  // namespace kiv::pty
