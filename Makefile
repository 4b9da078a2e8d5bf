# Set-up, build and test entry points; `make run` and `make test` work on a fresh Debian 12.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ASAN_BUILD ?= build-asan
# The test programs that `make test` also runs under ASan and UBSan.
SANITIZED_TESTS = json proto pty ipc relay daemon
# The ASan build reports a wrong vptr and goes on (a recoverable check); every run but one stops at
# such a report. That one test spends every descriptor of the daemon it starts, and UBSan needs
# free descriptors to check a vptr (it probes the vtable through a pipe) and to read its options
# and suppressions: there it reports sound objects (a starting thread's state), and nothing at run
# time can keep it from doing so, so that test alone runs on past vptr reports.
HALT_ON_VPTR = UBSAN_OPTIONS=halt_on_error=1
DESCRIPTORS_SPENT_TEST = DaemonUnderLoad.RunningOutOfDescriptorsPassesOnceClientsLeave
WIN_BUILD ?= build-win
FUZZ_SECONDS ?= 20

# ccache, where it is installed (scripts/install-deps installs it, so it is looked for when a
# recipe runs), serves the Linux, ASan and Windows builds and the third-party libraries' builds
# under them. Paths under the checkout are hashed relative to it and the build directory is not
# hashed, so a clone at another path hits what an earlier one left; the user's own ccache
# configuration is left as it is.
LAUNCHER_FLAGS = $$(command -v ccache >/dev/null && \
  echo -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
# The test programs' precompiled headers are served from the cache only with these two
# sloppinesses (added to the user's own).
export CCACHE_SLOPPINESS := $(shell ccache -k sloppiness 2>/dev/null | sed 's/.$$/&,/')pch_defines,time_macros

.PHONY: run test check format deps configure build win-build win-test clean

run: build
	@scripts/run-main

# The Windows build's tests run under wine, the C++ files' format is checked, the tests of the
# JSON reader, the protocol's JSON form, the terminal host, the daemon's client, the daemon and the
# relay run under ASan and UBSan, the frame readers and the console's sequence scanner are fuzzed
# for a bounded time, and then the whole suite runs through CTest (its summary comes last).
test: build win-test
	@scripts/check-format
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIV_SANITIZE=ON -DKIV_BENCH=OFF \
	  -DKIV_WERROR=OFF $(LAUNCHER_FLAGS) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS) --target $(SANITIZED_TESTS:%=kiv_%_tests)
	$(HALT_ON_VPTR) $(ASAN_BUILD)/json/kiv_json_tests --gtest_brief=1
	$(HALT_ON_VPTR) $(ASAN_BUILD)/proto/kiv_proto_tests --gtest_brief=1
	$(HALT_ON_VPTR) $(ASAN_BUILD)/pty/kiv_pty_tests --gtest_brief=1
	$(HALT_ON_VPTR) $(ASAN_BUILD)/ipc/kiv_ipc_tests --gtest_brief=1
	$(HALT_ON_VPTR) $(ASAN_BUILD)/relay/kiv_relay_tests --gtest_brief=1
	$(HALT_ON_VPTR) $(ASAN_BUILD)/daemon/kiv_daemon_tests --gtest_brief=1 \
	  --gtest_filter=-$(DESCRIPTORS_SPENT_TEST)
	UBSAN_OPTIONS=halt_on_error=0 $(ASAN_BUILD)/daemon/kiv_daemon_tests --gtest_brief=1 \
	  --gtest_filter=$(DESCRIPTORS_SPENT_TEST)
	@scripts/fuzz-frames $(FUZZ_SECONDS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# The edit-test loop: the Linux build and its tests alone.
check: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# Formats every C++ file as .clang-format says (`make test` checks it).
format:
	@scripts/check-format --fix

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DKIV_DEPS_JOBS=$(JOBS) $(LAUNCHER_FLAGS) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The Windows cross build (mingw-w64) of every module and kiv.exe; its tests run under wine.
win-build: deps
	@cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DKIV_BENCH=OFF -DKIV_DEPS_JOBS=$(JOBS) $(LAUNCHER_FLAGS) >/dev/null
	@cmake --build $(WIN_BUILD) -j $(JOBS)

# Under wine a test program now and then ends at once without a word (about once in a few whole
# runs; never when run alone): a failing test runs once more, and one that fails twice fails.
win-test: win-build
	cd $(WIN_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300 --repeat until-pass:2

clean:
	rm -rf $(BUILD) $(WIN_BUILD)
