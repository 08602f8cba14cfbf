# Short commands for people. Each installs the Debian packages it needs when
# they are missing (as root, after apt-get update), then configures and builds.
#
#   make sim      build and start the desktop simulator
#   make test     build for the PC and for the goggles, run every test suite
#   make target   build the goggles' binary: build/arm/nrxbrikfall
#   make bench    run the benchmarks and write docs/performance.md
#   make check    the host test suites under ASan+UBSan and TSan
#   make fuzz     run the fuzzers (FUZZ_SECONDS per target)
#   make soak     an hour of autoplay at 1080p under ASan+UBSan (SOAK_SECONDS)

BUILD     ?= build
JOBS      ?= $(shell nproc)
HOST_DIR  := $(BUILD)/host
ARM_DIR   := $(BUILD)/arm
ASAN_DIR  := $(BUILD)/asan
TSAN_DIR  := $(BUILD)/tsan
FUZZ_DIR  := $(BUILD)/fuzz
BENCH_DIR := $(BUILD)/bench
FUZZ_SECONDS ?= 600
FUZZ_SMOKE_SECONDS ?= 30
SOAK_SECONDS ?= 3600
SOAK_SMOKE_SECONDS ?= 300
CMAKE_GEN := -G Ninja

BASE_PACKAGES := cmake ninja-build g++ make pkg-config googletest libgtest-dev libgmock-dev \
                 libpng-dev libfreetype-dev fonts-dejavu-core file
ARM_PACKAGES  := g++-arm-linux-gnueabihf binutils-arm-linux-gnueabihf qemu-user-static
SIM_PACKAGES  := libsdl2-dev libevdev-dev
TEST_PACKAGES := $(BASE_PACKAGES) $(ARM_PACKAGES) $(SIM_PACKAGES) xvfb xdotool x11-apps imagemagick \
                 clang libclang-rt-14-dev
BENCH_PACKAGES := $(BASE_PACKAGES) $(SIM_PACKAGES) xvfb xdotool libbenchmark-dev libpixman-1-dev valgrind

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

.PHONY: all deps-test deps-sim deps-bench host arm target test check check-asan check-tsan sim bench fuzz fuzz-build fuzz-smoke soak soak-smoke clean

all: host

deps-test:
	$(call install_missing,$(TEST_PACKAGES))
deps-sim:
	$(call install_missing,$(BASE_PACKAGES) $(SIM_PACKAGES))
deps-bench:
	$(call install_missing,$(BENCH_PACKAGES))

host:
	cmake -S . -B $(HOST_DIR) $(CMAKE_GEN)
	cmake --build $(HOST_DIR) -j$(JOBS)

# `make sim`: build the simulator and start it; without a display, a short
# autoplay demo headless, written as PNG frames (their folder is printed).
# Options for the simulator: make sim SIM_ARGS="--panel 1080 --rc".
SIM_ARGS ?=
sim: deps-sim
	cmake -S . -B $(HOST_DIR) $(CMAKE_GEN)
	cmake --build $(HOST_DIR) -j$(JOBS) --target brikfall-sim
	@sh sim/frontend/run-sim.sh $(HOST_DIR)/sim/frontend/brikfall-sim $(BUILD)/sim-demo $(SIM_ARGS)

arm:
	cmake -S . -B $(ARM_DIR) $(CMAKE_GEN) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/armhf-toolchain.cmake
	cmake --build $(ARM_DIR) -j$(JOBS)

target:
	$(call install_missing,$(BASE_PACKAGES) $(ARM_PACKAGES))
	cmake -S . -B $(ARM_DIR) $(CMAKE_GEN) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/armhf-toolchain.cmake
	cmake --build $(ARM_DIR) -j$(JOBS) --target nrxbrikfall
	@file $(ARM_DIR)/nrxbrikfall

test: deps-test host arm
	ctest --test-dir $(HOST_DIR) -j$(JOBS) --output-on-failure
	ctest --test-dir $(ARM_DIR) -j$(JOBS) --output-on-failure
	$(MAKE) --no-print-directory check
	$(MAKE) --no-print-directory fuzz-smoke
	$(MAKE) --no-print-directory soak-smoke

check: check-asan check-tsan

check-asan: deps-test
	cmake -S . -B $(ASAN_DIR) $(CMAKE_GEN) -DBRIKFALL_SANITIZE=address
	cmake --build $(ASAN_DIR) -j$(JOBS)
	ctest --test-dir $(ASAN_DIR) -j$(JOBS) --output-on-failure -L unit

check-tsan: deps-test
	cmake -S . -B $(TSAN_DIR) $(CMAKE_GEN) -DBRIKFALL_SANITIZE=thread
	cmake --build $(TSAN_DIR) -j$(JOBS)
	ctest --test-dir $(TSAN_DIR) -j$(JOBS) --output-on-failure -L threaded

# Timings, instruction counts, the allocation count and the target binary's
# sizes, in one table in docs/performance.md. Release build at -O2, the
# level the product ships at (CMake's Release default would be -O3).
bench: deps-bench target
	cmake -S . -B $(BENCH_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG"
	cmake --build $(BENCH_DIR) -j$(JOBS) --target brikfall-bench-all
	bench/run.sh $(BENCH_DIR) $(ARM_DIR)/nrxbrikfall docs/performance.md

# The libFuzzer targets (clang, ASan+UBSan) in a build of their own; `fuzz`
# runs each for FUZZ_SECONDS, `fuzz-smoke` (part of `make test`) for
# FUZZ_SMOKE_SECONDS. Either fails on any crash, hang or sanitizer report.
fuzz-build: deps-test
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) $(CMAKE_GEN) -DBRIKFALL_FUZZ=ON -DBRIKFALL_SANITIZE=address -DBRIKFALL_TESTS=OFF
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
	cmake -S . -B $(ASAN_DIR) $(CMAKE_GEN) -DBRIKFALL_SANITIZE=address
	cmake --build $(ASAN_DIR) -j$(JOBS) --target brikfall-soak
	soak/run.sh $(ASAN_DIR)/soak/brikfall-soak $(SOAK_SECONDS) 1080

soak-smoke:
	$(MAKE) --no-print-directory soak SOAK_SECONDS=$(SOAK_SMOKE_SECONDS)

clean:
	rm -rf $(BUILD)
