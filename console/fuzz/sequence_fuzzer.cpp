// libFuzzer target for the console's sequence scanner and its readers: any bytes split into
// pieces that tile them, each sequence begun by ESC and each run of text free of it, and the
// scanner fed byte by byte ends as many sequences, in the same ways, as the pieces say. The
// readers of output give the same whatever the pieces the bytes come in, the replay filter
// only leaves bytes out, and the key decoder gives out every byte it was fed.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <string>

#include "console/src/alternate_screen.hpp"
#include "console/src/key_decoder.hpp"
#include "console/src/replay_filter.hpp"
#include "console/src/sequence_scanner.hpp"
#include "console/src/vt.hpp"

namespace {

using kiv::console::ByteRole;
using kiv::console::SequenceEnd;

/// How many sequences ended in each way.
struct Ends {
  std::size_t whole = 0, cancelled = 0, cut = 0;
  bool operator==(const Ends&) const = default;
};

void check(bool holds) {
  if (!holds) __builtin_trap();
}

Ends ends_of_pieces(std::string_view bytes) {
  Ends ends;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const auto piece = kiv::console::first_piece(rest);
    check(!piece.bytes.empty() && piece.bytes.data() == rest.data());
    if (piece.is_sequence) {
      check(piece.bytes.front() == kiv::console::kEsc);
      if (piece.end == SequenceEnd::kWhole) ++ends.whole;
      if (piece.end == SequenceEnd::kCancelled) ++ends.cancelled;
      if (piece.end == SequenceEnd::kCutShort) ++ends.cut;
      if (piece.end == SequenceEnd::kOpen) check(piece.bytes.size() == rest.size());
      if (piece.kind == kiv::console::SequenceKind::kCsi && piece.end == SequenceEnd::kWhole)
        (void)kiv::console::read_control_sequence(piece.bytes);
    } else {
      check(piece.bytes.find(kiv::console::kEsc) == std::string_view::npos);
    }
    rest.remove_prefix(piece.bytes.size());
  }
  return ends;
}

Ends ends_of_stream(std::string_view bytes) {
  Ends ends;
  kiv::console::SequenceScanner scanner;
  for (const char byte : bytes) {
    const auto step = scanner.feed(byte);
    if (step.cut) ++ends.cut;
    if (step.role == ByteRole::kEnd) ++ends.whole;
    if (step.role == ByteRole::kCancelled) ++ends.cancelled;
    check(!step.cut || step.role != ByteRole::kText);
  }
  return ends;
}

bool is_subsequence(std::string_view part, std::string_view whole) {
  std::size_t at = 0;
  for (const char byte : whole) {
    if (at < part.size() && part[at] == byte) ++at;
  }
  return at == part.size();
}

void check_readers(std::string_view bytes, std::size_t cut) {
  kiv::console::ReplayFilter whole_filter, cut_filter;
  const std::string whole(whole_filter.take(bytes, true));
  std::string pieces(cut_filter.take(bytes.substr(0, cut), true));
  pieces += cut_filter.take(bytes.substr(cut), true);
  check(whole == pieces);
  check(is_subsequence(whole, bytes));

  kiv::console::AlternateScreenWatch whole_watch, cut_watch;
  whole_watch.see(bytes);
  cut_watch.see(bytes.substr(0, cut));
  cut_watch.see(bytes.substr(cut));
  check(whole_watch.on() == cut_watch.on());

  kiv::console::KeyDecoder keys;
  const kiv::console::KeyDecoder::Clock::time_point start{};
  keys.feed(bytes, start);
  while (keys.next(start + kiv::console::KeyDecoder::kEscWait)) {
  }
  check(keys.pending() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(ends_of_pieces(bytes) == ends_of_stream(bytes));
  if (!bytes.empty()) check_readers(bytes.substr(1), data[0] % size);
  return 0;
}
