# Convenience targets over CMake. `make test` builds and runs every test; `make run` shows the
# program's main job on a bundled sample cockpit.
BUILD   ?= build
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE   ?= cmake
GEN     := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
FUZZ_SECONDS ?= 60

.PHONY: all build test run bench peers fuzz fuzz-build clean

all: build

$(BUILD)/CMakeCache.txt:
	$(CMAKE) -S . -B $(BUILD) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	$(CMAKE) --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: build
	scripts/demo $(BUILD)

bench: build
	$(BUILD)/bench/vantorel-bench

# The peers' table with our own lines joined to it.
peers: build
	../shared/bench/peers.sh --quick --with "$(abspath $(BUILD))/bench/vantorel-bench --peers"

# libFuzzer targets, built with clang and the address and undefined-behaviour sanitizers.
fuzz-build:
	CXX=clang++ $(CMAKE) -S . -B $(BUILD)-fuzz $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVANTOREL_FUZZ=ON -DVANTOREL_TESTS=OFF -DVANTOREL_BENCH=OFF -DVANTOREL_WINDOW=OFF
	$(CMAKE) --build $(BUILD)-fuzz -j $(JOBS)

fuzz: fuzz-build
	scripts/fuzz $(BUILD)-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(BUILD)-fuzz
