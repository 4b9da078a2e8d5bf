// Messages as in-memory JSON values.

#include "proto/src/json_form.hpp"
#include "proto/src/message_list.hpp"
#include "proto/src/value_writer.hpp"

namespace kiv::proto {

template <class M>
std::expected<nlohmann::json, WriteError> to_value(const M& message) {
  return detail::message_to_value(message);
}

// Explicit instantiation for each message KIV_PROTO_MESSAGES lists, so callers can link against
// to_value while its body stays in this file.
#define KIV_INSTANTIATE(M) template std::expected<nlohmann::json, WriteError> to_value<M>(const M&);
KIV_PROTO_MESSAGES(KIV_INSTANTIATE)
#undef KIV_INSTANTIATE

}  // namespace kiv::proto
