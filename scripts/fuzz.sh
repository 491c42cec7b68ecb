#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# Crashes are left as crash-* files in build/fuzz/findings/<target>; turn
# each into a regression test before fixing it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(jbig2_decode_fuzzer jbig2_differential_fuzzer jp2_decode_fuzzer jp2_box_reader_fuzzer)
build="$root/build/fuzz"

command -v clang++ >/dev/null || { echo "fuzz: clang++ is needed" >&2; exit 1; }
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPAPERON_BUILD_FUZZ=ON -DPAPERON_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}" make_jbig2_seeds jp2_make_seeds

seeds="$build/seeds"
mkdir -p "$seeds/jbig2" "$seeds/jp2" "$seeds/jp2box"
"$build/fuzz/make_jbig2_seeds" "$seeds/jbig2"
find "$root/../shared/testdata/jpeg2000-conformance" -type f \
  \( -name '*.j2k' -o -name '*.j2c' -o -name '*.jp2' -o -name '*.jpx' \) -size -200k \
  -exec cp {} "$seeds/jp2/" \; 2>/dev/null || true
# The box reader starts from the JP2/JPX files and ours with every metadata box.
"$build/fuzz/jp2_make_seeds" "$seeds/jp2box"
find "$seeds/jp2" \( -name '*.jp2' -o -name '*.jpx' \) -exec cp {} "$seeds/jp2box/" \;
cp "$seeds/jp2box/"* "$seeds/jp2/"

status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  case "$target" in jp2_box_*) from="$seeds/jp2box" ;; jp2_*) from="$seeds/jp2" ;; *) from="$seeds/jbig2" ;; esac
  echo "fuzz: $target for ${seconds}s"
  if ! (cd "$findings" && "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 "$corpus" "$from"); then
    echo "fuzz: $target found a failure; see $findings" >&2
    status=1
  fi
done
exit $status
