/*
 * Draws a turning braille mark and the message on stderr. The constructor starts a jthread that
 * runs draw until stop is requested. clear stops and joins that thread, then erases the line, and
 * the destructor calls clear, so the erase always comes after the last frame. start_spinner makes
 * a spinner only when stderr shows styles.
 */
#include "console/src/spinner.hpp"

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "console/src/vt.hpp"
#include "platform/src/console_styles.hpp"
#include "platform/src/std_streams.hpp"

namespace kiv::console {
namespace {

constexpr std::array<std::string_view, 30> kFrames = {
    "⠁", "⠁", "⠉", "⠙", "⠚", "⠒", "⠂", "⠂", "⠒", "⠲", "⠴", "⠤", "⠄", "⠄", "⠤",
    "⠠", "⠠", "⠤", "⠦", "⠖", "⠒", "⠐", "⠐", "⠒", "⠓", "⠋", "⠉", "⠈", "⠈", " "};
constexpr auto kTick = std::chrono::milliseconds(80);

void draw_line(std::string_view text) {
  (void)platform::write_all(platform::StdStream::kErr, text);
}

}  // namespace

Spinner::Spinner(std::string message)
    : message_(std::move(message)), ticker_([this](std::stop_token stop) { draw(stop); }) {}

Spinner::~Spinner() { clear(); }

void Spinner::clear() {
  // After the first clear the thread is joined and no longer joinable, so a second call, such as
  // the destructor's, writes nothing.
  if (!ticker_.joinable()) return;
  ticker_.request_stop();
  ticker_.join();
  // The line is erased only after join, so no frame from the thread can be drawn after the erase.
  draw_line(kClearLine);
}

void Spinner::draw(std::stop_token stop) {
  std::mutex mutex;
  // Nothing ever notifies this wait, and its predicate is always false, so it returns after kTick,
  // or early once stop is requested.
  std::condition_variable_any wake;
  // The last frame is the blank one shown when finished, so the turn skips it.
  for (std::size_t frame = 0; !stop.stop_requested(); frame = (frame + 1) % (kFrames.size() - 1)) {
    // kClearLine erases first, so the end of a longer earlier line is not left behind.
    draw_line(std::string(kClearLine) + std::string(kFrames[frame]) + " " + message_);
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, kTick, [] { return false; });
  }
}

std::unique_ptr<Spinner> start_spinner(std::string_view message) {
  if (!platform::console_shows_styles(platform::StdStream::kErr)) return nullptr;
  return std::make_unique<Spinner>(std::string(message));
}

}  // namespace kiv::console
