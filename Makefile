# The two commands: `make run` and `make test`. Both prepare a fresh Debian machine first.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all setup native win asan test test-native test-asan test-win fuzz run clean

all: native win

setup:
	@scripts/setup

native: setup
	@[ -f build/native/CMakeCache.txt ] || cmake -S . -B build/native $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	@cmake --build build/native -j $(JOBS)

win: setup
	@[ -f build/win/CMakeCache.txt ] || cmake -S . -B build/win $(GEN) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo
	@cmake --build build/win -j $(JOBS)

asan: setup
	@[ -f build/asan/CMakeCache.txt ] || cmake -S . -B build/asan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON
	@cmake --build build/asan -j $(JOBS)

test-native: native
	@cd build/native && ctest --output-on-failure -j $(JOBS)

test-asan: asan
	@cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -LE nosan

test-win: win
	@scripts/wine-tests build/win/bin

fuzz: setup
	@scripts/fuzz

test: setup
	@$(MAKE) --no-print-directory test-native
	@$(MAKE) --no-print-directory test-asan
	@$(MAKE) --no-print-directory test-win
	@[ ! -x scripts/fuzz ] || scripts/fuzz
	@echo "make test: all test runs passed"

run: setup native win
	@scripts/run

clean:
	rm -rf build/native build/win build/asan build/fuzz
