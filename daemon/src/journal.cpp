#include "daemon/src/journal.hpp"

#include <fmt/format.h>

#include "daemon/src/daemon_module.hpp"
#include "daemon/src/log_line.hpp"
#include "daemon/src/record_cuts.hpp"
#include "platform/src/clock.hpp"
#include "platform/src/files.hpp"

namespace kiv::daemon {
namespace {

/// Appends `text` to the file at `path`, created readable by the owner only (a symbolic
/// link there is refused). Gives the failure's text, or an empty text on success.
std::string append_private(const std::string& path, const std::string& text) {
  auto file = platform::open_append_private(path);
  if (!file) return file.error().text();
  // One write through the file that was checked: reopening by name could follow a link
  // planted in between.
  auto written = platform::write_all(*file, text, path);
  if (!written) return written.error().text();
  return {};
}

}  // namespace

std::string journal_entry_text(std::string_view id, std::int64_t at_ms, std::string_view event,
                               const nlohmann::json& fields) {
  nlohmann::json entry = {{"id", std::string(id)},
                          {"at", at_ms},
                          {"module", kDaemonModule},
                          {"event", std::string(event)}};
  if (fields.is_object()) {
    for (const auto& [key, value] : fields.items()) entry[key] = cut_for_record(value);
  }
  std::string text = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text.push_back('\n');
  return text;
}

std::string Journal::append(std::string_view event, const nlohmann::json& fields) {
  std::lock_guard lock(mu_);
  ++seq_;
  std::int64_t at = platform::unix_time_ms();
  std::string id = fmt::format("j_{}_{}", at, seq_);
  std::string failure = append_private(path_, journal_entry_text(id, at, event, fields));
  if (!failure.empty()) {
    log_event("error", {{"event", "journal_write_failed"}, {"entry", id}, {"error", failure}});
  }
  return id;
}

}  // namespace kiv::daemon
