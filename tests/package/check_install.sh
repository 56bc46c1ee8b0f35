#!/usr/bin/env bash
# Installs the built library into a scratch prefix, builds the examples against the installed
# CMake package and runs them; also checks that the pkg-config file is installed.
set -euo pipefail
build=$1
examples=$2
scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
test -f "$scratch/prefix/include/kiv/kiv.h"
pc=$(find "$scratch/prefix" -name kivlib.pc -print -quit)
test -n "$pc"
grep -q -- '-lkiv' "$pc"
cmake -S "$examples" -B "$scratch/build" -DCMAKE_PREFIX_PATH="$scratch/prefix" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$scratch/build" -j 2 >/dev/null
# The example programs must be linked against the installed library. (ldd's output is taken
# whole: grep -q would stop reading early and fail the pipeline under pipefail.)
mkdir -p "$scratch/build/out"  # where the picture tour writes
for program in "$scratch"/build/kiv_*; do
    libraries=$(ldd "$program")
    grep -q "$scratch/prefix" <<<"$libraries"
    (cd "$scratch/build" && "$program" >/dev/null)
done
# The tool is installed and runs against the installed library.
"$scratch/prefix/bin/kiv" --version >/dev/null
echo "installed package: builds and runs"
