#!/usr/bin/env bash
# Checks the include rule of src/: a file of a subsystem includes the headers, public
# (<kiv/name.h>) and internal ("name/..."), of its own subsystem and of the layers below it,
# never those of a sibling or of a higher layer (the core's serve everyone); only files of io
# include OpenCV; only the core's parallel unit includes the thread-pool library.
#   core <- image <- io, freq, analysis, geometry;   core <- arith
#   numeric and support are leaves: numeric serves freq; support serves image (the counts of
#   shared bodies), io, freq and geometry
set -euo pipefail
src=$1
declare -A below=(
    [core]=""
    [image]="core support"
    [io]="core image support"
    [freq]="core image numeric support"
    [analysis]="core image"
    [geometry]="core image support"
    [arith]="core"
    [numeric]=""
    [support]=""
)
status=0
while IFS= read -r file; do
    rel=${file#"$src"/}
    sub=${rel%%/*}
    if [ -z "${below[$sub]+set}" ]; then
        echo "$rel: subsystem $sub is not in the layering"
        status=1
        continue
    fi
    allowed=" $sub core ${below[$sub]} "
    while IFS= read -r line; do
        header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^">]+)[">].*/\1/' <<<"$line")
        case $header in
            opencv2/*)
                if [ "$sub" != io ]; then
                    echo "$rel: includes OpenCV ($header)"
                    status=1
                fi
                ;;
            tbb/* | oneapi/*)
                if [ "$rel" != core/parallel.cpp ]; then
                    echo "$rel: includes the thread-pool library ($header)"
                    status=1
                fi
                ;;
            kiv/*)
                target=${header#kiv/}
                target=${target%.h}
                if [ -n "${below[$target]+set}" ] && [[ $allowed != *" $target "* ]]; then
                    echo "$rel: includes $header of $target, not below $sub"
                    status=1
                fi
                ;;
            */*)
                target=${header%%/*}
                if [ -n "${below[$target]+set}" ] && [[ $allowed != *" $target "* ]]; then
                    echo "$rel: includes $header of $target, not below $sub"
                    status=1
                fi
                ;;
        esac
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(find "$src" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
[ $status -eq 0 ] && echo "includes: every file within its layers"
exit $status
