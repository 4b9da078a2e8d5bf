// Reading messages from their JSON text.

#include "proto/src/json_form.hpp"
#include "proto/src/message_list.hpp"
#include "proto/src/text_reader.hpp"

namespace kiv::proto {

// Parses one message of type M, then lets the reader finish, so a read error is reported before
// the text after the object is checked.
template <class M>
std::expected<M, ReadError> read_json(std::string_view text) {
  json::Reader reader(text);
  auto message = detail::read_message<M>(reader);
  if (!message) return message;
  if (auto ok = reader.finish(); !ok) return std::unexpected(ok.error());
  return message;
}

// One explicit instantiation per entry of KIV_PROTO_MESSAGES.
#define KIV_INSTANTIATE(M) template std::expected<M, ReadError> read_json<M>(std::string_view);
KIV_PROTO_MESSAGES(KIV_INSTANTIATE)
#undef KIV_INSTANTIATE

}  // namespace kiv::proto
