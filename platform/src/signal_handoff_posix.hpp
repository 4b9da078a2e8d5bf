#pragma once
// SignalHandoff: a handler put in front of some signals that, once it has done its part,
// hands each signal back to what it did before (ending the process, or an earlier handler).

#include <array>
#include <csignal>
#include <cstddef>

namespace kiv::platform {

/// The dispositions a handler took over from `N` signals, kept in a plain global so that the
/// handler can reach them. A signal the process ignores (nohup, a background job) is left
/// ignored and never handed to the handler.
template <std::size_t N>
class SignalHandoff {
 public:
  constexpr explicit SignalHandoff(std::array<int, N> signals) : signals_(signals) {}

  /// Puts `handler` in front of every signal not ignored.
  void install(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < N; ++i) {
      if (::sigaction(signals_[i], nullptr, &previous_[i]) != 0) continue;
      if (previous_[i].sa_handler == SIG_IGN) continue;
      installed_[i] = ::sigaction(signals_[i], &action, nullptr) == 0;
    }
  }

  /// Puts back what every signal did before install.
  void restore() {
    for (std::size_t i = 0; i < N; ++i) {
      if (installed_[i]) ::sigaction(signals_[i], &previous_[i], nullptr);
      installed_[i] = false;
    }
  }

  /// From inside the handler (async-signal-safe: sigaction and raise only): puts back the
  /// earlier disposition of `signal_number` and raises it again. It is blocked while the
  /// handler runs, and delivered with that disposition when the handler returns.
  void hand_back(int signal_number) {
    for (std::size_t i = 0; i < N; ++i) {
      if (signals_[i] == signal_number) ::sigaction(signal_number, &previous_[i], nullptr);
    }
    ::raise(signal_number);
  }

 private:
  std::array<int, N> signals_;
  std::array<struct sigaction, N> previous_{};
  std::array<bool, N> installed_{};
};

}  // namespace kiv::platform
