# The README's commands. Each installs what is missing first.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE := build/release
ASAN := build/asan

.PHONY: all deps release demo test bench check clean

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

check: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --preset asan -j $(JOBS)

clean:
	rm -rf build out
