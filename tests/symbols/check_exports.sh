#!/usr/bin/env bash
# Checks the dynamic symbol table of the shared library: every name listed in a *.exported
# file of the folder is defined and exported, no name listed in a *.hidden file is, and every
# exported symbol is one of the listed names (a new export that no list names fails the check).
# Names are demangled function names without arguments (kivDivide, CKivImgBase::Allocate); a
# class's virtual table and type information go with its listed members. Beside them the
# dynamic table holds only what the toolchain puts there: the standard library's template
# instances (which libstdc++ declares with default visibility), the linker's section marks and,
# in a sanitized build, AddressSanitizer's marks.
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

# Every exported symbol, reduced to its name, against the lists.
listed=$(cat "$dir"/*.exported | grep -v -e '^#' -e '^$' || true)
unlisted=$(awk -v listed="$listed" '
    BEGIN {
        n = split(listed, names, "\n")
        for (i = 1; i <= n; ++i) known[names[i]] = 1
    }
    # The name of a demangled symbol: without " const", its argument list and " [clone ...]".
    function bare(s,    depth, i, c) {
        sub(/ \[clone [^]]*\]$/, "", s)
        sub(/ const$/, "", s)
        if (substr(s, length(s)) != ")") return s
        depth = 0
        for (i = length(s); i > 0; --i) {
            c = substr(s, i, 1)
            if (c == ")") ++depth
            else if (c == "(" && --depth == 0) return substr(s, 1, i - 1)
        }
        return s
    }
    {
        s = $0
        if (s ~ /^(__bss_start|_edata|_end)$/) next
        if (s ~ /^__odr_asan[._]/) next  # marks AddressSanitizer adds beside exported globals
        if (s ~ /^((void|bool|int) )?(std|__gnu_cxx)::/) next
        if (s ~ /^(typeinfo|typeinfo name|vtable) for (std|__gnu_cxx)::/) next
        if (s ~ /^(typeinfo|typeinfo name|vtable) for /) {
            sub(/^(typeinfo|typeinfo name|vtable) for /, "", s)
            found = 0
            for (k in known) if (index(k, s "::") == 1) { found = 1; break }
            if (!found) print $0
            next
        }
        name = bare(s)
        if (!(name in known)) print $0
    }' <<<"$symbols" | sort -u)
if [ -n "$unlisted" ]; then
    while IFS= read -r symbol; do echo "exported but not listed: $symbol"; done <<<"$unlisted"
    status=1
fi
[ $status -eq 0 ] && echo "exported symbols: as listed"
exit $status
