#include "cli/src/json_output.hpp"

#include <string_view>

#include <fmt/core.h>

#include "cli/src/output.hpp"

namespace kiv::cli {
namespace {

// U+0080-U+009F in UTF-8: the lead byte 0xC2 and a continuation byte 0x80-0x9F.
constexpr unsigned char kC1Lead = 0xC2;
constexpr unsigned char kC1Last = 0x9F;

/// `text` (valid UTF-8 JSON) with every C1 control written as a \u escape: a console may act
/// on one (U+009B is CSI), and any JSON reader decodes the escape to the same text. Such a
/// character only occurs inside strings, where the escape is valid.
std::string escape_c1_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (byte == kC1Lead && next >= 0x80 && next <= kC1Last) {
      out += fmt::format("\\u{:04x}", next);
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace

std::string pretty_json(const nlohmann::json& value) {
  const std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  return escape_c1_controls(text) + "\n";
}

void print_json(const nlohmann::json& value) {
  write_out(platform::StdStream::kOut, pretty_json(value));
}

}  // namespace kiv::cli
