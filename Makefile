# Tarnwell: `make run` and `make test` are the two commands a new machine needs.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps build run test test-sanitize test-tsan bench fuzz clean

deps:
	@bash scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# Starts the window on a desktop; without a display, converts the demo song.
run: build
	@bash scripts/run-program $(BUILD)

test: build
	@bash scripts/run-tests $(BUILD)

test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNWELL_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	@bash scripts/run-tests $(ASAN_BUILD)

# ThreadSanitizer over the tests that run threads (window, player, decoders,
# packing pool, rendering and its decoding ahead), built alone, and the canary (tests/tsan) that proves
# scripts/tsan.supp hides no race of ours.
TSAN_TARGETS = tarnwell_player_tests tarnwell_app_tests tarnwell_audio_tests tarnwell_convert_tests tarnwell_render_tests tarnwell_tsan_tests
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNWELL_TSAN=ON $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	@bash scripts/run-tests $(TSAN_BUILD) -R '^(PreviewPlayerTest|DXAudioOutTest|AudioDecoder|AudioFFmpegIn|VorbisSetupSharing|MainWindow|SamplesPageTest|SamplesConvertOptions|SamplesWindow|KeyMappingPage|KeyMappingWindow|ConversionClose|SharedPoolPacking|ConvertedSamples|FallbackSamples|DamagedSamples|ConversionRun|ChartPlay|ChartPage|SoundDecodingAsPlayed|Rendering|ThreadSanitizerCanary)'

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@bash scripts/run-benchmarks $(BUILD)

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DTARNWELL_FUZZ=ON -DTARNWELL_GUI=OFF -DTARNWELL_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
