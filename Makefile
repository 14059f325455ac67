# Thin front over CMake. `make test` installs what is missing, builds and
# runs every test; `make run` builds and starts Ostrel.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build run test bench fuzz package clean

deps:
	bash scripts/install-deps

# ccache keys on paths relative to the checkout, so any clone reuses the cache.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
LAUNCHER = $(if $(shell command -v ccache),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(LAUNCHER)

build: $(BUILD)/build.ninja
	@if [ -x scripts/build-ui ]; then scripts/build-ui; fi
	cmake --build $(BUILD) -j $(JOBS)

run: deps build
	bash scripts/run

test: deps build
	bash scripts/test-all

bench: deps build
	bash scripts/bench

# Every fuzz target for FUZZ_SECONDS each (default ten minutes).
FUZZ_SECONDS ?= 600
fuzz: deps
	bash scripts/fuzz $(FUZZ_SECONDS)

# The Debian package, in $(BUILD)/ostrel_<version>_<arch>.deb.
package: deps build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz
