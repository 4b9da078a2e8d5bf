#pragma once
// RawConsole: the one owner of the console's raw mode and of its alternate screen.

#include <expected>
#include <utility>

#include "platform/src/os_error.hpp"
#include "platform/src/raw_mode.hpp"

namespace kiv::console {

/// The console in raw mode for as long as it lives, on its alternate screen when the program
/// asks for it or a program shown in it went there. However the program ends (restore(),
/// destruction as an exception unwinds, a fatal signal, std::terminate), the console gets its
/// modes back and leaves the alternate screen when it is on it; after a program that used the
/// screen, the screen modes it may have left on are reset too (kResetScreenModes).
class RawConsole {
 public:
  /// What the program does with the screen: draws on it, or only reads keys (a prompt), in
  /// which case a restore leaves the screen alone.
  enum class Use { kScreen, kKeysOnly };

  static std::expected<RawConsole, platform::OsError> enable(Use use);

  /// Switches to the alternate screen; a failure gives the console back.
  std::expected<void, platform::OsError> enter_alternate_screen();

  /// Where a program shown in the console left the screen (see AlternateScreenWatch).
  void set_alternate_screen(bool on) { raw_.set_alternate_screen(on); }

  /// Gives the console back; later calls do nothing. Errors are ignored: there is nothing
  /// better to do with them.
  void restore() { raw_.restore(); }

 private:
  explicit RawConsole(platform::RawModeGuard raw) : raw_(std::move(raw)) {}
  platform::RawModeGuard raw_;
};

}  // namespace kiv::console
