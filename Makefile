# Front door: `make run` runs the system's main job, `make test` runs every test.
# Both do all set-up on a fresh machine (packages, configure, build, registration).
# `make run` builds what the main job runs (the headless play-out and what it
# loads) and the programs the README starts after it; `make test` and
# `make build` build everything.
BUILD     ?= build
SANBUILD  ?= build-sanitize
JOBS      ?= $(shell nproc)
# Tests run two to a processor: most of them wait (on a clock, a peer, another program) more than
# they compute, and a whole run on two processors takes under half the time it takes one to one.
TESTJOBS  ?= $(shell echo $$(( 2 * $(JOBS) )))
ROOT      ?= $(CURDIR)/$(BUILD)/root
CTESTARGS ?= -LE slow
# No single test may run longer: a test that hangs fails naming itself instead of holding up the run.
TEST_TIMEOUT ?= 900
FUZZBUILD ?= build-fuzz
TSANBUILD ?= build-tsan
# make fuzz: every target FUZZ_SECONDS long, FUZZ_JOBS at a time; fuzz-smoke a few seconds each.
FUZZ_SECONDS ?= 600
FUZZ_JOBS    ?= 3
# The threaded tests: codec second threads, the play server's reading threads,
# the title movers, the prepare worker, the board's clock and recorder (its
# composer and writer), the engine mixer's level store, the capture timer, the
# ipc layer and the local server, the title server's script loader and the title-server
# client's caller, the codecs' thread counts and their shares taken over by the caller, and the platform's own
# (a file made one of its own under a writer among them); and the headless play-out's signals, ends
# and notices, the program itself thread-checked too (SIGTERM beside a title server that answers and
# one that stands still, the end beside one that answers nothing, with its notice, ends under a
# flood of requests whose endpoints say the flood on their serving threads, a signal while it waits
# on a title server that does not answer or while it searches for one, two play-outs side by side,
# and an endpoint's notice said while the channel runs, written by the channel's thread).
TSAN_TESTS ?= HelperThread|DecoderInterop|PlayServerDecoder|EncodeKernels.FramesKeep|KvifFrameEngineTest|KvifDriver|DVCodecTest|KvdvDriver|KvmjEngine|KvmjCodec|VntdEngines|VntdCodecInstance|FifoPlayerTest|MoviePlaybackTest|SuperClipPlayerTest|TitleMoverTest|TitleMoveTest|ChannelPlayerTest|ChannelTitles|ChannelScenarioTest|BoardEmulatorTest|BoardServerTest|BoardOutputVariable|MixersTest|BoardModel|Grabber|GrabLibrary|IpcTest|PeersTest|PeerCallerTest|PeerPaceTest|WinFileTest.DeleteMoveAndCopyKeepAFileAnOpenHoldsUnderARacer|LocalServerTest|ComServer|WinSyncTest|WinThreadTest|MmTimer|FwRingThreads|CrossThreadTest|TitleServerTest|CodingThreads|ShareTakeOver|WholeFileTest.AFileIsNotMadeOneOfItsOwnUnderAWriter|WinEndRequests|WinMachineNotices|HostileTitlesTest.SigtermEndsThePlayOutAsTheListsEndDoes|HostileTitlesTest.CallsTheEndGaveUpAreUnansweredAndTheRunIsNotSaidToHaveKeptItsClock|HostileTitlesTest.TheEndWaitsOnNoTitleServer|HostileTitlesTest.RunsEndCleanlyUnderAFloodOfRequests|HostileTitlesTest.SigtermEndsAnUnthrottledRunWaitingOnAStuckTitleServer|HostileTitlesTest.SigtermEndsTheSearchForTheTitleServer|HostileTitlesTest.TwoPlayOutsEachPlayTheirTitlesOnTheirOwnRecording|HostileInputTest.AnEndpointsNoticeIsWrittenByTheChannelsThread
# The test programs holding them (only these are built).
TSAN_TARGETS ?= codec_helper_thread_test kvdv_engine_test emu_board_capture_test emu_board_test emu_board_server_test emu_board_output_env_test engine_board_tests engine_channel_tests framework_ring_tsan_tests gui_cross_thread_test headless_scenario_tests kvdv_codec_test kvdv_driver_test kvif_driver_test kvif_engine_test kvmj_codec_test kvmj_engine_test vantor_com_local_tests vantor_com_tests vantor_ipc_tests vantor_mm_tests vantor_win_tests vnt_movie_playback_test vnt_pictures_board_test vnt_superclip_player_test vnt_timeline_board_test vnt_titles_board_test vntd_codec_test vntd_engine_test vntdgrab_test vantor-register title_server_test codec_threads_test codec_share_takeover_test hostile_input_tests

# The main job: the headless play-out, the registration tool and what they load, and the programs
# the README starts next (tools/CMakeLists.txt).
RUNTARGETS ?= main-job

.PHONY: all deps build build-run build-sanitize run test test-plain test-default test-sanitize test-slow bench clean fuzz fuzz-build fuzz-smoke fuzz-ci fuzz-libfuzzer-ci test-tsan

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

# Every test once: the whole suite address- and UB-checked (with the fuzz replays and the benches'
# tests), then the threaded tests under ThreadSanitizer. test-plain runs the suite unchecked, in the
# optimized build the main job and the benchmarks use.
test: test-sanitize test-tsan

test-plain: test-default

test-default: build
	cd $(BUILD) && ctest --output-on-failure --timeout $(TEST_TIMEOUT) -j $(TESTJOBS) $(CTESTARGS)

SANTESTENV = ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp

test-sanitize: build-sanitize
	cd $(SANBUILD) && $(SANTESTENV) ctest --output-on-failure --timeout $(TEST_TIMEOUT) -j $(TESTJOBS) $(CTESTARGS)

test-slow: build
	cd $(BUILD) && ctest --output-on-failure -L slow

# libFuzzer targets (clang, ASan and UBSan): a build of its own holding only them.
$(FUZZBUILD)/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZBUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_FUZZ=ON

fuzz-build: deps $(FUZZBUILD)/build.ninja
	cmake --build $(FUZZBUILD) -j $(JOBS) --target fuzz_all

fuzz: fuzz-build
	@bash scripts/fuzz $(FUZZBUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

fuzz-smoke: fuzz-build
	@FUZZ_TIMEOUT=10 bash scripts/fuzz $(FUZZBUILD) 5 $(FUZZ_JOBS)

# Every target over its seeds and 50 mutations of them, the same everywhere, so that a target that
# no longer builds or fails at once is caught: the FuzzReplay tests of the checked build, whose
# suite (make test-sanitize, make test) holds them too. fuzz-libfuzzer-ci does the same work under
# libFuzzer in the fuzz build.
fuzz-ci: build-sanitize
	cd $(SANBUILD) && $(SANTESTENV) ctest --output-on-failure --timeout $(TEST_TIMEOUT) -j $(TESTJOBS) -L fuzz

fuzz-libfuzzer-ci: fuzz-build
	@FUZZ_TIMEOUT=30 FUZZ_RUNS=50 bash scripts/fuzz $(FUZZBUILD) 0 $(JOBS)

# ThreadSanitizer over the threaded tests (see TSAN_TESTS; suppressions for
# outside libraries only, in scripts/tsan.supp).
$(TSANBUILD)/build.ninja: | deps
	cmake -S . -B $(TSANBUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_TSAN=ON

test-tsan: deps $(TSANBUILD)/build.ninja
	cmake -S . -B $(TSANBUILD) -DVANTOR_TSAN_TESTS='$(TSAN_TESTS)' > /dev/null
	cmake --build $(TSANBUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	cd $(TSANBUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/scripts/tsan.supp" \
	  ctest --output-on-failure --timeout $(TEST_TIMEOUT) -j $(TESTJOBS) -LE 'slow|bench' -R '$(TSAN_TESTS)'

bench: build
	@bash scripts/bench "$(BUILD)"

clean:
	rm -rf $(BUILD) $(SANBUILD) $(FUZZBUILD) $(TSANBUILD)
