#!/usr/bin/env python3
"""The whole `paperon scan --mode 1` of one TIFF of many 8 x 8 grey pages.

Usage: scan_tiff_pages_bench.py PAPERON [PAGES...]   (default 1000 4000 10000)

Writes the TIFF (uncompressed, 300 dpi, the layout of tiff_pages_bench), scans
it into a fresh PAPERON_HOME and reports, per page count, the wall time from
the first page line to the "saving" line (the pages), from there to the end
(the save), the whole run, the CPU time in user and system mode and the peak
resident size (from wait4), and the whole run's time per page against the
first count's.
"""
import os
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import time


def many_page_tiff(pages):
    out = bytearray(b"II*\0\0\0\0\0")
    link = 4
    for page in range(pages):
        data = len(out)
        out += bytes([page & 255]) * 64
        resolution = len(out)
        out += struct.pack("<4I", 300, 1, 300, 1)
        struct.pack_into("<I", out, link, len(out))
        entries = [(256, 3, 8), (257, 3, 8), (258, 3, 8), (259, 3, 1), (262, 3, 1),
                   (273, 4, data), (277, 3, 1), (278, 3, 8), (279, 4, 64),
                   (282, 5, resolution), (283, 5, resolution + 8), (296, 3, 2)]
        out += struct.pack("<H", len(entries))
        for tag, kind, value in entries:
            packed = struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value)
            out += struct.pack("<HHI", tag, kind, 1) + packed
        link = len(out)
        out += b"\0\0\0\0"
    return bytes(out)


def scan(paperon, tiff, home):
    env = dict(os.environ, PAPERON_HOME=home)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    # /usr/bin/time reports the peak resident size from wait4.
    process = subprocess.Popen(["/usr/bin/time", "-f", "PEAK %M", paperon, "scan", "--mode",
                                "1", "--name", "T", tiff],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                               text=True)
    first = saving = None
    peak = float("nan")
    last = ""
    for line in process.stdout:
        now = time.monotonic()
        if first is None and line.startswith("page 1:"):
            first = now
        if saving is None and line.startswith("saving"):
            saving = now
        if line.startswith("PEAK "):
            peak = int(line.split()[1]) / 1024
        else:
            last = line.strip()
    if process.wait() != 0 or first is None or saving is None:
        sys.exit(f"scan of {tiff} failed: {last}")
    end = time.monotonic()
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    user = after.ru_utime - before.ru_utime
    system = after.ru_stime - before.ru_stime
    return saving - first, end - saving, end - start, user, system, peak


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    paperon = sys.argv[1]
    counts = [int(a) for a in sys.argv[2:]] or [1000, 4000, 10000]
    work = tempfile.mkdtemp(prefix="scan-tiff-pages-")
    try:
        print("| pages | pages s | save s | total s | user s | system s | peak MiB |"
              " total s / page vs first |")
        print("|---:|---:|---:|---:|---:|---:|---:|---:|")
        base = None
        for count in counts:
            tiff = os.path.join(work, f"p{count}.tif")
            with open(tiff, "wb") as f:
                f.write(many_page_tiff(count))
            home = tempfile.mkdtemp(dir=work)
            pages, save, total, user, system, peak = scan(paperon, tiff, home)
            per_page = total / count
            base = base or per_page
            print(f"| {count} | {pages:.2f} | {save:.2f} | {total:.2f} | {user:.2f} |"
                  f" {system:.2f} | {peak:.0f} | {per_page / base:.2f} |", flush=True)
            shutil.rmtree(home, ignore_errors=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
