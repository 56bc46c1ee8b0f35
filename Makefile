# The README's commands. Each installs what is missing first.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE := build/release
ASAN := build/asan
TSAN := build/tsan
# Tests run by make tsan (a ctest regular expression; empty runs them all).
TSAN_TESTS ?=

.PHONY: all deps release demo test bench bench-tool check tsan valgrind clean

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

# The picture tests, damaged-file tables included, under valgrind's memcheck: no uninitialised
# value may reach a decision or a loaded image, and nothing may leak.
valgrind: release
	@command -v valgrind >/dev/null || bash scripts/install-deps.sh valgrind
	@valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
		--track-origins=yes --quiet --suppressions=tests/valgrind.supp $(RELEASE)/tests/kiv_io_tests --gtest_brief=1

clean:
	rm -rf build out
