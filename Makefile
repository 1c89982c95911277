# Set-up, build and run. `make demo` runs the processor on the bundled sample job;
# `make test` builds everything and runs every test; `make test-debug` does the same in
# the Debug build (bounds checks, address and undefined-behaviour sanitizers); `make ci`
# runs what .ci/run runs. All install the Debian packages a fresh machine lacks (when run
# as root).
#
# WERROR=ON turns warnings into errors; BENCH=ON also compiles bench/ in the same build.

BUILD_DIR ?= build
DEBUG_DIR ?= build-debug
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
WERROR ?= OFF
BENCH ?= OFF
PACKAGES = cmake g++ make binutils libnetcdf-dev netcdf-bin libgtest-dev libbenchmark-dev
CMAKE_OPTIONS = -DHESK_WERROR=$(WERROR) -DHESK_BUILD_BENCH=$(BENCH)
# An undefined-behaviour report fails the test that caused it.
SANITIZER_ENV = UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1

.PHONY: all deps configure build test test-debug ci demo bench clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = "0" ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing Debian packages:$$missing (run as root, or install them)"; exit 1; \
	  fi; \
	fi

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_OPTIONS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test-debug: deps
	cmake -S . -B $(DEBUG_DIR) -DCMAKE_BUILD_TYPE=Debug -DHESK_WERROR=$(WERROR) -DHESK_BUILD_BENCH=OFF
	cmake --build $(DEBUG_DIR) -j $(JOBS)
	cd $(DEBUG_DIR) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

# Release (with bench/ compiled, not run) and the sanitizer build, warnings as errors.
ci:
	$(MAKE) test WERROR=ON BENCH=ON
	$(MAKE) test-debug WERROR=ON

demo: build
	cd examples && echo demo.job | ../$(BUILD_DIR)/vond_hesk

bench: deps
	cmake -S . -B $(BUILD_DIR)-bench -DCMAKE_BUILD_TYPE=Release -DHESK_BUILD_BENCH=ON -DHESK_BUILD_TESTS=OFF
	cmake --build $(BUILD_DIR)-bench -j $(JOBS) --target hesk_bench
	$(BUILD_DIR)-bench/hesk_bench

clean:
	rm -rf $(BUILD_DIR) $(DEBUG_DIR) $(BUILD_DIR)-bench
