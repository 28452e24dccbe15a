# The two commands of the README: `make demo` and `make test`. Both build in
# the same directory with the same flags, so `make test` after `make demo`
# only builds what the demo did not need.
BUILD_DIR ?= build
JOBS ?= 2

.PHONY: demo test build bootstrap configure bench clean

# Only the program the demo runs: the tests and benchmarks can wait for
# `make test`.
demo: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target orvik
	$(BUILD_DIR)/tools/orvik/orvik demo

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

configure: bootstrap
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

bootstrap:
	bash scripts/bootstrap

bench: build
	for b in $(BUILD_DIR)/bench/bench_*; do $$b; done

clean:
	rm -rf $(BUILD_DIR)
