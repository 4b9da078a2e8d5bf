#pragma once
// Queue<T>: a multi-sender, single-receiver channel, bounded or unbounded.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "base/src/fifo.hpp"

namespace kiv::base {

/// Why a receive returned no item.
enum class RecvError {
  kClosed,   // every sender is gone (or the queue was closed) and nothing is left
  kTimeout,  // the deadline passed first
  kStopped,  // the stop token was triggered
};

/// Outcome of a non-blocking send.
enum class TrySendResult { kSent, kFull, kClosed };

namespace detail {

/// State shared by the senders and the receiver of one queue.
template <class T>
struct QueueState {
  explicit QueueState(std::size_t cap) : capacity(cap) {}
  std::mutex mu;
  std::condition_variable_any readable;  // an item arrived or the queue ended
  std::condition_variable_any writable;  // room was made or the receiver left
  Fifo<T> items;
  std::size_t capacity;  // 0 means unbounded
  std::size_t senders = 0;
  bool receiver_gone = false;
  bool closed = false;  // the receiver closed the queue: no new items

  bool full() const { return capacity != 0 && items.size() >= capacity; }
  bool ended() const { return senders == 0 || closed; }
};

}  // namespace detail

template <class T>
class Receiver;

/// The sending side; copies count as further senders. The queue ends for the
/// receiver once every sender is destroyed and the queued items are taken.
template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) {
    if (!state_) return;  // a copy of an empty sender stays empty
    std::lock_guard lock(state_->mu);
    ++state_->senders;
  }
  Sender(const Sender& other) : Sender(other.state_) {}
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { reset(); }

  /// Drops this sender now (as the destructor would).
  void reset() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mu);
      --state_->senders;
    }
    state_->readable.notify_all();
    state_.reset();
  }

  explicit operator bool() const { return state_ != nullptr; }

  /// Queues `value` without waiting.
  TrySendResult try_send(T value) {
    if (!state_) return TrySendResult::kClosed;
    {
      std::lock_guard lock(state_->mu);
      if (state_->receiver_gone || state_->closed) return TrySendResult::kClosed;
      if (state_->full()) return TrySendResult::kFull;
      state_->items.push_back(std::move(value));
    }
    state_->readable.notify_one();
    return TrySendResult::kSent;
  }

  /// Queues `value`, waiting for room. False when the receiver is gone or `stop` fired.
  bool send(T value, std::stop_token stop = {}) {
    if (!state_) return false;
    {
      std::unique_lock lock(state_->mu);
      auto can_go = [&] { return state_->receiver_gone || state_->closed || !state_->full(); };
      if (!state_->writable.wait(lock, stop, can_go)) return false;
      if (state_->receiver_gone || state_->closed) return false;
      state_->items.push_back(std::move(value));
    }
    state_->readable.notify_one();
    return true;
  }

  /// True once the receiver is gone or closed the queue.
  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mu);
    return state_->receiver_gone || state_->closed;
  }

 private:
  std::shared_ptr<detail::QueueState<T>> state_;
};

/// The receiving side; destroying it makes every later send fail.
template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { reset(); }

  /// Gives up the receiving side: queued items are dropped and senders fail.
  void reset() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mu);
      state_->receiver_gone = true;
      state_->items.clear();
    }
    state_->writable.notify_all();
    state_.reset();
  }

  explicit operator bool() const { return state_ != nullptr; }

  /// Refuses new items; the ones already queued can still be received.
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mu);
      state_->closed = true;
    }
    state_->writable.notify_all();
    state_->readable.notify_all();
  }

  /// Waits for the next item; kClosed after the last one.
  std::expected<T, RecvError> recv(std::stop_token stop = {}) {
    return recv_impl(stop, std::nullopt);
  }

  /// Like recv, giving up with kTimeout at `deadline`.
  std::expected<T, RecvError> recv_until(std::chrono::steady_clock::time_point deadline,
                                         std::stop_token stop = {}) {
    return recv_impl(stop, deadline);
  }

  /// Takes an item if one is queued.
  std::optional<T> try_recv() {
    if (!state_) return std::nullopt;
    std::optional<T> out;
    {
      std::lock_guard lock(state_->mu);
      if (state_->items.empty()) return std::nullopt;
      out.emplace(std::move(state_->items.front()));
      state_->items.pop_front();
    }
    state_->writable.notify_one();
    return out;
  }

 private:
  std::expected<T, RecvError> recv_impl(
      std::stop_token stop, std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!state_) return std::unexpected(RecvError::kClosed);
    std::unique_lock lock(state_->mu);
    auto ready = [&] { return !state_->items.empty() || state_->ended(); };
    bool ok = deadline ? state_->readable.wait_until(lock, stop, *deadline, ready)
                       : state_->readable.wait(lock, stop, ready);
    if (!ok) {
      return std::unexpected(stop.stop_requested() ? RecvError::kStopped : RecvError::kTimeout);
    }
    if (state_->items.empty()) return std::unexpected(RecvError::kClosed);
    T value = std::move(state_->items.front());
    state_->items.pop_front();
    lock.unlock();
    state_->writable.notify_one();
    return value;
  }

  std::shared_ptr<detail::QueueState<T>> state_;
};

/// Makes a queue holding at most `capacity` items (0: unbounded).
template <class T>
std::pair<Sender<T>, Receiver<T>> make_queue(std::size_t capacity) {
  auto state = std::make_shared<detail::QueueState<T>>(capacity);
  Sender<T> tx(state);
  return {std::move(tx), Receiver<T>(std::move(state))};
}

}  // namespace kiv::base
