#!/usr/bin/env python3
"""Whole-process time of the codec commands against the peers' own tools.

Each row runs one `paperon` command and the peer tool doing the same job as
processes, alternating, and keeps the best wall and CPU time (user + system)
of RUNS runs each:

  jp2 decode   `paperon jp2 decode IN.jp2 OUT.ppm` against `opj_decompress`
               as users run it (its default threads), on files opj_compress
               made from the A4 scans of the test data and from a 1920 x 1080
               picture of dev02 (lossy at 20:1, and lossless)
  jp2 encode   `paperon jp2 encode IN.ppm OUT.jp2 --bytes N` against
               `opj_compress -threads 1 -r 20`, N being the peer's file size;
               and lossless against lossless
  jbig2 decode `paperon jbig2 decode IN.jb2 OUT.pbm` against `jbig2dec`, on
               the CCITT test page coded by `paperon jbig2 encode` (generic MQ,
               generic MMR, symbols)

and `paperon --version` for the start-up alone. Pin it to one core, e.g.
`nice taskset -c 7 bench/codec_process_bench.py build/bench/tools/paperon`.

Usage: codec_process_bench.py [--runs N] [--scans DIR] [--ccitt FILE] [--only TEXT] PAPERON...
(several PAPERON builds give one column each, e.g. before and after a change).
"""
import argparse, os, resource, subprocess, sys, tempfile, time

SCANS = ['dev01_linnsequencer_brochure.jpg', 'dev02_ruempler_gartenbau_1882_0018.jpg',
         'dev04_herder_geschichte03_1787_0007.jpg', 'dev05_receipt_mediamarkt_14052020.jpg']


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def run_once(cmd):
    cpu, start = children_cpu(), time.perf_counter()
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if r.returncode != 0:
        sys.exit('failed: %s\n%s' % (' '.join(cmd), r.stderr.decode('latin-1')))
    return time.perf_counter() - start, children_cpu() - cpu


def race(commands, runs):
    """Best (wall, cpu) of each command, the commands run in turn."""
    best = [(float('inf'), float('inf'))] * len(commands)
    for _ in range(runs):
        for i, cmd in enumerate(commands):
            w, c = run_once(cmd)
            best[i] = (min(best[i][0], w), min(best[i][1], c))
    return best


def make_inputs(work, scans, ccitt, paperon):
    inputs = {'ppm': [], 'lossy': [], 'lossless': [], 'jbig2': []}
    pictures = [(name.split('_')[0], name, []) for name in SCANS]
    pictures.append(('hd1080', SCANS[1], ['-resize', '1920x1080!']))
    for short, name, resize in pictures:
        stem = os.path.join(work, short)
        subprocess.run(['convert', os.path.join(scans, name)] + resize +
                       ['-depth', '8', stem + '.ppm'], check=True)
        subprocess.run(['opj_compress', '-threads', '1', '-i', stem + '.ppm', '-o',
                        stem + '-lossy.jp2', '-r', '20'], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(['opj_compress', '-threads', '1', '-i', stem + '.ppm', '-o',
                        stem + '-lossless.jp2'], check=True, stdout=subprocess.DEVNULL)
        if not resize:
            inputs['ppm'].append(stem + '.ppm')
        inputs['lossy'].append(stem + '-lossy.jp2')
        inputs['lossless'].append(stem + '-lossless.jp2')
    page = os.path.join(work, 'ccitt1.pbm')
    subprocess.run(['jbgtopbm', ccitt, page], check=True)
    for label, options in [('generic MQ', []), ('generic MMR', ['--mmr']),
                           ('symbols', ['--symbols'])]:
        coded = os.path.join(work, 'ccitt1-%s.jb2' % label.replace(' ', '-'))
        subprocess.run([paperon, 'jbig2', 'encode', page, coded] + options, check=True,
                       stdout=subprocess.DEVNULL)
        inputs['jbig2'].append((label, coded))
    return inputs


def rows(inputs, paperons, work):
    out_ppm, out_jp2, out_pbm = (os.path.join(work, 'out.' + e) for e in ('ppm', 'jp2', 'pbm'))
    for kind in ('lossy', 'lossless'):
        for path in inputs[kind]:
            yield ('jp2 decode %s %s' % (kind, os.path.basename(path).split('-')[0]),
                   ['opj_decompress', '-quiet', '-i', path, '-o', out_ppm],
                   [[p, 'jp2', 'decode', path, out_ppm] for p in paperons])
    for path in inputs['ppm']:
        stem = os.path.basename(path)[:-4]
        target = os.path.getsize(os.path.join(work, stem + '-lossy.jp2'))
        yield ('jp2 encode 20:1 %s' % stem,
               ['opj_compress', '-threads', '1', '-i', path, '-o', out_jp2, '-r', '20'],
               [[p, 'jp2', 'encode', path, out_jp2, '--bytes', str(target)] for p in paperons])
        yield ('jp2 encode lossless %s' % stem,
               ['opj_compress', '-threads', '1', '-i', path, '-o', out_jp2],
               [[p, 'jp2', 'encode', path, out_jp2, '--lossless'] for p in paperons])
    for label, path in inputs['jbig2']:
        yield ('jbig2 decode ccitt1 %s' % label, ['jbig2dec', '-q', '-t', 'pbm', '-o', out_pbm, path],
               [[p, 'jbig2', 'decode', path, out_pbm] for p in paperons])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--runs', type=int, default=5)
    data = os.environ.get('PAPERON_TESTDATA_DIR',
                          os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests',
                                       'data'))
    parser.add_argument('--scans', default=os.path.join(data, 'scans'))
    parser.add_argument('--ccitt', default='/usr/share/jbigkit-testdata/ccitt1.jbg')
    parser.add_argument('--only', default='', help='run only the rows whose job holds this text')
    parser.add_argument('paperon', nargs='+')
    args = parser.parse_args()
    paperons = [os.path.abspath(p) for p in args.paperon]
    with tempfile.TemporaryDirectory() as work:
        inputs = make_inputs(work, args.scans, args.ccitt, paperons[-1])
        version = race([[p, '--version'] for p in paperons], args.runs * 4)
        print('`paperon --version`: ' + ', '.join('%.1f ms wall, %.1f ms CPU' % (w * 1e3, c * 1e3)
                                                  for w, c in version))
        print()
        print('| job | peer wall / CPU | ' +
              ' | '.join('paperon %d wall / CPU (CPU ratio)' % (i + 1) for i in range(len(paperons))) +
              ' |')
        print('|---|---:|' + '---:|' * len(paperons))
        for label, peer, ours in rows(inputs, paperons, work):
            if args.only not in label:
                continue
            times = race([peer] + ours, args.runs)
            pw, pc = times[0]
            cells = ['%.3f / %.3f s (%.2f)' % (w, c, c / pc) for w, c in times[1:]]
            print('| %s | %.3f / %.3f s | %s |' % (label, pw, pc, ' | '.join(cells)), flush=True)


if __name__ == '__main__':
    main()
