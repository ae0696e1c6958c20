# Quick start: `make run` and `make test`. Both install what is missing, then build.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all deps build run test test-sanitize fuzz package bench-deps clean

all: build

deps:
	@scripts/install-deps build test

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DTSLN_WERROR=ON $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-app $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer (leaks included).
SANITIZE_BUILD ?= build-asan
test-sanitize:
	$(MAKE) test BUILD=$(SANITIZE_BUILD) CMAKE_FLAGS="-DTSLN_SANITIZE=address,undefined $(CMAKE_FLAGS)"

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
