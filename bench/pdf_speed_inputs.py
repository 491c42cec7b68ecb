#!/usr/bin/env python3
"""Writes the inputs of pdf_speed_bench.py into a folder:
  pages.pdf   PAGES pages (default 6000) as the Kids of one page tree node, as
              qpdf and many producers write them; each page has its own Flate
              content stream and shares one font
  nested.pdf  the same pages under nodes of at most 10 kids
  images.pdf  pages each holding one JPEG of random noise (cjpeg, quality 90),
              added until the file reaches MEGABYTES (default 40)
  forms.pdf   one page whose inherited resources name 200 forms of about 4 KB
              content, each drawing the next 20 (shared along very many paths)
Usage: pdf_speed_inputs.py FOLDER [PAGES] [MEGABYTES]"""
import os, random, subprocess, sys, tempfile, zlib


class Writer:
    """A classic PDF file: objects numbered in order, one cross-reference table."""

    def __init__(self):
        self.objects = []  # bytes of each object's body, number = index + 1

    def reserve(self):
        self.objects.append(None)
        return len(self.objects)

    def put(self, number, body):
        self.objects[number - 1] = body

    def add(self, body):
        number = self.reserve()
        self.put(number, body)
        return number

    def stream(self, entries, data):
        return b'<<' + entries + b'/Length %d>>stream\n' % len(data) + data + b'\nendstream'

    def save(self, path, root):
        out = bytearray(b'%PDF-1.4\n%\xe2\xe3\xcf\xd3\n')
        offsets = []
        for number, body in enumerate(self.objects, 1):
            offsets.append(len(out))
            out += b'%d 0 obj\n' % number + body + b'\nendobj\n'
        start = len(out)
        out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(self.objects) + 1)
        for offset in offsets:
            out += b'%010d 00000 n \n' % offset
        out += b'trailer\n<</Size %d/Root %d 0 R>>\nstartxref\n%d\n%%%%EOF\n' % (
            len(self.objects) + 1, root, start)
        with open(path, 'wb') as f:
            f.write(out)


def page_tree(writer, pages, parent, fanout):
    """Puts `pages` (numbers reserved, bodies without /Parent) under a tree of
    nodes with at most `fanout` kids; returns the root node's number."""
    level = [(number, body) for number, body in pages]
    while True:
        nodes = []
        for i in range(0, len(level), fanout):
            kids = level[i:i + fanout]
            nodes.append((writer.reserve(), kids))
        for number, kids in nodes:
            count = sum(parent.get(k, 1) for k, _ in kids)
            parent[number] = count
            for kid, body in kids:
                writer.put(kid, body.replace(b'%PARENT%', b'%d 0 R' % number))
            writer.put(number, b'<</Type/Pages/Parent %%PARENT%%/Count %d/Kids[%s]>>' % (
                count, b' '.join(b'%d 0 R' % k for k, _ in kids)))
        if len(nodes) == 1:
            root = nodes[0][0]
            writer.put(root, writer.objects[root - 1].replace(b'/Parent %PARENT%', b''))
            return root
        level = [(number, writer.objects[number - 1]) for number, _ in nodes]


def pages_pdf(path, count, fanout):
    w = Writer()
    font = w.add(b'<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>')
    pages = []
    for n in range(count):
        text = b'BT /F1 24 Tf 72 720 Td (Page %d of %d) Tj ET\n' % (n + 1, count)
        contents = w.add(w.stream(b'/Filter/FlateDecode', zlib.compress(text * 8)))
        number = w.reserve()
        pages.append((number, b'<</Type/Page/Parent %%PARENT%%/MediaBox[0 0 612 792]'
                      b'/Resources<</Font<</F1 %d 0 R>>>>/Contents %d 0 R>>' % (font, contents)))
    root = page_tree(w, pages, {}, fanout)
    catalog = w.add(b'<</Type/Catalog/Pages %d 0 R>>' % root)
    w.save(path, catalog)


def noise_jpeg(width, height, seed):
    rng = random.Random(seed)
    with tempfile.TemporaryDirectory() as tmp:
        ppm = os.path.join(tmp, 'noise.ppm')
        with open(ppm, 'wb') as f:
            f.write(b'P6 %d %d 255\n' % (width, height))
            f.write(rng.randbytes(width * height * 3))
        return subprocess.run(['cjpeg', '-quality', '90', ppm], check=True,
                              capture_output=True).stdout


def images_pdf(path, megabytes):
    w = Writer()
    pages, total, seed = [], 0, 0
    width, height = 1600, 1200
    while total < megabytes * 1000 * 1000:
        jpeg = noise_jpeg(width, height, seed)
        seed += 1
        total += len(jpeg)
        image = w.add(w.stream(b'/Type/XObject/Subtype/Image/Width %d/Height %d'
                               b'/ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/DCTDecode'
                               % (width, height), jpeg))
        contents = w.add(w.stream(b'', b'q 576 0 0 432 18 180 cm /Im0 Do Q\n'))
        number = w.reserve()
        pages.append((number, b'<</Type/Page/Parent %%PARENT%%/MediaBox[0 0 612 792]'
                      b'/Resources<</XObject<</Im0 %d 0 R>>>>/Contents %d 0 R>>'
                      % (image, contents)))
    root = page_tree(w, pages, {}, len(pages))
    catalog = w.add(b'<</Type/Catalog/Pages %d 0 R>>' % root)
    w.save(path, catalog)


def forms_pdf(path, forms=200, fanout=20):
    """One page inheriting from its tree node resources that name `forms`
    forms; each strokes 200 lines (about 4 KB) and draws the next `fanout`,
    naming them in its own resources, so each form lies on astronomically
    many paths from the page."""
    w = Writer()
    numbers = [w.reserve() for _ in range(forms)]
    for i, number in enumerate(numbers):
        lines = b''.join(b'%d 0 m %d 792 l S\n' % ((i + k) % 612, k % 612) for k in range(200))
        drawn = range(i + 1, min(forms, i + 1 + fanout))
        calls = b''.join(b'q /F%d Do Q\n' % j for j in drawn)
        named = b''.join(b'/F%d %d 0 R' % (j, numbers[j]) for j in drawn)
        w.put(number, w.stream(b'/Type/XObject/Subtype/Form/BBox[0 0 612 792]'
                               b'/Resources<</XObject<<%s>>>>' % named, b'0.1 w\n' + lines + calls))
    contents = w.add(w.stream(b'', b'/F0 Do\n'))
    page = w.reserve()
    every = b''.join(b'/F%d %d 0 R' % (i, n) for i, n in enumerate(numbers))
    root = w.add(b'<</Type/Pages/Kids[%d 0 R]/Count 1/Resources<</XObject<<%s>>>>>>' % (page, every))
    w.put(page, b'<</Type/Page/Parent %d 0 R/MediaBox[0 0 612 792]/Contents %d 0 R>>'
          % (root, contents))
    catalog = w.add(b'<</Type/Catalog/Pages %d 0 R>>' % root)
    w.save(path, catalog)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 6000
    megabytes = float(sys.argv[3]) if len(sys.argv) > 3 else 40
    os.makedirs(folder, exist_ok=True)
    pages_pdf(os.path.join(folder, 'pages.pdf'), count, count)
    pages_pdf(os.path.join(folder, 'nested.pdf'), count, 10)
    images_pdf(os.path.join(folder, 'images.pdf'), megabytes)
    forms_pdf(os.path.join(folder, 'forms.pdf'))
    return 0


if __name__ == '__main__':
    sys.exit(main())
