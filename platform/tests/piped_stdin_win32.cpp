/*
 * Swaps the process's standard input handle for the reading end of an anonymous pipe, saving the
 * old handle for the destructor to restore.
 */
#include "platform/tests/piped_stdin.hpp"

#include <windows.h>

#include <gtest/gtest.h>

namespace kiv::platform {

struct PipedStdin::Impl {
  HANDLE saved = nullptr;
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
};

PipedStdin::PipedStdin() : impl_(std::make_unique<Impl>()) {
  EXPECT_TRUE(::CreatePipe(&impl_->reader, &impl_->writer, nullptr, 0));
  impl_->saved = ::GetStdHandle(STD_INPUT_HANDLE);
  EXPECT_TRUE(::SetStdHandle(STD_INPUT_HANDLE, impl_->reader));
}

PipedStdin::~PipedStdin() {
  close_writer();
  ::SetStdHandle(STD_INPUT_HANDLE, impl_->saved);
  // The reader is closed only once the saved handle is back, so standard input never names a
  // closed handle.
  if (impl_->reader != nullptr) ::CloseHandle(impl_->reader);
}

void PipedStdin::write(std::string_view bytes) {
  DWORD written = 0;
  EXPECT_TRUE(::WriteFile(impl_->writer, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                          nullptr));
  EXPECT_EQ(written, bytes.size());
}

void PipedStdin::close_writer() {
  if (impl_->writer != nullptr) ::CloseHandle(impl_->writer);
  // Nulling the handle makes later calls, the destructor's too, do nothing.
  impl_->writer = nullptr;
}

}  // namespace kiv::platform
