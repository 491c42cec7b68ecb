#!/bin/sh
# Writes the same PDF files plain and linearised with two builds of
# pdf_linear_inprocess_bench (say before and after a change that must not
# change a byte) and compares every output byte for byte.
# Usage: pdf_linear_same_bytes.sh BENCH_A BENCH_B FILE|DIR...
# Without files: every 20th corpus file, the 10 largest, and gnuplot.pdf when installed.
set -eu
[ $# -ge 2 ] || { echo "usage: $0 BENCH_A BENCH_B [FILE|DIR...]" >&2; exit 2; }
a=$1 b=$2
shift 2
if [ $# -eq 0 ]; then
    corpus=${PAPERON_TESTDATA_DIR:-$(dirname "$0")/../tests/data}/pdf-corpus
    set -- $(ls "$corpus"/*.pdf | awk 'NR % 20 == 1') $(ls -S "$corpus"/*.pdf | head -10)
    [ -f /usr/share/doc/gnuplot/gnuplot.pdf ] && set -- "$@" /usr/share/doc/gnuplot/gnuplot.pdf
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/a" "$work/b"
"$a" --runs 1 --no-qpdf --write "$work/a" "$@" >"$work/a.log"
"$b" --runs 1 --no-qpdf --write "$work/b" "$@" >"$work/b.log"
status=0
for f in "$work"/a/*.pdf "$work"/b/*.pdf; do
    name=$(basename "$f")
    [ -f "$work/a/$name" ] && [ -f "$work/b/$name" ] || { echo "written by one build only: $name"; status=1; continue; }
done
compared=0
for f in "$work"/a/*.pdf; do
    name=$(basename "$f")
    [ -f "$work/b/$name" ] || continue
    compared=$((compared + 1))
    cmp -s "$f" "$work/b/$name" || { echo "differs: $name"; status=1; }
done
echo "$compared outputs compared from $# inputs"
exit $status
