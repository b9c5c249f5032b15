# The two commands: `make run` and `make test`. Both prepare a fresh Debian machine first.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all setup native win asan tsan test test-native test-asan test-tsan test-win test-run fuzz bench run clean release dist test-dist

all: native win

setup:
	@scripts/setup

native: setup
	@[ -f $(BUILD)/native/CMakeCache.txt ] || cmake -S . -B $(BUILD)/native $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	@cmake --build $(BUILD)/native -j $(JOBS)

win: setup
	@[ -f $(BUILD)/win/CMakeCache.txt ] || cmake -S . -B $(BUILD)/win $(GEN) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo
	@cmake --build $(BUILD)/win -j $(JOBS)

asan: setup
	@[ -f $(BUILD)/asan/CMakeCache.txt ] || cmake -S . -B $(BUILD)/asan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON
	@cmake --build $(BUILD)/asan -j $(JOBS)

# ThreadSanitizer: the server and its tests only; a race ends the server (and so its test).
TSAN_TARGETS := kxdiskd server_unit_tests server_protocol_tests
tsan: setup
	@[ -f $(BUILD)/tsan/CMakeCache.txt ] || cmake -S . -B $(BUILD)/tsan $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_TSAN=ON
	@cmake --build $(BUILD)/tsan -j $(JOBS) --target $(TSAN_TARGETS)

test-tsan: tsan
	@cd $(BUILD)/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --output-on-failure -j $(JOBS) -R '^server_(unit|protocol)_tests$$'

test-native: native
	@cd $(BUILD)/native && ctest --output-on-failure -j $(JOBS)

test-asan: asan
	@cd $(BUILD)/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -LE nosan

test-win: native win
	@scripts/wine-tests $(BUILD)/win/bin

# `make run` itself, headless, on its own address and data folder.
test-run: native win
	@BUILD=$(BUILD) scripts/test-run

fuzz: setup
	@BUILD=$(BUILD) scripts/fuzz

# Benchmarks are built with native but run only here.
bench: native
	@set -e; for b in $(BUILD)/native/bin/*_bench; do echo "== $$(basename $$b)"; $$b; done
	@echo "== small-files"; BUILD=$(BUILD) bench/small-files

test: setup
	@$(MAKE) --no-print-directory test-native
	@$(MAKE) --no-print-directory test-asan
	@$(MAKE) --no-print-directory test-tsan
	@$(MAKE) --no-print-directory test-win
	@$(MAKE) --no-print-directory test-run
	@[ ! -x scripts/fuzz ] || BUILD=$(BUILD) scripts/fuzz
	@echo "make test: all test runs passed"

# Stripped, optimised binaries with their debug information beside them (scripts/release).
release: setup
	@BUILD=$(BUILD) JOBS=$(JOBS) scripts/release

# The Windows installer and the Debian package in $(BUILD)/dist (scripts/dist).
dist: release
	@BUILD=$(BUILD) scripts/dist

# The installer under Wine and the package installed on this machine (then purged); needs root.
test-dist: dist
	@BUILD=$(BUILD) scripts/test-dist

run: setup native win
	@BUILD=$(BUILD) scripts/run

clean:
	rm -rf $(BUILD)/native $(BUILD)/win $(BUILD)/asan $(BUILD)/tsan $(BUILD)/fuzz $(BUILD)/release-win $(BUILD)/release-native $(BUILD)/dist
