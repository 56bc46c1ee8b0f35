#!/usr/bin/env bash
# Checks the dynamic symbol table of the shared library: every name listed in a *.exported
# file of the folder is defined and exported, no name listed in a *.hidden file is.
# Names are demangled function names without arguments (kivDivide, CKivImgBase::Allocate).
set -euo pipefail
lib=$1
dir=$2
symbols=$("${NM:-nm}" -D --defined-only -C "$lib" | cut -d' ' -f3-)
status=0
shopt -s nullglob
for f in "$dir"/*.exported; do
    while IFS= read -r name; do
        [ -z "$name" ] || [ "${name:0:1}" = "#" ] && continue
        if ! grep -E -q "(^|[ :])$(sed 's/[][\.*^$]/\\&/g' <<<"$name")(\(|$| \[)" <<<"$symbols"; then
            echo "not exported: $name ($(basename "$f"))"
            status=1
        fi
    done <"$f"
done
for f in "$dir"/*.hidden; do
    while IFS= read -r name; do
        [ -z "$name" ] || [ "${name:0:1}" = "#" ] && continue
        if grep -E -q "(^|[ :])$(sed 's/[][\.*^$]/\\&/g' <<<"$name")(\(|$| \[)" <<<"$symbols"; then
            echo "exported but internal: $name ($(basename "$f"))"
            status=1
        fi
    done <"$f"
done
[ $status -eq 0 ] && echo "exported symbols: as listed"
exit $status
