/*
 * Builds nlohmann::json values by walking the reader recursively: read_value peeks at the kind and
 * hands objects and arrays to helpers that call it again for each member or element. Each nesting
 * level costs one recursion, and the reader refuses to open a level beyond kMaxDepth, so the stack
 * depth stays bounded.
 */
#include "json/src/value.hpp"

#include <string>
#include <variant>

namespace kiv::json {

static nlohmann::json number_value(const Number& number) {
  // Each alternative converts with its own type, so a uint64 above the int64 range stays unsigned
  // and integers are not turned into doubles.
  return std::visit([](auto n) { return nlohmann::json(n); }, number.value);
}

static std::expected<nlohmann::json, Error> read_object(Reader& reader) {
  if (auto ok = reader.begin_object(); !ok) return std::unexpected(ok.error());
  nlohmann::json object = nlohmann::json::object();
  for (bool first = true;; first = false) {
    auto more = reader.next_member(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) return object;
    auto key = reader.read_key();
    if (!key) return std::unexpected(key.error());
    // The key's view lives only until the next read, so it is copied before read_colon and the
    // value are read.
    std::string name(*key);
    if (auto ok = reader.read_colon(); !ok) return std::unexpected(ok.error());
    auto value = read_value(reader);
    if (!value) return value;
    // operator[] overwrites, so a repeated key keeps its last value.
    object[name] = std::move(*value);
  }
}

static std::expected<nlohmann::json, Error> read_array(Reader& reader) {
  if (auto ok = reader.begin_array(); !ok) return std::unexpected(ok.error());
  nlohmann::json array = nlohmann::json::array();
  for (bool first = true;; first = false) {
    auto more = reader.next_element(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) return array;
    auto value = read_value(reader);
    if (!value) return value;
    array.push_back(std::move(*value));
  }
}

std::expected<nlohmann::json, Error> read_value(Reader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    case Kind::kObject: return read_object(reader);
    case Kind::kArray: return read_array(reader);
    case Kind::kString: {
      auto text = reader.read_string();
      if (!text) return std::unexpected(text.error());
      return nlohmann::json(std::string(*text));
    }
    case Kind::kNumber: {
      auto number = reader.read_number();
      if (!number) return std::unexpected(number.error());
      return number_value(*number);
    }
    case Kind::kTrue:
    case Kind::kFalse:
    case Kind::kNull:
      if (auto ok = reader.read_literal(*kind); !ok) return std::unexpected(ok.error());
      if (*kind == Kind::kNull) return nlohmann::json(nullptr);
      return nlohmann::json(*kind == Kind::kTrue);
  }
  // Reached only if kind holds a value outside the enumerators, since every case above returns.
  return std::unexpected(reader.error("unknown value kind"));
}

std::expected<nlohmann::json, Error> parse_value(std::string_view text) {
  Reader reader(text);
  auto value = read_value(reader);
  if (!value) return value;
  if (auto ok = reader.finish(); !ok) return std::unexpected(ok.error());
  return value;
}

}  // namespace kiv::json
