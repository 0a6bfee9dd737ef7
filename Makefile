# The two commands a newcomer needs: `make run` and `make test`.
JOBS      ?= $(shell nproc)
BUILD     ?= build
ASAN      ?= build-asan
TSAN      ?= build-tsan
FUZZ      ?= build-fuzz
FUZZ_SECONDS ?= 600
TEST_FUZZ_SECONDS ?= 8
GENERATOR ?= Ninja
ARGS      ?=

.PHONY: setup build run test unit-test asan-build tsan test-tsan fuzz-build fuzz bench clean

setup:
	@bash scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DORVO_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target orvochain

run: build
	./$(BUILD)/orvochain $(ARGS)

asan-build: setup
	@cmake -S . -B $(ASAN) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVO_SANITIZE=ON -DORVO_BUILD_BENCH=ON -DORVO_UNITY_TESTS=ON >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)

# The unit tests under ASan+UBSan, then every fuzz target for a few seconds.
test: unit-test
	$(MAKE) fuzz FUZZ_SECONDS=$(TEST_FUZZ_SECONDS)

unit-test: asan-build
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

tsan: setup
	@cmake -S . -B $(TSAN) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVO_TSAN=ON -DORVO_BUILD_BENCH=OFF -DORVO_UNITY_TESTS=ON >/dev/null
	@cmake --build $(TSAN) -j $(JOBS)

# Suppressions cover only libraries built without TSan (see the file).
test-tsan: tsan
	cd $(TSAN) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/scripts/tsan_suppressions.txt \
	  ctest --output-on-failure -j $(JOBS)

bench: setup
	@cmake -S . -B $(BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DORVO_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# libFuzzer needs clang; every target runs FUZZ_SECONDS (ten minutes by default).
fuzz-build: setup
	@cmake -S . -B $(FUZZ) -G $(GENERATOR) -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVO_FUZZ=ON -DORVO_BUILD_TESTS=OFF -DORVO_BUILD_BENCH=OFF \
	  -DORVO_BUILD_GUI=OFF >/dev/null
	@cmake --build $(FUZZ) -j $(JOBS) --target orvo_fuzz_targets

fuzz: fuzz-build
	bash scripts/run_fuzz.sh $(FUZZ) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN) $(TSAN) $(FUZZ)
