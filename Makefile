# The two commands of the README:
#   make test   installs what is missing, builds everything and runs every test
#   make run    builds and starts the window on the demo voice, served by a local model host
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test run screenshots bench clean

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Inside a private PulseAudio null sink where PulseAudio is installed, so the playback test plays.
test: build
	@cd $(BUILD_DIR) && "$(CURDIR)/scripts/audio-sink.sh" ctest --output-on-failure -j $(JOBS)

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

screenshots: build
	@./scripts/screenshots.sh $(BUILD_DIR)

bench: build
	@$(BUILD_DIR)/bench/wendra_bench

clean:
	@rm -rf $(BUILD_DIR)
