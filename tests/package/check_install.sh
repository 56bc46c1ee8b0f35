#!/usr/bin/env bash
# Installs the built library into a scratch prefix (not the one the build was configured
# with), then builds client programs against it both ways a client would: the examples through
# the CMake package, and one example through pkg-config with nothing but the compiler. Each
# runs against the installed library.
# Usage: check_install.sh BUILD EXAMPLES SCRATCH
set -euo pipefail
build=$1
examples=$2
scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
prefix=$scratch/prefix
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
[ "$prefix" != "$configured" ]
cmake --install "$build" --prefix "$prefix" >/dev/null
test -f "$prefix/include/kiv/kiv.h"
if grep -q '^KIV_HELP2MAN:FILEPATH=.*help2man$' "$build/CMakeCache.txt"; then
    test -f "$prefix/share/man/man1/kiv.1"
fi
pc=$(find "$prefix" -name kivlib.pc -print -quit)
test -n "$pc"
if grep -q -- "$configured" "$pc"; then
    echo "kivlib.pc names the configured prefix $configured"
    exit 1
fi

# The CMake package answers requests for its own minor version only (the major version is 0).
version_file=$(find "$prefix" -name KivLibConfigVersion.cmake -print -quit)
cat >"$scratch/version_request.cmake" <<'CMAKE'
set(PACKAGE_FIND_VERSION ${request})
string(REPLACE "." ";" parts ${request})
list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)
list(GET parts 1 PACKAGE_FIND_VERSION_MINOR)
include(${version_file})
message("${PACKAGE_VERSION_COMPATIBLE}")
CMAKE
version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$version_file")
IFS=. read -r major minor _ <<<"$version"
requests=("$major.$minor:TRUE" "$major.$minor.99:FALSE" "$major.$((minor + 1)):FALSE"
          "$((major + 1)).0:FALSE")
# An older minor version: what distinguishes SameMinorVersion from SameMajorVersion.
[ "$minor" -gt 0 ] && requests+=("$major.$((minor - 1)):FALSE")
for request in "${requests[@]}"; do
    answer=$(cmake -Drequest="${request%:*}" -Dversion_file="$version_file" \
        -P "$scratch/version_request.cmake" 2>&1)
    if [ "$answer" != "${request#*:}" ]; then
        echo "KivLib $version answers a request for ${request%:*} with $answer"
        exit 1
    fi
done

# A picture for the programs that read one.
mkdir -p "$scratch/pictures"
"$build/examples/kiv_demo_pictures" "$scratch/pictures" >/dev/null

# run PROGRAM: runs an example as its usage says; the program must be linked against the
# installed library. (ldd's output is taken whole: grep -q would stop reading early and fail
# the pipeline under pipefail.)
run() {
    local program=$1
    local libraries
    libraries=$(ldd "$program")
    if ! grep -q "$prefix/lib" <<<"$libraries"; then
        echo "$program is not linked against the installed library"
        exit 1
    fi
    case $(basename "$program") in
        *fft_view*) "$program" "$scratch/pictures/testcard.jpg" "$scratch/spectrum.bmp" ;;
        *first*) "$program" "$scratch/pictures/testcard.jpg" "$scratch/first.bmp" >/dev/null ;;
        *) "$program" >/dev/null ;;
    esac
}

# Through the CMake package.
cmake -S "$examples" -B "$scratch/build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$scratch/build" -j 2 >/dev/null
mkdir -p "$scratch/build/out"  # where the picture tour writes
for program in "$scratch"/build/kiv_*; do
    (cd "$scratch/build" && run "$program")
done

# Through pkg-config: the compile line of the README, run once with LD_LIBRARY_PATH and once
# with an rpath.
export PKG_CONFIG_PATH=$(dirname "$pc")
read -r -a flags <<<"$(pkg-config --cflags --libs kivlib)"
libdir=$(pkg-config --variable=libdir kivlib)
c++ -std=c++11 -o "$scratch/fft_view_pc" "$examples/fft_view.cpp" "${flags[@]}"
LD_LIBRARY_PATH=$libdir run "$scratch/fft_view_pc"
c++ -std=c++11 -o "$scratch/fft_view_rpath" "$examples/fft_view.cpp" "${flags[@]}" \
    -Wl,-rpath,"$libdir"
run "$scratch/fft_view_rpath"
# The README's first program, built as the README builds it.
c++ -std=c++11 "$examples/first.cpp" -o "$scratch/first_pc" "${flags[@]}" -Wl,-rpath,"$libdir"
run "$scratch/first_pc"
"$prefix/bin/kiv" gray "$scratch/pictures/testcard.jpg" "$scratch/tool_grey.bmp"
cmp "$scratch/first.bmp" "$scratch/tool_grey.bmp"
"$prefix/bin/kiv" fft "$scratch/pictures/testcard.jpg" "$scratch/tool.bmp" --log --centre \
    >/dev/null
cmp "$scratch/spectrum.bmp" "$scratch/tool.bmp"

# A moved tree still names its own headers and library.
mv "$prefix" "$scratch/moved"
moved_flags=$(PKG_CONFIG_PATH=$scratch/moved/lib/pkgconfig pkg-config --cflags --libs kivlib)
grep -q -- "-I$scratch/moved/" <<<"$moved_flags"
read -r -a flags <<<"$moved_flags"
c++ -std=c++11 -o "$scratch/fft_view_moved" "$examples/fft_view.cpp" "${flags[@]}"
LD_LIBRARY_PATH=$scratch/moved/lib "$scratch/fft_view_moved" "$scratch/pictures/testcard.jpg" \
    "$scratch/moved.bmp"
cmp "$scratch/moved.bmp" "$scratch/tool.bmp"
mv "$scratch/moved" "$prefix"

# The installed tool (run above) runs against the installed library.
grep -q "libkiv.so.0 => $prefix/" <<<"$(ldd "$prefix/bin/kiv")"
echo "installed package: builds and runs through CMake and pkg-config"
