#pragma once
// Fifo<T>: first in, first out, on one ring of slots that is used again.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace kiv::base {

/// Items first in, first out, kept in a ring of slots that grows to the most items held at
/// once and is then used again: a queue in steady flow allocates nothing (a std::deque takes
/// and frees a block every few items). Emptied while it has more than a few slots, it lets
/// them go, so that a burst does not hold its room for ever.
template <class T>
class Fifo {
 public:
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }

  void push_back(T value) {
    if (count_ == slots_.size()) grow();
    slots_[(head_ + count_) % slots_.size()].emplace(std::move(value));
    ++count_;
  }
  /// The oldest item; the Fifo must not be empty.
  T& front() { return *slots_[head_]; }
  /// Drops the oldest item; the Fifo must not be empty.
  void pop_front() {
    slots_[head_].reset();
    head_ = (head_ + 1) % slots_.size();
    if (--count_ == 0) {
      head_ = 0;
      if (slots_.size() > kKeptSlots) slots_ = Slots();
    }
  }
  /// Drops every item and the room they took.
  void clear() {
    slots_ = Slots();
    head_ = 0;
    count_ = 0;
  }

 private:
  using Slots = std::vector<std::optional<T>>;
  static constexpr std::size_t kFirstSlots = 8;
  static constexpr std::size_t kKeptSlots = 64;

  void grow() {
    Slots grown(std::max(kFirstSlots, slots_.size() * 2));
    for (std::size_t i = 0; i < count_; ++i) {
      grown[i] = std::move(slots_[(head_ + i) % slots_.size()]);
    }
    slots_ = std::move(grown);
    head_ = 0;
  }

  Slots slots_;
  std::size_t head_ = 0;  // the slot of the oldest item
  std::size_t count_ = 0;
};

}  // namespace kiv::base
