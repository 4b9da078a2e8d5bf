#include "console/src/program_output.hpp"

#include "platform/src/std_streams.hpp"

namespace kiv::console {

void ProgramOutput::show(std::string_view data, bool replay) {
  const std::string_view shown = filter_.take(data, replay && !resumed_);
  screen_.see(shown);
  // On before the bytes go out and off after them: a fatal signal in between errs towards
  // leaving the alternate screen rather than stranding the user on it.
  if (screen_.on()) raw_.set_alternate_screen(true);
  (void)platform::write_all(platform::StdStream::kOut, shown);
  if (!screen_.on()) raw_.set_alternate_screen(false);
}

}  // namespace kiv::console
