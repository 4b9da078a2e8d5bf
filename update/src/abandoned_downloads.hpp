#pragma once
// The temporary files of updates that ended before they could remove them (killed outright,
// a crash, a power cut): each run names its own after its process id, so no later run would
// ever write over one.

#include <optional>
#include <string>
#include <string_view>

#include "platform/src/process_id.hpp"

namespace kiv::update {

/// The process id in `name` when it is exactly a temporary file's name as temporary_name
/// writes it (".kiv-update-{pid}.tmp", the id in plain decimal); nothing for any other name.
std::optional<platform::ProcessId> temporary_file_owner(std::string_view name);

/// Removes from `directory` the temporary files of updates whose process no longer runs. Only
/// regular files so named go; a link is never followed, and what cannot be listed or removed
/// stays for a later run.
void remove_abandoned_downloads(const std::string& directory);

}  // namespace kiv::update
