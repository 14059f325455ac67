# Thin front over CMake. `make test` installs what is missing, builds and
# runs every test; `make run` builds and starts Ostrel.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build run test bench clean

deps:
	bash scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja

build: $(BUILD)/build.ninja
	@if [ -x scripts/build-ui ]; then scripts/build-ui; fi
	cmake --build $(BUILD) -j $(JOBS)

run: deps build
	bash scripts/run

test: deps build
	bash scripts/test-all

bench: deps build
	bash scripts/bench

clean:
	rm -rf $(BUILD)
