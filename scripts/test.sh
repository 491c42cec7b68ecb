#!/bin/sh
# Checks that nothing refers to a path outside the repository, installs what is missing, checks the
# formatting, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. Fails when any test fails.
set -eu
cd "$(dirname "$0")/.."

# First, as it needs nothing installed: a clone must not depend on what lies beside it.
./scripts/check-self-contained.sh
./scripts/install-deps.sh
./scripts/check-format.sh

BUILD_DIR=${PAPERON_TEST_BUILD_DIR:-build/test}
# Paths relative to the checkout, so a clone in another folder reuses the compiler cache.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
# The test executables' precompiled headers are cached too.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
JOBS=$(nproc)

# Line tables only (-g1): sanitizer reports keep file and line, while compiling and linking take
# about a quarter less time and the binaries half the space of full debug information.
cmake -S . -B "$BUILD_DIR" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
    -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" \
    -DPAPERON_SANITIZE=ON \
    -DPAPERON_BUILD_TESTS=ON \
    -DPAPERON_TEST_SHARDS=12
cmake --build "$BUILD_DIR" -j "$JOBS"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 600
