// Writing messages as compact JSON text.

#include "proto/src/json_form.hpp"
#include "proto/src/message_list.hpp"
#include "proto/src/text_writer.hpp"

namespace kiv::proto {

// `out` is cleared before writing and again on failure, so it holds either one whole message or
// nothing, never the partial text the writer leaves behind.
template <class M>
std::expected<void, WriteError> write_json(const M& message, std::string& out) {
  out.clear();
  auto written = detail::write_message(out, message);
  if (!written) out.clear();
  return written;
}

template <class M>
std::expected<std::string, WriteError> write_json(const M& message) {
  std::string out;
  if (auto ok = write_json(message, out); !ok) return std::unexpected(ok.error());
  return out;
}

// Instantiates both overloads for each message in KIV_PROTO_MESSAGES, keeping the template bodies
// in this file.
#define KIV_INSTANTIATE(M)                                                 \
  template std::expected<std::string, WriteError> write_json<M>(const M&); \
  template std::expected<void, WriteError> write_json<M>(const M&, std::string&);
KIV_PROTO_MESSAGES(KIV_INSTANTIATE)
#undef KIV_INSTANTIATE

}  // namespace kiv::proto
