#!/usr/bin/env bash
# The manual page renders through man -l without a warning and has a section for every
# command that `kiv --help` lists, holding that command's usage.
# Usage: check_manual.sh KIV PAGE
set -euo pipefail
kiv=$1
page=$2
warnings=$(man --warnings=all -l -Tutf8 "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
    echo "$warnings"
    exit 1
fi
text=$(MANWIDTH=100 man -l -P cat "$page" 2>/dev/null)
status=0
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS COMMANDS; do
    grep -q "^$heading\$" <<<"$text" || { echo "no $heading section"; status=1; }
done
commands=$("$kiv" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z]*\) .*/\1/p')
[ -n "$commands" ] || { echo "kiv --help lists no commands"; exit 1; }
for command in $commands; do
    if ! grep -q "^   $command\$" <<<"$text"; then
        echo "no section for the command $command"
        status=1
    elif ! grep -q "usage: kiv $command " <<<"$text"; then
        echo "the section of $command lacks its usage line"
        status=1
    fi
done
[ $status -eq 0 ] && echo "manual page: renders, every command described"
exit $status
