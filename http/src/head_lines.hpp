#pragma once
// An answer's head as libcurl hands it over, one line at a time (line break included): which
// line starts a head, which ends it, header lines and obsolete folded ones, and the body
// length the head declares. No I/O, so tables of lines test every rule.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "http/src/client.hpp"

namespace kiv::http {

/// A head larger than this is refused: a server must not grow our memory through headers.
inline constexpr std::size_t kMaxHeadBytes = 1024 * 1024;

/// One line of an answer's head, read.
struct HeadLine {
  /// What the line is.
  enum class Kind {
    kStatus,   // "HTTP/1.1 200 OK": a head starts; the lines before it were an earlier head's
    kEnd,      // blank: the head is complete
    kField,    // "Name: value"
    kFolded,   // starts with a blank, after a field: more of that field's value
    kIgnored,  // none of these (a line without a colon)
  };
  Kind kind = Kind::kIgnored;
  /// kField: the name, without surrounding blanks; otherwise empty.
  std::string_view name{};
  /// kField: the value; kFolded: the line's text; both without surrounding blanks.
  std::string_view value{};
  bool operator==(const HeadLine&) const = default;
};

/// Reads `line`. `after_field` says whether a header line came before it in the same head: a
/// line that starts with a blank continues that one, and is read as a line of its own otherwise.
HeadLine read_head_line(std::string_view line, bool after_field);

/// The body length `head` declares; a chunked answer's Content-Length (if any) does not count,
/// nor does one that is not all digits or could pass 64 bits.
std::optional<std::uint64_t> declared_length(const Head& head);

}  // namespace kiv::http
