#include "http/src/system_trust.hpp"

namespace kiv::http {

bool roots_in_system_store() { return true; }

}  // namespace kiv::http
