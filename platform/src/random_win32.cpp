/*
 * Fills the buffer from BCryptGenRandom's system-preferred generator in chunks, aborting on any
 * failing status.
 */
#include "platform/src/random.hpp"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kiv::platform {

void fill_random(std::span<std::byte> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // The ULONG length cannot hold every size_t, so each call asks for at most 2^30 bytes; 3 GiB
    // takes three calls.
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1u << 30));
    const NTSTATUS status = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data() + done),
                                              chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      std::fputs("kiv: the system random source failed\n", stderr);
      std::abort();
    }
    done += chunk;
  }
}

}  // namespace kiv::platform
