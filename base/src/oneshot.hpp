/*
 * Hands one value from a sending thread to a receiving one through a state that make_oneshot
 * creates and gives to both ends. The sender stores the value under the mutex and marks itself
 * gone, whether it sends or is destroyed, then wakes the receiver. recv waits for that mark, with
 * an optional stop token and deadline, and tells a stored value apart from an empty close. A
 * receiver that leaves first marks itself gone and drops any stored value, so a later send reports
 * false.
 */
#pragma once
// OneShot<T>: one value handed from one thread to another.

#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "base/src/queue.hpp"

namespace kiv::base {

namespace detail {

/// State shared by the two ends of a one-shot.
template <class T>
struct OneShotState {
  std::mutex mu;
  std::condition_variable_any done;
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;
};

}  // namespace detail

/// The sending end; destroying it unsent reads as closed on the other side.
template <class T>
class OneShotSender {
 public:
  OneShotSender() = default;
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> s) : state_(std::move(s)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneShotSender() { release(); }

  /// Hands over the value; false when the receiver is already gone.
  bool send(T value) {
    if (!state_) return false;
    bool delivered = false;
    {
      std::lock_guard lock(state_->mu);
      if (!state_->receiver_gone) {
        state_->value.emplace(std::move(value));
        delivered = true;
      }
      // This is set even when nothing was delivered, because recv waits on this flag alone; a
      // missing value then reads as kClosed.
      state_->sender_gone = true;
    }
    state_->done.notify_all();
    // Dropping the state after sending makes the sender falsy, so a second send returns false and
    // the destructor does nothing.
    state_.reset();
    return delivered;
  }

  explicit operator bool() const { return state_ != nullptr; }

 private:
  void release() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mu);
      state_->sender_gone = true;
    }
    state_->done.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::OneShotState<T>> state_;
};

/// The receiving end.
template <class T>
class OneShotReceiver {
 public:
  OneShotReceiver() = default;
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> s) : state_(std::move(s)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneShotReceiver() { release(); }

  /// Waits for the value; kClosed when the sender went away without one.
  std::expected<T, RecvError> recv(
      std::stop_token stop = {},
      std::optional<std::chrono::steady_clock::time_point> deadline = {}) {
    if (!state_) return std::unexpected(RecvError::kClosed);
    std::unique_lock lock(state_->mu);
    auto ready = [&] { return state_->sender_gone; };
    bool ok = deadline ? state_->done.wait_until(lock, stop, *deadline, ready)
                       : state_->done.wait(lock, stop, ready);
    if (!ok) {
      // A false wait result means the flag was still unset, so the stop token or the deadline
      // ended the wait; the token tells the two apart.
      return std::unexpected(stop.stop_requested() ? RecvError::kStopped : RecvError::kTimeout);
    }
    if (!state_->value) return std::unexpected(RecvError::kClosed);
    T value = std::move(*state_->value);
    // The value is reset after the move, so a second recv on the same end finds no value and
    // returns kClosed.
    state_->value.reset();
    return value;
  }

 private:
  void release() {
    if (!state_) return;
    std::lock_guard lock(state_->mu);
    state_->receiver_gone = true;
    state_->value.reset();
  }

  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot() {
  auto state = std::make_shared<detail::OneShotState<T>>();
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace kiv::base
