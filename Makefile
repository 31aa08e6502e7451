# make        installs what is missing, configures and builds into build/
# make run    builds and runs the program (headless: a 5 s recording of a
#             private desktop)
# make test   builds and runs every test inside a private test desktop
# make fuzz   builds the libFuzzer targets with clang into build-fuzz/ and runs
#             each for FUZZ_SECONDS (default 60) on its seed corpus in fuzz/corpus/
BUILD ?= build
CMAKE_FLAGS ?=
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: all deps configure build run test fuzz clean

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

fuzz: deps
	@if [ ! -f $(FUZZ_BUILD)/build.ninja ]; then \
	  CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DQUORVANE_FUZZ=ON -DQUORVANE_BUILD_GUI=OFF \
	    -DQUORVANE_BUILD_TESTS=OFF -DQUORVANE_BUILD_BENCH=OFF $(CMAKE_FLAGS); \
	fi
	cmake --build $(FUZZ_BUILD) --target fuzz_all
	scripts/run-fuzz.sh $(FUZZ_BUILD)/fuzz fuzz/corpus $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)
