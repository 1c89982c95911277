# Set-up, build and run. `make demo` builds the processor and the scene maker, makes the
# sample scene when it is missing, runs the sample job and summarises its products;
# `make test` builds everything and runs every test; `make test-debug` does the same in
# the Debug build (bounds checks, address and undefined-behaviour sanitizers); `make ci`
# runs what .ci/run runs. All install the Debian packages a fresh machine lacks (when run
# as root).
#
# WERROR=ON turns warnings into errors; BENCH=ON also compiles bench/ in the same build.
#
# `make fuzz` builds the libFuzzer targets of tests/fuzz/ with clang in build-fuzz/ and
# runs each on its seed corpus for FUZZ_SECONDS, FUZZ_JOBS of them side by side
# (tests/fuzz/README.md); the packages it needs (FUZZ_PACKAGES) are installed for it only.

BUILD_DIR ?= build
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 20
DEBUG_DIR ?= build-debug
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
WERROR ?= OFF
BENCH ?= OFF
PACKAGES = cmake g++ make binutils lld libnetcdf-dev libhdf5-dev netcdf-bin zlib1g-dev libgtest-dev libbenchmark-dev python3-netcdf4
FUZZ_PACKAGES = clang libclang-rt-14-dev
CMAKE_OPTIONS = -DHESK_WERROR=$(WERROR) -DHESK_BUILD_BENCH=$(BENCH)
# An undefined-behaviour report fails the test that caused it.
SANITIZER_ENV = UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1

.PHONY: all deps fuzz-deps install-missing configure build test test-debug ci demo fuzz bench clean

all: build

# Each step of make test and make test-debug prints its time when it ends; when
# HESK_PHASE_LOG names a file, the line is also appended there (.ci/run prints the table).
TIMED = @bash tools/timed_phase.sh

deps:
	$(TIMED) "package installation" $(MAKE) --no-print-directory install-missing INSTALL_LIST="$(PACKAGES)"

fuzz-deps: deps
	@$(MAKE) --no-print-directory install-missing INSTALL_LIST="$(FUZZ_PACKAGES)"

install-missing:
	@missing=""; for p in $(INSTALL_LIST); do \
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
	$(TIMED) "$(BUILD_TYPE) configure" cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_OPTIONS)

build: configure
	$(TIMED) "$(BUILD_TYPE) build" cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	$(TIMED) "$(BUILD_TYPE) tests" sh -c 'cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)'

test-debug: deps
	$(TIMED) "sanitizer configure" cmake -S . -B $(DEBUG_DIR) -DCMAKE_BUILD_TYPE=Debug -DHESK_WERROR=$(WERROR) -DHESK_BUILD_BENCH=OFF
	$(TIMED) "sanitizer build" cmake --build $(DEBUG_DIR) -j $(JOBS)
	$(TIMED) "sanitizer tests" sh -c 'cd $(DEBUG_DIR) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)'

# What .ci/run runs: the Release build (with bench/ compiled, not run) and the sanitizer
# build, warnings as errors, each phase timed.
ci:
	bash .ci/run

# The processor and the scene maker are built; the sample scene (tools/demo_scene) is
# made in examples/ when its image is missing; the processor runs the sample job, and
# the run's products are named and summarised against the scene's truth. Any end of the
# run but status 0 makes the make fail. The scene's random draws are the same with any
# standard library (the README gives its files' checksum on the reference platform):
# delete examples/data/AREA0001 to make them again.
DEMO_PRODUCT = out/AREA0001.BAYES_PRD.nc
demo: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target vond_hesk demo_scene_tool
	@if [ ! -f examples/data/AREA0001 ]; then \
	  echo "make demo: making the sample scene in examples/ (log: $(BUILD_DIR)/demo_scene.log)"; \
	  $(BUILD_DIR)/demo_scene make examples > $(BUILD_DIR)/demo_scene.log 2>&1 || \
	    { echo "make demo: the scene maker FAILED (log: $(BUILD_DIR)/demo_scene.log)"; exit 1; }; \
	fi
	@cd examples && { echo demo.job | ../$(BUILD_DIR)/vond_hesk; echo $$? > ../$(BUILD_DIR)/demo.status; } 2>&1 \
	  | tee ../$(BUILD_DIR)/demo.log
	@status=$$(cat $(BUILD_DIR)/demo.status); \
	if [ "$$status" != 0 ]; then \
	  echo "make demo: the run FAILED with status $$status (log: $(BUILD_DIR)/demo.log)"; exit 1; fi; \
	echo "make demo: the sample job finished (status 0). Products in examples/out/:"; \
	ls -1 examples/out | sed 's/^/  /'; \
	echo "Summary (examples/$(DEMO_PRODUCT) against the scene's truth):"; \
	cd examples && ../$(BUILD_DIR)/demo_scene summary . $(DEMO_PRODUCT)

bench: deps
	cmake -S . -B $(BUILD_DIR)-bench -DCMAKE_BUILD_TYPE=Release -DHESK_BUILD_BENCH=ON -DHESK_BUILD_TESTS=OFF
	cmake --build $(BUILD_DIR)-bench -j $(JOBS) --target hesk_bench
	$(BUILD_DIR)-bench/hesk_bench

# Every fuzz target (or those of FUZZ_TARGETS) for FUZZ_SECONDS on its seed corpus, in
# libFuzzer's fork mode so that a runaway allocation or a hang is recorded and the target
# goes on; a sanitizer report (an undefined-behaviour one included) ends it. FUZZ_JOBS
# targets run side by side; FUZZ_RUNS, when set, also ends each target after that many
# executions. New inputs it finds go to $(FUZZ_DIR)/corpus/<target>/, every input that
# crashed, allocated more than 1 GB or took more than 10 s to
# $(FUZZ_DIR)/crashes/<target>/ (keep it under tests/fuzz/regressions/<target>/ with
# the fix). All targets run; the make lists each one's executions and rate and fails
# when any left such an input.
FUZZ_JOBS ?= 1
FUZZ_RUNS ?=
FUZZ_TARGETS ?= $(sort $(filter-out replay_main,$(basename $(notdir $(wildcard tests/fuzz/*.cpp)))))
FUZZ_OPTIONS = -fork=1 -ignore_ooms=1 -ignore_timeouts=1 -max_total_time=$(FUZZ_SECONDS) \
  -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10 $(if $(FUZZ_RUNS),-runs=$(FUZZ_RUNS))
fuzz: fuzz-deps
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DHESK_BUILD_FUZZ=ON -DHESK_BUILD_TESTS=OFF -DHESK_BUILD_BENCH=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	@bash tests/fuzz/run_targets.sh $(FUZZ_DIR) $(FUZZ_JOBS) "$(FUZZ_OPTIONS)" $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD_DIR) $(DEBUG_DIR) $(BUILD_DIR)-bench $(FUZZ_DIR)
