# Quick start: `make run` and `make test`. Both install what is missing, then build.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all deps build run test tidy test-stress test-sanitize test-thread fuzz package bench-deps clean

all: build

deps:
	@scripts/install-deps build test

CONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DTSLN_WERROR=ON

# Everything, the tests included (a tree that `make run` set up without them gets them now).
build: deps
	$(CONFIGURE) -DTSLN_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# Only the two programs and their data: a first start need not wait for the test programs.
run:
	@scripts/install-deps build
	@[ -f $(BUILD)/build.ninja ] || $(CONFIGURE) -DTSLN_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target tessaline tessaline-cli tsln_data tsln_demo
	@scripts/run-app $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# clang-tidy (.clang-tidy) over src/, with the compile commands of the build.
tidy: build
	scripts/check-tidy $(BUILD) $(JOBS)

# The suite idle three times, under a busy loop on every core and pinned to one core.
STRESS_ROUNDS ?= 3
test-stress: build
	scripts/test-stress $(BUILD) $(STRESS_ROUNDS)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer (leaks included).
SANITIZE_BUILD ?= build-asan
test-sanitize:
	$(MAKE) test BUILD=$(SANITIZE_BUILD) CMAKE_FLAGS="-DTSLN_SANITIZE=address,undefined $(CMAKE_FLAGS)"

# The tests where threads meet (the worker pool, the batch window, tessaline-cli -j, split
# encoding) under ThreadSanitizer; only their programs are built.
THREAD_BUILD ?= build-tsan
THREAD_TESTS = core_workerpool_test core_batchplan_test core_split_encoder_test \
	core_conversion_run_test core_mirror_test gui_conversion_test cli_convert_test cli_split_test
# GCC 12's ThreadSanitizer cannot start on kernels that randomise more address bits than it
# expects; without address randomisation it always can. Where the machine forbids turning it off
# (some containers), the tests run as they are.
NO_ASLR = $(shell setarch $$(uname -m) -R true 2>/dev/null && echo setarch $$(uname -m) -R)
test-thread: deps
	cmake -S . -B $(THREAD_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DTSLN_WERROR=ON \
		-DTSLN_SANITIZE=thread $(CMAKE_FLAGS)
	cmake --build $(THREAD_BUILD) -j $(JOBS) --target tessaline-cli $(THREAD_TESTS)
	cd $(THREAD_BUILD) && $(NO_ASLR) ctest --output-on-failure -j $(JOBS) -R "^($(subst $() ,|,$(THREAD_TESTS)))$$"

# Every fuzz target for FUZZ_SECONDS from the seeds the build writes; a crash fails.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 45
fuzz: deps
	@fuzz/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS)

package: build
	cd $(BUILD) && cpack -G DEB

bench-deps:
	@scripts/install-deps build bench

clean:
	rm -rf $(BUILD)
