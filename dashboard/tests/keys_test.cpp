/*
 * Checks KeyDecoder, which turns raw console input into keys. feed takes bytes along with the time
 * they arrived. next hands out the keys decoded as of a given time, and it holds a lone Esc or an
 * unfinished sequence until 30 ms after its last byte.
 */
#include "dashboard/src/keys.hpp"

#include <gtest/gtest.h>

namespace kiv::dashboard {
namespace {

using namespace std::chrono_literals;
using Clock = KeyDecoder::Clock;

// Feeds the pieces 1 ms apart, then reads keys at `read_after` past the last piece.
std::vector<Key> decode(const std::vector<std::string>& pieces, Clock::duration read_after) {
  KeyDecoder decoder;
  // Pieces arrive at 1 ms, 2 ms and so on from the clock's epoch, so read_after counts from the
  // last piece.
  Clock::time_point t{};
  for (const auto& piece : pieces) {
    t += 1ms;
    decoder.feed(piece, t);
  }
  std::vector<Key> keys;
  while (auto key = decoder.next(t + read_after)) keys.push_back(*key);
  return keys;
}

TEST(KeyDecoder, Keys) {
  const Key up{KeyKind::kUp}, down{KeyKind::kDown}, esc{KeyKind::kEsc}, ctrl_c{KeyKind::kCtrlC},
      other{KeyKind::kOther};
  auto ch = [](char32_t c) { return Key{KeyKind::kChar, c}; };
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    Clock::duration read_after;
    std::vector<Key> keys;
  };
  const Case cases[] = {
      {"letters", {"qkjQ"}, 0ms, {ch('q'), ch('k'), ch('j'), ch('Q')}},
      {"arrows, both forms", {"\x1b[A\x1b[B\x1bOA\x1bOB"}, 0ms, {up, down, up, down}},
      {"arrow split across reads", {"\x1b", "[", "B"}, 0ms, {down}},
      {"lone Esc waits", {"\x1b"}, 29ms, {}},
      {"lone Esc after 30 ms", {"\x1b"}, 30ms, {esc}},
      {"Esc then a key", {"\x1b\x1b[A"}, 0ms, {esc, up}},
      {"Ctrl+C", {"\x03"}, 0ms, {ctrl_c}},
      {"other sequences swallowed whole",
       {"\x1b[1;5C\x1b[200~x\x1b]11;rgb:0/0/0\x07\x1bOPq"}, 0ms,
       {other, other, ch('x'), other, other, ch('q')}},
      {"Alt with a key", {"\x1bq"}, 0ms, {other}},
      {"unfinished sequence dropped after 30 ms", {"\x1b[12"}, 30ms, {other}},
      {"unfinished sequence held", {"\x1b[12"}, 5ms, {}},
      {"UTF-8 character in pieces", {"\xc3", "\xa9"}, 0ms, {ch(U'é')}},
      {"bad UTF-8", {"\xff", "\xc3q"}, 0ms, {other, other, ch('q')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.pieces, c.read_after), c.keys);
  }
}

}  // namespace
}  // namespace kiv::dashboard
