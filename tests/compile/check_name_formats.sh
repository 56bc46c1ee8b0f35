#!/usr/bin/env bash
# The format members warn where a name is passed as the format: each call below, compiled with
# -Wformat=2 -Werror, must be refused on its own line, and the same names passed as
# std::string (or as the argument of "%s") must compile without a warning.
# Usage: check_name_formats.sh CXX INCLUDE_DIR SCRATCH
set -euo pipefail
cxx=$1
include=$2
scratch=$3
mkdir -p "$scratch"
flags=(-std=c++11 -fsyntax-only -Wall -Wextra -Wformat=2 -Werror -I "$include")

# One call per line, from line 4 on; the line number identifies the member.
calls=(
    'image.LoadImage(name)'
    'image.SaveImage(name)'
    'image.LoadRawFile(4, 4, 1, name)'
    'image.SaveRawFile(name)'
    'image.LoadBinary(name)'
    'image.SaveBinary(name)'
    'image.SaveToText(name)'
    'image.LoadFromText(name)'
    'image.SaveImage("%d.bmp", name)'
)
{
    echo '#include <kiv/kiv.h>'
    echo 'bool Calls(CKivImg8u& image, const char* name) {'
    echo '    bool ok = true;'
    for call in "${calls[@]}"; do echo "    ok = $call && ok;"; done
    echo '    return ok;'
    echo '}'
} >"$scratch/format_names.cpp"
if "$cxx" "${flags[@]}" "$scratch/format_names.cpp" 2>"$scratch/format_names.log"; then
    echo "a name passed as the format compiled without a warning"
    exit 1
fi
status=0
for i in "${!calls[@]}"; do
    line=$((i + 4))
    if ! grep -E -q "format_names.cpp:$line:[0-9]+: (error|warning): .*format" \
        "$scratch/format_names.log"; then
        echo "no format warning for: ${calls[$i]}"
        status=1
    fi
done

{
    echo '#include <kiv/kiv.h>'
    echo '#include <string>'
    echo 'bool Calls(CKivImg8u& image, const char* name, int page) {'
    echo '    const std::string plain(name);'
    echo '    bool ok = true;'
    for call in "${calls[@]:0:8}"; do
        echo "    ok = ${call/name)/plain)} && ok;"
        echo "    ok = ${call/name)/\"%s\", name)} && ok;"
    done
    echo '    ok = image.LoadImage("scans/page_%03d.tif", page) && ok;'
    echo '    return ok;'
    echo '}'
} >"$scratch/plain_names.cpp"
if ! "$cxx" "${flags[@]}" "$scratch/plain_names.cpp" 2>"$scratch/plain_names.log"; then
    cat "$scratch/plain_names.log"
    echo "names passed as std::string or through \"%s\" did not compile cleanly"
    status=1
fi
[ $status -eq 0 ] && echo "name formats: checked by the compiler"
exit $status
