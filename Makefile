# The two commands of the README:
#   make test   installs what is missing, builds everything and runs every test
#   make run    builds and speaks a sample sentence into demo.wav
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test run bench clean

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

run: build
	@$(BUILD_DIR)/src/cli/wendra speak --models $(BUILD_DIR)/models/fixture -o demo.wav \
	  "Hello from Wendra. This is the offline test voice." && echo "Wrote demo.wav"

bench: build
	@$(BUILD_DIR)/bench/wendra_bench

clean:
	@rm -rf $(BUILD_DIR)
