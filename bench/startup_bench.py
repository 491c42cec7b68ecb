#!/usr/bin/env python3
"""Process start-up of `paperon`, and what it means for one small command.

Start-up: the shared libraries the dynamic loader maps for `paperon --version`,
the loader's own time before main() (LD_DEBUG=statistics) and the wall time
of the whole process, best of RUNS, for each PAPERON given (e.g. a build
before and after a change).

Per file: `paperon pdf rewrite IN OUT --linearize` against `qpdf --linearize
--object-streams=disable IN OUT`, each as a process, alternating, best of
RUNS, over every corpus file both write (and any EXTRA files); prints the sums
and on how many files each side was faster. Whether our output is clean is
pdf_linear_bench.py's business.

Usage: startup_bench.py [--runs N] [--corpus DIR] [--extra FILE]... PAPERON...
"""
import argparse, os, re, resource, subprocess, tempfile, time


def cpu_of_children():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def wall(cmd, env=None):
    """Exit code, wall seconds, CPU seconds (user + system) and standard error."""
    cpu, start = cpu_of_children(), time.perf_counter()
    r = subprocess.run(cmd, capture_output=True, env=env)
    return (r.returncode, time.perf_counter() - start, cpu_of_children() - cpu,
            r.stderr.decode('latin-1'))


def best(cmd, runs):
    """Best wall and best CPU time of the runs (None when a run fails)."""
    walls, cpus = [], []
    for _ in range(runs):
        code, t, c, _ = wall(cmd)
        if code != 0:
            return None
        walls.append(t)
        cpus.append(c)
    return min(walls), min(cpus)


def loader_figures(paperon):
    env = dict(os.environ, LD_DEBUG='files')
    err = wall([paperon, '--version'], env)[3]
    libraries = len({m for m in re.findall(r'file=(\S+)', err)})
    env['LD_DEBUG'] = 'statistics'
    err = wall([paperon, '--version'], env)[3]
    m = re.search(r'total startup time in dynamic loader:\s*(\d+) cycles', err)
    return libraries, int(m.group(1)) if m else None


def startup(paperons, runs):
    print('| build | libraries loaded | loader before main() | `--version` wall | `--version` CPU |')
    print('|---|---:|---:|---:|---:|')
    for paperon in paperons:
        libraries, cycles = loader_figures(paperon)
        w, c = best([paperon, '--version'], runs)
        print('| %s | %d | %s | %.3f s | %.3f s |'
              % (paperon, libraries, '%.0f M cycles' % (cycles / 1e6) if cycles else '?', w, c))


def password_of(name):
    m = re.search(r'U=([^,.]+)', name)
    return m.group(1) if m else ''


def rewrite(paperons, files, runs):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, 'out.pdf')
        rows = []
        for path in files:
            pw = password_of(os.path.basename(path))
            qpdf = ['qpdf', '--password=' + pw, '--linearize', '--object-streams=disable', path, out]
            if subprocess.run(qpdf, capture_output=True).returncode not in (0, 3):
                continue
            row = []
            for cmd in [[p, 'pdf', 'rewrite', path, out, '--linearize', '--password', pw]
                        for p in paperons] + [qpdf]:
                walls, cpus = [], []
                for _ in range(runs):
                    code, t, c, _ = wall(cmd)
                    ok = code in (0, 3) if cmd is qpdf else code == 0  # 3: qpdf's warnings
                    if not ok:
                        break
                    walls.append(t)
                    cpus.append(c)
                row.append((min(walls), min(cpus)) if len(walls) == runs else None)
            if None not in row:
                rows.append((path, row))
        return rows


def report(title, rows, paperons):
    if not rows:
        return
    print('\n%s: %d files every side wrote; wall and CPU (user + system), best of the runs'
          % (title, len(rows)))
    print('| build | ours wall | qpdf wall | qpdf / ours | ours faster | '
          'ours CPU | qpdf CPU | qpdf / ours | ours faster |')
    print('|---|---:|---:|---:|---:|---:|---:|---:|---:|')
    for i, paperon in enumerate(paperons):
        cells = []
        for k in (0, 1):
            ours = sum(r[i][k] for _, r in rows)
            theirs = sum(r[-1][k] for _, r in rows)
            faster = sum(1 for _, r in rows if r[i][k] < r[-1][k])
            cells.append('%.2f s | %.2f s | %.2f | %d of %d'
                         % (ours, theirs, theirs / ours, faster, len(rows)))
        print('| %s | %s |' % (paperon, ' | '.join(cells)))


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('paperon', nargs='+')
    ap.add_argument('--runs', type=int, default=3)
    ap.add_argument('--corpus')
    ap.add_argument('--extra', action='append', default=[])
    a = ap.parse_args()
    startup(a.paperon, a.runs)
    if a.corpus:
        files = sorted(os.path.join(a.corpus, f) for f in os.listdir(a.corpus)
                       if f.endswith('.pdf'))
        report('corpus', rewrite(a.paperon, files, a.runs), a.paperon)
    for extra in a.extra:
        report(os.path.basename(extra), rewrite(a.paperon, [extra], max(a.runs, 3)), a.paperon)


if __name__ == '__main__':
    main()
