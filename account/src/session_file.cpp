/*
 * Writes and reads the sign-in record as a small JSON file, and checks before writing that what
 * would be written can be read back. serialize_session_file builds pretty JSON by hand in a fixed
 * key order, nesting the principal's own dump two blanks deeper. parse_session_file walks the text
 * with a streaming json::Reader and fills one SessionFile, taking either an object keyed by field
 * name or an array whose positions follow the Field order. check_storable runs the same serializer
 * against the home-file size limit and the reader's nesting depth. Writing goes through the
 * platform's locked file writer.
 */
#include "account/src/session_file.hpp"

#include <array>
#include <variant>

#include "json/src/nesting.hpp"
#include "json/src/reader.hpp"
#include "json/src/value.hpp"
#include "platform/src/files.hpp"
#include "platform/src/locked_file.hpp"

namespace kiv::account {

// Indent -1 gives one line, and replace writes invalid UTF-8 as U+FFFD, so a bad credential or
// principal string does not make dump throw.
static std::string json_text(const nlohmann::json& value, int indent = -1) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string serialize_session_file(const SessionFile& record) {
  std::string principal = json_text(record.principal, 2);
  // The principal sits one level down: every line after its first moves two blanks right.
  std::string nested;
  // Blanks go after each line break, not before the first line, because that line follows
  // "principal": directly; e.g. "{\n  \"role\": \"x\"\n}" becomes "{\n    \"role\": \"x\"\n  }".
  // Line breaks inside strings are escaped by dump, so only structural breaks get indented.
  for (char c : principal) {
    nested.push_back(c);
    if (c == '\n') nested += "  ";
  }
  return "{\n  \"gateway\": " + json_text(record.gateway) +
         ",\n  \"via\": " + json_text(record.via) +
         ",\n  \"credential\": " + json_text(record.credential) + ",\n  \"principal\": " + nested +
         ",\n  \"expiresAt\": " + std::to_string(record.expires_at) +
         ",\n  \"signedInAt\": " + std::to_string(record.signed_in_at) + "\n}";
}

namespace {

/// The record's fields in file order, as the reader fills them.
enum class Field { kGateway, kVia, kCredential, kPrincipal, kExpiresAt, kSignedInAt };
// Index i here names Field i. read_object looks a key up in this table and casts the index to
// Field, and read_array uses the array position the same way, so this table and the enum must keep
// one order.
constexpr std::array<std::string_view, 6> kKeys = {"gateway",   "via",       "credential",
                                                   "principal", "expiresAt", "signedInAt"};

bool read_text(json::Reader& reader, std::string& out) {
  auto kind = reader.peek();
  if (!kind || *kind != json::Kind::kString) return false;
  auto text = reader.read_string();
  if (!text) return false;
  out = std::string(*text);
  return true;
}

bool read_int64(json::Reader& reader, std::int64_t& out) {
  auto kind = reader.peek();
  if (!kind || *kind != json::Kind::kNumber) return false;
  auto number = reader.read_number();
  // Only a number that the reader holds as int64 counts; a number held in any other alternative
  // fails the field and with it the parse.
  if (!number || !std::holds_alternative<std::int64_t>(number->value)) return false;
  out = std::get<std::int64_t>(number->value);
  return true;
}

bool read_field(json::Reader& reader, Field field, SessionFile& record) {
  switch (field) {
    case Field::kGateway: return read_text(reader, record.gateway);
    case Field::kVia: return read_text(reader, record.via);
    case Field::kCredential: return read_text(reader, record.credential);
    case Field::kPrincipal: {
      auto value = json::read_value(reader);
      if (!value) return false;
      record.principal = std::move(*value);
      return true;
    }
    case Field::kExpiresAt: return read_int64(reader, record.expires_at);
    case Field::kSignedInAt: return read_int64(reader, record.signed_in_at);
  }
  return false;
}

bool read_object(json::Reader& reader, SessionFile& record) {
  if (!reader.begin_object()) return false;
  // seen marks the known keys already read, so a repeated key fails the parse rather than letting
  // the later value win; unknown keys are skipped and may repeat.
  std::array<bool, kKeys.size()> seen{};
  for (bool first = true;; first = false) {
    // An empty result is a syntax error; false means the closing brace was reached, which ends the
    // object successfully.
    auto more = reader.next_member(first);
    if (!more) return false;
    if (!*more) return true;
    auto key = reader.read_key();
    if (!key) return false;
    std::size_t index = 0;
    while (index < kKeys.size() && kKeys[index] != *key) ++index;
    // The colon is read before the key is judged, so an unknown key's value is skipped from the
    // right place.
    if (!reader.read_colon()) return false;
    if (index == kKeys.size()) {
      if (!reader.skip_value()) return false;
      continue;
    }
    if (seen[index]) return false;
    seen[index] = true;
    if (!read_field(reader, static_cast<Field>(index), record)) return false;
  }
}

bool read_array(json::Reader& reader, SessionFile& record) {
  if (!reader.begin_array()) return false;
  for (std::size_t index = 0;; ++index) {
    auto more = reader.next_element(index == 0);
    if (!more) return false;
    if (!*more) return true;
    // A seventh element has no field to fill and fails the parse; fewer than six leave the rest at
    // their defaults, e.g. ["g","session"] sets only gateway and via.
    if (index == kKeys.size()) return false;
    if (!read_field(reader, static_cast<Field>(index), record)) return false;
  }
}

}  // namespace

std::optional<SessionFile> parse_session_file(std::string_view text) {
  json::Reader reader(text);
  auto kind = reader.peek();
  if (!kind) return std::nullopt;
  SessionFile record;
  bool read = *kind == json::Kind::kObject  ? read_object(reader, record)
              : *kind == json::Kind::kArray ? read_array(reader, record)
                                            : false;
  // reader.finish() must also succeed, so a record is only returned when the reader accepts the
  // end of the text after the one value.
  if (!read || !reader.finish()) return std::nullopt;
  return record;
}

std::optional<Unstorable> check_storable(const SessionFile& record) {
  const std::string text = serialize_session_file(record);
  // The serialized text is measured, not the fields, because that text is what the file will hold;
  // its depth includes the outer object's own level.
  if (text.size() > platform::kHomeFileLimit) return Unstorable::kTooLarge;
  if (json::nests_deeper_than(text, json::kMaxDepth)) return Unstorable::kTooDeep;
  return std::nullopt;
}

std::optional<SessionFile> read_session_file(const std::string& path) {
  auto content = platform::read_regular_file(path);
  if (!content) return std::nullopt;
  return parse_session_file(*content);
}

std::expected<void, platform::OsError> write_session_file(const SessionFile& record,
                                                          const std::string& path) {
  return platform::write_file_locked(path, serialize_session_file(record));
}

}  // namespace kiv::account
