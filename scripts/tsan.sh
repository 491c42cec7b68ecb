#!/bin/sh
# Builds the SDK tests with ThreadSanitizer in build/tsan and runs them. Not part of
# scripts/test.sh: ThreadSanitizer cannot share a build with AddressSanitizer.
#   scripts/tsan.sh [gtest filter]
# PAPERON_TSAN_BUILD names another build folder, PAPERON_TSAN_JOBS the build's parallel jobs
# (default 2).
set -eu
cd "$(dirname "$0")/.."

BUILD_DIR=${PAPERON_TSAN_BUILD:-build/tsan}
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1

cmake -S . -B "$BUILD_DIR" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
    -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" \
    -DPAPERON_SANITIZE=OFF \
    -DPAPERON_TSAN=ON \
    -DPAPERON_BUILD_TESTS=ON >/dev/null
cmake --build "$BUILD_DIR" -j "${PAPERON_TSAN_JOBS:-2}" --target test_sdk

# Only libraries that are not built with ThreadSanitizer: OpenCV keeps its own worker threads
# and atomics TSan cannot see, and the GDAL reader it loads for image files takes its own
# mutexes in an order TSan reports as a possible deadlock. Our own code is never suppressed.
SUPPRESSIONS="$BUILD_DIR/tsan.supp"
cat > "$SUPPRESSIONS" <<'SUPP'
called_from_lib:libopencv_core.so
called_from_lib:libopencv_imgproc.so
called_from_lib:libopencv_imgcodecs.so
called_from_lib:libtbb.so
called_from_lib:libgdal.so
deadlock:libgdal.so
race:libgdal.so
SUPP

export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 history_size=4} suppressions=$PWD/$SUPPRESSIONS"
export PAPERON_SOURCE_DIR="$PWD"
export PAPERON_TESTDATA_DIR="${PAPERON_TESTDATA_DIR:-$PWD/tests/data}"
export PAPERON_FIXTURES_DIR="$PWD/tests/fixtures"
exec "$BUILD_DIR/tests/sdk/test_sdk" --gtest_filter="${1:-*}"
