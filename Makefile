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

.PHONY: all deps release install package docs demo test test-clang bench bench-tool check tsan \
	valgrind fuzz exhaustive clean python bench-python cross-aarch64

all: release

# The manual page is made with help2man and checked with man.
deps:
	@bash scripts/install-deps.sh help2man man-db

release: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

# The library, its headers, CMake package, pkg-config file, the tool and its manual page.
PREFIX ?= /usr/local
install: release
	@cmake --install $(RELEASE) --prefix $(PREFIX)

# A Debian package of the release build (build/release/package/kivlib_VERSION_ARCH.deb), its
# contents checked with dpkg-deb.
package: release
	@bash scripts/install-deps.sh dpkg-dev
	@rm -rf $(RELEASE)/package
	@cd $(RELEASE) && cpack -G DEB >/dev/null
	@bash tests/package/check_deb.sh $(RELEASE)/package/kivlib_*.deb

# The API reference: Doxygen over the public headers into build/docs/html. Any warning (an
# exported function, class or member without its comment among them) fails the target.
DOCS := build/docs
docs:
	@bash scripts/install-deps.sh doxygen
	@rm -rf $(DOCS) && mkdir -p $(DOCS)
	@version=$$(sed -n 's/^project(KivLib VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt); \
	(cat docs/api/Doxyfile; echo "PROJECT_NUMBER = $$version") | doxygen - || \
		{ cat $(DOCS)/warnings.log; exit 1; }
	@if [ -s $(DOCS)/warnings.log ]; then cat $(DOCS)/warnings.log; exit 1; fi
	@echo "API reference: $(DOCS)/html/index.html"

demo: release
	@bash scripts/demo.sh $(RELEASE)

test: release
	@ctest --preset release -j $(JOBS)

# The same suite built with clang (Debian's clang, against the same libstdc++), in build/clang;
# the tests labelled clang-excluded are left out, for the reason beside their rule in
# tests/test_labels.cmake.in.
test-clang: deps
	@bash scripts/install-deps.sh clang
	@cmake --preset clang >/dev/null
	@cmake --build --preset clang -j $(JOBS)
	@ctest --preset clang -j $(JOBS) -LE clang-excluded

bench: release
	@$(RELEASE)/bench/kiv_bench --benchmark_min_time=0.1 --benchmark_repetitions=9 \
		--benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

# The kiv tool on 200 JPEG files with -j 1 and -j 4, and the cost of one file; then whole
# processes beside djpeg and mogrify.
bench-tool: release
	@bash scripts/install-deps.sh libjpeg-turbo-progs imagemagick time
	@bash scripts/bench-tool.sh $(RELEASE)
	@bash scripts/bench-process.sh $(RELEASE)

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
# loaded image, and nothing may leak. The programs (the long ones in shards) run JOBS at once. The tests labelled valgrind-excluded are left out, each
# for the reason given beside its rule in tests/test_labels.cmake.in.
VALGRIND_TESTS := core image io arith numeric support alloc freq analysis geometry parallel
VALGRIND_TESTS += analysis_peer arith_peer geometry_peer image_peer io_peer opencv_c_peer reference
valgrind: release
	@command -v valgrind >/dev/null || bash scripts/install-deps.sh valgrind
	@exclude=$$(ctest --test-dir $(RELEASE) -N -L valgrind-excluded | \
		sed -n 's/^ *Test *#[0-9]*: \([^ ]*\).*/\1/p' | paste -sd: -); \
	bash scripts/valgrind.sh $(CURDIR)/$(RELEASE) $(JOBS) $(CURDIR)/tests/valgrind.supp \
		"$$exclude" $(VALGRIND_TESTS)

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
	@cd $(AARCH64) && ctest -j $(JOBS) --output-on-failure -LE '^(peer|cross-excluded)$$' $(if $(CROSS_TESTS),-R '$(CROSS_TESTS)')

clean:
	rm -rf build out

# The Python module, built for Debian's interpreter (the one its python3-numpy, python3-pybind11
# and python3-dask serve), and its tests, run with that interpreter from the build tree.
PYTHON ?= $(if $(wildcard /usr/bin/python3),/usr/bin/python3,python3)
PYTEST_ARGS ?=
python: release
	@cmake --preset release -DPython3_EXECUTABLE=$(PYTHON) >/dev/null
	@cmake --build --preset release -j $(JOBS)
	@cd python/tests && PYTHONPATH=$(CURDIR)/$(RELEASE)/python KIV_BUILD=$(CURDIR)/$(RELEASE) \
		$(PYTHON) -m pytest -p no:cacheprovider -q $(PYTEST_ARGS)

# The module against the same C++ calls, threads, the Dask batch against kiv fft -j 4, and
# numpy, scipy and OpenCV's Python module on the same arrays (BENCH_ARGS=--quick: fewer runs).
BENCH_ARGS ?=
bench-python: python
	@bash scripts/install-deps.sh python3-scipy python3-opencv
	@cmake --build --preset release -j $(JOBS) --target kivlib_bench
	@$(PYTHON) python/bench/bench_python.py $(RELEASE) $(BENCH_ARGS)
