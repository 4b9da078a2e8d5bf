#pragma once
// ClientMemory: the one budget for the bytes the daemon holds for its clients.

#include <atomic>
#include <cstddef>
#include <string>

namespace kiv::demon {

/// The bytes the daemon holds for all of its clients together (frames encoded and not yet
/// written, and the buffers kept to encode the next ones into), against one budget. Output is
/// not counted here: every attachment reads its terminal's own buffer. Each connection may hold
/// a small allowance whatever the budget says (kConnectionAllowance), so that an error answer
/// or the end of a stream can always be sent; past the allowance, bytes come out of the budget
/// or are refused. Held therefore stays under the budget plus one allowance per connection.
/// Safe to use from any thread.
class ClientMemory {
 public:
  explicit ClientMemory(std::size_t budget) : budget_(budget) {}

  /// Set before the daemon serves.
  void set_budget(std::size_t budget) { budget_ = budget; }
  std::size_t budget() const { return budget_; }
  std::size_t held() const { return held_.load(); }

  /// Takes `bytes` out of the budget; false, taking nothing, when they do not fit.
  bool try_take(std::size_t bytes);
  /// Counts `bytes` as held whether they fit or not (a connection's allowance).
  void take(std::size_t bytes) { held_ += bytes; }
  void give_back(std::size_t bytes) { held_ -= bytes; }
  /// Whether `bytes` more would fit in the budget now.
  bool has_room(std::size_t bytes) const { return held_.load() + bytes <= budget_; }

 private:
  std::atomic<std::size_t> budget_;
  std::atomic<std::size_t> held_{0};
};

/// What a connection may hold whatever the budget says.
inline constexpr std::size_t kConnectionAllowance = 64 * 1024;
/// The room one frame of terminal output takes: 49,152 bytes in base64, the frame around
/// them, in the buffer that holds them.
inline constexpr std::size_t kOutputFrameRoom = 128 * 1024;

/// The answer given instead of one that does not fit in the budget, or to an attach while
/// the budget is spent: "unavailable", saying how much is held and what to do about it.
std::string memory_spent_message(const ClientMemory& memory);
inline constexpr const char* kMemorySpentHint =
    "a client that stopped reading its terminal holds it: end that client, then try again";

}  // namespace kiv::demon
