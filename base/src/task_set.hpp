#pragma once
// TaskSet: threads that are stopped and joined together.

#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

namespace kiv::base {

/// Owns a group of threads; destroying it requests stop of each and joins them all.
class TaskSet {
 public:
  TaskSet() = default;
  TaskSet(const TaskSet&) = delete;
  TaskSet& operator=(const TaskSet&) = delete;
  ~TaskSet() { stop_and_join(); }

  /// Starts `fn(std::stop_token)` on a thread of its own.
  template <class F>
  void spawn(F&& fn) {
    std::lock_guard lock(mu_);
    threads_.emplace_back(std::forward<F>(fn));
  }

  /// Requests stop of every member without waiting.
  void request_stop() {
    std::lock_guard lock(mu_);
    for (auto& t : threads_) t.request_stop();
  }

  /// Waits for every member to end (without asking them to stop).
  void join_all() {
    for (auto& t : take()) t.join();
  }

  /// Requests stop of every member, then joins them all.
  void stop_and_join() {
    auto threads = take();
    for (auto& t : threads) t.request_stop();
    for (auto& t : threads) t.join();
  }

 private:
  std::vector<std::jthread> take() {
    std::lock_guard lock(mu_);
    return std::exchange(threads_, {});
  }

  std::mutex mu_;
  std::vector<std::jthread> threads_;
};

}  // namespace kiv::base
