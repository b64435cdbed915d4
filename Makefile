# Thin wrapper over CMake. `make run` and `make test` are the two commands that
# matter; both install what is missing and build what is out of date.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The sanitizer build (ASan + UBSan) of every program and test, run by `make test`
# after the regular suite.
SAN_BUILD ?= build-asan

.PHONY: deps configure build test test-regular test-sanitize run bench clean

deps:
	@bash tools/install-deps.sh

configure: deps
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: test-regular test-sanitize

test-regular: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	@test -f $(SAN_BUILD)/CMakeCache.txt || cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug \
		-DKESTRIX_SANITIZE=address,undefined -DKESTRIX_BIN_DIR=$(CURDIR)/$(SAN_BUILD)/bin
	@cmake --build $(SAN_BUILD) -j $(JOBS)
	@cd $(SAN_BUILD) && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
		ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS) -LE no-sanitize

run: build
	@bash tools/run.sh

bench: build
	@bash bench/run.sh

clean:
	rm -rf $(BUILD) $(SAN_BUILD) bin
