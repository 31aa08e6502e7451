# Each target installs the Debian packages it is missing, by purpose (the
# groups of scripts/install-deps.sh): make and make run only what building and
# running need; make test adds the test desktops' tools, the Windows cross
# toolchain with Wine and the packaging tools; make windows, fuzz, deb and
# deb-check add theirs.
#
# make        installs what is missing, configures and builds into build/
# make run    builds the program and runs it (headless: a 5 s recording of a
#             private desktop)
# make test   builds and runs every test inside a private test desktop
# make install [PREFIX=/usr/local] [DESTDIR=]   installs the built program
# make uninstall   removes what the last make install put in place
# make deb     builds the Debian package into build/package/
# make deb-check   installs that package in a clean Debian chroot and records
#             five seconds there (slow the first time: it makes the chroot)
# make tsan   the capture, transcoder and sound tests under ThreadSanitizer
# make windows   cross-builds quorvane.exe, quorvanew.exe and the windows'
#             quorvane-gui.dll for Windows into build-windows/ (the libraries
#             they link, Qt among them, are built from Debian's sources once,
#             into a cache outside the checkout) and packages them: the
#             per-user installer and the portable zip in build-windows/package/;
#             its tests run under Wine in make test
# make windows-qt   cross-builds the static Windows Qt (once, into the same
#             cache) and runs a tiny Widgets program built with it under Wine
# make format formats the C++ files changed against main with clang-format
# make tidy   runs clang-tidy's checks (.clang-tidy) over the sources
# make translations   refreshes translations/quorvane_en.ts from the texts
#             in src/ (lupdate) and fails while one has no English
BUILD ?= build
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=

# make fuzz   builds the libFuzzer targets with clang into build-fuzz/ and runs
#             each for FUZZ_SECONDS (default 60) on its seed corpus in fuzz/corpus/
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
# make windows builds here
WIN_BUILD ?= build-windows

.PHONY: all deps configure build run test tsan format tidy fuzz clean install uninstall deb deb-check windows windows-qt translations

all: build

# The package groups a target needs; a target-specific value reaches its
# prerequisites, so `deps` installs them all in one apt run.
DEPS_GROUPS = build
test: DEPS_GROUPS += test windows deb
tsan: DEPS_GROUPS += test
windows windows-qt: DEPS_GROUPS += windows
fuzz: DEPS_GROUPS += fuzz
deb: DEPS_GROUPS += deb
deb-check: DEPS_GROUPS += deb-check
format tidy: DEPS_GROUPS += lint

deps:
	@scripts/install-deps.sh $(DEPS_GROUPS)

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then \
	  cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS); \
	fi

build: configure
	cmake --build $(BUILD)

# Only the program: the tests and benchmarks wait for make or make test.
run: configure
	cmake --build $(BUILD) --target quorvane
	@scripts/run.sh $(BUILD)/bin/quorvane

test: build
	scripts/run-tests.sh $(BUILD)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# install_manifest.txt lists every file the last install wrote (without the
# DESTDIR, which uninstall takes again); the folders only the program uses go
# with them when left empty.
uninstall:
	@scripts/uninstall.sh $(BUILD)/install_manifest.txt "$(DESTDIR)"

deb: build
	@scripts/make-deb.sh $(BUILD)

deb-check: deb
	@scripts/deb-chroot-check.sh $(BUILD)

fuzz: deps
	@if [ ! -f $(FUZZ_BUILD)/build.ninja ]; then \
	  CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DQUORVANE_FUZZ=ON -DQUORVANE_BUILD_GUI=OFF \
	    -DQUORVANE_BUILD_TESTS=OFF -DQUORVANE_BUILD_BENCH=OFF $(CMAKE_FLAGS); \
	fi
	cmake --build $(FUZZ_BUILD) --target fuzz_all
	scripts/run-fuzz.sh $(FUZZ_BUILD)/fuzz fuzz/corpus $(FUZZ_SECONDS)

windows: deps
	scripts/build-windows.sh $(WIN_BUILD)

windows-qt: deps
	scripts/windows-qt-check.sh $(WIN_BUILD)

tsan: deps
	scripts/run-tsan-tests.sh

format: deps
	scripts/format.sh

translations: deps
	scripts/update-translations.sh

tidy: configure
	scripts/tidy.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(WIN_BUILD)
