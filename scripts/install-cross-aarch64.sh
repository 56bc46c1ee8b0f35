#!/usr/bin/env bash
# Installs what the aarch64 cross build needs, from Debian's packages: the cross compiler,
# qemu's user-mode emulator, and the arm64 development packages of the library and its tests
# through multiarch. Does nothing when everything is already there.
set -euo pipefail

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

host_packages=(g++-aarch64-linux-gnu qemu-user-static cmake make)
# libtbb-dev for the thread pool the library links; libgtest-dev and libgmock-dev for the tests.
arm64_dev=(libjpeg62-turbo-dev libtiff-dev libpng-dev libdeflate-dev libtbb-dev libgtest-dev libgmock-dev)

installed() {
    [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)" = "install ok installed" ]
}

missing=()
for p in "${host_packages[@]}"; do
    installed "$p" || missing+=("$p")
done
for p in "${arm64_dev[@]}"; do
    installed "$p:arm64" || missing+=("$p:arm64")
done
[ ${#missing[@]} -eq 0 ] && exit 0

updated=0
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "install-cross-aarch64: adding the arm64 architecture"
    "${sudo[@]}" dpkg --add-architecture arm64
    "${sudo[@]}" apt-get update -qq
    updated=1
fi
[ $updated -eq 1 ] || "${sudo[@]}" apt-get update -qq

# A library of both architectures must be of one version (Multi-Arch: same). When the machine
# has an older amd64 build than the archive's arm64 one, the amd64 package is named beside its
# arm64 twin so that both go to the archive's version together.
pairs=()
for p in "${missing[@]}"; do
    pairs+=("$p")
    case "$p" in
        *:arm64)
            name=${p%:arm64}
            installed "$name:amd64" && pairs+=("$name:amd64")
            ;;
    esac
done

echo "install-cross-aarch64: installing ${missing[*]}"
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${pairs[@]}"

# The shared libraries the -dev packages pulled in: any amd64 twin left at another version
# than its arm64 one is brought to the same version.
mismatched=()
while read -r name version; do
    native=$(dpkg-query -W -f='${Version}' "$name:amd64" 2>/dev/null || true)
    if [ -n "$native" ] && [ "$native" != "$version" ]; then
        mismatched+=("$name:amd64=$version")
    fi
done < <(dpkg-query -W -f='${Package} ${Version} ${Architecture} ${Multi-Arch}\n' 2>/dev/null |
    awk '$3 == "arm64" && $4 == "same" { print $1, $2 }')
if [ ${#mismatched[@]} -gt 0 ]; then
    echo "install-cross-aarch64: matching ${mismatched[*]}"
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${mismatched[@]}"
fi
