#!/usr/bin/env python3
"""Linearised rewriting against qpdf: every corpus file qpdf opens (and any
extra files, e.g. /usr/share/doc/gnuplot/gnuplot.pdf) is written by
`paperon pdf rewrite IN OUT --linearize` and by `qpdf --linearize
--object-streams=disable IN OUT`, each as a process, alternating, best of RUNS
per file. Our output must pass `qpdf --check-linearization`; files either side
cannot write are listed and left out of the sums.
Usage: pdf_linear_bench.py PAPERON CORPUS [RUNS] [EXTRA.pdf ...]"""
import os, re, subprocess, sys, tempfile, time


def run(cmd, timeout=300):
    start = time.perf_counter()
    try:
        r = subprocess.run(cmd, capture_output=True, timeout=timeout)
        out = r.stdout.decode('latin-1') + r.stderr.decode('latin-1')
        return r.returncode, out, time.perf_counter() - start
    except subprocess.TimeoutExpired:
        return -999, 'timeout', time.perf_counter() - start


def password_of(name):
    m = re.search(r'U=([^,.]+)', name)
    return m.group(1) if m else ''


def bench(paperon, path, runs, tmp):
    pw = password_of(os.path.basename(path))
    code, _, _ = run(['qpdf', '--password=' + pw, '--show-npages', path])
    if code not in (0, 3):
        return 'skip', None, None, ''
    ours_out, theirs_out = os.path.join(tmp, 'ours.pdf'), os.path.join(tmp, 'qpdf.pdf')
    ours, theirs = [], []
    for _ in range(runs):
        c1, o1, t1 = run([paperon, 'pdf', 'rewrite', path, ours_out, '--linearize', '--password', pw])
        c2, o2, t2 = run(['qpdf', '--password=' + pw, '--linearize', '--object-streams=disable',
                          path, theirs_out])
        if c1 != 0:
            return 'ours-failed', None, None, o1.strip()[-120:]
        if c2 not in (0, 3):
            return 'qpdf-failed', None, None, o2.strip()[-120:]
        ours.append(t1)
        theirs.append(t2)
    c, o, _ = run(['qpdf', '--password=' + pw, '--check-linearization', ours_out])
    if c != 0:
        first = [l for l in o.splitlines() if 'WARNING' in l or 'rror' in l][:1]
        return 'not-clean', min(ours), min(theirs), ' '.join(first)[-160:]
    return 'ok', min(ours), min(theirs), ''


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    paperon, corpus = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    extra = sys.argv[4:]
    files = sorted(os.path.join(corpus, f) for f in os.listdir(corpus) if f.endswith('.pdf'))
    totals = {}
    sums = {'corpus': [0.0, 0.0, 0], 'extra': [0.0, 0.0, 0]}
    with tempfile.TemporaryDirectory() as tmp:
        for group, paths in (('corpus', files), ('extra', extra)):
            for path in paths:
                verdict, ours, theirs, why = bench(paperon, path, runs if group == 'corpus' else max(runs, 3), tmp)
                totals[verdict] = totals.get(verdict, 0) + 1
                if verdict not in ('ok', 'skip'):
                    print(f'{verdict} {os.path.basename(path)} {why}')
                if ours is not None and verdict == 'ok':
                    sums[group][0] += ours
                    sums[group][1] += theirs
                    sums[group][2] += 1
                    if group == 'extra':
                        print(f'{os.path.basename(path)}: ours {ours:.3f} s, qpdf {theirs:.3f} s')
    for group, (ours, theirs, n) in sums.items():
        if n:
            print(f'{group}: {n} files both wrote and qpdf found clean: ours {ours:.2f} s, '
                  f'qpdf {theirs:.2f} s, qpdf/ours {theirs / ours:.2f}')
    print(' '.join(f'{k}={v}' for k, v in sorted(totals.items())))
    return 0


if __name__ == '__main__':
    sys.exit(main())
