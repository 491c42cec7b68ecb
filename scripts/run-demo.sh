#!/bin/sh
# Installs what is missing, builds in Release and runs the main job on the
# bundled default input, which the project generates itself.
set -eu
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

BUILD_DIR=${PAPERON_RELEASE_BUILD_DIR:-build/release}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPAPERON_BUILD_TESTS=OFF
cmake --build "$BUILD_DIR" -j "$(nproc)"

OUT_DIR=${PAPERON_DEMO_OUT:-out}
mkdir -p "$OUT_DIR"
"$BUILD_DIR/tools/paperon-sample" "$OUT_DIR/sample-photo.jpg"
"$BUILD_DIR/tools/paperon" info "$OUT_DIR/sample-photo.jpg"
"$BUILD_DIR/tools/paperon" detect "$OUT_DIR/sample-photo.jpg"
"$BUILD_DIR/tools/paperon" straighten "$OUT_DIR/sample-photo.jpg" -o "$OUT_DIR/sample-page.jpg" \
    --ratio 210:297 --mode balanced
echo "run-demo: the straightened page is $OUT_DIR/sample-page.jpg"
