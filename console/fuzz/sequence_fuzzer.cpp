// libFuzzer target for the console's sequence scanner: any bytes split into pieces that tile
// them, each sequence begun by ESC and each run of text free of it, and the scanner fed byte
// by byte ends as many sequences, in the same ways, as the pieces say.

#include <cstddef>
#include <cstdint>
#include <string_view>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(ends_of_pieces(bytes) == ends_of_stream(bytes));
  return 0;
}
