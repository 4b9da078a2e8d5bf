/*
 * Appends pieces into text_ until the message is complete; once it exceeds kMaxHubMessageBytes,
 * later pieces are ignored until complete resets both fields.
 */
#include "relay/src/hub_message_assembly.hpp"

#include <utility>

#include "relay/src/wire.hpp"

namespace kiv::relay {

void HubMessageAssembly::add(std::string_view piece) {
  if (oversize_) return;
  text_.append(piece);
  if (text_.size() > kMaxHubMessageBytes) {
    oversize_ = true;
    text_ = std::string();  // gives the memory back, not only the length
  }
}

std::optional<std::string> HubMessageAssembly::complete(bool is_text) {
  std::optional<std::string> whole;
  // A moved-from string is valid but unspecified, so the clear below is what guarantees the next
  // message starts empty.
  if (is_text && !oversize_) whole = std::move(text_);
  text_.clear();
  oversize_ = false;
  return whole;
}

}  // namespace kiv::relay
