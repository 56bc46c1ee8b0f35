#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for the given number of seconds, on the committed seed
# corpora of fuzz/corpus/<target>/ (new inputs go to a scratch folder beside the build, so the
# committed corpora only change by hand). Fails on the first crash, leak, sanitizer report,
# out-of-memory (2 GB) or timeout; the input that caused it is kept in <build>/artifacts/.
#   scripts/fuzz.sh <fuzz build folder> <seconds per target>
set -euo pipefail
build=$1
seconds=$2
cd "$(dirname "$0")/.."
mkdir -p "$build/artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for source in fuzz/fuzz_*.cpp; do
    target=$(basename "$source" .cpp)
    mkdir -p "$build/corpus/$target" "fuzz/corpus/$target"
    log="$build/artifacts/$target.log"
    # The library's own picture decoders start from the encoder fixtures of the tests as well.
    seeds=("fuzz/corpus/$target")
    case $target in
        fuzz_bmp | fuzz_sun_raster | fuzz_pxm | fuzz_tiff) seeds+=(tests/data/pictures) ;;
    esac
    if ! "$build/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 \
        -timeout=30 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
        "$build/corpus/$target" "${seeds[@]}" >"$log" 2>&1; then
        tail -n 40 "$log"
        echo "fuzz: $target failed (log: $log)"
        exit 1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $target ${runs:-?} runs in ${seconds} s, no finding"
done
