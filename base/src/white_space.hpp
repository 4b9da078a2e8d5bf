#pragma once
// Trimming of Unicode White_Space, as tokens and files read from outside need it.

#include <string_view>

namespace kiv::base {

/// True for the code points of the Unicode White_Space property.
bool is_white_space(char32_t code_point);

/// `text` without the White_Space characters at its start and end (ill-formed UTF-8 is kept).
std::string_view trim_white_space(std::string_view text);

/// `text` without the White_Space characters at its end.
std::string_view trim_white_space_end(std::string_view text);

}  // namespace kiv::base
