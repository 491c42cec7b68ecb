#!/usr/bin/python3
"""Two newspaper-sized pages through `paperon scan`: wall time and peak
resident size of the whole process.

The pages are made from the test data's scans (none of them is that large): a
grey page of 4588x7158 pixels (a broadsheet at 300 dpi) and a bitonal page
of 7200x9600 pixels (24 x 32 inches at 300 dpi, as a large-format scanner
gives a newspaper spread), each a mosaic of the scans, the bitonal one
thresholded at mid grey. Both go through one scan in colour mode 0 (the
default), or the mode given, into a PDF file, once as PNG files and once as
TIFF files (LZW grey, Group 4 bitonal, as scanners write them).

Usage: /usr/bin/python3 scan_newspaper_bench.py PAPERON [SCANS_DIR] [--mode M] [--keep DIR]
Needs python3-pil (Debian); the figures come from wait4 through
/usr/bin/time when it is installed, else from the resource module."""
import os
import resource
import subprocess
import sys
import tempfile
import time

from PIL import Image

GREY_SIZE = (4588, 7158)
BITONAL_SIZE = (7200, 9600)


def mosaic(scans_dir, size, columns, rows):
    """The scans, scaled to cells of a columns x rows grid, as one grey page."""
    names = sorted(n for n in os.listdir(scans_dir) if n.startswith("dev"))
    page = Image.new("L", size, 255)
    cell_w, cell_h = size[0] // columns, size[1] // rows
    for index in range(columns * rows):
        with Image.open(os.path.join(scans_dir, names[index % len(names)])) as scan:
            cell = scan.convert("L").resize((cell_w, cell_h), Image.BILINEAR)
        page.paste(cell, ((index % columns) * cell_w, (index // columns) * cell_h))
    return page


def make_pages(scans_dir, folder, extension):
    grey = os.path.join(folder, "1-grey." + extension)
    bitonal = os.path.join(folder, "2-bitonal." + extension)
    tiff = extension == "tif"
    if not os.path.exists(grey):
        mosaic(scans_dir, GREY_SIZE, 2, 3).save(grey, dpi=(300, 300),
                                                compression="tiff_lzw" if tiff else None)
    if not os.path.exists(bitonal):
        page = mosaic(scans_dir, BITONAL_SIZE, 3, 4)
        page.point(lambda v: 255 if v >= 128 else 0).convert("1").save(
            bitonal, dpi=(300, 300), compression="group4" if tiff else None)
    return [grey, bitonal]


def run(paperon, pages, mode, home):
    env = dict(os.environ, PAPERON_HOME=home)
    command = [paperon, "scan", "--name", "newspaper", "--mode", str(mode)] + pages
    if os.path.exists("/usr/bin/time"):
        report = os.path.join(home, "time.txt")
        start = time.monotonic()
        done = subprocess.run(["/usr/bin/time", "-f", "%M %e", "-o", report] + command,
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        wall = time.monotonic() - start
        with open(report) as f:
            peak_kib = int(f.read().split()[0])
    else:
        start = time.monotonic()
        done = subprocess.run(command, env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
        wall = time.monotonic() - start
        peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    if done.returncode != 0:
        sys.exit("paperon scan failed: " + done.stderr.decode(errors="replace"))
    saved = [os.path.join(root, n) for root, _, names in os.walk(home) for n in names
             if n.endswith(".pdf")]
    size = os.path.getsize(saved[0]) if saved else 0
    return wall, peak_kib, size


def main():
    args = sys.argv[1:]
    if not args or args[0] in ("-h", "--help"):
        print(__doc__)
        return
    paperon = os.path.abspath(args[0])
    scans_dir = os.path.join(os.environ.get("PAPERON_TESTDATA_DIR", os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data")), "scans")
    mode, keep = 0, None
    rest = args[1:]
    while rest:
        arg = rest.pop(0)
        if arg == "--mode":
            mode = int(rest.pop(0))
        elif arg == "--keep":
            keep = rest.pop(0)
        else:
            scans_dir = arg
    print("| pages: %dx%d grey + %dx%d bitonal | mode | wall s | peak RSS MiB | PDF bytes |"
          % (GREY_SIZE + BITONAL_SIZE))
    print("|---|---:|---:|---:|---:|")
    for extension, label in (("png", "PNG files"), ("tif", "TIFF files")):
        with tempfile.TemporaryDirectory() as work:
            folder = keep or work
            os.makedirs(folder, exist_ok=True)
            pages = make_pages(scans_dir, folder, extension)
            home = os.path.join(work, "home")
            os.makedirs(home)
            wall, peak_kib, size = run(paperon, pages, mode, home)
        print("| %s | %d | %.1f | %.0f | %d |" % (label, mode, wall, peak_kib / 1024.0, size))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
