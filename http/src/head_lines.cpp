#include "http/src/head_lines.hpp"

namespace kiv::http {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (is_blank(text.back()) || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

HeadLine read_head_line(std::string_view line, bool after_field) {
  if (line.starts_with("HTTP/")) return {.kind = HeadLine::Kind::kStatus};
  const auto text = trim_blanks(line);
  if (text.empty()) return {.kind = HeadLine::Kind::kEnd};
  if (is_blank(line.front()) && after_field) {
    return {.kind = HeadLine::Kind::kFolded, .value = text};
  }
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return {.kind = HeadLine::Kind::kIgnored};
  return {.kind = HeadLine::Kind::kField,
          .name = trim_blanks(text.substr(0, colon)),
          .value = trim_blanks(text.substr(colon + 1))};
}

std::optional<std::uint64_t> declared_length(const Head& head) {
  if (!head.header_values("transfer-encoding").empty()) return std::nullopt;
  const auto values = head.header_values("content-length");
  if (values.empty()) return std::nullopt;
  const std::string_view text = values.front();
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t length = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    length = length * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return length;
}

}  // namespace kiv::http
