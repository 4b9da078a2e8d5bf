#pragma once
// TaskSet: threads that are stopped and joined together.

#include <atomic>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

namespace kiv::base {

/// Owns a group of threads; destroying it requests stop of each and joins them all. A set
/// may live as long as the program: each spawn joins the members that have ended by then,
/// so ended threads do not pile up.
class TaskSet {
 public:
  TaskSet() = default;
  TaskSet(const TaskSet&) = delete;
  TaskSet& operator=(const TaskSet&) = delete;
  ~TaskSet() { stop_and_join(); }

  /// Starts `fn(std::stop_token)` on a thread of its own; throws std::system_error when the
  /// system has no thread to give.
  template <class F>
  void spawn(F&& fn) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::vector<Member> finished;
    {
      std::lock_guard lock(mu_);
      finished = take_ended_locked();
      members_.push_back(
          Member{std::jthread([fn = std::forward<F>(fn), ended](std::stop_token stop) mutable {
                   fn(std::move(stop));
                   ended->store(true);
                 }),
                 ended});
    }
    // Outside the lock: each of these has returned from its body, so the joins are short.
    for (auto& member : finished) member.thread.join();
  }

  /// The members not joined yet: running, or ended since the last spawn.
  std::size_t size() const {
    std::lock_guard lock(mu_);
    return members_.size();
  }

  /// Requests stop of every member without waiting.
  void request_stop() {
    std::lock_guard lock(mu_);
    for (auto& member : members_) member.thread.request_stop();
  }

  /// Waits for every member to end (without asking them to stop).
  void join_all() {
    for (auto& member : take()) member.thread.join();
  }

  /// Requests stop of every member, then joins them all.
  void stop_and_join() {
    auto members = take();
    for (auto& member : members) member.thread.request_stop();
    for (auto& member : members) member.thread.join();
  }

 private:
  /// A thread and the flag it raises when its body has returned.
  struct Member {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };

  std::vector<Member> take() {
    std::lock_guard lock(mu_);
    return std::exchange(members_, {});
  }

  std::vector<Member> take_ended_locked() {
    std::vector<Member> ended, running;
    for (auto& member : members_) {
      (member.ended->load() ? ended : running).push_back(std::move(member));
    }
    members_ = std::move(running);
    return ended;
  }

  mutable std::mutex mu_;
  std::vector<Member> members_;
};

}  // namespace kiv::base
