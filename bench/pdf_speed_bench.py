#!/usr/bin/env python3
"""Rewriting, linearising and listing against qpdf on the inputs of
pdf_speed_inputs.py (pages.pdf, nested.pdf, images.pdf, forms.pdf in FOLDER), each job
as a whole process, ours and qpdf's in turn, RUNS times after one warm-up.
Prints each job's median wall time and peak resident size for both sides,
the ratio of the medians and the aim:
  rewrite      paperon pdf rewrite IN OUT        qpdf --object-streams=disable IN OUT
               at most 1.5 x qpdf
  linearise    paperon pdf rewrite IN OUT --linearize
               qpdf --linearize --object-streams=disable IN OUT    at most qpdf
  list         paperon pdf pages IN              qpdf --show-pages --with-images IN
               at most qpdf; on images.pdf a peak below 30 MB
forms.pdf, forms shared along very many paths, must also take under a second
in every job (the inherited resources' pruning and every walk over forms
enter each form once).
Every output of ours is checked with qpdf --check (--check-linearization for
the linearised one) once.
Usage: pdf_speed_bench.py PAPERON FOLDER [RUNS]"""
import os, statistics, subprocess, sys, tempfile, time

AIMS = {'rewrite': 1.5, 'linearise': 1.0, 'list': 1.0}


def measured(cmd):
    """Wall seconds and peak resident megabytes of one process, from the
    kernel's accounting of that child alone."""
    start = time.perf_counter()
    with open(os.devnull, 'wb') as null:
        child = subprocess.Popen(cmd, stdout=null, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
    wall = time.perf_counter() - start
    if child.returncode not in (0, 3):
        raise RuntimeError(' '.join(cmd) + f': exit {child.returncode}')
    return wall, usage.ru_maxrss / 1024.0


def jobs(paperon, folder, out):
    for name in ('pages.pdf', 'nested.pdf', 'images.pdf', 'forms.pdf'):
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            continue
        ours, theirs = os.path.join(out, 'ours.pdf'), os.path.join(out, 'qpdf.pdf')
        yield (name, 'rewrite', [paperon, 'pdf', 'rewrite', path, ours],
               ['qpdf', '--object-streams=disable', path, theirs], ['qpdf', '--check', ours])
        yield (name, 'linearise', [paperon, 'pdf', 'rewrite', path, ours, '--linearize'],
               ['qpdf', '--linearize', '--object-streams=disable', path, theirs],
               ['qpdf', '--check-linearization', ours])
        yield (name, 'list', [paperon, 'pdf', 'pages', path],
               ['qpdf', '--show-pages', '--with-images', path], None)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    paperon, folder = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    print(f'{"input":12} {"job":10} {"ours s":>8} {"qpdf s":>8} {"ratio":>6} {"aim":>5} '
          f'{"ours MB":>8} {"qpdf MB":>8}')
    with tempfile.TemporaryDirectory() as out:
        for name, job, ours_cmd, qpdf_cmd, check in jobs(paperon, folder, out):
            ours, theirs = [], []
            measured(ours_cmd)
            measured(qpdf_cmd)
            for _ in range(runs):
                ours.append(measured(ours_cmd))
                theirs.append(measured(qpdf_cmd))
            if check:
                result = subprocess.run(check, capture_output=True)
                if result.returncode != 0:
                    print(f'{name} {job}: our output fails {" ".join(check[:2])}')
            o = statistics.median(t for t, _ in ours)
            q = statistics.median(t for t, _ in theirs)
            om = max(m for _, m in ours)
            qm = max(m for _, m in theirs)
            aim = AIMS[job]
            verdict = 'ok' if o <= aim * q else 'slow'
            if job == 'list' and name == 'images.pdf' and om >= 30:
                verdict += ', peak over 30 MB'
            if name == 'forms.pdf' and o >= 1.0:
                verdict += ', over a second'
            print(f'{name:12} {job:10} {o:8.3f} {q:8.3f} {o / q:6.2f} {aim:5.1f} '
                  f'{om:8.1f} {qm:8.1f}  {verdict}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
