#include "platform/src/spawn.hpp"
#include "platform/src/spawn_options.hpp"

#include <algorithm>
#include <vector>

#include "platform/src/env.hpp"
#include "platform/src/handle_win32.hpp"
#include "platform/src/os_error_win32.hpp"
#include "platform/src/path_lookup.hpp"
#include "platform/src/spawn_win32.hpp"
#include "platform/src/wait_win32.hpp"
#include "platform/src/wide_win32.hpp"

namespace kiv::platform {

namespace {

/// How long discarding a handle waits for a killed child to end before giving up on it.
constexpr std::chrono::seconds kReapAfterKillLimit{10};

/// The exit code a killed tree gets, as when a user ends a program from the task manager.
constexpr UINT kKilledExitCode = 1;

bool ends_with_ignoring_case(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  text.remove_prefix(text.size() - tail.size());
  return std::equal(text.begin(), text.end(), tail.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

/// The file to run for argv[0]: a name without a separator is searched on PATH (with
/// PATHEXT's extensions), anything else is a path, tried as given and then with ".exe".
std::expected<std::string, OsError> resolve_program(const std::string& name) {
  const bool is_path = name.find_first_of("\\/:") != std::string::npos;
  std::optional<std::string> found;
  if (!is_path) {
    found = find_on_path(name, get_env("PATH").value_or(""));
  } else {
    for (const std::string& candidate : {name, name + ".exe"}) {
      const DWORD attributes = ::GetFileAttributesW(to_wide(candidate).c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        found = candidate;
        break;
      }
    }
  }
  if (!found) return std::unexpected(os_error_from_win32(ERROR_FILE_NOT_FOUND, "spawn", name));
  // cmd.exe would read the arguments of a batch file with its own rules, under which no
  // quoting keeps an argument from being taken as a command: batch files are not started.
  if (ends_with_ignoring_case(*found, ".bat") || ends_with_ignoring_case(*found, ".cmd")) {
    return std::unexpected(os_error(OsErrorKind::kInvalid, "spawn", name));
  }
  return *found;
}

/// One argument quoted for CommandLineToArgvW: backslashes are literal except before a quote.
void append_quoted(std::wstring& out, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    out += arg;
    return;
  }
  out += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
}

/// Case-insensitive name order, as the system sorts environment blocks.
bool name_less(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
}

bool same_name(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

/// The name of an environment entry; entries like "=C:=C:\dir" keep their leading "=".
std::wstring entry_name(const std::wstring& entry) {
  const auto eq = entry.find(L'=', 1);
  return entry.substr(0, eq);
}

/// Our environment without `unset`, with `extra` on top (the last of a repeated name wins),
/// as a sorted block of "NAME=value" texts ending in two NULs.
std::wstring child_environment(const std::vector<EnvVar>& extra,
                               const std::vector<std::string>& unset) {
  std::vector<std::wstring> replaced;
  for (const auto& name : unset) replaced.push_back(to_wide(name));
  for (const auto& var : extra) replaced.push_back(to_wide(var.name));
  auto is_replaced = [&](const std::wstring& name) {
    return std::ranges::any_of(replaced, [&](const std::wstring& r) { return same_name(r, name); });
  };
  std::vector<std::wstring> entries;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
      std::wstring text(entry);
      if (!is_replaced(entry_name(text))) entries.push_back(std::move(text));
    }
    ::FreeEnvironmentStringsW(block);
  }
  std::vector<std::wstring> taken;
  for (auto it = extra.rbegin(); it != extra.rend(); ++it) {
    const std::wstring name = to_wide(it->name);
    if (std::ranges::any_of(taken, [&](const std::wstring& t) { return same_name(t, name); }))
      continue;
    taken.push_back(name);
    entries.push_back(name + L"=" + to_wide(it->value));
  }
  std::ranges::stable_sort(entries, [](const std::wstring& a, const std::wstring& b) {
    return name_less(entry_name(a), entry_name(b));
  });
  std::wstring out;
  for (const auto& entry : entries) {
    out += entry;
    out += L'\0';
  }
  out += L'\0';
  return out;
}

/// An inheritable handle opened on `path` ("NUL" for the null device).
std::expected<OsHandle, OsError> open_inheritable(const std::string& path, DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  OsHandle file =
      adopt_handle(::CreateFileW(to_wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(last_os_error("open", path));
  return file;
}

/// An inheritable copy of `handle`.
std::expected<OsHandle, OsError> inheritable_copy(HANDLE handle) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    return std::unexpected(last_os_error("duplicate a handle"));
  }
  return adopt_handle(copy);
}

/// The three standard handles a child gets, owned until the child has its copies.
struct StdHandles {
  OsHandle in, out, err;
};

std::expected<StdHandles, OsError> std_handles(const SpawnOptions& options, bool foreground) {
  StdHandles h;
  auto copy_of = [](DWORD which) -> std::expected<OsHandle, OsError> {
    const HANDLE ours = ::GetStdHandle(which);
    if (ours == nullptr || ours == INVALID_HANDLE_VALUE) return OsHandle();
    return inheritable_copy(ours);
  };
  auto in = foreground ? copy_of(STD_INPUT_HANDLE)
            : options.stdin_path.empty()
                ? open_inheritable("NUL", GENERIC_READ)
                : open_inheritable(options.stdin_path, GENERIC_READ | GENERIC_WRITE);
  if (!in) return std::unexpected(in.error());
  h.in = std::move(*in);
  switch (options.output) {
    case OutputMode::kNull: {
      auto null = open_inheritable("NUL", GENERIC_WRITE);
      if (!null) return std::unexpected(null.error());
      h.out = std::move(*null);
      break;
    }
    case OutputMode::kInherit: {
      auto out = copy_of(STD_OUTPUT_HANDLE);
      if (!out) return std::unexpected(out.error());
      auto err = copy_of(STD_ERROR_HANDLE);
      if (!err) return std::unexpected(err.error());
      h.out = std::move(*out);
      h.err = std::move(*err);
      break;
    }
    case OutputMode::kSameAsStdin: break;
    case OutputMode::kHandles: {
      auto out = inheritable_copy(handle_of(*options.stdout_to));
      if (!out) return std::unexpected(out.error());
      h.out = std::move(*out);
      // A handle of its own even onto the same file: a child that points one of its streams
      // elsewhere closes that stream's handle, which must not be the other's too.
      auto err = inheritable_copy(handle_of(*options.stderr_to));
      if (!err) return std::unexpected(err.error());
      h.err = std::move(*err);
      break;
    }
  }
  return h;
}

/// Frees a process-thread attribute list when it goes out of scope.
class AttributeList {
 public:
  static std::expected<AttributeList, OsError> create(DWORD count) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, count, 0, &size);
    AttributeList list(size);
    if (!::InitializeProcThreadAttributeList(list.get(), count, 0, &size)) {
      return std::unexpected(last_os_error("spawn"));
    }
    list.initialized_ = true;
    return list;
  }
  AttributeList(AttributeList&& other) noexcept
      : storage_(std::move(other.storage_)),
        initialized_(std::exchange(other.initialized_, false)) {}
  ~AttributeList() {
    if (initialized_) ::DeleteProcThreadAttributeList(get());
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  }

 private:
  explicit AttributeList(SIZE_T size) : storage_(size) {}
  std::vector<std::byte> storage_;
  bool initialized_ = false;
};

/// A job object that ends every process in it when its last handle closes.
std::expected<OsHandle, OsError> kill_on_close_job() {
  OsHandle job = adopt_handle(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return std::unexpected(last_os_error("create a job object"));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(handle_of(job), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
    return std::unexpected(last_os_error("set up a job object"));
  }
  return job;
}

ExitStatus status_of(DWORD code) {
  // Windows codes are 32 bits; those with the highest bit set (NTSTATUS ends) read negative.
  return ExitStatus{.code = static_cast<std::int32_t>(code), .signal = std::nullopt};
}

}  // namespace

std::optional<std::wstring> command_line(const std::vector<std::string>& argv) {
  std::wstring line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::wstring arg = to_wide(argv[i]);
    if (i == 0) {
      // The program name ends at the next quote or blank: it is quoted whole, never escaped.
      if (arg.find(L'"') != std::wstring::npos) return std::nullopt;
      line += L'"' + arg + L'"';
      continue;
    }
    line += L' ';
    append_quoted(line, arg);
  }
  return line;
}

std::expected<Child, OsError> launch(const SpawnOptions& options, const LaunchMode& mode) {
  const std::string program = options.argv.empty() ? std::string() : options.argv[0];
  if (!valid_spawn_options(options))
    return std::unexpected(os_error(OsErrorKind::kInvalid, "spawn", program));
  // Checked here so that a missing directory is named, not mistaken for a missing program.
  std::wstring cwd;
  if (!options.cwd.empty()) {
    cwd = to_wide(options.cwd);
    const DWORD attributes = ::GetFileAttributesW(cwd.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
      return std::unexpected(last_os_error("chdir", options.cwd));
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return std::unexpected(os_error_from_win32(ERROR_DIRECTORY, "chdir", options.cwd));
    }
  }
  auto path = mode.program.empty() ? resolve_program(program)
                                   : std::expected<std::string, OsError>(mode.program);
  if (!path) return std::unexpected(path.error());
  auto line = command_line(options.argv);
  if (!line) return std::unexpected(os_error(OsErrorKind::kInvalid, "spawn", program));
  std::wstring environment = child_environment(options.env, options.unset_env);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  // On a pseudo console the standard handles stay null: the console provides them, and none
  // of ours leak in.
  StdHandles handles;
  std::vector<HANDLE> inherited;
  if (mode.console == nullptr) {
    auto made = std_handles(options, mode.foreground);
    if (!made) return std::unexpected(made.error());
    handles = std::move(*made);
    const HANDLE in = handle_of(handles.in);
    const HANDLE out = handles.out ? handle_of(handles.out) : in;
    const HANDLE err = handles.err ? handle_of(handles.err) : out;
    startup.StartupInfo.hStdInput = handles.in ? in : nullptr;
    startup.StartupInfo.hStdOutput =
        handles.out || options.output == OutputMode::kSameAsStdin ? out : nullptr;
    startup.StartupInfo.hStdError = startup.StartupInfo.hStdOutput ? err : nullptr;
    for (HANDLE h : {startup.StartupInfo.hStdInput, startup.StartupInfo.hStdOutput,
                     startup.StartupInfo.hStdError}) {
      // The list must name each handle once.
      if (h != nullptr && h != INVALID_HANDLE_VALUE &&
          std::ranges::find(inherited, h) == inherited.end()) {
        inherited.push_back(h);
      }
    }
  }
  auto attributes = AttributeList::create(2);
  if (!attributes) return std::unexpected(attributes.error());
  if (!inherited.empty() &&
      !::UpdateProcThreadAttribute(attributes->get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                   inherited.data(), inherited.size() * sizeof(HANDLE), nullptr,
                                   nullptr)) {
    return std::unexpected(last_os_error("spawn", program));
  }
  if (mode.console != nullptr &&
      !::UpdateProcThreadAttribute(attributes->get(), 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE,
                                   mode.console, sizeof(HPCON), nullptr, nullptr)) {
    return std::unexpected(last_os_error("spawn", program));
  }
  startup.lpAttributeList = attributes->get();

  auto job = kill_on_close_job();
  if (!job) return std::unexpected(job.error());

  DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  // Its own process group keeps our console's Ctrl+C away from it; without a console of
  // ours to share, it gets a hidden one rather than a window of its own.
  if (!mode.foreground) flags |= CREATE_NEW_PROCESS_GROUP;
  if (!mode.foreground && mode.console == nullptr && options.output != OutputMode::kInherit) {
    flags |= CREATE_NO_WINDOW;
  }
  PROCESS_INFORMATION started{};
  const std::wstring application = to_wide(*path);
  if (!::CreateProcessW(application.c_str(), line->data(), nullptr, nullptr,
                        inherited.empty() ? FALSE : TRUE, flags, environment.data(),
                        cwd.empty() ? nullptr : cwd.c_str(), &startup.StartupInfo, &started)) {
    return std::unexpected(last_os_error("spawn", program));
  }
  OsHandle process = adopt_handle(started.hProcess);
  const OsHandle thread = adopt_handle(started.hThread);
  // In the job before its first instruction, so that everything it starts is in it too.
  if (!::AssignProcessToJobObject(handle_of(*job), handle_of(process))) {
    OsError error = last_os_error("spawn", program);
    ::TerminateProcess(handle_of(process), kKilledExitCode);
    return std::unexpected(std::move(error));
  }
  if (::ResumeThread(handle_of(thread)) == static_cast<DWORD>(-1)) {
    OsError error = last_os_error("spawn", program);
    ::TerminateJobObject(handle_of(*job), kKilledExitCode);
    return std::unexpected(std::move(error));
  }
  return NativeHandle::make_child(static_cast<ProcessId>(started.dwProcessId), std::move(process),
                                  std::move(*job));
}

std::expected<Child, OsError> spawn(const SpawnOptions& options) {
  return launch(options, LaunchMode{});
}

std::expected<std::optional<ExitStatus>, OsError> Child::try_wait() {
  if (status_) return status_;
  if (pid_ < 0) return std::unexpected(os_error(OsErrorKind::kNoProcess, "wait"));
  const DWORD rc = ::WaitForSingleObject(handle_of(exit_handle_), 0);
  if (rc == WAIT_TIMEOUT) return std::nullopt;
  if (rc != WAIT_OBJECT_0) return std::unexpected(last_os_error("wait", std::to_string(pid_)));
  DWORD code = 0;
  if (!::GetExitCodeProcess(handle_of(exit_handle_), &code)) {
    return std::unexpected(last_os_error("wait", std::to_string(pid_)));
  }
  status_ = status_of(code);
  return status_;
}

std::expected<ExitStatus, OsError> Child::wait() {
  if (status_) return *status_;
  if (pid_ < 0) return std::unexpected(os_error(OsErrorKind::kNoProcess, "wait"));
  if (::WaitForSingleObject(handle_of(exit_handle_), INFINITE) != WAIT_OBJECT_0) {
    return std::unexpected(last_os_error("wait", std::to_string(pid_)));
  }
  auto status = try_wait();
  if (!status) return std::unexpected(status.error());
  return **status;
}

std::expected<WaitReady, OsError> Child::wait_event(
    const Wakeup* wake, std::optional<std::chrono::steady_clock::time_point> deadline) const {
  if (status_) return WaitReady{.exited = true, .woken = wake && wake->is_signaled()};
  if (pid_ < 0) return std::unexpected(os_error(OsErrorKind::kNoProcess, "wait"));
  auto ready = wake ? wait_any({handle_of(exit_handle_), handle_of(*wake)}, deadline)
                    : wait_any({handle_of(exit_handle_)}, deadline);
  if (!ready) return std::unexpected(ready.error());
  if (!*ready) return WaitReady{};
  // Report both when both hold, as a poll would.
  const bool exited = ::WaitForSingleObject(handle_of(exit_handle_), 0) == WAIT_OBJECT_0;
  return WaitReady{.exited = exited, .woken = wake && wake->is_signaled()};
}

// The job holds the child's whole tree; terminating it ends every process in it.
std::expected<void, OsError> Child::kill() {
  if (!owns_pid())
    return std::unexpected(os_error(OsErrorKind::kNoProcess, "kill", std::to_string(pid_)));
  if (!::TerminateJobObject(handle_of(tree_handle_), kKilledExitCode)) {
    return std::unexpected(last_os_error("kill", std::to_string(pid_)));
  }
  return {};
}

// A Windows program has no session to hang up: what tells a program on a pseudo console that
// its terminal has gone is the console's close, which the Pty does when it is destroyed.
std::expected<void, OsError> Child::end_session() {
  return std::unexpected(
      os_error(OsErrorKind::kInvalid, "end the session of", std::to_string(pid_)));
}

void Child::detach() {
  if (tree_handle_) {
    // Closing the job must not end the detached program.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    ::SetInformationJobObject(handle_of(tree_handle_), JobObjectExtendedLimitInformation, &limits,
                              sizeof limits);
  }
  pid_ = -1;
  exit_handle_.reset();
  tree_handle_.reset();
}

void Child::kill_and_reap() {
  if (!owns_pid()) return;
  (void)kill();
  // An unkillable child (stuck in a driver) is left behind rather than blocking forever.
  auto ready = wait_event(nullptr, std::chrono::steady_clock::now() + kReapAfterKillLimit);
  if (ready && ready->exited) (void)try_wait();
}

}  // namespace kiv::platform
