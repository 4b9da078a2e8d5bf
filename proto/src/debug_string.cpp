// The diagnostic rendering of messages and of the two frame groups.

#include <cctype>

#include "proto/src/debug_writer.hpp"
#include "proto/src/json_form.hpp"
#include "proto/src/message_list.hpp"

namespace kiv::proto {
namespace detail {

std::string upper_camel(std::string_view snake) {
  std::string out;
  bool start = true;
  for (const char c : snake) {
    if (c == '_') {
      start = true;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(static_cast<char>(start ? std::toupper(byte) : std::tolower(byte)));
    start = false;
  }
  return out;
}

}  // namespace detail

template <class M>
std::string debug_string(const M& message) {
  std::string out;
  detail::append_debug_message(out, message);
  return out;
}

namespace {

/// The oneof group that is the last field of `Frame`, rendered as Member(Message { ... }).
template <class Frame, class Group>
std::string debug_group(const Group& group) {
  if (group.index() == 0) return "None";
  constexpr auto& fields = schema::MessageInfo<Frame>::fields;
  std::string out;
  detail::append_debug_member(
      out, std::get<std::tuple_size_v<std::decay_t<decltype(fields)>> - 1>(fields), group);
  return out;
}

}  // namespace

std::string debug_string(const Answer& answer) { return debug_group<DaemonFrame>(answer); }
std::string debug_string(const Call& call) { return debug_group<ClientFrame>(call); }

#define KIV_INSTANTIATE(M) template std::string debug_string<M>(const M&);
KIV_PROTO_MESSAGES(KIV_INSTANTIATE)
#undef KIV_INSTANTIATE

}  // namespace kiv::proto
