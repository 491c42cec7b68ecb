#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# SECONDS_PER_TARGET 0 builds the targets and their seeds and runs none, so
# that several targets can then run at once without building over each other.
# PAPERON_FUZZ_BUILD names another build folder (default build/fuzz),
# PAPERON_FUZZ_JOBS the build's parallel jobs (default 3) and
# PAPERON_FUZZ_TIMEOUT the seconds one input may take (default 10; on a
# machine shared with builds a starved fuzzer reports inputs that run in a
# tenth of a second as timeouts).
# ASAN_OPTIONS defaults to a 16 MB quarantine and five-frame allocation
# stacks: the default 256 MB quarantine keeps handing out fresh pages, which
# halves the runs a second, and one input's walk frees far less than 16 MB,
# so a freed block stays poisoned for the whole input.
# Crashes are left as crash-* files in <build>/findings/<target>; turn
# each into a regression test before fixing it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(jbig2_decode_fuzzer jbig2_differential_fuzzer jp2_decode_fuzzer \
  jp2_box_reader_fuzzer pdf_document_fuzzer)
build="${PAPERON_FUZZ_BUILD:-$root/build/fuzz}"
# Absolute: each target runs from its findings folder.
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
testdata="${PAPERON_TESTDATA_DIR:-$root/tests/data}"

command -v clang++ >/dev/null || { echo "fuzz: clang++ is needed" >&2; exit 1; }
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPAPERON_BUILD_FUZZ=ON -DPAPERON_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${PAPERON_FUZZ_JOBS:-3}" --target "${targets[@]}" make_jbig2_seeds jp2_make_seeds

seeds="$build/seeds"
mkdir -p "$seeds/jbig2" "$seeds/jp2" "$seeds/jp2box" "$seeds/pdf"
"$build/fuzz/make_jbig2_seeds" "$seeds/jbig2"
find "$testdata/jpeg2000-conformance" -type f \
  \( -name '*.j2k' -o -name '*.j2c' -o -name '*.jp2' -o -name '*.jpx' \) -size -200k \
  -exec cp {} "$seeds/jp2/" \; 2>/dev/null || true
# The box reader starts from the JP2/JPX files and ours with every metadata box.
"$build/fuzz/jp2_make_seeds" "$seeds/jp2box"
find "$seeds/jp2" \( -name '*.jp2' -o -name '*.jpx' \) -exec cp {} "$seeds/jp2box/" \;
cp "$seeds/jp2box/"* "$seeds/jp2/"
# The PDF target starts from the corpus files small enough to mutate quickly.
find "$testdata/pdf-corpus" -type f -name '*.pdf' -size -100k -exec cp -t "$seeds/pdf/" {} + \
  2>/dev/null || true
# The repair of a last update whose section is lost starts from each seed
# with an update cut 40 bytes before its last startxref (inside the last
# section), the hostile files of that repair and the inputs found before.
for file in "$seeds/pdf/"*.pdf; do
  case "$file" in *.cut.pdf) continue ;; esac
  last=$(grep -abo startxref "$file" | tail -n 1 | cut -d: -f1 || true)
  sections=$(grep -abo startxref "$file" | wc -l || true)
  if [ "${sections:-0}" -gt 1 ] && [ "${last:-0}" -gt 40 ]; then
    head -c $((last - 40)) "$file" >"${file%.pdf}.cut.pdf"
  fi
done
cp "$testdata/hostile/"update-repair-*.pdf "$root/tests/fixtures/pdf-fuzz/"*.pdf "$seeds/pdf/" \
  2>/dev/null || true
[ "$seconds" -gt 0 ] || exit 0

export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=16:malloc_context_size=5}"
status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  options=()
  case "$target" in
    jp2_box_*) from="$seeds/jp2box" ;;
    jp2_*) from="$seeds/jp2" ;;
    # A PDF walk costs about 3 ms for an input under 4 KB and 60 ms for one
    # over 32 KB; longer seeds are cut to 16 KB, where they still open
    # through the repair levels.
    pdf_*) from="$seeds/pdf" options=(-max_len=16384) ;;
    *) from="$seeds/jbig2" ;;
  esac
  echo "fuzz: $target for ${seconds}s"
  if ! (cd "$findings" && "$build/fuzz/$target" -max_total_time="$seconds" -timeout="${PAPERON_FUZZ_TIMEOUT:-10}" \
        -rss_limit_mb=2048 -print_final_stats=1 "${options[@]}" "$corpus" "$from"); then
    echo "fuzz: $target found a failure; see $findings" >&2
    status=1
  fi
done
exit $status
