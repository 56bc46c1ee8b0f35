#!/usr/bin/env bash
# Runs the example programs of a build folder, the tour of the library's main job.
set -euo pipefail
build=${1:-build/release}
mkdir -p out
for program in core_tour picture_tour; do
    echo "== $program"
    "$build/examples/kiv_$program"
    echo
done
