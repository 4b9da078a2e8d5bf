#pragma once
// ByteBudget: bytes held by several owners at once, against one budget.

#include <atomic>
#include <cstddef>

namespace kiv::base {

/// A count of bytes held, shared by everything that holds them, against one budget. An owner
/// takes bytes before it holds them and gives them back when it lets go; a take that does not
/// fit is refused, unless the owner counts them whatever the budget says (for the small
/// allowances its caller bounds otherwise). Safe to use from any thread.
class ByteBudget {
 public:
  explicit ByteBudget(std::size_t budget) : budget_(budget) {}
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  std::size_t budget() const { return budget_; }
  std::size_t held() const { return held_.load(); }
  /// Whether `bytes` more would fit now.
  bool has_room(std::size_t bytes) const { return held_.load() + bytes <= budget_; }

  /// Takes `bytes`; false, taking nothing, when they do not fit.
  bool try_take(std::size_t bytes);
  /// Counts `bytes` as held whether they fit or not.
  void take(std::size_t bytes) { held_ += bytes; }
  void give_back(std::size_t bytes) { held_ -= bytes; }

 private:
  const std::size_t budget_;
  std::atomic<std::size_t> held_{0};
};

}  // namespace kiv::base
