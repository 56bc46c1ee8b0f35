#!/usr/bin/env bash
# The test programs under valgrind's memcheck, several at once: each program, or each shard of
# the long ones (GoogleTest's sharding), is one job; JOBS jobs run side by side. A failed job's
# log is printed whole; the others print one line each.
# Usage: scripts/valgrind.sh BUILD_DIR JOBS SUPPRESSIONS EXCLUDED_TESTS PROGRAM...
#   EXCLUDED_TESTS: a GoogleTest filter of the tests to leave out (a:b:c), or empty.
set -uo pipefail
build=$1 jobs=$2 suppressions=$3 excluded=$4
shift 4
# Programs whose run under memcheck takes minutes are split into this many shards.
declare -A shards=([io]=6 [image]=2 [core]=2 [alloc]=2 [geometry]=2 [io_peer]=2 [parallel]=3)
logs=$(mktemp -d "${TMPDIR:-/tmp}/kiv-valgrind.XXXXXX")
trap 'rm -rf "$logs"' EXIT
tasks=()
for t in "$@"; do
    n=${shards[$t]:-1}
    for ((i = 0; i < n; i++)); do tasks+=("$t $i $n"); done
done
run() {
    local t=$1 i=$2 n=$3
    local log="$logs/${t}_$i.log"
    if (cd "$build/tests" && KIV_TEST_TMP="$build/tests/tmp" GTEST_TOTAL_SHARDS=$n GTEST_SHARD_INDEX=$i \
        valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
            --track-origins=yes --quiet --suppressions="$suppressions" "./kiv_${t}_tests" \
            --gtest_brief=1 --gtest_filter="-$excluded") >"$log" 2>&1; then
        echo "valgrind: kiv_${t}_tests shard $((i + 1)) of $n passed"
    else
        echo "valgrind: kiv_${t}_tests shard $((i + 1)) of $n FAILED:"
        cat "$log"
        return 1
    fi
}
export -f run
export build suppressions excluded logs
printf '%s\n' "${tasks[@]}" | xargs -P "$jobs" -L 1 bash -c 'run $0 $1 $2'
