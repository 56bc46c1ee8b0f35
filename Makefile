# The README's commands. Each installs what is missing first.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE := build/release
ASAN := build/asan
TSAN := build/tsan
FUZZ := build/fuzz
# Seconds per fuzz target.
SECONDS ?= 60
# Tests run by make tsan (a ctest regular expression; empty runs them all).
TSAN_TESTS ?=

.PHONY: all deps release demo test bench bench-tool check tsan valgrind fuzz clean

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

# The suite under ThreadSanitizer. The longest history keeps the earlier access of a report
# restorable, so that the suppressions of oneTBB's internals can see whose it is.
tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	@TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:history_size=7:suppressions=$(CURDIR)/tests/tsan.supp \
		ctest --preset tsan -j $(JOBS) $(if $(TSAN_TESTS),-R '$(TSAN_TESTS)')

# The whole suite under valgrind's memcheck: no uninitialised value may reach a decision or a
# loaded image, and nothing may leak. Left out, each for its reason:
# - the death tests (the numerical routines' fatal report ends the process by design);
# - the six tests of the float to 8- and 16-bit conversions at the edges of their rounding rule
#   (0.49999997 and the like): the conversion rounds downward inside, and valgrind's processor
#   rounds SSE arithmetic to nearest whatever the mode; for the same reason, the AVX2 form of
#   the float to 8u conversion, whose conversion instruction rounds in the downward mode, beside
#   the scalar rule.
VALGRIND_EXCLUDE := NumericFatalError.*:GaussjPivoting.FloatZeroPivotEndsTheProcess
VALGRIND_EXCLUDE := $(VALGRIND_EXCLUDE):RoundingRules.FloatToNarrowIntegers
VALGRIND_EXCLUDE := $(VALGRIND_EXCLUDE):RoundingRules.FloatFormMatchesTheDoubleRule
VALGRIND_EXCLUDE := $(VALGRIND_EXCLUDE):Convert.IndependentOfTheCallersRoundingMode
VALGRIND_EXCLUDE := $(VALGRIND_EXCLUDE):Convert.LongFloatRowsFollowTheRule
VALGRIND_EXCLUDE := $(VALGRIND_EXCLUDE):Convert.LargeImagesFollowTheSameRules
VALGRIND_EXCLUDE := $(VALGRIND_EXCLUDE):Convert.PlanesWithoutRowPaddingFollowTheRule
VALGRIND_EXCLUDE := $(VALGRIND_EXCLUDE):Paths/ConvertKernelPaths.EveryPairFollowsTheScalarRule/avx2
VALGRIND_TESTS := core image io arith numeric support alloc freq analysis geometry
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

clean:
	rm -rf build out
