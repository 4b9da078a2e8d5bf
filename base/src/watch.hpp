#pragma once
// Watch<T>: a shared value with a version, waited on level-triggered.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace kiv::base {

/// A value that many threads read and wait on; every change bumps the version.
template <class T>
class Watch {
 public:
  explicit Watch(T initial = T{}) : value_(std::move(initial)) {}
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  /// Replaces the value and wakes every waiter.
  void set(T value) {
    {
      std::lock_guard lock(mu_);
      value_ = std::move(value);
      ++version_;
    }
    changed_.notify_all();
  }

  /// Changes the value in place under the lock, then wakes every waiter.
  template <class F>
  void modify(F&& change) {
    {
      std::lock_guard lock(mu_);
      change(value_);
      ++version_;
    }
    changed_.notify_all();
  }

  T get() const {
    std::lock_guard lock(mu_);
    return value_;
  }

  /// The value together with its version.
  std::pair<T, std::uint64_t> get_versioned() const {
    std::lock_guard lock(mu_);
    return {value_, version_};
  }

  /// Waits until `pred(value)` holds (checked at once, then on every change).
  /// Returns the value that satisfied it, or nothing on stop or deadline.
  template <class Pred>
  std::optional<T> wait_until(Pred pred, std::stop_token stop = {},
                              std::optional<std::chrono::steady_clock::time_point> deadline = {}) {
    std::unique_lock lock(mu_);
    auto ready = [&] { return pred(std::as_const(value_)); };
    bool ok = deadline ? changed_.wait_until(lock, stop, *deadline, ready)
                       : changed_.wait(lock, stop, ready);
    if (!ok) return std::nullopt;
    return value_;
  }

  /// Waits until the version differs from `seen`; returns the new value and version.
  std::optional<std::pair<T, std::uint64_t>> wait_changed(
      std::uint64_t seen, std::stop_token stop = {},
      std::optional<std::chrono::steady_clock::time_point> deadline = {}) {
    std::unique_lock lock(mu_);
    auto ready = [&] { return version_ != seen; };
    bool ok = deadline ? changed_.wait_until(lock, stop, *deadline, ready)
                       : changed_.wait(lock, stop, ready);
    if (!ok) return std::nullopt;
    return std::pair{value_, version_};
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable_any changed_;
  T value_;
  std::uint64_t version_ = 0;
};

}  // namespace kiv::base
