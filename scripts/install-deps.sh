#!/usr/bin/env bash
# Installs the build and test dependencies that are missing, from Debian's packages.
# Does nothing when everything is already there.
set -euo pipefail

# make cross-aarch64: the cross compiler, qemu and the arm64 packages instead.
if [ "${1:-}" = --cross-aarch64 ]; then
    exec bash "$(dirname "$0")/install-cross-aarch64.sh"
fi

packages=(g++ cmake make libjpeg62-turbo-dev libtiff-dev libpng-dev libdeflate-dev libtbb-dev libopencv-imgcodecs-dev libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev binutils pkg-config)
# The library links libjpeg-turbo, libtiff, libpng and libdeflate; OpenCV is the peer of the tests and
# benchmarks only. Extra packages a make target needs (valgrind, clang) are named on the command line.
# The Python module and its tests, for Debian's /usr/bin/python3.
packages+=(python3-dev python3-numpy python3-pybind11 python3-pytest python3-dask python3-distributed)
packages+=("$@")

native=$(dpkg --print-architecture)
missing=()
for p in "${packages[@]}"; do
    # One line per installed architecture (make cross-aarch64 adds arm64 builds beside the
    # machine's own): the package counts when the machine's build, or an all one, is installed.
    status=$(dpkg-query -W -f='${Status} ${Architecture}\n' "$p" 2>/dev/null || true)
    arch=$native
    [[ $p == *:* ]] && arch=${p##*:}
    if ! grep -Eqx "install ok installed ($arch|all)" <<<"$status"; then
        missing+=("$p")
    fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
