#!/usr/bin/env bash
# Lists a Debian package of KivLib with dpkg-deb and checks that it holds the library, every
# header kiv.h includes, the CMake package, the pkg-config file, the tool and its manual page,
# and that its dependencies were computed from the shared libraries.
# Usage: check_deb.sh DEB
set -euo pipefail
deb=$1
# Paths without their leading ./, symbolic links as "name -> target".
contents=$(dpkg-deb --contents "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' |
    sed 's|^\./||')
version=$(dpkg-deb --field "$deb" Version)
depends=$(dpkg-deb --field "$deb" Depends)
status=0
has() {
    if ! grep -E -q "^$1\$" <<<"$contents"; then
        echo "$(basename "$deb") lacks $1"
        status=1
    fi
}
has "usr/bin/kiv"
has "usr/lib/(.*/)?libkiv\\.so\\.${version//./\\.}"
has "usr/lib/(.*/)?libkiv\\.so\\.0 -> libkiv\\.so\\.${version//./\\.}"
has "usr/lib/(.*/)?libkiv\\.so -> libkiv\\.so\\.0"
has "usr/lib/(.*/)?cmake/KivLib/KivLibConfig\\.cmake"
has "usr/lib/(.*/)?cmake/KivLib/KivLibConfigVersion\\.cmake"
has "usr/lib/(.*/)?cmake/KivLib/KivLibTargets\\.cmake"
has "usr/lib/(.*/)?pkgconfig/kivlib\\.pc"
has "usr/share/man/man1/kiv\\.1(\\.gz)?"
has "usr/include/kiv/kiv\\.h"
headers=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/include/kiv/kiv.h |
    sed -n 's|^#include <kiv/\(.*\)>.*|\1|p')
[ -n "$headers" ] || { echo "kiv.h includes no header"; status=1; }
for header in $headers; do has "usr/include/kiv/${header//./\\.}"; done
for library in libc6 libstdc\\+\\+6; do
    if ! grep -E -q "(^|, )$library( |,|$)" <<<"$depends"; then
        echo "Depends lacks $library (computed from the libraries?): $depends"
        status=1
    fi
done
[ $status -eq 0 ] && echo "$(basename "$deb"): holds the package's files; Depends: $depends"
exit $status
