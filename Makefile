# Front door: `make run` runs the system's main job, `make test` runs every test.
# Both do all set-up on a fresh machine (packages, configure, build, registration).
# `make run` builds only what the main job runs (the headless play-out and what
# it loads); `make test` and `make build` build everything.
BUILD     ?= build
SANBUILD  ?= build-sanitize
JOBS      ?= $(shell nproc)
ROOT      ?= $(CURDIR)/$(BUILD)/root
CTESTARGS ?= -LE slow

# The main job: the headless play-out, the registration tool and what they load (tools/CMakeLists.txt).
RUNTARGETS ?= main-job

.PHONY: all deps build build-run build-sanitize run test test-default test-sanitize test-slow bench clean

all: build

deps:
	@bash scripts/deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(SANBUILD)/build.ninja: | deps
	cmake -S . -B $(SANBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTOR_SANITIZE=ON

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build-run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target $(RUNTARGETS)

build-sanitize: deps $(SANBUILD)/build.ninja
	cmake --build $(SANBUILD) -j $(JOBS)

run: build-run
	@bash scripts/run "$(BUILD)" "$(ROOT)"

test: test-default test-sanitize

test-default: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTESTARGS)

test-sanitize: build-sanitize
	cd $(SANBUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) $(CTESTARGS) -LE 'slow|bench'

test-slow: build
	cd $(BUILD) && ctest --output-on-failure -L slow

bench: build
	@bash scripts/bench "$(BUILD)"

clean:
	rm -rf $(BUILD) $(SANBUILD)
