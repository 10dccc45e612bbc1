# Thin entry points; CMake and ctest do the work.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build test unit bench fuzz asan tsan clean run

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	bash scripts/fuzz-smoke.sh

# The fast loop: the unit tests only, without a bus server or the MCP client.
unit: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE 'bus|mcp'

# The assigner in bus mode on a local bus of its own, in the foreground;
# Ctrl-C stops both. Builds only what it runs.
run:
	BUILD=$(BUILD) JOBS=$(JOBS) bash scripts/run-local.sh

bench: build
	bash scripts/bench.sh $(BUILD)

asan: deps
	cmake -S . -B build-asan -G Ninja -DVORL_SANITIZE=ON -DVORL_BENCH=OFF
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)

# The unit and bus tests under ThreadSanitizer; the suppressions (the C
# client's own internals only) are explained in tsan.supp.
tsan: deps
	cmake -S . -B build-tsan -G Ninja -DVORL_TSAN=ON -DVORL_BENCH=OFF
	cmake --build build-tsan -j $(JOBS)
	TSAN_OPTIONS="suppressions=$(CURDIR)/tsan.supp halt_on_error=1 second_deadlock_stack=1" \
	  ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -LE mcp

clean:
	rm -rf $(BUILD) build-asan build-fuzz build-tsan
