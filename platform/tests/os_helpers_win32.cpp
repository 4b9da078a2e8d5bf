/*
 * Implements the test helpers on Windows with Win32 calls and, where kernel32 has nothing, with
 * ntdll queries looked up by name at run time. Process lists come from a Toolhelp snapshot
 * filtered by is_running. The handle table, thread states and command lines come from ntdll
 * queries whose answer size is not known beforehand, so grow_until_fits retries with larger
 * buffers. Under wine, thread_is_waiting and is_owner_only return none.
 */
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <memory>
#include <vector>

#include "platform/src/current_process.hpp"
#include "platform/src/handle_win32.hpp"
#include "platform/src/os_error_win32.hpp"
#include "platform/src/user.hpp"
#include "platform/src/wide_win32.hpp"
#include "platform/tests/os_helpers.hpp"

namespace kiv::platform {

namespace {

/// ntdll's information queries that kernel32 does not offer, looked up once.
template <class F>
F ntdll_function(const char* name) {
  // GetProcAddress gives null for a missing export, which each caller checks before calling; the
  // cast through void* converts the returned procedure pointer to F.
  return reinterpret_cast<F>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), name)));
}

using QuerySystem = NTSTATUS(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
using QueryProcess = NTSTATUS(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

// Information classes passed to the ntdll queries, the thread state that means waiting, and the
// status a query returns when the buffer is too small.
constexpr ULONG kSystemProcessInformation = 5;
constexpr ULONG kSystemExtendedHandleInformation = 64;
constexpr ULONG kThreadStateWaiting = 5;
constexpr ULONG kProcessCommandLineInformation = 60;
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004);

// One row as the extended handle query writes it; only process_id and handle_value are read.
struct HandleEntry {
  PVOID object;
  ULONG_PTR process_id;
  ULONG_PTR handle_value;
  ULONG granted_access;
  USHORT creator_back_trace_index;
  USHORT object_type_index;
  ULONG handle_attributes;
  ULONG reserved;
};

struct HandleTable {
  ULONG_PTR count;
  ULONG_PTR reserved;
  HandleEntry entries[1];
};

/// Calls `query(buffer, size, &needed)` with a buffer that grows until the answer fits.
template <class Query>
std::vector<std::byte> grow_until_fits(Query query) {
  // Starts at 64 KiB. Each mismatch grows it to twice its size or to the needed size plus 4096,
  // whichever is larger: 65536 with needed 200000 becomes 204096.
  std::vector<std::byte> buffer(1 << 16);
  for (int attempt = 0; attempt < 16; ++attempt) {
    ULONG needed = 0;
    const NTSTATUS status = query(buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    // A non-negative status counts as success; the buffer comes back at its full size, not trimmed
    // to what was written.
    if (status >= 0) return buffer;
    // Any other failure, or a 16th mismatch, gives an empty buffer, which callers take as unknown.
    if (status != kInfoLengthMismatch) return {};
    buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 4096));
  }
  return {};
}

std::vector<PROCESSENTRY32W> all_processes() {
  std::vector<PROCESSENTRY32W> out;
  const OsHandle snapshot = adopt_handle(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return out;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(handle_of(snapshot), &entry); more;
       more = ::Process32NextW(handle_of(snapshot), &entry)) {
    out.push_back(entry);
  }
  return out;
}

bool is_running(DWORD pid) {
  const OsHandle process = adopt_handle(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  // A zero-time wait that times out means the process has not ended; a process that cannot be
  // opened counts as not running.
  return process && ::WaitForSingleObject(handle_of(process), 0) == WAIT_TIMEOUT;
}

/// The argv of process `pid` as its command line gives it; none when it cannot be read.
std::optional<std::vector<std::string>> argv_of(DWORD pid) {
  static const auto query = ntdll_function<QueryProcess>("NtQueryInformationProcess");
  const OsHandle process =
      adopt_handle(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (query == nullptr || !process) return std::nullopt;
  auto buffer = grow_until_fits([&](void* data, ULONG size, ULONG* needed) {
    return query(handle_of(process), kProcessCommandLineInformation, data, size, needed);
  });
  if (buffer.empty()) return std::nullopt;
  const auto* line = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
  const std::wstring text(line->Buffer, line->Length / sizeof(wchar_t));
  int count = 0;
  // The array is one LocalFree block, freed by the unique_ptr on every return path; argv[0] stays
  // in the result.
  std::unique_ptr<LPWSTR, decltype(&::LocalFree)> args(::CommandLineToArgvW(text.c_str(), &count),
                                                       &::LocalFree);
  if (!args) return std::nullopt;
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(from_wide(args.get()[i]));
  return out;
}

/// The DACL of `path` in SDDL ("D:P(A;;FA;;;S-1-...)"); empty when it cannot be read.
std::string dacl_of(const std::string& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(to_wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  std::unique_ptr<void, decltype(&::LocalFree)> free_later(descriptor, &::LocalFree);
  wchar_t* text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return {};
  }
  std::string out = from_wide(text);
  ::LocalFree(text);
  return out;
}

}  // namespace

void set_env_for_test(const std::string& name, const std::optional<std::string>& value) {
  // A null value pointer deletes the variable; otherwise wide_value must outlive the call, so it
  // is built first.
  const std::wstring wide_value = value ? to_wide(*value) : std::wstring();
  ::SetEnvironmentVariableW(to_wide(name).c_str(), value ? wide_value.c_str() : nullptr);
}

bool kill_process(ProcessId pid) {
  const OsHandle process =
      adopt_handle(::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid)));
  // TerminateProcess leaves exit code 1 for the ended process.
  return pid > 0 && process && ::TerminateProcess(handle_of(process), 1);
}

std::vector<ProcessId> live_children() {
  std::vector<ProcessId> pids;
  const auto self = static_cast<DWORD>(current_pid());
  for (const auto& entry : all_processes()) {
    // is_running drops any listed child that has already ended by the time it is checked.
    if (entry.th32ParentProcessID == self && entry.th32ProcessID != self &&
        is_running(entry.th32ProcessID)) {
      pids.push_back(entry.th32ProcessID);
    }
  }
  return pids;
}

std::set<int> open_handles() {
  static const auto query = ntdll_function<QuerySystem>("NtQuerySystemInformation");
  std::set<int> handles;
  if (query == nullptr) return handles;
  auto buffer = grow_until_fits([&](void* data, ULONG size, ULONG* needed) {
    return query(kSystemExtendedHandleInformation, data, size, needed);
  });
  if (buffer.empty()) return handles;
  // The table covers every process on the system; only rows with our process id are kept.
  const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
  const auto self = static_cast<ULONG_PTR>(current_pid());
  for (ULONG_PTR i = 0; i < table->count; ++i) {
    if (table->entries[i].process_id == self)
      handles.insert(static_cast<int>(table->entries[i].handle_value));
  }
  return handles;
}

std::uint64_t current_thread_number() { return ::GetCurrentThreadId(); }

std::optional<bool> thread_is_waiting(std::uint64_t number) {
  static const auto query = ntdll_function<QuerySystem>("NtQuerySystemInformation");
  if (running_under_wine() || query == nullptr) return std::nullopt;
  auto buffer = grow_until_fits([&](void* data, ULONG size, ULONG* needed) {
    return query(kSystemProcessInformation, data, size, needed);
  });
  // A failed query leaves the buffer empty, so the loop below does not start and the answer is
  // none.
  const auto self = static_cast<ULONG_PTR>(current_pid());
  // The processes follow one another by their offsets, each with its threads right behind it.
  for (std::size_t at = 0; at + sizeof(SYSTEM_PROCESS_INFORMATION) <= buffer.size();) {
    const auto* process = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(buffer.data() + at);
    if (reinterpret_cast<ULONG_PTR>(process->UniqueProcessId) == self) {
      const auto* threads = reinterpret_cast<const SYSTEM_THREAD_INFORMATION*>(process + 1);
      for (ULONG i = 0; i < process->NumberOfThreads; ++i) {
        if (reinterpret_cast<ULONG_PTR>(threads[i].ClientId.UniqueThread) == number) {
          // Only the waiting state counts; a ready or running thread reads false.
          return threads[i].ThreadState == kThreadStateWaiting;
        }
      }
      // Our process is listed but the thread is not: it has ended.
      return false;
    }
    // A zero offset marks the last process in the list.
    if (process->NextEntryOffset == 0) break;
    at += process->NextEntryOffset;
  }
  return std::nullopt;  // the list could not be read
}

// Giving a file to another account needs a second account and the restore privilege, which
// the test machines do not set up: the tests that need it are skipped on Windows.
bool is_superuser() { return false; }

bool give_to_nobody(const std::string&) { return false; }

bool running_under_wine() {
  // Wine's ntdll exports its own version query; Windows' never does.
  static const bool wine = ntdll_function<void (*)()>("wine_get_version") != nullptr;
  return wine;
}

std::size_t count_processes_with_args(const std::vector<std::string>& args) {
  std::size_t count = 0;
  // Ended processes and those whose command line cannot be read are not counted; argv[0] is
  // dropped before comparing.
  for (const auto& entry : all_processes()) {
    if (!is_running(entry.th32ProcessID)) continue;
    auto argv = argv_of(entry.th32ProcessID);
    if (argv && !argv->empty() && std::vector<std::string>(argv->begin() + 1, argv->end()) == args)
      ++count;
  }
  return count;
}

std::optional<bool> is_owner_only(const std::string& path) {
  if (running_under_wine()) return std::nullopt;
  const DWORD attributes = ::GetFileAttributesW(to_wide(path).c_str());
  // A path whose attributes cannot be read counts as not owner-only.
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // Only our user, with full access, protected from what the parent passes on; a directory
  // passes the same to what is made inside it.
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The SDDL must match exactly. "D:P" is a protected DACL, and its one ACE allows (A) full access
  // (FA) to our user's SID; a directory adds OICI so files and subdirectories inherit it. A file
  // thus needs "D:P(A;;FA;;;S-1-5-21-...)".
  return dacl_of(path) ==
         "D:P(A;" + std::string(directory ? "OICI" : "") + ";FA;;;" + current_user().text + ")";
}

std::string not_found_text() { return os_error_from_win32(ERROR_FILE_NOT_FOUND, "open").reason(); }

}  // namespace kiv::platform
