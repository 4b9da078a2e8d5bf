#include "supervisor/src/child_record.hpp"

#include <chrono>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/src/files.hpp"

namespace kiv::supervisor {

namespace {

using namespace std::chrono_literals;

/// How long the start-up waits for each ended leftover to be gone.
constexpr auto kEndWait = 5s;

}  // namespace

void ChildRecord::note(const std::string& name, std::int64_t pid) {
  std::lock_guard lock(mu_);
  auto identity = platform::identify_process(pid);
  if (!identity) {
    children_.erase(name);  // it has already ended: nothing to leave behind
  } else {
    children_.insert_or_assign(name, *identity);
  }
  nlohmann::json children = nlohmann::json::array();
  for (const auto& [child_name, child] : children_) {
    children.push_back({{"name", child_name}, {"pid", child.pid}, {"start", child.start_time}});
  }
  const std::string text = nlohmann::json{{"children", children}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
  // A record that cannot be written costs only the clean-up after a crash, not the start.
  (void)platform::write_file_atomic(path_, path_ + ".tmp", text);
}

std::size_t end_recorded_children(const std::string& path) {
  auto text = platform::read_file(path);
  if (!text) return 0;
  std::size_t ended = 0;
  auto record = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (record.is_object() && record.contains("children") && record["children"].is_array()) {
    for (const auto& child : record["children"]) {
      if (!child.is_object() || !child.contains("pid") || !child["pid"].is_number_integer() ||
          !child.contains("start") || !child["start"].is_number_unsigned()) {
        continue;
      }
      platform::ProcessIdentity identity{child["pid"].get<std::int64_t>(),
                                         child["start"].get<std::uint64_t>()};
      auto result = platform::end_process_group(identity, kEndWait);
      if (result && *result) ++ended;
    }
  }
  (void)platform::remove_file(path);
  return ended;
}

}  // namespace kiv::supervisor
