#!/usr/bin/env bash
# Each manual page renders with man(1) without a warning, and has the
# sections a reader looks for.
set -u
failures=0
for page in "$@"; do
    warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
        echo "FAIL: $page: $warnings"
        failures=$((failures + 1))
    fi
    text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null)
    for section in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
        grep -q "^$section" <<<"$text" || { echo "FAIL: $page has no $section"; failures=$((failures + 1)); }
    done
done
[ "$failures" = 0 ] && echo "manual pages render cleanly"
exit $((failures != 0))
