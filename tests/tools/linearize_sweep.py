#!/usr/bin/env python3
"""Linearised rewrite of a PDF corpus checked by qpdf.

Every file is written by `paperon pdf rewrite IN OUT --linearize`; the output is
checked with `qpdf --check-linearization` and `qpdf --check`. Each file falls in
one class:
  clean           both checks pass without a warning
  warning         a check warns or fails (first message shown)
  input-damaged   linearisation clean; qpdf --check warns on the input as on ours
  lin-only-fail   we cannot write it linearised, but can write it plain
  cannot-write    we cannot write it plain either
  qpdf-cannot-open  qpdf refuses the input itself (and we cannot write it)
Files in sub-folders count too.
Usage: linearize_sweep.py PAPERON [CORPUS] [--jobs N] [--only NAME...]"""
import argparse, collections, concurrent.futures, hashlib, os, re, subprocess, sys, tempfile

CORPUS = os.path.join(os.environ.get('PAPERON_TESTDATA_DIR', os.path.join(
    os.path.dirname(os.path.abspath(__file__)), '..', 'data')), 'pdf-corpus')


def run(cmd, timeout=300):
    try:
        r = subprocess.run(cmd, capture_output=True, timeout=timeout)
        return r.returncode, (r.stdout + r.stderr).decode('latin-1')
    except subprocess.TimeoutExpired:
        return -999, 'timeout'


def password_of(name):
    m = re.search(r'U=([^,.]+)', name)
    return m.group(1) if m else ''


def first_message(text):
    lines = [l.strip() for l in text.splitlines()
             if ('WARNING' in l or 'rror' in l or 'mismatch' in l or 'not linearized' in l)
             and 'no linearization errors' not in l]
    return (lines[0] if lines else text.strip().splitlines()[-1] if text.strip() else '')[:200]


def classify(paperon, path, tmp):
    pw = password_of(os.path.basename(path))
    # Same base names stand in different folders.
    tag = hashlib.sha1(path.encode()).hexdigest()[:12]
    out = os.path.join(tmp, tag + '-' + os.path.basename(path)[-80:] + '.lin.pdf')
    try:
        code, text = run([paperon, 'pdf', 'rewrite', path, out, '--linearize', '--password', pw])
        if code != 0:
            plain = out + '.plain.pdf'
            pcode, _ = run([paperon, 'pdf', 'rewrite', path, plain, '--password', pw])
            if pcode == 0:
                return 'lin-only-fail', first_message(text)
            qcode, _ = run(['qpdf', '--password=' + pw, '--check', path])
            if qcode not in (0, 3):
                return 'qpdf-cannot-open', first_message(text)
            return 'cannot-write', first_message(text)
        lcode, ltext = run(['qpdf', '--password=' + pw, '--check-linearization', out])
        ccode, ctext = run(['qpdf', '--password=' + pw, '--check', out])
        if lcode != 0 or 'WARNING' in ltext or 'no linearization errors' not in ltext:
            return 'warning', 'linearization: ' + first_message(ltext)
        if ccode != 0 or 'WARNING' in ctext or 'No syntax or stream encoding errors' not in ctext:
            icode, itext = run(['qpdf', '--password=' + pw, '--check', path])
            if icode != 0 or 'WARNING' in itext:
                return 'input-damaged', 'check (input too): ' + first_message(ctext)
            return 'warning', 'check: ' + first_message(ctext)
        return 'clean', ''
    finally:
        for p in (out, out + '.plain.pdf'):
            if os.path.exists(p):
                os.remove(p)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('paperon')
    ap.add_argument('corpus', nargs='?', default=CORPUS)
    ap.add_argument('--jobs', type=int, default=2)
    ap.add_argument('--only', nargs='*', default=None)
    args = ap.parse_args()
    # Folders nest (the PDF/A corpus has one per clause): names are relative paths.
    names = sorted(os.path.relpath(os.path.join(d, f), args.corpus)
                   for d, _, files in os.walk(args.corpus) for f in files if f.endswith('.pdf'))
    if args.only:
        names = [n for n in names if n in args.only]
    counts = collections.Counter()
    rows = []
    with tempfile.TemporaryDirectory() as tmp, \
            concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = {pool.submit(classify, args.paperon, os.path.join(args.corpus, n), tmp): n for n in names}
        for fut in concurrent.futures.as_completed(futures):
            verdict, why = fut.result()
            counts[verdict] += 1
            rows.append((verdict, futures[fut], why))
    for verdict, name, why in sorted(rows):
        if verdict != 'clean':
            print(f'{verdict}\t{name}\t{why}')
    print(' '.join(f'{k}={v}' for k, v in sorted(counts.items())), f'total={len(names)}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
