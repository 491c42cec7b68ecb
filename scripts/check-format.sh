#!/bin/sh
# Fails when a C or C++ file differs from what clang-format makes of it with the
# checked-in .clang-format. Checks the files given, or every tracked source file.
set -eu
cd "$(dirname "$0")/.."

if [ "$#" -eq 0 ]; then
    set -- $(git ls-files '*.c' '*.h' '*.cpp' '*.hpp')
fi

if clang-format --dry-run --Werror "$@" 2>/tmp/paperon-format.$$; then
    rm -f /tmp/paperon-format.$$
    echo "check-format: $# files formatted"
    exit 0
fi
grep -o '^[^:]*:[0-9]*:[0-9]*: error' /tmp/paperon-format.$$ | cut -d: -f1 | sort -u |
    sed 's/^/check-format: not formatted: /' >&2
rm -f /tmp/paperon-format.$$
echo "check-format: run clang-format -i on the files above" >&2
exit 1
