#!/usr/bin/env bash
# The shared library and the tool load few libraries and none of OpenCV's: at most 20 lines of
# ldd each (the library's own codecs, the C++ run-time and the system's).
set -euo pipefail
status=0
for binary in "$@"; do
    libraries=$(ldd "$binary")
    count=$(wc -l <<<"$libraries")
    if [ "$count" -gt 20 ]; then
        echo "$(basename "$binary") loads $count libraries, more than 20"
        status=1
    fi
    if grep -qi opencv <<<"$libraries"; then
        echo "$(basename "$binary") loads OpenCV: $(grep -i opencv <<<"$libraries" | head -1)"
        status=1
    fi
    echo "$(basename "$binary"): $count libraries"
done
exit $status
