/*
 * Appends journal entries to an owner-only file, one JSON line each. Journal::append works under
 * its mutex: it reads the clock, counts a sequence number and forms the entry id from both, then
 * writes through append_private. A failed write is logged rather than returned, so the caller gets
 * the id either way.
 */
#include "demon/src/journal.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "demon/src/clock.hpp"
#include "demon/src/log_line.hpp"

namespace kiv::demon {
namespace {

/// Appends `text` to the file at `path`, creating it readable by the owner only.
/// Gives the failure's text, or an empty text on success.
std::string append_private(const std::filesystem::path& path, const std::string& text) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Checked before the open creates the file, so only a file made here has its permissions
  // replaced; a file that already exists keeps its own.
  bool existed = fs::exists(fs::symlink_status(path, ec));
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!out) return fmt::format("cannot open {}: {}", path.string(), std::strerror(errno));
  if (!existed) {
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                    ec);
    if (ec) return fmt::format("cannot make {} private: {}", path.string(), ec.message());
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  if (!out) return fmt::format("cannot write {}: {}", path.string(), std::strerror(errno));
  return {};
}

}  // namespace

std::string journal_entry_text(std::string_view id, std::int64_t at_ms, std::string_view event,
                               const nlohmann::json& fields) {
  nlohmann::json entry = {{"id", std::string(id)},
                          {"at", at_ms},
                          {"module", "harness/demon"},
                          {"event", std::string(event)}};
  if (fields.is_object()) {
    // A field sharing a name with a fixed key overwrites it; fields that are not an object are
    // dropped.
    for (const auto& [key, value] : fields.items()) entry[key] = value;
  }
  // Text that is not valid UTF-8 is replaced instead of making the dump throw.
  std::string text = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text.push_back('\n');
  return text;
}

std::string Journal::append(std::string_view event, const nlohmann::json& fields) {
  std::lock_guard lock(mu_);
  ++seq_;
  std::int64_t at = now_unix_ms();
  // For example, the third entry at 5000 ms gets j_5000_3; the sequence keeps ids apart within one
  // millisecond.
  std::string id = fmt::format("j_{}_{}", at, seq_);
  std::string failure = append_private(path_, journal_entry_text(id, at, event, fields));
  if (!failure.empty()) {
    log_event("error", {{"event", "journal_write_failed"}, {"entry", id}, {"error", failure}});
  }
  return id;
}

}  // namespace kiv::demon
