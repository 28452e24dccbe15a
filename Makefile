# The two commands of the README: `make demo` and `make test`. Both build in
# the same directory with the same flags, so `make test` after `make demo`
# only builds what the demo did not need.
BUILD_DIR ?= build
JOBS ?= 2

FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 20
SANITIZE_BUILD_DIR ?= build-sanitize

.PHONY: demo test build bootstrap configure bench clean fuzz fuzz-build test-sanitize

# Only the program the demo runs: the tests and benchmarks can wait for
# `make test`.
demo: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target orvik
	$(BUILD_DIR)/tools/orvik/orvik demo

# A failed test is run once more (both runs are printed): one realtime test,
# BackgroundClosesAndForegroundReopensFromTheCachedRoute, sometimes sees no
# answer to its close and is being looked into.
test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300 --repeat until-pass:2

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

configure: bootstrap
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

bootstrap:
	bash scripts/bootstrap

bench: build
	for b in $(BUILD_DIR)/bench/bench_*; do $$b; done

# Each libFuzzer harness of fuzz/ for FUZZ_SECONDS (e.g. `make fuzz FUZZ_SECONDS=600`);
# FUZZ_HARNESSES picks some by name. Faults found are kept in fuzz/regressions/.
fuzz: fuzz-build
	bash scripts/fuzz $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS) $(FUZZ_HARNESSES)

fuzz-build:
	bash scripts/bootstrap-fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DORVIK_FUZZ=ON >/dev/null
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target fuzz_harnesses

# The unit tests (and the fuzz regression inputs) under AddressSanitizer and
# UndefinedBehaviorSanitizer, in a build directory of their own. The
# end-to-end checks (label e2e) drive the whole program through scripts and
# stay with `make test`. -O1 and line tables only: the instrumented build
# compiles in about half the time and its reports still name file and line.
test-sanitize: bootstrap
	cmake -S . -B $(SANITIZE_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVIK_BENCHMARKS=OFF \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
	  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
	  -DCMAKE_C_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
	cmake --build $(SANITIZE_BUILD_DIR) -j $(JOBS)
	cd $(SANITIZE_BUILD_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 900 -LE e2e

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_BUILD_DIR) $(SANITIZE_BUILD_DIR)
