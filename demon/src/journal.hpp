#pragma once
// The audit journal: one JSON line per call that acts on the user's behalf.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kiv::demon {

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

/// The most bytes of one text a journal entry records, and the most elements of one list:
/// clients supply most of what entries hold, and must not be able to fill the disk with it.
inline constexpr std::size_t kJournalTextBytes = 1024;
inline constexpr std::size_t kJournalListItems = 32;

/// The text of one journal entry, line feed included. Longer texts and lists among the
/// fields are cut (a cut text ends in "…"; a cut list ends with "… and N more").
std::string journal_entry_text(std::string_view id, std::int64_t at_ms, std::string_view event,
                               const nlohmann::json& fields);

}  // namespace kiv::demon
