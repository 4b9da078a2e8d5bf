#pragma once
// Cutting what clients supply down to what the daemon's journal and log lines record.

#include <cstddef>

#include <nlohmann/json.hpp>

namespace kiv::daemon {

/// The most bytes of one text, and the most elements of one list, that a journal entry or a
/// log line records: clients supply much of what they hold (names, argv, paths) and must
/// not be able to fill the disk through them.
inline constexpr std::size_t kRecordedTextBytes = 1024;
inline constexpr std::size_t kRecordedListItems = 32;

/// `value` with every text and list in it, at any depth, cut to those bounds: a cut text
/// ends in "…", a cut list ends with the text "… and N more".
nlohmann::json cut_for_record(nlohmann::json value);

}  // namespace kiv::daemon
