#!/usr/bin/env bash
# Recompresses every PDF of the shared corpora that has images (or the files
# given) with `paperon recompress --always`, one file at a time under a time
# limit, and sorts the outcomes: recoded and accepted by qpdf --check, refused
# with an engine status (nothing written), or crashed / hung / written but
# broken. Only the last group is a fault. Not run by the test suite: it takes
# minutes.
#   tests/mrc/recode/recode_sweep.sh [build/NAME/tools/paperon] [FILE...]
set -u
tool=${1:-build/$(whoami)/tools/paperon}
shift || true
corpus=${PAPERON_TESTDATA_DIR:-$(dirname "$0")/../../data}
if [ $# -gt 0 ]; then
    files=("$@")
else
    # Names in the PDF/A corpus hold blanks: read them NUL-separated.
    mapfile -d '' -t files < <(find "$corpus"/pdf-corpus "$corpus"/pdfa-corpus -name '*.pdf' \
        -print0 2>/dev/null | sort -z)
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
ok=0 refused=0 faults=0 skipped=0
for f in "${files[@]}"; do
    if [ "$(timeout 10 pdfimages -list "$f" 2>/dev/null | tail -n +3 | wc -l)" = 0 ]; then
        skipped=$((skipped + 1))
        continue
    fi
    rm -f "$out/o.pdf"
    timeout 120 "$tool" recompress "$f" "$out/o.pdf" --always >"$out/log" 2>&1
    rc=$?
    if [ $rc = 0 ] && qpdf --check "$out/o.pdf" >/dev/null 2>&1; then
        ok=$((ok + 1))
    elif [ $rc = 0 ] && [ "$(qpdf --check "$f" >/dev/null 2>&1; echo $?)" != 0 ]; then
        ok=$((ok + 1)) # the input itself does not pass qpdf --check
    elif [ $rc = 1 ] && [ ! -e "$out/o.pdf" ] && grep -q "engine status" "$out/log"; then
        refused=$((refused + 1))
        echo "refused: $f: $(tail -1 "$out/log")"
    else
        faults=$((faults + 1))
        echo "FAULT (exit $rc): $f"
        tail -3 "$out/log"
    fi
done
echo "$ok recoded, $refused refused, $faults faults, $skipped without images"
[ $faults = 0 ]
