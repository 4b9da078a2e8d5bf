#pragma once
// HubMessageAssembly: puts one hub message back together from the pieces that the socket's reads
// give, so that only whole text messages within kMaxHubMessageBytes reach the parser.
//
//   HubMessageAssembly assembly;
//   assembly.add(piece);                                   // for every piece read
//   if (done) if (auto text = assembly.complete(is_text)) parse(*text);

#include <optional>
#include <string>
#include <string_view>

namespace kiv::relay {

/// The hub message being read. It keeps at most kMaxHubMessageBytes: a message that grows past
/// them is dropped whole, while its remaining pieces are still taken in and skipped.
class HubMessageAssembly {
 public:
  /// Takes the next piece of the message being read.
  void add(std::string_view piece);

  /// The message is complete: gives its text when it is a text message within the limit (none
  /// for a binary or oversize one), and starts on the next message.
  std::optional<std::string> complete(bool is_text);

 private:
  std::string text_;
  bool oversize_ = false;  // the message passed the limit; text_ is empty until it is complete
};

}  // namespace kiv::relay
