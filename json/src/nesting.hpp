#pragma once
// A cheap look at how deep a JSON text nests, before any parser goes down recursive paths.

#include <cstddef>
#include <string_view>

namespace kiv::json {

/// Whether the arrays and objects of `text` nest deeper than `limit` (brackets inside
/// strings do not count). The text need not be valid JSON.
bool nests_deeper_than(std::string_view text, std::size_t limit);

}  // namespace kiv::json
