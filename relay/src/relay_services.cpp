/*
 * Turns the exception that ended a spawned task into one error log line naming the task; a task
 * that ended without an exception logs nothing.
 */
#include "relay/src/relay_services.hpp"

namespace kiv::relay {

void TaskEndLogger::operator()(std::exception_ptr error) const {
  if (!error) return;
  RelayServices& relay = *relay_;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    relay.log("error", "the hub link stopped", {{"error", e.what()}, {"task", task_}});
  } catch (...) {
    relay.log("error", "the hub link stopped", {{"error", "unknown exception"}, {"task", task_}});
  }
}

}  // namespace kiv::relay
