/*
 * Reads and writes node.json through kFields, which pairs each JSON key with a NodeFile member, so
 * the object reader, the array reader and the writer share one field order. parse_node_file
 * accepts an object or an array as the only value, and the reader must then finish.
 * update_node_file holds the file lock from before the read until after the atomic write.
 */
#include "relay/src/node_file.hpp"

#include <cstddef>

#include <fmt/format.h>

#include "json/src/reader.hpp"
#include "json/src/text_out.hpp"
#include "platform/src/files.hpp"
#include "platform/src/locked_file.hpp"

namespace kiv::relay {
namespace {

// One entry of kFields: a JSON key and the member it fills, reached as file.*member.
struct Field {
  std::string_view key;
  std::string NodeFile::*member;
};

// The order in which the fields are written and in which an array lists them.
constexpr std::array<Field, 6> kFields{{
    {"hubUrl", &NodeFile::hub_url},
    {"hubId", &NodeFile::hub_id},
    {"nodeId", &NodeFile::node_id},
    {"nodeToken", &NodeFile::node_token},
    {"pairCode", &NodeFile::pair_code},
    {"name", &NodeFile::name},
}};

template <class T>
std::unexpected<json::Error> fail(const std::expected<T, json::Error>& result) {
  return std::unexpected(result.error());
}

std::expected<void, json::Error> read_text_into(json::Reader& reader, std::string& out) {
  auto kind = reader.peek();
  if (!kind) return fail(kind);
  // A value that is not a string is described first, so the error names what was found; a failure
  // to describe it is returned instead.
  if (*kind != json::Kind::kString) {
    auto found = json::describe_value(reader, *kind);
    if (!found) return fail(found);
    return std::unexpected(reader.error(json::invalid_type(*found, "a string")));
  }
  auto text = reader.read_string();
  if (!text) return fail(text);
  out.assign(*text);
  return {};
}

std::expected<void, json::Error> read_object(json::Reader& reader, NodeFile& file) {
  if (auto begun = reader.begin_object(); !begun) return begun;
  // seen is indexed like kFields, so a known key met twice is refused, while an unknown key may
  // repeat because it is skipped without being marked.
  std::array<bool, kFields.size()> seen{};
  for (bool first = true;; first = false) {
    auto more = reader.next_member(first);
    if (!more) return fail(more);
    if (!*more) return {};
    auto key = reader.read_key();
    if (!key) return fail(key);
    std::size_t index = 0;
    while (index < kFields.size() && kFields[index].key != *key) ++index;
    if (index < kFields.size() && seen[index]) {
      return std::unexpected(reader.error(fmt::format("duplicate field `{}`", kFields[index].key)));
    }
    if (auto colon = reader.read_colon(); !colon) return colon;
    if (index == kFields.size()) {
      if (auto skipped = reader.skip_value(); !skipped) return skipped;
      continue;
    }
    seen[index] = true;
    if (auto read = read_text_into(reader, file.*kFields[index].member); !read) return read;
  }
}

std::expected<void, json::Error> read_array(json::Reader& reader, NodeFile& file) {
  if (auto begun = reader.begin_array(); !begun) return begun;
  for (std::size_t index = 0;; ++index) {
    auto more = reader.next_element(index == 0);
    if (!more) return fail(more);
    if (!*more) return {};
    // Elements fill members in kFields order; fewer than six leave the rest empty, and a seventh
    // element is refused before it is read.
    if (index == kFields.size()) {
      return std::unexpected(reader.error("invalid length 7, expected 6 elements in sequence"));
    }
    if (auto read = read_text_into(reader, file.*kFields[index].member); !read) return read;
  }
}

}  // namespace

NodeFileState classify_node_file(const std::optional<NodeFile>& file) {
  if (!file) return NodeFileState::kAbsent;
  // A missing hub URL makes any file unusable. An id with a token wins over a pair code, so a file
  // holding both counts as paired; an id or token alone without a pair code is unusable.
  if (file->hub_url.empty()) return NodeFileState::kUnusable;
  if (!file->node_id.empty() && !file->node_token.empty()) return NodeFileState::kPaired;
  if (!file->pair_code.empty()) return NodeFileState::kPendingPairing;
  return NodeFileState::kUnusable;
}

std::expected<NodeFile, json::Error> parse_node_file(std::string_view text) {
  json::Reader reader(text);
  auto kind = reader.peek();
  if (!kind) return fail(kind);
  NodeFile file;
  std::expected<void, json::Error> read;
  if (*kind == json::Kind::kObject) {
    read = read_object(reader, file);
  } else if (*kind == json::Kind::kArray) {
    read = read_array(reader, file);
  } else {
    auto found = json::describe_value(reader, *kind);
    if (!found) return fail(found);
    return std::unexpected(reader.error(json::invalid_type(*found, "struct NodeFile")));
  }
  if (!read) return std::unexpected(read.error());
  if (auto finished = reader.finish(); !finished) return std::unexpected(finished.error());
  return file;
}

std::string serialize_node_file(const NodeFile& file) {
  std::string out;
  out.reserve(128);
  out.push_back('{');
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    // The first key follows the brace on a new line; each later key follows a comma, and every key
    // is indented by two spaces.
    out.append(i == 0 ? "\n  " : ",\n  ");
    json::append_string(out, kFields[i].key);
    out.append(": ");
    json::append_string(out, file.*kFields[i].member);
  }
  out.append("\n}");
  return out;
}

std::optional<NodeFile> read_node_file(const std::string& path) {
  auto text = platform::read_regular_file(path);
  if (!text) return std::nullopt;
  auto file = parse_node_file(*text);
  if (!file) return std::nullopt;
  return std::move(*file);
}

std::expected<void, platform::OsError> write_node_file(const NodeFile& file,
                                                       const std::string& path) {
  return platform::write_file_locked(path, serialize_node_file(file));
}

std::expected<bool, platform::OsError> update_node_file(
    const std::string& path,
    const std::function<std::optional<NodeFile>(const std::optional<NodeFile>&)>& change) {
  auto lock = platform::FileLock::acquire(path);
  if (!lock) return std::unexpected(lock.error());
  // change sees none both for a missing file and for an unreadable or malformed one; if it returns
  // none, nothing is written and the result is false.
  auto next = change(read_node_file(path));
  if (!next) return false;
  auto written = platform::write_file_atomic(path, serialize_node_file(*next));
  if (!written) return std::unexpected(written.error());
  return true;
}

}  // namespace kiv::relay
