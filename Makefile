# make        installs what is missing, configures and builds into build/
# make run    builds and runs the program (headless: a 5 s recording of a
#             private desktop)
# make test   builds and runs every test inside a private test desktop
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then \
	  cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS); \
	fi

build: configure
	cmake --build $(BUILD)

run: build
	@scripts/run.sh $(BUILD)/bin/quorvane

test: build
	scripts/run-tests.sh $(BUILD)

clean:
	rm -rf $(BUILD)
