#pragma once
// The audit journal: one JSON line per call that acts on the user's behalf.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kiv::daemon {

/// `journal.jsonl` and its entry counter. Entries are numbered from 1 at each daemon run;
/// the lock is held from numbering to the end of the write, so ids reach the file in order.
class Journal {
 public:
  explicit Journal(std::string path) : path_(std::move(path)) {}

  /// Appends one entry ("id" "j_{at}_{seq}", "at", "module", "event", then `fields`, keys
  /// sorted) and gives its id. A failed write is logged as "journal_write_failed"; the id is
  /// returned all the same.
  std::string append(std::string_view event, const nlohmann::json& fields);

 private:
  std::string path_;
  std::mutex mu_;
  std::uint64_t seq_ = 0;
};

/// The text of one journal entry, line feed included; the fields are cut to what a record
/// keeps (cut_for_record).
std::string journal_entry_text(std::string_view id, std::int64_t at_ms, std::string_view event,
                               const nlohmann::json& fields);

}  // namespace kiv::daemon
