#include "console/src/display_text.hpp"

#include "base/src/utf8.hpp"
#include "console/src/char_width.hpp"

namespace kiv::console {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::size_t kMostShown = 256;

// Calls `keep(bytes of one character)` for each character to show, an unprintable one as
// U+FFFD and a control not at all, until it returns false.
template <class Keep>
void for_each_shown_character(std::string_view text, Keep keep) {
  const std::string valid = base::to_utf8_lossy(text);
  std::string replacement;
  base::append_utf8(replacement, kReplacement);
  for (std::size_t i = 0; i < valid.size();) {
    const std::string_view character(valid.data() + i, base::utf8_sequence_length(valid, i));
    i += character.size();
    const char32_t code = base::decode_utf8(character);
    if (is_control(code)) continue;
    if (!keep(is_unprintable(code) ? std::string_view(replacement) : character)) return;
  }
}

}  // namespace

std::string display_text(std::string_view text) {
  std::string out;
  std::size_t kept = 0;
  for_each_shown_character(text, [&](std::string_view character) {
    out += character;
    return ++kept < kMostShown;
  });
  return out;
}

std::string strip_controls(std::string_view text) {
  std::string out;
  for_each_shown_character(text, [&](std::string_view character) {
    out += character;
    return true;
  });
  return out;
}

}  // namespace kiv::console
