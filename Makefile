# The README's commands. Each installs what is missing first.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE := build/release
ASAN := build/asan
TSAN := build/tsan
FUZZ := build/fuzz
AARCH64 := build/aarch64
# A ctest regular expression for make cross-aarch64 (empty runs every test but the peer ones).
CROSS_TESTS ?=
# Seconds per fuzz target.
SECONDS ?= 60
# Tests run by make tsan (a ctest regular expression; empty runs them all).
TSAN_TESTS ?=

.PHONY: all deps release demo test bench bench-tool check tsan valgrind fuzz exhaustive clean \
	cross-aarch64

all: release

deps:
	@bash scripts/install-deps.sh

release: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

demo: release
	@bash scripts/demo.sh $(RELEASE)

test: release
	@ctest --preset release -j $(JOBS)

bench: release
	@$(RELEASE)/bench/kiv_bench --benchmark_min_time=0.1 --benchmark_repetitions=9 \
		--benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

# The kiv tool on 200 JPEG files with -j 1 and -j 4, and the cost of one file.
bench-tool: release
	@bash scripts/bench-tool.sh $(RELEASE)

check: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --preset asan -j $(JOBS)

# The suite under ThreadSanitizer.
tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	@TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp \
		ctest --preset tsan -j $(JOBS) $(if $(TSAN_TESTS),-R '$(TSAN_TESTS)')

# The whole suite under valgrind's memcheck: no uninitialised value may reach a decision or a
# loaded image, and nothing may leak. Left out, each for its reason:
# - the death tests (the numerical routines' fatal report ends the process by design);
# - the six tests of the float to 8- and 16-bit conversions at the edges of their rounding rule
#   (0.49999997 and the like): the conversion rounds downward inside, and valgrind's processor
#   rounds SSE arithmetic to nearest whatever the mode; for the same reason, the AVX2 form of
#   the float to 8u conversion, whose conversion instruction rounds in the downward mode, beside
#   the scalar rule; and the two machine-results digests whose images are converted at those
#   edges.
VALGRIND_EXCLUDE := NumericFatalError.*:GaussjPivoting.FloatZeroPivotEndsTheProcess
VALGRIND_EXCLUDE := $(VALGRIND_EXCLUDE):RoundingRules.FloatToNarrowIntegers
VALGRIND_EXCLUDE := $(VALGRIND_EXCLUDE):RoundingRules.FloatFormMatchesTheDoubleRule
VALGRIND_EXCLUDE := $(VALGRIND_EXCLUDE):Convert.IndependentOfTheCallersRoundingMode
VALGRIND_EXCLUDE := $(VALGRIND_EXCLUDE):Convert.LongFloatRowsFollowTheRule
VALGRIND_EXCLUDE := $(VALGRIND_EXCLUDE):Convert.LargeImagesFollowTheSameRules
VALGRIND_EXCLUDE := $(VALGRIND_EXCLUDE):Convert.PlanesWithoutRowPaddingFollowTheRule
VALGRIND_EXCLUDE := $(VALGRIND_EXCLUDE):Paths/ConvertKernelPaths.EveryPairFollowsTheScalarRule/avx2
VALGRIND_EXCLUDE := $(VALGRIND_EXCLUDE):MachineResults.ConversionsAreTheSameBytes
VALGRIND_EXCLUDE := $(VALGRIND_EXCLUDE):MachineResults.DivisionIsTheSameBytes
VALGRIND_TESTS := core image io arith numeric support alloc freq analysis geometry
VALGRIND_TESTS += analysis_peer arith_peer geometry_peer image_peer io_peer reference
valgrind: release
	@command -v valgrind >/dev/null || bash scripts/install-deps.sh valgrind
	@for t in $(VALGRIND_TESTS); do \
		echo "valgrind: kiv_$${t}_tests"; \
		(cd $(RELEASE)/tests && KIV_TEST_TMP=$(CURDIR)/$(RELEASE)/tests/tmp valgrind --error-exitcode=1 \
			--leak-check=full --errors-for-leak-kinds=definite,indirect --track-origins=yes \
			--quiet --suppressions=$(CURDIR)/tests/valgrind.supp ./kiv_$${t}_tests --gtest_brief=1 \
			--gtest_filter='-$(VALGRIND_EXCLUDE)') || exit 1; \
	done

# Every fuzz target for SECONDS seconds on its committed seed corpus (clang and libFuzzer come
# from Debian's packages).
fuzz:
	@bash scripts/install-deps.sh clang libclang-rt-14-dev
	@cmake -S . -B $(FUZZ) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DKIV_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ) -j $(JOBS)
	@bash scripts/fuzz.sh $(FUZZ) $(SECONDS)

# The rounding forms over all 2^32 floats: the conversion kernels of every path, then the
# square root of each path (minutes; not part of make test).
exhaustive: release
	@cmake --build --preset release -j $(JOBS) --target kiv_exhaustive
	@$(RELEASE)/tests/kiv_exhaustive
	@for p in scalar sse2; do KIV_CPU=$$p $(RELEASE)/tests/kiv_exhaustive --power; done

# The library, the tool and the tests cross-built for 64-bit ARM, the tests run under qemu's
# user-mode emulator; those that compare with OpenCV (label peer) are not built.
cross-aarch64:
	@bash scripts/install-deps.sh --cross-aarch64
	@cmake -S . -B $(AARCH64) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchains/aarch64-linux-gnu.cmake \
		-DCMAKE_BUILD_TYPE=Release -DKIV_PEER_TESTS=OFF -DKIV_BUILD_BENCH=OFF \
		-DKIV_BUILD_EXAMPLES=OFF -DKIV_BUILD_PYTHON=OFF -DKIV_FUZZ=OFF --no-warn-unused-cli >/dev/null
	@cmake --build $(AARCH64) -j $(JOBS)
	@cd $(AARCH64) && ctest -j $(JOBS) --output-on-failure -LE '^peer$$' $(if $(CROSS_TESTS),-R '$(CROSS_TESTS)')

clean:
	rm -rf build out
