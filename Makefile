# The two commands that matter: `make run` and `make test`.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps build build-asan build-fuzz run test test-unit test-asan bench fuzz format clean deb

all: build

deps:
	./scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQRV_SANITIZE=ON -DQRV_GUI=OFF

build-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# The program on the demo course; without a display, the course tour runs
# under Xvfb, with a private PulseAudio null sink as its sound card, and
# leaves its pictures in run-out/.
run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display; running the demo course tour under Xvfb, pictures in run-out/"; \
	  mkdir -p run-out; \
	  ./tests/with-pulse xvfb-run -a -s "-screen 0 1280x1024x24" $(BUILD)/bin/quorvane --drive demo/tour.drive $(BUILD)/demo-course \
	    && ls run-out; \
	else \
	  $(BUILD)/bin/quorvane $(BUILD)/demo-course; \
	fi

# Every test of the normal build (the end-to-end tests included), then the
# unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer,
# then a short run of every fuzz target, so that none of them stops building
# or reading its seeds unnoticed.
FUZZ_SMOKE_SECONDS ?= 3
test: build build-asan build-fuzz
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS) -L unit
	FUZZ_SECONDS=$(FUZZ_SMOKE_SECONDS) FUZZ_JOBS=$(JOBS) ./tests/fuzz/run-all $(FUZZ_BUILD)

test-unit: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L unit

# The Debian packages (libsf6-0, libsf6-dev, quorvane), in build/.
deb: build
	cd $(BUILD) && cpack -G DEB

bench: build
	./bench/run-all $(BUILD)

# The libFuzzer targets (clang, which scripts/install-deps installs).
$(FUZZ_BUILD)/build.ninja:
	@command -v clang++ >/dev/null || { echo "make: the fuzz targets need clang++ (make deps installs it)" >&2; exit 1; }
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRV_FUZZ=ON -DQRV_GUI=OFF

build-fuzz: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: build-fuzz
	./tests/fuzz/run-all $(FUZZ_BUILD)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) run-out
