#pragma once
// RelayServices: what a hub connection asks of the relay that opened it; and TaskEndLogger, the
// one completion handler of the tasks that the relay spawns.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "relay/src/relay.hpp"

namespace kiv::relay {

/// What a hub connection asks of the relay that opened it. The relay outlives its connections;
/// every call arrives on the relay's own thread.
class RelayServices {
 public:
  virtual ~RelayServices() = default;
  /// Writes one log line through the configured sink.
  virtual void log(std::string_view level, std::string_view message,
                   const nlohmann::json& fields) = 0;
  /// Publishes the link as connected, under `node_id` unless it is empty.
  virtual void mark_connected(const std::string& node_id) = 0;
  /// The daemon's handler, shared with the requests that run on workers.
  virtual const std::shared_ptr<RelayHandler>& handler() = 0;
  /// Runs `job` on one of the relay's worker threads.
  virtual void run_on_worker(std::function<void()> job) = 0;
};

/// The completion handler of each task that the relay spawns (the reader, the writer and the
/// watchdog): a task that ends by an exception logs it once, naming the task; a task that
/// returns logs nothing, since how a connection ended is logged by the relay's loop.
class TaskEndLogger {
 public:
  /// `relay` must outlive the task; `task` names it in the log line.
  TaskEndLogger(RelayServices& relay, std::string_view task) : relay_(&relay), task_(task) {}
  void operator()(std::exception_ptr error) const;

 private:
  RelayServices* relay_;
  std::string_view task_;  // a literal
};

}  // namespace kiv::relay
