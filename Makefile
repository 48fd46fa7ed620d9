# The two commands of the README:
#   make test   installs what is missing, builds everything and runs every test
#   make run    builds and starts the window on the demo voice, served by a local model host
# and the checks that CI runs after `make test` (see CONTRIBUTING.md):
#   make test-sanitize   the same suite built with AddressSanitizer + UBSan in build-sanitize/
# and on demand:
#   make test-tsan             the suite under ThreadSanitizer in build-tsan/
#   make fuzz FUZZ_SECONDS=N   every libFuzzer target for N seconds (clang tree in build-fuzz/)
#   make format                reformats the sources with .clang-format
#   make check-format          lists the sources that .clang-format would change (make test runs it)
#   make screenshots           renders the window's screens under Xvfb into build/screenshots/
#   make run-bench             the window on the bench model set (realistic size; docs/benchmarks.md)
#   make deb                   the Debian package, in build-deb/ (checked with lintian)
#   make deb-check             that package installed, run and removed in a new Debian 12 root (as root)
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test test-sanitize test-tsan fuzz format check-format run run-bench screenshots bench \
  deb deb-check clean

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Inside a private PulseAudio null sink where PulseAudio is installed, so the playback test plays.
test: build
	@./scripts/check-format.sh
	@cd $(BUILD_DIR) && "$(CURDIR)/scripts/audio-sink.sh" ctest --output-on-failure -j $(JOBS)

# A second tree with ASan (leaks included) and UBSan; any finding fails the test that met it.
# The benchmarks are left out: they time things, and the sanitizers distort every figure.
SANITIZE_DIR ?= build-sanitize
SANITIZER_ENV := \
  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

test-sanitize: deps
	@cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DWENDRA_SANITIZE=address,undefined -DWENDRA_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	@cd $(SANITIZE_DIR) && $(SANITIZER_ENV) "$(CURDIR)/scripts/audio-sink.sh" \
	  ctest --output-on-failure -j $(JOBS) --timeout 600

# ThreadSanitizer, on demand (not in CI): a third tree; its suppressions cover only the libraries
# we do not build, whose synchronisation TSan cannot see.
TSAN_DIR ?= build-tsan

test-tsan: deps
	@cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DWENDRA_SANITIZE=thread -DWENDRA_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS)
	@cd $(TSAN_DIR) && TSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/tsan.supp:halt_on_error=1 \
	  "$(CURDIR)/scripts/audio-sink.sh" ctest --output-on-failure -j $(JOBS) --timeout 600

# libFuzzer needs clang; the tree builds only the fuzz targets and the libraries under them.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_PARALLEL ?= 4

fuzz: deps
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DWENDRA_FUZZ=ON -DWENDRA_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets
	@FUZZ_PARALLEL=$(FUZZ_PARALLEL) ./scripts/fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

FORMAT_SOURCES = git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h'

format:
	@$(FORMAT_SOURCES) | xargs -0 clang-format -i

check-format:
	@./scripts/check-format.sh

# The first run, offline: a local model host serves the demo voice and the window starts on it,
# with its data in a demo folder inside the build tree (never the user's own); the host stops when
# the window is closed. The download screen comes first: "Download model", then type and speak.
# Without a display, the command-line first run instead: download, then speak a sample text
# through the speakers when there are any, otherwise into a WAV file whose path is printed.
DEMO_DATA := $(CURDIR)/$(BUILD_DIR)/demo-data
DEMO_TEXT := Hello! This is Wendra, speaking entirely on your computer. Type any text, pick a voice, and listen.
WENDRA := $(CURDIR)/$(BUILD_DIR)/src/cli/wendra
WENDRA_TTS := $(CURDIR)/$(BUILD_DIR)/src/ui/wendra-tts

run: build
	@cmake --build $(BUILD_DIR) --target models_demo >/dev/null
	@if [ -n "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]; then \
	  XDG_DATA_HOME="$(DEMO_DATA)" ./scripts/model-host.sh $(BUILD_DIR)/models/demo "$(WENDRA_TTS)"; \
	else \
	  echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): running the command-line first run instead."; \
	  XDG_DATA_HOME="$(DEMO_DATA)" ./scripts/model-host.sh $(BUILD_DIR)/models/demo "$(WENDRA)" download && \
	  XDG_DATA_HOME="$(DEMO_DATA)" ./scripts/speak-demo.sh "$(WENDRA)" "$(DEMO_TEXT)" "$(DEMO_DATA)/demo.wav"; \
	fi

# The window on the bench set, taken as it is (its sizes are not the download list's), with its
# data (history) in a folder of the build tree.
run-bench: build
	@cmake --build $(BUILD_DIR) --target models_bench >/dev/null
	@XDG_DATA_HOME="$(CURDIR)/$(BUILD_DIR)/bench-data" WENDRA_MODELS="$(CURDIR)/$(BUILD_DIR)/models/bench" "$(WENDRA_TTS)"

screenshots: build
	@./scripts/screenshots.sh $(BUILD_DIR)

bench: build
	@$(BUILD_DIR)/bench/wendra_bench

# The Debian package of the working tree's files (debian/), then its check in a new root
# (scripts/fresh-debian.sh: needs root).
DEB_DIR ?= build-deb

deb:
	@JOBS=$(JOBS) ./scripts/build-deb.sh $(DEB_DIR)

deb-check: deb build
	@cmake --build $(BUILD_DIR) --target models_demo >/dev/null
	@./scripts/deb-check.sh $(DEB_DIR)/wendra-tts_*.deb $(BUILD_DIR)/models/demo

clean:
	@rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(TSAN_DIR) $(FUZZ_DIR) $(DEB_DIR)
