#!/bin/sh
# Fails, saying where, when a test, bench, script or build file refers to a path outside the
# repository: a clone must build and pass its tests with nothing beside it. The test data lives in
# tests/data.
set -eu
cd "$(dirname "$0")/.."

# What climbs out of the checkout or names this machine's folders: the folder beside the checkout
# the test data once came from, absolute workplace paths, and the source folder's parent in CMake,
# C++ and shell.
patterns='\.\./shared([/"'"'"' ]|$)|/work/|(CMAKE_SOURCE_DIR|PROJECT_SOURCE_DIR)\}/\.\.([/"]|$)|sourceDir\(\)\.parent_path\(\)|PAPERON_SOURCE_DIR\) / "\.\."|dirname "\$0"\)/(\.\./){3,}|shared["'"'"' /,]+testdata'

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    files=$(git ls-files --cached --others --exclude-standard -- tests bench fuzz scripts cmake .ci tools '*CMakeLists.txt' | grep -v '^tests/data/' || true)
else
    files=$(find tests bench fuzz scripts cmake .ci tools -type f -not -path 'tests/data/*' \
        2>/dev/null; find . -name CMakeLists.txt -not -path './build/*')
fi

# This script names the patterns it looks for.
found=$(printf '%s\n' $files | grep -v '^scripts/check-self-contained.sh$' |
    xargs -d '\n' grep -nE "$patterns" 2>/dev/null || true)
if [ -n "$found" ]; then
    echo "check-self-contained: these lines refer to paths outside the repository (the test data is in tests/data):" >&2
    echo "$found" >&2
    exit 1
fi
echo "check-self-contained: no file refers to a path outside the repository"
