/*
 * Shortens a JSON value before it is recorded, recursing through arrays and objects. Strings are
 * cut in place, arrays are trimmed and then cut item by item, and all other values pass through
 * unchanged.
 */
#include "daemon/src/record_cuts.hpp"

#include <cstddef>
#include <string>

#include <fmt/format.h>

#include "base/src/utf8.hpp"

namespace kiv::daemon {

nlohmann::json cut_for_record(nlohmann::json value) {
  if (value.is_string()) {
    base::cut_utf8_with_ellipsis(value.get_ref<std::string&>(), kRecordedTextBytes);
  } else if (value.is_array()) {
    // The size is taken before the erase so the note can count what was dropped: 40 items keep 32
    // and gain "… and 8 more".
    const std::size_t count = value.size();
    if (count > kRecordedListItems) {
      value.erase(value.begin() + static_cast<std::ptrdiff_t>(kRecordedListItems), value.end());
    }
    for (auto it = value.begin(); it != value.end(); ++it) *it = cut_for_record(std::move(*it));
    if (count > kRecordedListItems) {
      // The note is added after the recursion, so it is never cut itself.
      value.push_back(fmt::format("… and {} more", count - kRecordedListItems));
    }
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) *it = cut_for_record(std::move(*it));
  }
  return value;
}

}  // namespace kiv::daemon
