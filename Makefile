# Short commands for people. Each one that builds installs the Debian packages
# it needs when they are missing (as root, after apt-get update; as another
# user it prints the apt-get line to run), then configures and builds.
# `make help` prints the list below.
#
#   make               build everything for the PC (the same as make host)
#   make sim           build and start the desktop simulator (SIM_ARGS="...")
#   make test          build for the PC and for the goggles, run every test suite
#   make test-loaded   make test with every core kept busy by stress-ng (the
#                      tests must hold on a busy machine; LOAD_TARGET, LOAD_CPUS)
#   make target        the goggles' binary, stripped: build/arm/nrxbrikfall, its
#                      debug information in build/arm/nrxbrikfall.debug
#   make deploy        copy it to the goggles: make deploy GOGGLES=root@goggles
#   make arm           build everything for the goggles, unit tests included
#   make bench         run the benchmarks; the report goes to build/bench/performance.md
#   make bench-doc     the same, and the report into docs/performance.md
#   make check         the host test suites under ASan+UBSan and TSan
#   make check-release the PC build at -O3 (Release), warnings as errors
#   make check-clang   the whole PC tree built with clang, warnings as errors
#   make matrix        every build type with g++, clang and the ARM g++ (long)
#   make fuzz          run the fuzzers (FUZZ_SECONDS per target, default 600)
#   make soak          autoplay at 1080p under ASan+UBSan (SOAK_SECONDS, 3600)
#   make emu           the emulated goggles: Debian's armmp kernel under
#                      qemu-system-arm, the goggles' devices as kernel drivers,
#                      the shipped binary; plays one scenario (EMU_SCENARIO)
#                      with the console on the terminal, frames as PNGs
#   make emu-test      every scenario of the emulated goggles (part of make test)
#   make emu-repeat    one scenario EMU_REPEAT times (default 200), counting
#                      the runs that left the buzzer sounding
#   make emu-clean     the emulated goggles' records and unpacked machine
#   make web           the game as a web page (WebAssembly): build/web/site
#   make web-serve     make web, then serve the page on 127.0.0.1 (WEB_PORT)
#   make web-test      the wasm suites under node and the page in headless
#                      Chromium (part of make test)
#   make web-bench     the browser build's figures into docs/web.md
#   make clean         remove build/
#   make help          this list
#
#   Settings: JOBS=N (build jobs, default every core), BUILD=DIR (default
#   build), WERROR=ON|OFF, GOGGLES=user@host, GOGGLES_DIR (default /tmp, a
#   folder that is there on the goggles), SSH_OPTS (for both scp and ssh, e.g.
#   "-o Port=2222 -i ~/.ssh/goggles"), SCP (default scp; "scp -O" for an ssh
#   server without SFTP),
#   EMU_SCENARIO (default normal-720), EMU_JOBS (machines at a time, default
#   one per two cores available, at most one per 512 MB of free memory), EMU_REPEAT,
#   WEB_PORT (make web-serve, default 8000; a port in use: a free one),
#   LOAD_TARGET (what make test-loaded runs, default test), LOAD_CPUS (a
#   taskset core list to pin it and the load to, e.g. 0,1), LOAD_SECONDS
#   (the load's limit, default 7200).
#   Warnings are errors in test, check, check-release, check-clang, bench, fuzz, soak,
#   emu-test and web-test;
#   the other commands keep what their build folder has (a new one: off).

BUILD     ?= build
JOBS      ?= $(shell nproc)
HOST_DIR  := $(BUILD)/host
ARM_DIR   := $(BUILD)/arm
ASAN_DIR  := $(BUILD)/asan
TSAN_DIR  := $(BUILD)/tsan
FUZZ_DIR  := $(BUILD)/fuzz
BENCH_DIR := $(BUILD)/bench
RELEASE_DIR := $(BUILD)/release
CLANG_DIR := $(BUILD)/clang
FUZZ_SECONDS ?= 600
FUZZ_SMOKE_SECONDS ?= 30
SOAK_SECONDS ?= 3600
SOAK_SMOKE_SECONDS ?= 300
# `make deploy`: the folder on the goggles (it must be there), options that
# scp and ssh both take (-o Port=N, -i KEY, -o ...), and the copy command
# (SCP="scp -O" for goggles whose ssh server has no SFTP subsystem, e.g.
# dropbear).
GOGGLES_DIR ?= /tmp
SSH_OPTS ?=
SCP ?= scp
EMU_DIR   := $(BUILD)/emu
# Machines at a time: one per two cores this make may use (each machine has
# two virtual cores, and the converter and pan timings of the scenarios want
# them on cores of their own), but no more than the free memory holds at
# 512 MB a machine (qemu keeps about 200 MB of each).
EMU_JOBS  ?= $(shell n=$$(( $$(nproc) / 2 )); m=$$(awk '/^MemAvailable:/ { print int($$2 / 524288) }' /proc/meminfo); \
               [ "$${m:-1}" -lt "$$n" ] && n=$${m:-1}; [ "$$n" -lt 1 ] && n=1; echo $$n)
EMU_SCENARIO ?= normal-720
EMU_REPEAT ?= 200
WEB_DIR   := $(BUILD)/web
WEB_PORT  ?= 8000
LOAD_TARGET ?= test
LOAD_CPUS ?=
LOAD_SECONDS ?= 7200

BASE_PACKAGES := cmake ninja-build g++ make pkg-config googletest libgtest-dev libgmock-dev \
                 libpng-dev libgif-dev libfreetype-dev fonts-dejavu-core file python3
ARM_PACKAGES  := g++-arm-linux-gnueabihf binutils-arm-linux-gnueabihf qemu-user-static
# The host tree's configure also sets up the simulator's window test, which
# needs a virtual X server and xdotool: without them `make sim` could not
# configure on a fresh machine.
SIM_PACKAGES  := libsdl2-dev libevdev-dev xvfb xdotool
# The browser build: Debian's emscripten (its own clang, lld and node
# modules), and Chromium for the page's tests.
WEB_PACKAGES  := cmake ninja-build emscripten
TEST_PACKAGES := $(BASE_PACKAGES) $(ARM_PACKAGES) $(SIM_PACKAGES) $(WEB_PACKAGES) chromium xvfb xdotool x11-apps \
                 imagemagick clang libclang-rt-14-dev strace
BENCH_PACKAGES := $(BASE_PACKAGES) $(ARM_PACKAGES) $(SIM_PACKAGES) xvfb xdotool libbenchmark-dev libpixman-1-dev
DEPLOY_PACKAGES := openssh-client
# `make test-loaded`: the load generator (taskset, for LOAD_CPUS, is in
# util-linux, which every Debian has).
LOAD_PACKAGES := stress-ng
# The emulated goggles' host side (the host tree it configures is the test
# tree, whose window test needs X); the armhf packages are only downloaded
# (emu/host/prepare.sh), never installed.
EMU_PACKAGES  := $(TEST_PACKAGES) qemu-system-arm kmod cpio device-tree-compiler gzip

# Installs the packages of $(1) that are not installed yet.
define install_missing
	@missing=$$(for p in $(1); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" -ne 0 ]; then \
	    echo "brikfall needs these Debian packages: $$missing"; \
	    echo "install them with: sudo apt-get install $$missing"; exit 1; \
	  fi; \
	  echo "installing: $$missing"; \
	  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi
endef

# Every build folder is configured through its preset of CMakePresets.json
# (generator, build type, sanitizer, compilers, flags), in the folder that
# BUILD gives: $(call configure,PRESET,DIR). The presets ask for warnings as
# errors; the Makefile decides that itself: WERROR when it is set, otherwise
# what the folder has (a new one: off), so that switching between make test
# and make sim rebuilds nothing.
cached_werror = $(shell sed -n 's/^BRIKFALL_WERROR:BOOL=//p' $(1)/CMakeCache.txt 2>/dev/null)
configure = cmake --preset $(1) -B $(2) -DBRIKFALL_WERROR=$(or $(WERROR),$(call cached_werror,$(2)),OFF)
# The commands that check the code ask for warnings as errors; a target's
# variables reach what it depends on (`make test` builds host and arm with it).
test check check-asan check-tsan check-release check-clang bench fuzz fuzz-build fuzz-smoke soak soak-smoke emu-build emu-test web-test: WERROR ?= ON

.PHONY: all help deps-host deps-arm deps-test deps-sim deps-bench deps-deploy deps-load host arm target deploy deploy-args test \
        test-loaded check \
        check-asan check-tsan check-release check-clang matrix sim bench bench-doc fuzz fuzz-build fuzz-smoke soak soak-smoke \
        deps-emu emu emu-build emu-test emu-repeat emu-clean deps-web web web-serve web-test web-bench clean

all: host

help:
	@sed -n '1,/^$$/s/^#   //p' $(firstword $(MAKEFILE_LIST))

deps-host:
	$(call install_missing,$(BASE_PACKAGES) $(SIM_PACKAGES))
deps-arm:
	$(call install_missing,$(BASE_PACKAGES) $(ARM_PACKAGES))
deps-test:
	$(call install_missing,$(TEST_PACKAGES))
deps-sim:
	$(call install_missing,$(BASE_PACKAGES) $(SIM_PACKAGES))
deps-bench:
	$(call install_missing,$(BENCH_PACKAGES))
deps-deploy:
	$(call install_missing,$(DEPLOY_PACKAGES))
deps-load:
	$(call install_missing,$(LOAD_PACKAGES))
deps-emu:
	$(call install_missing,$(EMU_PACKAGES))
deps-web:
	$(call install_missing,$(BASE_PACKAGES) $(WEB_PACKAGES))

host: deps-host
	$(call configure,host,$(HOST_DIR))
	cmake --build $(HOST_DIR) -j$(JOBS)

# `make sim`: build the simulator and start it; without a display, a short
# autoplay demo headless, written as PNG frames (their folder is printed).
# Options for the simulator: make sim SIM_ARGS="--panel 1080 --rc".
SIM_ARGS ?=
sim: deps-sim
	$(call configure,host,$(HOST_DIR))
	cmake --build $(HOST_DIR) -j$(JOBS) --target brikfall-sim
	@sh sim/frontend/run-sim.sh $(HOST_DIR)/sim/frontend/brikfall-sim $(BUILD)/sim-demo $(SIM_ARGS)

arm: deps-arm
	$(call configure,target,$(ARM_DIR))
	cmake --build $(ARM_DIR) -j$(JOBS)

# The link writes nrxbrikfall with its debug information; the build then moves
# that into nrxbrikfall.debug and strips nrxbrikfall (CMakeLists.txt), which
# keeps a link to it: gdb build/arm/nrxbrikfall finds it.
target: deps-arm
	$(call configure,target,$(ARM_DIR))
	cmake --build $(ARM_DIR) -j$(JOBS) --target nrxbrikfall
	@file $(ARM_DIR)/nrxbrikfall
	@ls -l $(ARM_DIR)/nrxbrikfall $(ARM_DIR)/nrxbrikfall.debug | awk '{ printf "%9d bytes  %s\n", $$5, $$NF }'

# Copies the stripped binary to the goggles over ssh; it needs nothing there
# but the folder. The start lines use the same ssh options as the copy.
deploy: deploy-args deps-deploy target
	@$(SCP) $(SSH_OPTS) $(ARM_DIR)/nrxbrikfall "$(GOGGLES):$(GOGGLES_DIR)/nrxbrikfall" || { \
	  echo "make deploy: the copy to $(GOGGLES):$(GOGGLES_DIR)/ failed. $(GOGGLES_DIR) must be a folder" \
	       "that is there on the goggles (make it with: ssh $(SSH_OPTS) $(GOGGLES) mkdir -p $(GOGGLES_DIR));" \
	       "a port or a key goes in SSH_OPTS, e.g. SSH_OPTS='-o Port=2222 -i ~/.ssh/goggles';" \
	       "an ssh server without SFTP wants SCP='scp -O'." >&2; exit 1; }
	@echo "copied to $(GOGGLES):$(GOGGLES_DIR)/nrxbrikfall; start it with:"
	@echo "  ssh -t $(SSH_OPTS) $(GOGGLES) $(GOGGLES_DIR)/nrxbrikfall             # until PLAY is held 3 s or Ctrl-C"
	@echo "  ssh -t $(SSH_OPTS) $(GOGGLES) $(GOGGLES_DIR)/nrxbrikfall --seconds 60  # or for a minute"
deploy-args:
	@[ -n "$(GOGGLES)" ] || { echo "usage: make deploy GOGGLES=user@host [GOGGLES_DIR=/tmp, a folder that is there]" \
	  "[SSH_OPTS='-o Port=2222 -i KEY'] [SCP='scp -O']" >&2; exit 2; }

test: deps-test host arm
	ctest --test-dir $(HOST_DIR) -j$(JOBS) --output-on-failure
	ctest --test-dir $(ARM_DIR) -j$(JOBS) --output-on-failure
	$(MAKE) --no-print-directory emu-test
	$(MAKE) --no-print-directory check-release
	$(MAKE) --no-print-directory check-clang
	$(MAKE) --no-print-directory check
	$(MAKE) --no-print-directory fuzz-smoke
	$(MAKE) --no-print-directory soak-smoke
	$(MAKE) --no-print-directory web-test

# make test (or LOAD_TARGET) beside stress-ng's CPU workers, one per core
# (per core of LOAD_CPUS when set: make test-loaded LOAD_CPUS=0,1 is a loaded
# two-core machine), stopped when it ends; it prints how long it took.
test-loaded: deps-load
	@sh cmake/under-load.sh "$(LOAD_CPUS)" $(LOAD_SECONDS) $(MAKE) --no-print-directory $(LOAD_TARGET)

check: check-asan check-tsan

check-asan: deps-test
	$(call configure,asan,$(ASAN_DIR))
	cmake --build $(ASAN_DIR) -j$(JOBS)
	ctest --test-dir $(ASAN_DIR) -j$(JOBS) --output-on-failure -L unit

check-tsan: deps-test
	$(call configure,tsan,$(TSAN_DIR))
	cmake --build $(TSAN_DIR) -j$(JOBS)
	ctest --test-dir $(TSAN_DIR) -j$(JOBS) --output-on-failure -L threaded

# What a user's `cmake -DCMAKE_BUILD_TYPE=Release` builds: everything at -O3,
# where GCC's inlining finds warnings that -O2 does not. Built, not run (the
# host suites run at -O2 above and under the sanitizers).
check-release: deps-test
	$(call configure,release,$(RELEASE_DIR))
	cmake --build $(RELEASE_DIR) -j$(JOBS)

# The whole PC tree (product, simulator, bridge, tools, tests, bench, the
# page's native bench) with clang, warnings as errors: clang warns where g++
# does not (a format passed on, a printf-like function without its
# attribute). At -O0, built, not run: the code is the same as above, only
# the compiler's reading differs.
check-clang: deps-test
	$(call configure,clang,$(CLANG_DIR))
	cmake --build $(CLANG_DIR) -j$(JOBS)

# Debug, Release and RelWithDebInfo with g++, clang and the ARM g++, warnings
# as errors, in $(BUILD)/matrix/ (nine builds: minutes; not part of make test).
matrix: deps-test
	cmake/build-matrix.sh $(BUILD) $(JOBS)

# Page stores and reads and ARM instructions per frame turn (counted), where
# those go, timings, the allocation count and the target binary's sizes, in
# one report, $(BENCH_DIR)/performance.md (no tracked file changes); the run
# ends with one "verdict:" line per target. bench-doc runs it and puts the
# report into docs/performance.md.
# Release build at -O2, the level the product ships at (CMake's Release
# default would be -O3).
bench: deps-bench target
	cmake --build $(ARM_DIR) -j$(JOBS) --target brikfall-frames
	$(call configure,bench,$(BENCH_DIR))
	cmake --build $(BENCH_DIR) -j$(JOBS) --target brikfall-bench-all
	@bench/run.sh $(BENCH_DIR) $(ARM_DIR) $(BENCH_DIR)/performance.md

bench-doc: bench
	@bench/doc.sh $(BENCH_DIR)/performance.md docs/performance.md

# The libFuzzer targets (clang, ASan+UBSan) in a build of their own; `fuzz`
# runs each for FUZZ_SECONDS, `fuzz-smoke` (part of `make test`) for
# FUZZ_SMOKE_SECONDS. Either fails on any crash, hang or sanitizer report.
fuzz-build: deps-test
	$(call configure,fuzz,$(FUZZ_DIR))
	cmake --build $(FUZZ_DIR) -j$(JOBS) --target brikfall-fuzzers

fuzz: fuzz-build
	fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

fuzz-smoke: fuzz-build
	fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SMOKE_SECONDS)

# The simulator headless with autoplay at 1080p in the ASan+UBSan build, the
# game's invariants checked at every frame (soak/run.sh): `soak` for
# SOAK_SECONDS of game time, `soak-smoke` (part of `make test`) for
# SOAK_SMOKE_SECONDS.
soak: deps-test
	$(call configure,asan,$(ASAN_DIR))
	cmake --build $(ASAN_DIR) -j$(JOBS) --target brikfall-soak
	soak/run.sh $(ASAN_DIR)/soak/brikfall-soak $(SOAK_SECONDS) 1080

soak-smoke:
	$(MAKE) --no-print-directory soak SOAK_SECONDS=$(SOAK_SMOKE_SECONDS)

# The emulated goggles (emu/, docs/emu.md): the very nrxbrikfall of `make
# target`, the ARM bridge and the scenario player from the same ARM tree, the
# frame tool from the host tree; then Debian's kernel, headers and busybox
# (downloaded once into $(EMU_DIR)), the modules and the initramfs.
emu-build: deps-emu
	$(call configure,target,$(ARM_DIR))
	cmake --build $(ARM_DIR) -j$(JOBS) --target nrxbrikfall brikfall-bridge brikfall-emu-play
	$(call configure,host,$(HOST_DIR))
	cmake --build $(HOST_DIR) -j$(JOBS) --target brikfall-emu-frame brikfall-frame-check
	sh emu/host/prepare.sh $(EMU_DIR) $(ARM_DIR)

EMU_TOOLS = EMU_FRAME=$(abspath $(HOST_DIR))/emu/brikfall-emu-frame \
	  EMU_FRAME_CHECK=$(abspath $(HOST_DIR))/emu/brikfall-frame-check

emu: emu-build
	EMU_CONSOLE=1 $(EMU_TOOLS) \
	  sh emu/host/run.sh $(EMU_DIR) emu/scenarios/$(EMU_SCENARIO).sh
	@echo "frames and records: $(EMU_DIR)/runs/$(EMU_SCENARIO)/"

emu-test: emu-build
	$(EMU_TOOLS) sh emu/host/test.sh $(EMU_DIR) $(EMU_JOBS)

# One scenario EMU_REPEAT times, counting the runs that left a tone sounding
# (make emu-repeat EMU_SCENARIO=fatal-race EMU_REPEAT=200).
emu-repeat: emu-build
	$(EMU_TOOLS) sh emu/host/repeat.sh $(EMU_DIR) emu/scenarios/$(EMU_SCENARIO).sh $(EMU_REPEAT) $(EMU_JOBS)

# The runs' records and the unpacked machine; the downloaded packages stay
# (rm -rf $(EMU_DIR) takes everything).
emu-clean:
	rm -rf $(EMU_DIR)/runs $(EMU_DIR)/repeat $(EMU_DIR)/reports $(EMU_DIR)/root $(EMU_DIR)/modules \
	  $(EMU_DIR)/initrd $(EMU_DIR)/initrd.gz

# The browser build (web/, docs/web.md): the preset web (Debian's emscripten,
# -O2, a fixed memory), nothing downloaded. emcc runs on Debian's node
# modules, which this machine's node finds through NODE_PATH.
WEB_ENV := NODE_PATH=/usr/share/nodejs
web: deps-web
	$(WEB_ENV) $(call configure,web,$(WEB_DIR))
	$(WEB_ENV) cmake --build $(WEB_DIR) -j$(JOBS) --target brikfall brikfall-site
	@ls -l $(WEB_DIR)/site/brikfall.wasm $(WEB_DIR)/site/brikfall.js | awk '{ printf "%9d bytes  %s\n", $$5, $$NF }'

web-serve: web
	node web/serve.mjs $(WEB_DIR)/site $(WEB_PORT)

# The wasm suites run under node (CTest's cross-compiling emulator), the
# page's tests in headless Chromium (web/tests/browser_test.mjs).
web-test: deps-web
	$(call install_missing,chromium)
	$(WEB_ENV) $(call configure,web,$(WEB_DIR))
	$(WEB_ENV) cmake --build $(WEB_DIR) -j$(JOBS)
	ctest --test-dir $(WEB_DIR) -j$(JOBS) --output-on-failure

# Sizes, build time, first frame, page showing and frame times against the
# same code natively (web/bench.sh), into docs/web.md.
web-bench: deps-web
	$(call install_missing,chromium)
	$(call configure,host,$(HOST_DIR))
	cmake --build $(HOST_DIR) -j$(JOBS) --target brikfall-web-bench-native
	$(WEB_ENV) $(call configure,web,$(WEB_DIR))
	$(WEB_ENV) cmake --build $(WEB_DIR) -j$(JOBS) --target brikfall brikfall-scenes brikfall-site
	sh web/bench.sh $(BUILD) $(HOST_DIR) docs/web.md

clean:
	rm -rf $(BUILD)
