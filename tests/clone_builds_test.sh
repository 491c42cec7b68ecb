#!/bin/sh
# A clone of the repository builds and passes the first test of each module: a file the build or
# the tests need that git does not hold (test data, a fixture, a source) fails here, not in a
# newcomer's clone.
#   clone_builds_test.sh SOURCE BUILD_TYPE C_FLAGS CXX_FLAGS SANITIZE SHARDS
# The clone is configured as the build running this test, so the compiler cache serves it.
set -eu
source=$1 build_type=$2 c_flags=$3 cxx_flags=$4 sanitize=$5 shards=$6

if ! git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "clone test: $source is not a git checkout, so there is nothing to clone" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone --quiet --local --no-hardlinks "$source" "$work/clone"
cd "$work/clone"

# What CTest hands this test names the outer checkout: the clone must find its own.
unset PAPERON_SOURCE_DIR PAPERON_TESTDATA_DIR PAPERON_FIXTURES_DIR PAPERON_TOOL \
    PAPERON_SAMPLE_TOOL PAPERON_HOME
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

./scripts/check-self-contained.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
    -DCMAKE_C_FLAGS_DEBUG="$c_flags" -DCMAKE_CXX_FLAGS_DEBUG="$cxx_flags" \
    -DPAPERON_SANITIZE="$sanitize" -DPAPERON_BUILD_TESTS=ON -DPAPERON_TEST_SHARDS="$shards" \
    >/dev/null
cmake --build build/test -j "$(nproc)" >build.log 2>&1 || { tail -50 build.log >&2; exit 1; }

# The first test of each module's label; never this test's own, which would clone again.
first=""
for label in $(ctest --test-dir build/test --print-labels | sed -n 's/^  //p'); do
    [ "$label" = repository ] && continue
    name=$(ctest --test-dir build/test -N -L "^$label\$" | sed -n 's/^ *Test *#[0-9]*: //p' | head -1)
    [ -n "$name" ] && first="$first${first:+|}^$name\$"
done
[ -n "$first" ] || { echo "clone test: the clone registers no tests" >&2; exit 1; }
ctest --test-dir build/test --output-on-failure -j "$(nproc)" -R "$first"
