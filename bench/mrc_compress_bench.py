#!/usr/bin/python3
"""MRC compression of the shared scans against other ways of making a small
PDF (or DjVu) of a scanned page.

For every scan (300 dpi where the file carries no resolution) it runs
  ours   `paperon compress PAGE -o OUT.pdf --dpi D` (default settings)
  sdk    the page through the SDK's page states with the settings an app
         page gets by default (MMR mask, JPEG 2000 layers at facade quality
         6, PDF/A-2u): bench/sdk_page_compress, built beside paperon with
         PAPERON_BUILD_BENCH; left out when it is not there
  jpeg=  img2pdf of the page as a JPEG at the lowest quality whose rendering
         is at least as good as ours (PSNR), and
  jpeg4x img2pdf of the page as a JPEG of the highest quality within four
         times our bytes
  ocr    ocrmypdf --output-type pdf -O 3 --tesseract-timeout 0 (no text is
         recognised; its optimiser only)
  djvu   our own layers (mask, background, foreground as pdfimages gives
         them) coded by cjb2 and c44 and joined by djvumake, the c44 quality
         chosen as the lowest whose ddjvu rendering is at least as good as ours
  gs     gs -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook over img2pdf of the scan
and prints bytes, PSNR (RGB) and SSIM (luma, 11x11 Gaussian window) of the
rendering at the scan's resolution against the scan, the time and peak
resident size of the coding process, and where our bytes go (mask,
background, foreground as `paperon compress` reports them). PDF files are
rendered by mutool draw, which paints an image of the page's own resolution
pixel for pixel, and by pdftoppm, which resamples every image (a lossless
img2pdf wrap of a 300 dpi scan comes back at about 21 dB), so its figures are
printed beside but not used to match qualities; DjVu by ddjvu. A tool that is
not installed leaves its column out.

Usage: /usr/bin/python3 mrc_compress_bench.py PAPERON [SCANS_DIR] [-- PAPERON_ARGS...]
Needs python3-numpy and python3-pil (Debian), img2pdf, poppler-utils;
djvulibre-bin, ghostscript and ocrmypdf for their columns."""
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

try:
    from scipy import ndimage  # only faster; the same window as below
except ImportError:
    ndimage = None

# Pages that are mostly text (the aim's "text page"); the others carry large
# pictures: a woodcut title page (dev04) and an engraving (dev07, 150 dpi).
TEXT_PAGES = ('dev01', 'dev02', 'dev03', 'dev05', 'dev06')


def measured(cmd):
    """Runs cmd; (exit status, wall seconds, peak resident KiB, stdout text).
    The peak comes from GNU time: a child forked from this process would
    count the arrays held here."""
    with tempfile.NamedTemporaryFile('r') as peak:
        start = time.perf_counter()
        r = subprocess.run(['/usr/bin/time', '-q', '-f', '%M', '-o', peak.name] + cmd,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        secs = time.perf_counter() - start
        kib = int(peak.read().split()[-1] or 0)
    return r.returncode, secs, kib, r.stdout.decode('latin-1')


def run(cmd):
    r = subprocess.run(cmd, capture_output=True)
    if r.returncode != 0:
        raise RuntimeError(' '.join(cmd) + ': ' + r.stderr.decode('latin-1')[-300:])
    return r.stdout


def rgb(path):
    with Image.open(path) as im:
        return np.asarray(im.convert('RGB'), dtype=np.float64)


def psnr(a, b):
    mse = np.mean((a - b) ** 2)
    return 99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


def gaussian_blur(x, sigma=1.5, radius=5):
    if ndimage is not None:
        return ndimage.gaussian_filter(x, sigma, mode='reflect', truncate=radius / sigma)
    k = np.exp(-0.5 * (np.arange(-radius, radius + 1) / sigma) ** 2)
    k /= k.sum()
    out = np.zeros_like(x)
    pad = np.pad(x, ((radius, radius), (0, 0)), mode='reflect')
    for i, w in enumerate(k):
        out += w * pad[i:i + x.shape[0], :]
    pad = np.pad(out, ((0, 0), (radius, radius)), mode='reflect')
    out = np.zeros_like(x)
    for i, w in enumerate(k):
        out += w * pad[:, i:i + x.shape[1]]
    return out


def ssim(a, b):
    luma = np.array([0.299, 0.587, 0.114])
    x, y = a @ luma, b @ luma
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    mx, my = gaussian_blur(x), gaussian_blur(y)
    sxx = gaussian_blur(x * x) - mx * mx
    syy = gaussian_blur(y * y) - my * my
    sxy = gaussian_blur(x * y) - mx * my
    m = ((2 * mx * my + c1) * (2 * sxy + c2)) / ((mx * mx + my * my + c1) * (sxx + syy + c2))
    return float(m.mean())


def compare(reference, rendered):
    h = min(reference.shape[0], rendered.shape[0])
    w = min(reference.shape[1], rendered.shape[1])
    a, b = reference[:h, :w], rendered[:h, :w]
    return psnr(a, b), ssim(a, b)


def judge_pdf(reference, pdf, dpi, tmp):
    """(PSNR, SSIM) of mutool's rendering, and pdftoppm's (PSNR, SSIM)."""
    ppm = os.path.join(tmp, 'mutool.ppm')
    run(['mutool', 'draw', '-q', '-r', str(dpi), '-o', ppm, pdf, '1'])
    p, s = compare(reference, rgb(ppm))
    stem = os.path.join(tmp, 'render')
    run(['pdftoppm', '-r', str(dpi), '-f', '1', '-l', '1', '-singlefile', pdf, stem])
    return p, s, compare(reference, rgb(stem + '.ppm'))


def dpi_of(path):
    with Image.open(path) as im:
        d = im.info.get('dpi')
    # JPEG files without a density often say 72 (or 1): take 300.
    return int(round(d[0])) if d and d[0] >= 100 else 300


class Row:
    def __init__(self, name):
        self.name = name
        self.cells = {}  # method -> (bytes, psnr, ssim, seconds, kib, note)


def ours(paperon, page, dpi, extra, tmp, reference):
    out = os.path.join(tmp, 'ours.pdf')
    code, secs, kib, text = measured([paperon, 'compress', page, '-o', out, '--dpi', str(dpi)] + extra)
    if code != 0:
        raise RuntimeError('paperon compress failed on ' + page)
    info = {k: int(v) for k, v in re.findall(r'(background|mask|foreground) \d+x\d+ (\d+) bytes', text)}
    p, s, info['pdftoppm'] = judge_pdf(reference, out, dpi, tmp)
    return out, (os.path.getsize(out), p, s, secs, kib, info)


def sdk_tool(paperon):
    """bench/sdk_page_compress of the build tree that holds paperon, or None."""
    build = os.path.dirname(os.path.dirname(os.path.abspath(paperon)))
    tool = os.path.join(build, 'bench', 'sdk_page_compress')
    return tool if os.access(tool, os.X_OK) else None


def pdf_layers(pdf):
    """Stream bytes of the mask (1-bit masks) and of the background and
    foreground (the larger and the smaller image) as pdfimages lists them."""
    units = {'B': 1, 'K': 1024, 'M': 1024 * 1024}
    masks, images = [], []
    for line in run(['pdfimages', '-list', pdf]).decode('latin-1').splitlines()[2:]:
        f = line.split()
        if len(f) < 14:
            continue
        size = float(f[-2][:-1]) * units.get(f[-2][-1], 1)
        (masks if f[7] == '1' else images).append((int(f[3]) * int(f[4]), size))
    images.sort(reverse=True)
    info = {}
    if masks:
        info['mask'] = sum(m[1] for m in masks)
    for key, image in zip(('background', 'foreground'), images):
        info[key] = image[1]
    return info


def sdk_column(tool, page, reference, dpi, tmp):
    # The image model reads PNG and JPEG: a TIFF goes through PNG first.
    source = page
    if not page.lower().endswith(('.jpg', '.jpeg', '.png')):
        source = os.path.join(tmp, 'sdk-page.png')
        Image.fromarray(reference.astype(np.uint8)).save(source)
    out = os.path.join(tmp, 'sdk.pdf')
    code, secs, kib, _ = measured([tool, source, out, str(dpi)])
    if code != 0:
        return None
    p, s, poppler = judge_pdf(reference, out, dpi, tmp)
    info = pdf_layers(out)
    info['pdftoppm'] = poppler
    return (os.path.getsize(out), p, s, secs, kib, info)


def jpeg_pdf(reference, quality, dpi, tmp):
    buf = io.BytesIO()
    Image.fromarray(reference.astype(np.uint8)).save(buf, 'JPEG', quality=quality, optimize=True,
                                                     dpi=(dpi, dpi))
    jpg = os.path.join(tmp, 'page.jpg')
    with open(jpg, 'wb') as f:
        f.write(buf.getvalue())
    pdf = os.path.join(tmp, 'jpeg.pdf')
    code, secs, kib, _ = measured(['img2pdf', jpg, '-o', pdf])
    return pdf, secs, kib, buf.getvalue()


def jpeg_columns(reference, dpi, target_psnr, our_bytes, tmp):
    """(matched-quality cell, 4x-bytes cell); PSNR of the JPEG decoded in
    memory steers the search, the chosen files are rendered by pdftoppm."""
    decoded = {}

    def quality_of(q):
        if q not in decoded:
            buf = io.BytesIO()
            Image.fromarray(reference.astype(np.uint8)).save(buf, 'JPEG', quality=q, optimize=True)
            back = np.asarray(Image.open(io.BytesIO(buf.getvalue())).convert('RGB'), dtype=np.float64)
            decoded[q] = (psnr(reference, back), len(buf.getvalue()))
        return decoded[q]

    cells = []
    matched = next((q for q in range(5, 101, 5) if quality_of(q)[0] >= target_psnr), 100)
    lo, hi = max(1, matched - 4), matched
    matched = next((q for q in range(lo, hi + 1) if quality_of(q)[0] >= target_psnr), hi)
    # About 1 KB of PDF wraps the JPEG; sizes grow with the quality.
    four = 5
    for q in range(10, 101, 5):
        if quality_of(q)[1] + 1024 > 4 * our_bytes:
            break
        four = q
    for q in (matched, four):
        pdf, secs, kib, _ = jpeg_pdf(reference, q, dpi, tmp)
        p, s, poppler = judge_pdf(reference, pdf, dpi, tmp)
        cells.append((os.path.getsize(pdf), p, s, secs, kib, {'q': q, 'pdftoppm': poppler}))
    return cells


def ocr_column(page, dpi, tmp, reference):
    out = os.path.join(tmp, 'ocr.pdf')
    code, secs, kib, _ = measured(['ocrmypdf', '--output-type', 'pdf', '-O', '3', '--tesseract-timeout',
                                   '0', '--image-dpi', str(dpi), '-q', page, out])
    if code != 0:
        return None
    p, s, poppler = judge_pdf(reference, out, dpi, tmp)
    return (os.path.getsize(out), p, s, secs, kib, {'pdftoppm': poppler})


def gs_column(page, dpi, tmp, reference):
    # img2pdf keeps a JPEG as it is; a TIFF goes through PNG first.
    source = page
    if not page.lower().endswith(('.jpg', '.jpeg')):
        source = os.path.join(tmp, 'page.png')
        Image.fromarray(reference.astype(np.uint8)).save(source, dpi=(dpi, dpi))
    wrapped = os.path.join(tmp, 'wrapped.pdf')
    run(['img2pdf', '--imgsize', '%ddpi' % dpi, source, '-o', wrapped])
    out = os.path.join(tmp, 'gs.pdf')
    code, secs, kib, _ = measured(['gs', '-q', '-dNOPAUSE', '-dBATCH', '-dSAFER', '-sDEVICE=pdfwrite',
                                   '-dPDFSETTINGS=/ebook', '-sOutputFile=' + out, wrapped])
    if code != 0:
        return None
    p, s, poppler = judge_pdf(reference, out, dpi, tmp)
    return (os.path.getsize(out), p, s, secs, kib, {'pdftoppm': poppler})


def djvu_column(our_pdf, dpi, target_psnr, tmp, reference):
    """Our mask, background and foreground recoded: cjb2 (lossless) for the
    mask, c44 for the colour layers at the lowest quality that renders at
    least as well as our PDF."""
    stem = os.path.join(tmp, 'layer')
    run(['pdfimages', our_pdf, stem])
    files = sorted(f for f in os.listdir(tmp) if f.startswith('layer-'))
    masks = [os.path.join(tmp, f) for f in files if f.endswith('.pbm')]
    colours = [os.path.join(tmp, f) for f in files if f.endswith('.ppm')]
    height, width = reference.shape[:2]
    if len(masks) != 1 or len(colours) != 2:
        return None  # not the three layers of a text page
    # pdfimages lists the background first, then the foreground.
    background, foreground = colours
    # pdfimages writes the soft mask's samples as stored, before its
    # /Decode [1 0]: 0 is text there, and cjb2 wants text black (1).
    text = os.path.join(tmp, 'text.pbm')
    with Image.open(masks[0]) as m:
        Image.fromarray(np.asarray(m.convert('L')) < 128).save(text)  # mode 1: True is white
    mask_djvu = os.path.join(tmp, 'mask.djvu')
    t0 = time.perf_counter()
    run(['cjb2', '-dpi', str(dpi), text, mask_djvu])
    mask_jb2 = os.path.join(tmp, 'mask.jb2')
    run(['djvuextract', mask_djvu, 'Sjbz=' + mask_jb2])
    best = None
    for db in (30, 32, 34, 36, 38, 40, 42, 44, 46, 48, 50):
        # One chunk each: djvumake copies only the first IW44 chunk of a foreground.
        raw = {}
        for layer, ppm in (('bg', background), ('fg', foreground)):
            djvu = os.path.join(tmp, layer + '.djvu')
            run(['c44', '-decibel', str(db), ppm, djvu])
            raw[layer] = os.path.join(tmp, layer + '.iw4')
            run(['djvuextract', djvu, 'BG44=' + raw[layer]])
        page = os.path.join(tmp, 'page.djvu')
        run(['djvumake', page, 'INFO=%d,%d,%d' % (width, height, dpi), 'Sjbz=' + mask_jb2,
             'FG44=' + raw['fg'], 'BG44=' + raw['bg']])
        ppm = os.path.join(tmp, 'djvu.ppm')
        run(['ddjvu', '-format=ppm', '-page=1', page, ppm])
        rendered = rgb(ppm)
        h, w = min(height, rendered.shape[0]), min(width, rendered.shape[1])
        p = psnr(reference[:h, :w], rendered[:h, :w])
        best = (os.path.getsize(page), p, rendered, time.perf_counter() - t0, 0, {'dB': db})
        if p >= target_psnr:
            break
    for f in files:
        os.remove(os.path.join(tmp, f))
    p, s = compare(reference, best[2])
    return (best[0], p, s) + best[3:]


def main():
    args = sys.argv[1:]
    extra = []
    if '--' in args:
        extra = args[args.index('--') + 1:]
        args = args[:args.index('--')]
    if not args:
        print(__doc__)
        return 2
    paperon = args[0]
    scans = args[1] if len(args) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'data', 'scans')
    have = {t: shutil.which(t) is not None for t in ('ocrmypdf', 'gs', 'cjb2', 'c44', 'djvumake', 'djvuextract', 'ddjvu')}
    have['djvu'] = all(have[t] for t in ('cjb2', 'c44', 'djvumake', 'djvuextract', 'ddjvu'))
    sdk = sdk_tool(paperon)
    methods = ['ours'] + (['sdk'] if sdk else []) + ['jpeg=', 'jpeg4x'] + [
        m for m, t in (('ocr', 'ocrmypdf'), ('djvu', 'djvu'), ('gs', 'gs')) if have[t]]
    pages = sorted(os.path.join(scans, f) for f in os.listdir(scans)
                   if f.lower().endswith(('.jpg', '.jpeg', '.tif', '.tiff', '.png')))
    rows = []
    for page in pages:
        name = os.path.basename(page)[:5]
        dpi = dpi_of(page)
        reference = rgb(page)
        row = Row(name)
        row.dpi = dpi
        with tempfile.TemporaryDirectory() as tmp:
            our_pdf, cell = ours(paperon, page, dpi, extra, tmp, reference)
            row.cells['ours'] = cell
            if sdk:
                row.cells['sdk'] = sdk_column(sdk, page, reference, dpi, tmp)
            row.cells['jpeg='], row.cells['jpeg4x'] = jpeg_columns(reference, dpi, cell[1], cell[0], tmp)
            if have['ocrmypdf']:
                row.cells['ocr'] = ocr_column(page, dpi, tmp, reference)
            if have['djvu']:
                row.cells['djvu'] = djvu_column(our_pdf, dpi, cell[1], tmp, reference)
            if have['gs']:
                row.cells['gs'] = gs_column(page, dpi, tmp, reference)
        rows.append(row)
        print_row(row, methods, header=len(rows) == 1)
        sys.stdout.flush()

    # Pages per second of one process coding every page into one file.
    with tempfile.TemporaryDirectory() as tmp:
        code, secs, kib, _ = measured([paperon, 'compress'] + pages + ['-o', os.path.join(tmp, 'all.pdf')] + extra)
    print('\nall %d pages in one `paperon compress`: %.2f s, %.2f pages/s, peak %d MiB' %
          (len(pages), secs, len(pages) / secs, kib // 1024))
    aims(rows)
    return 0


def cell_text(c):
    if c is None:
        return '%-24s' % 'failed'
    return '%7.1fK %5.2fdB %.3f' % (c[0] / 1024.0, c[1], c[2])


def print_row(row, methods, header):
    methods = list(methods)
    if header:
        print('%-6s %4s  ' % ('page', 'dpi') + '  '.join('%-24s' % m for m in methods))
        print('%-6s %4s  ' % ('', '') + '  '.join('%-24s' % 'bytes   PSNR    SSIM' for _ in methods))
    print('%-6s %4d  ' % (row.name, row.dpi) + '  '.join(cell_text(row.cells.get(m)) for m in methods))
    o = row.cells['ours']
    extra = ['%s %.1fK' % (k, o[5][k] / 1024.0) for k in ('mask', 'background', 'foreground')
             if k in o[5]]
    jq = 'jpeg= q%d, jpeg4x q%d' % (row.cells['jpeg='][5]['q'], row.cells['jpeg4x'][5]['q'])
    dj = row.cells.get('djvu')
    djtext = ', djvu c44 %d dB' % dj[5]['dB'] if dj else ''
    sd = row.cells.get('sdk')
    if sd:
        extra.append('sdk ' + ' / '.join('%.1fK' % (sd[5][k] / 1024.0)
                                         for k in ('mask', 'background', 'foreground') if k in sd[5]))
    times = ', '.join('%s %.2fs %dMiB' % (m, row.cells[m][3], row.cells[m][4] // 1024)
                      for m in ('ours', 'sdk', 'ocr', 'gs') if row.cells.get(m))
    poppler = ', '.join('%s %.2fdB %.3f' % ((m,) + row.cells[m][5]['pdftoppm'])
                        for m in methods if row.cells.get(m) and 'pdftoppm' in row.cells[m][5])
    print('%-12s ours: %s; %s%s; %s' % ('', ', '.join(extra), jq, djtext, times))
    print('%-12s pdftoppm: %s' % ('', poppler))


def aims(rows):
    print('\naim at 300 dpi, text pages:')
    for row in rows:
        if row.name not in TEXT_PAGES or row.dpi != 300:
            continue
        o, j4, dj = row.cells['ours'], row.cells['jpeg4x'], row.cells.get('djvu')
        size_ok = o[0] <= 40 * 1024
        jpeg_ok = o[1] >= j4[1] and o[2] >= j4[2]
        djvu_ok = dj is not None and (o[0] < dj[0] or dj[1] < o[1])
        print('  %s: %s 40 KB (%.1fK); %s the JPEG at 4x (PSNR %.2f vs %.2f, SSIM %.3f vs %.3f)%s' % (
            row.name, 'within' if size_ok else 'over', o[0] / 1024.0,
            'no worse than' if jpeg_ok else 'worse than', o[1], j4[1], o[2], j4[2],
            '' if dj is None else '; %s DjVu at equal quality (%.1fK vs %.1fK)' % (
                'fewer bytes than' if djvu_ok else 'more bytes than', o[0] / 1024.0, dj[0] / 1024.0)))


if __name__ == '__main__':
    sys.exit(main())
