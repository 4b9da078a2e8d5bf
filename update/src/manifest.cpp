/*
 * Parses release-manifest JSON text into a Manifest in one pass over a single json::Reader.
 * read_manifest walks the top-level object through read_object, which hands each key to a callback
 * that reads or skips its value; read_assets and read_asset repeat this pattern one and two levels
 * deeper. While an object is walked, each field is held in an optional, so a repeated key is
 * refused and a missing required key is reported once the closing brace is read. The first error
 * from any step ends the parse.
 */
#include "update/src/manifest.hpp"

#include <fmt/format.h>

#include <functional>

#include "json/src/reader.hpp"

namespace kiv::update {

namespace {

using json::Kind;
using json::Reader;

/// An error naming what was found where `expected` was wanted; the value is read through.
json::Error wrong_type(Reader& reader, Kind kind, std::string_view expected) {
  // A container is named at its opening bracket and not entered (it may nest without end).
  if (kind == Kind::kArray) return reader.error_at_next(json::invalid_type("sequence", expected));
  if (kind == Kind::kObject) return reader.error_at_next(json::invalid_type("map", expected));
  // For a scalar, describe_value reads the value to name it, so the error is placed after it; if
  // describing fails, that error is returned instead.
  auto found = json::describe_value(reader, kind);
  if (!found) return found.error();
  return reader.error(json::invalid_type(*found, expected));
}

// The peek comes first, so a value of another kind gets a type error naming what was found rather
// than a failure inside read_string; the text is copied into an owned string.
std::expected<std::string, json::Error> read_text(Reader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::kString) return std::unexpected(wrong_type(reader, *kind, "a string"));
  auto text = reader.read_string();
  if (!text) return std::unexpected(text.error());
  return std::string(*text);
}

// Returns an engaged optional for a number and nullopt for JSON null, so `"size": null` means the
// same as an unknown size. For example, 4096 arriving as an int64 is returned as 4096u; -1 gives
// "invalid value: ..., expected u64"; 1.5 gives a type error.
std::expected<std::optional<std::uint64_t>, json::Error> read_size(Reader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == Kind::kNull) {
    // The null literal is still consumed, so the reader moves past the value.
    if (auto ok = reader.read_literal(Kind::kNull); !ok) return std::unexpected(ok.error());
    return std::nullopt;
  }
  if (*kind != Kind::kNumber) return std::unexpected(wrong_type(reader, *kind, "u64"));
  auto number = reader.read_number();
  if (!number) return std::unexpected(number.error());
  if (const auto* big = std::get_if<std::uint64_t>(&number->value)) return *big;
  if (const auto* small = std::get_if<std::int64_t>(&number->value); small && *small >= 0) {
    return static_cast<std::uint64_t>(*small);
  }
  const std::string found = json::describe_number(*number);
  return std::unexpected(reader.error(number->is_integer()
                                          ? fmt::format("invalid value: {}, expected u64", found)
                                          : json::invalid_type(found, "u64")));
}

/// Walks the members of an object, handing each key to `member`, which reads the value.
/// `what` names the expected object in a type error.
std::expected<void, json::Error> read_object(
    Reader& reader, std::string_view what,
    const std::function<std::expected<void, json::Error>(std::string_view key)>& member) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  // The type is checked before begin_object, so a non-object gets a type error naming `what`.
  if (*kind != Kind::kObject) return std::unexpected(wrong_type(reader, *kind, what));
  if (auto ok = reader.begin_object(); !ok) return ok;
  // `first` is true only on the first call to next_member; a false result means the object has
  // ended, which is success.
  for (bool first = true;; first = false) {
    auto more = reader.next_member(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    auto key = reader.read_key();
    if (!key) return std::unexpected(key.error());
    // The key is copied before the reader advances past the colon, and `member` receives this
    // copy. `member` must consume exactly one value.
    const std::string name(*key);
    if (auto ok = reader.read_colon(); !ok) return ok;
    if (auto ok = member(name); !ok) return ok;
  }
}

/// A field read once: a second one is "duplicate field".
template <class T>
std::expected<void, json::Error> read_once(Reader& reader, std::optional<T>& field,
                                           std::string_view name,
                                           std::expected<T, json::Error> (*read)(Reader&)) {
  // The duplicate check runs before the repeated value is read, so the error is raised at its
  // start.
  if (field) return std::unexpected(reader.error(fmt::format("duplicate field `{}`", name)));
  auto value = read(reader);
  if (!value) return std::unexpected(value.error());
  field = std::move(*value);
  return {};
}

std::expected<void, json::Error> missing(Reader& reader, std::string_view name) {
  return std::unexpected(reader.error(fmt::format("missing field `{}`", name)));
}

std::expected<Asset, json::Error> read_asset(Reader& reader) {
  std::optional<std::string> url;
  std::optional<std::string> sha256;
  // The outer optional records whether the key was seen, for the duplicate check; the inner one
  // records whether it was null. value_or(nullopt) maps both "absent" and "null" to no size.
  std::optional<std::optional<std::uint64_t>> size;
  auto read = read_object(reader, "struct Asset", [&](std::string_view key) {
    if (key == "url") return read_once(reader, url, key, read_text);
    if (key == "sha256") return read_once(reader, sha256, key, read_text);
    if (key == "size") return read_once(reader, size, key, read_size);
    return reader.skip_value();
  });
  if (!read) return std::unexpected(read.error());
  // Required fields are checked only after the whole object has been read, so a bad member that
  // comes later is reported before a missing one.
  if (!url) return std::unexpected(missing(reader, "url").error());
  if (!sha256) return std::unexpected(missing(reader, "sha256").error());
  return Asset{
      .url = std::move(*url), .sha256 = std::move(*sha256), .size = size.value_or(std::nullopt)};
}

// Keys are release targets, and each value is read as an Asset object. std::less<> lets `contains`
// take the string_view key without building a string.
std::expected<std::map<std::string, Asset, std::less<>>, json::Error> read_assets(Reader& reader) {
  std::map<std::string, Asset, std::less<>> assets;
  auto read =
      read_object(reader, "a map", [&](std::string_view key) -> std::expected<void, json::Error> {
        // The key is checked before its asset is read; describe_string quotes the key in the
        // message.
        if (assets.contains(key)) {
          // Two builds for one target: neither can be trusted to be the one meant.
          return std::unexpected(
              reader.error(fmt::format("duplicate field {}", json::describe_string(key))));
        }
        auto asset = read_asset(reader);
        if (!asset) return std::unexpected(asset.error());
        assets.emplace(std::string(key), std::move(*asset));
        return {};
      });
  if (!read) return std::unexpected(read.error());
  return assets;
}

}  // namespace

// This is the only place a Reader is made; every helper above shares it by reference.
std::expected<Manifest, json::Error> read_manifest(std::string_view text) {
  Reader reader(text);
  std::optional<std::string> version;
  std::optional<std::map<std::string, Asset, std::less<>>> assets;
  auto read = read_object(reader, "struct Manifest", [&](std::string_view key) {
    if (key == "version") return read_once(reader, version, key, read_text);
    if (key == "assets") return read_once(reader, assets, key, read_assets);
    return reader.skip_value();
  });
  if (!read) return std::unexpected(read.error());
  if (!version) return std::unexpected(missing(reader, "version").error());
  if (!assets) return std::unexpected(missing(reader, "assets").error());
  // finish is checked only after both required fields are present, and its failure rejects the
  // whole manifest.
  if (auto end = reader.finish(); !end) return std::unexpected(end.error());
  return Manifest{.version = std::move(*version), .assets = std::move(*assets)};
}

}  // namespace kiv::update
