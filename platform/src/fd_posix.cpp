#include "platform/src/fd.hpp"

#include <unistd.h>

namespace kiv::platform {

void Fd::reset(int fd) {
  if (fd_ >= 0) {
    // close() must not be retried on EINTR: the descriptor is gone either way.
    ::close(fd_);
  }
  fd_ = fd;
}

}  // namespace kiv::platform
