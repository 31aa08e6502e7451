# make        installs what is missing, configures and builds into build/
# make run    builds and runs the program (headless: a 5 s recording of a
#             private desktop)
# make test   builds and runs every test inside a private test desktop
# make tsan   the capture, transcoder and sound tests under ThreadSanitizer
# make format formats the C++ files changed against main with clang-format
# make tidy   runs clang-tidy's checks (.clang-tidy) over the sources
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test tsan format tidy clean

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

tsan: deps
	scripts/run-tsan-tests.sh

format:
	scripts/format.sh

tidy: configure
	scripts/tidy.sh $(BUILD)

clean:
	rm -rf $(BUILD)
