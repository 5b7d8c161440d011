# The commands the README names. Every target installs missing dependencies first.
SHELL := /bin/bash
JOBS ?= 2
WINEPREFIX_DIR := $(CURDIR)/build/windows/wineprefix
export WINEDEBUG := -all
# Several checkouts and build trees compile the same sources: let the compiler cache match them by
# their paths inside the checkout rather than by where the checkout lies.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1

.PHONY: deps test test-linux test-windows asan tsan bench demo porthaul-demo fuzz clean

deps:
	@scripts/install-deps

build-linux: deps
	cmake --preset linux
	cmake --build --preset linux -j $(JOBS)

build-windows: deps
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)

test-linux: build-linux
	ctest --preset linux

# The Wine prefix lives in the build tree; it is created once, before CTest starts
# test executables in parallel, and the server is kept up for the whole run. The whole run shares
# one virtual X display (Xvfb), which the tests that open real windows need: Wine's desktop
# process binds to the display of the server's first program, so a server left from another
# run is stopped first.
test-windows: build-windows
	@WINEPREFIX=$(WINEPREFIX_DIR) wineserver -k 2>/dev/null || true
	WINEPREFIX=$(WINEPREFIX_DIR) xvfb-run -a -s "-screen 0 1280x1024x24" \
	  bash -c 'scripts/wine-run --init && ctest --preset windows; rc=$$?; wineserver -k 2>/dev/null; exit $$rc'

test: test-linux test-windows

asan: deps
	cmake --preset linux-asan
	cmake --build --preset linux-asan -j $(JOBS)
	ctest --preset linux-asan

# ThreadSanitizer over the suites that run many threads at once: Net, TLS, the tunnel library and
# the porthaul tool (the test preset picks them by label and sets TSAN_OPTIONS so that any
# report fails its test). gcc 12's TSan cannot map its shadow memory when the kernel spreads
# mappings with more than 28 random bits; running without address randomization (setarch -R,
# inherited by every test process) works whatever the machine's vm.mmap_rnd_bits.
TSAN_RUN := $(shell setarch -R true >/dev/null 2>&1 && echo setarch -R)
tsan: deps
	cmake --preset linux-tsan
	cmake --build --preset linux-tsan -j $(JOBS) --target NetTests NetSSLTests PorthaulTests PorthaulToolTests
	$(TSAN_RUN) ctest --preset linux-tsan

bench: build-linux
	bench/run-benchmarks build/linux
	cmake --build --preset linux -j $(JOBS) --target porthaul TunnelProbe TlsProbe
	bench/tunnel-bench build/linux
	bench/proxy-bench build/linux

demo: deps
	cmake --preset linux
	cmake --build --preset linux -j2 --target Quorvex porthaul
	scripts/demo build/linux

porthaul-demo: deps
	cmake --preset linux
	cmake --build --preset linux -j2 --target porthaul
	scripts/porthaul-demo build/linux

clean:
	rm -rf build

# Runs every libFuzzer target for FUZZ_SECONDS (default 60) each, with its corpus in the build tree.
# Each module's fuzz/<Name>.cpp is the target <Name>; only those are built, since the test suites
# are the gcc builds' business and need not compile under the fuzzing clang.
FUZZ_SECONDS ?= 60
FUZZERS := $(sort $(basename $(notdir $(wildcard sdk/*/fuzz/*.cpp))))
fuzz: deps
	cmake --preset linux-fuzz
	cmake --build --preset linux-fuzz -j $(JOBS) --target $(FUZZERS)
	scripts/run-fuzzers build/linux-fuzz $(FUZZ_SECONDS)
