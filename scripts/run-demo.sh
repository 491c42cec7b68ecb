#!/bin/sh
# Installs what is missing, builds in Release and runs the main job on the
# bundled sample photos, which the project draws itself: the photos are
# scanned into one PDF/A document in the documents folder, and the document
# list is printed.
set -eu
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

BUILD_DIR=${PAPERON_RELEASE_BUILD_DIR:-build/release}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPAPERON_BUILD_TESTS=OFF
cmake --build "$BUILD_DIR" -j "$(nproc)"

OUT_DIR=${PAPERON_DEMO_OUT:-out}
PHOTOS="$OUT_DIR/photos"
mkdir -p "$PHOTOS"
# The app's folders (Documents, Caches, tmp) live under out/home unless set.
PAPERON_HOME=${PAPERON_HOME:-$(cd "$OUT_DIR" && pwd)/home}
export PAPERON_HOME

"$BUILD_DIR/tools/paperon-sample" "$PHOTOS/photo-1.jpg"
"$BUILD_DIR/tools/scene/paperon-scene" "$PHOTOS/photo-2.jpg" --seed 7 --background textured
"$BUILD_DIR/tools/scene/paperon-scene" "$PHOTOS/photo-3.jpg" --seed 11 --background plain
# A run again replaces its own sample: scan refuses a name another document holds.
"$BUILD_DIR/tools/paperon" delete "Sample scan" >/dev/null 2>&1 || true
"$BUILD_DIR/tools/paperon" scan --name "Sample scan" --format A4 --detect "$PHOTOS"

if "$BUILD_DIR/tools/paperon" list --help >/dev/null 2>&1; then
    "$BUILD_DIR/tools/paperon" list
else
    ls -l "$PAPERON_HOME/Documents"
fi
