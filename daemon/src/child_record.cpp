#include "daemon/src/child_record.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "platform/src/files.hpp"

namespace kiv::daemon {

namespace {

using namespace std::chrono_literals;

/// How long the start-up waits for each ended leftover to be gone.
constexpr auto kEndWait = 5s;

/// The kind a record entry names; a record from before terminals were kept names none.
std::optional<ChildKind> kind_of(const nlohmann::json& child) {
  const std::string word = child.value("kind", std::string(child_kind_word(ChildKind::kProcess)));
  for (ChildKind kind : {ChildKind::kProcess, ChildKind::kTerminal}) {
    if (word == child_kind_word(kind)) return kind;
  }
  return std::nullopt;
}

/// The leftover an entry of the record names; none for an entry that is not one.
std::optional<Leftover> leftover_of(const nlohmann::json& child) {
  if (!child.is_object() || !child.contains("pid") || !child["pid"].is_number_integer() ||
      !child.contains("start") || !child["start"].is_number_unsigned()) {
    return std::nullopt;
  }
  auto kind = kind_of(child);
  if (!kind) return std::nullopt;
  const auto name = child.find("name");
  return Leftover{*kind,
                  name != child.end() && name->is_string() ? name->get<std::string>() : "",
                  {child["pid"].get<std::int64_t>(), child["start"].get<std::uint64_t>()}};
}

}  // namespace

std::string_view child_kind_word(ChildKind kind) {
  return kind == ChildKind::kTerminal ? "terminal" : "process";
}

void ChildRecord::note(ChildKind kind, const std::string& name,
                       std::optional<platform::ProcessId> pid) {
  std::lock_guard lock(mu_);
  auto identity = pid ? platform::identify_process(*pid) : std::nullopt;
  if (!identity) {
    children_.erase({kind, name});  // it has already ended: nothing to leave behind
  } else {
    children_.insert_or_assign({kind, name}, *identity);
  }
  nlohmann::json children = nlohmann::json::array();
  for (const auto& [key, child] : children_) {
    children.push_back({{"kind", child_kind_word(key.first)},
                        {"name", key.second},
                        {"pid", child.pid},
                        {"start", child.start_time}});
  }
  const std::string text = nlohmann::json{{"children", children}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
  // A record that cannot be written costs only the clean-up after a crash, not the start.
  (void)platform::write_file_atomic(path_, text);
}

std::vector<Leftover> end_recorded_children(const std::string& path) {
  auto text = platform::read_regular_file(path);
  if (!text) return {};
  std::vector<Leftover> ended;
  auto record = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (record.is_object() && record.contains("children") && record["children"].is_array()) {
    for (const auto& child : record["children"]) {
      auto leftover = leftover_of(child);
      if (!leftover) continue;
      auto result = platform::end_process_group(leftover->identity, kEndWait);
      if (result && *result) ended.push_back(std::move(*leftover));
    }
  }
  (void)platform::remove_file(path);
  return ended;
}

}  // namespace kiv::daemon
