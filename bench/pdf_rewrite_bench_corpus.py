#!/usr/bin/env python3
"""Whole-corpus sweep of `paperon pdf rewrite`: every corpus file qpdf opens is
rewritten in the default form, decompressed and RC4-encrypted (40 and 128 bits,
each rewritten plain again), and each output is checked with qpdf --check (no
worse than the input), pdfinfo's pages and sizes, and pdftoppm's rendering of
the first pages. Usage: pdf_rewrite_bench_corpus.py PAPERON CORPUS [FORMS] [REGEX]
Files a form cannot rewrite, or rewrites differently, are listed with the reason;
the last line counts the verdicts. About 10 minutes per form on 2 cores."""
import hashlib, os, re, subprocess, sys, tempfile
from concurrent.futures import ThreadPoolExecutor

def run(cmd, timeout=60):
    try:
        r = subprocess.run(cmd, capture_output=True, timeout=timeout)
        return r.returncode, r.stdout.decode('latin-1') + r.stderr.decode('latin-1')
    except subprocess.TimeoutExpired:
        return -999, 'timeout'

SEV = {0: 0, 3: 1, 2: 2}

def password_of(name):
    m = re.search(r'U=([^,.]+)', name)
    return m.group(1) if m else ''

def pages_and_sizes(path, pw):
    code, out = run(['pdfinfo', '-upw', pw, '-f', '1', '-l', '9999', path] if pw else ['pdfinfo', '-f', '1', '-l', '9999', path])
    if code != 0: return None
    n = re.search(r'^Pages:\s+(\d+)', out, re.M)
    sizes = re.findall(r'^Page\s+\d+ size:\s+(.*)$', out, re.M)
    return (n.group(1) if n else '?', tuple(sizes))

def render(path, pw, tmp, tag):
    base = os.path.join(tmp, tag)
    cmd = ['pdftoppm', '-r', '18', '-l', '3']
    if pw: cmd += ['-upw', pw]
    code, out = run(cmd + [path, base], timeout=30)
    h = hashlib.sha1()
    files = sorted(f for f in os.listdir(tmp) if f.startswith(tag + '-'))
    for f in files:
        h.update(open(os.path.join(tmp, f), 'rb').read())
    return code, len(files), h.hexdigest()

def check(tool, path, name):
    pw = password_of(name)
    code, out = run(['qpdf', '--password=' + pw, '--show-npages', path])
    if code not in (0, 3): return name, 'skip-qpdf', ''
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        want = pages_and_sizes(path, pw)
        in_check, _ = run(['qpdf', '--check', '--password=' + pw, path])
        src_render = render(path, pw, tmp, 'in')
        for mode in MODES:
            out_pdf = os.path.join(tmp, mode + '.pdf')
            args = tool + ['pdf', 'rewrite', path, out_pdf, '--password', pw] + FORM[mode]
            plain_again = None
            code, out = run(args)
            if code == 0 and mode.startswith('rc'):
                plain_again = os.path.join(tmp, mode + '-plain.pdf')
                code, out = run(tool + ['pdf', 'rewrite', out_pdf, plain_again, '--password', 'user'])
            if code != 0:
                rows.append(f'{mode}:write({out.strip()[-120:]})'); continue
            opw = 'user' if mode.startswith('rc') else ''
            c, o = run(['qpdf', '--check', '--password=' + opw, out_pdf])
            if SEV.get(c, 9) > SEV.get(in_check, 9):
                bad = [l for l in o.splitlines() if 'WARNING' in l or 'rror' in l][:1]
                rows.append(f'{mode}:check{c}({bad})')
            got = pages_and_sizes(out_pdf, opw)
            if want and got != want: rows.append(f'{mode}:pages({want and want[0]}->{got and got[0]})')
            r = render(out_pdf, opw, tmp, 'out' + mode)
            if src_render[1] and r[1:] != src_render[1:]: rows.append(f'{mode}:render({src_render[1]}->{r[1]})')
            if plain_again:
                c, o = run(['qpdf', '--show-encryption', plain_again])
                if 'File is not encrypted' not in o: rows.append(f'{mode}:still-encrypted')
                c, o = run(['qpdf', '--check', plain_again])
                if SEV.get(c, 9) > SEV.get(in_check, 9): rows.append(f'{mode}:plaincheck{c}')
    return name, 'ok' if not rows else 'FAIL', ' '.join(rows)

FORM = {'default': [], 'decompress': ['--decompress'],
        'rc40': ['--encrypt', 'rc4-40', '--user-password', 'user', '--owner-password', 'owner'],
        'rc128': ['--encrypt', 'rc4-128', '--user-password', 'user', '--owner-password', 'owner']}
MODES = sys.argv[3].split(',') if len(sys.argv) > 3 else list(FORM)
if __name__ == '__main__':
    tool = sys.argv[1].split()
    corpus = sys.argv[2]
    names = sorted(f for f in os.listdir(corpus) if f.endswith('.pdf'))
    if len(sys.argv) > 4: names = [n for n in names if re.search(sys.argv[4], n)]
    counts = {}
    with ThreadPoolExecutor(2) as ex:
        for name, verdict, detail in ex.map(lambda n: check(tool, os.path.join(corpus, n), n), names):
            counts[verdict] = counts.get(verdict, 0) + 1
            if verdict != 'ok' and verdict != 'skip-qpdf': print(name, verdict, detail, flush=True)
    print(counts)
