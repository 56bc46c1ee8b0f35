#!/usr/bin/env bash
# Checks the objects of the vector kernel files (*_sse2.cpp, *_avx2.cpp): each one defines its
# path's tables in its own namespace and nothing else of outer linkage, and no weak symbol, so
# that no function compiled for one processor path can stand in for another's at link time.
# With "none" as second argument (targets other than x86-64), there must be no such object.
set -euo pipefail
objects=$1
expect=${2:-some}
status=0
count=0
while IFS= read -r object; do
    count=$((count + 1))
    case $object in
        *_sse2.cpp.o) space=kiv_sse2 ;;
        *_avx2.cpp.o) space=kiv_avx2 ;;
    esac
    while IFS= read -r line; do
        kind=$(awk '{print $(NF-1)}' <<<"$line")
        name=$(cut -d' ' -f3- <<<"$line")
        # The sanitizers' own indicators of a definition, and the reference to the exception
        # personality routine that instrumented code carries (data, not a function).
        [[ $name == __odr_asan.* || $name == DW.ref.__gxx_personality_v0 ]] && continue
        case $kind in
            W | w | V | v | u)
                echo "$(basename "$object"): weak symbol $name"
                status=1
                ;;
            T | D | R | B)
                if [[ $name != "$space::"* ]]; then
                    echo "$(basename "$object"): $name outside $space"
                    status=1
                fi
                ;;
        esac
    done < <("${NM:-nm}" -C --defined-only "$object")
done < <(find "$objects" -name '*_sse2.cpp.o' -o -name '*_avx2.cpp.o')
if [ "$expect" = none ]; then
    # -quit, not a pipe into grep -q: under pipefail, find dies of SIGPIPE when grep has
    # already left, and the check then fails at random on a long list.
    [ -n "$(find "$objects" -name '*.cpp.o' -print -quit)" ] || {
        echo "no objects under $objects"
        exit 1
    }
    [ "$count" -eq 0 ] && echo "kernel objects: none, as this target has the scalar path only"
    [ "$count" -eq 0 ] || echo "kernel objects: $count, where this target should compile none"
    [ "$count" -eq 0 ]
    exit
fi
if [ "$count" -eq 0 ]; then
    echo "no kernel objects under $objects"
    exit 1
fi
[ $status -eq 0 ] && echo "kernel objects: $count, each with its own path's symbols only"
exit $status
