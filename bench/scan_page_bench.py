#!/usr/bin/python3
"""One page at a time through `paperon scan` against DjVu's c44 on the same
picture: CPU time (user + system) and peak resident size of each process,
pinned to one core, best of N runs; then the full-frame allocations of one
upright JPEG through `scan`, counted by an LD_PRELOAD hook.

Every shared scan is scanned alone into a PDF (colour mode 0, the default)
and each JPEG is coded by `c44 FILE OUT.djvu` (its defaults; c44 reads no
TIFF, so the TIFF scan has no c44 figures). The figures come from wait4 through /usr/bin/time
-f "%U %S %M".

The count: bench/frame_alloc_hook.c, built here, logs every allocation of at
least 90 % of the photo's RGB bytes (width x height x 3) with its call
stack; the stacks are named from the binaries' symbol tables (nm) and
grouped by the first function of ours on them. A decode, a copy, a colour
conversion and a resampling each make one such buffer; the report lists the
sites so that each can be told apart.

Several pages: the counted photo given 1, 8, 32 and 64 times to one `scan`
(`--pages LIST` for other counts), CPU and peak as above, best of N, then
how far the peak of the most pages stands over that of 8. From 8 pages on
the peak grows by what each page keeps until the save: its compressed page
(the PDF is written from them, some 0.1 MiB a page of dev01) and its
thumbnail, kept coded (some 20 KB); each page's frames are freed once it is
compressed.

Usage: /usr/bin/python3 scan_page_bench.py PAPERON [--runs N] [--core C]
           [--only TEXT] [--count-only] [--count FILE] [--pages LIST] [SCANS_DIR]
Needs djvulibre-bin for c44 and a C compiler for the hook."""
import bisect
import os
import re
import subprocess
import sys
import struct
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_SCANS = os.path.join(HERE, "..", "tests", "data", "scans")
COUNT_DEFAULT = "dev01_linnsequencer_brochure.jpg"


def jpeg_size(path):
    """(width, height) from a JPEG file's frame header."""
    with open(path, "rb") as f:
        data = f.read()
    at = 2
    while at + 9 < len(data):
        marker, length = data[at + 1], struct.unpack(">H", data[at + 2:at + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = struct.unpack(">HH", data[at + 5:at + 9])
            return width, height
        at += 2 + length
    sys.exit(path + ": no JPEG frame header")


def measured(command, core, env=None):
    """(cpu seconds, peak KiB) of one run of command on the given core."""
    with tempfile.NamedTemporaryFile("r", suffix=".txt") as report:
        done = subprocess.run(["taskset", "-c", str(core), "/usr/bin/time", "-f", "%U %S %M",
                               "-o", report.name] + command,
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if done.returncode != 0:
            sys.exit("%s failed: %s" % (command[0], done.stderr.decode(errors="replace")))
        user, system, peak = report.read().split()[-3:]
    return float(user) + float(system), int(peak)


def scan_measured(paperon, photos, core, work):
    home = tempfile.mkdtemp(dir=work)
    return measured([paperon, "scan", "--name", "bench"] + photos, core,
                    dict(os.environ, PAPERON_HOME=home))


def bench_page(paperon, photo, runs, core, work):
    def scan_once():
        return scan_measured(paperon, [photo], core, work)

    c44 = photo.lower().endswith((".jpg", ".jpeg"))
    out = os.path.join(work, "out.djvu")
    ours, theirs = [], []
    for _ in range(runs):  # alternating, so that both see the same load
        ours.append(scan_once())
        if c44:
            theirs.append(measured(["c44", photo, out], core))
    if not theirs:
        return min(r[0] for r in ours), min(r[1] for r in ours), None, None
    return (min(r[0] for r in ours), min(r[1] for r in ours),
            min(r[0] for r in theirs), min(r[1] for r in theirs))


class Symbols:
    """Function names of a binary from its symbol table, by offset."""

    def __init__(self):
        self.tables = {}

    def table(self, module):
        if module not in self.tables:
            entries = []
            for flags in (["-C", "-n", "--defined-only"], ["-C", "-n", "-D", "--defined-only"]):
                listed = subprocess.run(["nm"] + flags + [module], capture_output=True, text=True)
                for line in listed.stdout.splitlines():
                    parts = line.split(" ", 2)
                    if len(parts) == 3 and parts[1].lower() in "tw":
                        entries.append((int(parts[0], 16), parts[2]))
                if entries:
                    break
            entries.sort()
            self.tables[module] = ([a for a, _ in entries], [n for _, n in entries])
        return self.tables[module]

    def name(self, module, offset):
        addresses, names = self.table(module)
        i = bisect.bisect_right(addresses, offset) - 1
        return names[i] if i >= 0 else "?"


def ours(module):
    base = os.path.basename(module)
    return base.startswith("paperon") or base.startswith("libpaperon")


def bench_pages(paperon, photo, counts, runs, core, work):
    print("\n%s given N times to one scan\n" % os.path.basename(photo))
    print("| pages | CPU s | CPU s a page | peak MiB |")
    print("|---:|---:|---:|---:|")
    peaks = {}
    for count in counts:
        results = [scan_measured(paperon, [photo] * count, core, work) for _ in range(runs)]
        cpu, peak = min(r[0] for r in results), min(r[1] for r in results)
        peaks[count] = peak / 1024.0
        print("| %d | %.2f | %.2f | %.0f |" % (count, cpu, cpu / count, peak / 1024.0))
        sys.stdout.flush()
    most = max(counts)
    if 8 in peaks and most > 8:
        print("\n%d pages peak %.1f MiB over 8 pages'" % (most, peaks[most] - peaks[8]))


def count_allocations(paperon, photo, work):
    """The full-frame allocations of one scan of photo, grouped by call site."""
    hook = os.path.join(work, "frame_alloc_hook.so")
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", os.path.join(HERE, "frame_alloc_hook.c"),
                    "-o", hook, "-ldl"], check=True)
    width, height = jpeg_size(photo)
    threshold = width * height * 3 * 9 // 10
    log = os.path.join(work, "alloc.log")
    home = tempfile.mkdtemp(dir=work)
    env = dict(os.environ, PAPERON_HOME=home, LD_PRELOAD=hook,
               FRAME_ALLOC_BYTES=str(threshold), FRAME_ALLOC_LOG=log)
    subprocess.run([paperon, "scan", "--name", "bench", photo], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    symbols = Symbols()
    allocations = []
    with open(log) as f:
        for line in f:
            if line.startswith("ALLOC"):
                allocations.append((int(line.split()[1]), []))
            elif allocations:
                match = re.match(r"\s+(.*)\+0x([0-9a-f]+)$", line)
                if match:
                    module, offset = match.group(1), int(match.group(2), 16)
                    allocations[-1][1].append((module, symbols.name(module, offset - 1)))
    print("\n%s (%dx%d): %d allocations of at least %d bytes\n"
          % (os.path.basename(photo), width, height, len(allocations), threshold))
    print("| # | bytes | x RGB frame | first functions of ours (innermost first) |")
    print("|---:|---:|---:|---|")
    for index, (size, stack) in enumerate(allocations, 1):
        names = []
        for module, name in stack:
            # The allocator that maps frames is where every matrix's stack starts.
            if ours(module) and name != "?" and "FrameAllocator" not in name:
                short = re.sub(r"\(.*", "", name)
                if not names or names[-1] != short:
                    names.append(short)
            if len(names) == 3:
                break
        print("| %d | %d | %.2f | %s |" % (index, size, size / (width * height * 3.0),
                                         " <- ".join(names)))


def main():
    args = sys.argv[1:]
    if not args or args[0] in ("-h", "--help"):
        print(__doc__)
        return
    paperon = os.path.abspath(args.pop(0))
    runs, core, only, count_only, count = 3, 3, None, False, COUNT_DEFAULT
    pages = [1, 8, 32, 64]
    scans_dir = DEFAULT_SCANS
    while args:
        arg = args.pop(0)
        if arg == "--runs":
            runs = int(args.pop(0))
        elif arg == "--core":
            core = int(args.pop(0))
        elif arg == "--only":
            only = args.pop(0)
        elif arg == "--count-only":
            count_only = True
        elif arg == "--count":
            count = args.pop(0)
        elif arg == "--pages":
            pages = [int(n) for n in args.pop(0).split(",")]
        else:
            scans_dir = arg
    names = sorted(n for n in os.listdir(scans_dir) if n.startswith("dev"))
    if only:
        names = [n for n in names if only in n]
    with tempfile.TemporaryDirectory() as work:
        if not count_only:
            print("| page | scan CPU s | c44 CPU s | scan / c44 | scan peak MiB | c44 peak MiB |")
            print("|---|---:|---:|---:|---:|---:|")
            for name in names:
                cpu, peak, c44_cpu, c44_peak = bench_page(paperon, os.path.join(scans_dir, name),
                                                          runs, core, work)
                if c44_cpu is None:
                    print("| %s | %.2f | - | - | %.0f | - |"
                          % (name.split("_")[0], cpu, peak / 1024.0))
                else:
                    print("| %s | %.2f | %.2f | %.2f | %.0f | %.0f |"
                          % (name.split("_")[0], cpu, c44_cpu, cpu / c44_cpu, peak / 1024.0,
                             c44_peak / 1024.0))
                sys.stdout.flush()
            bench_pages(paperon, os.path.join(scans_dir, count), pages, runs, core, work)
        count_allocations(paperon, os.path.join(scans_dir, count), work)


if __name__ == "__main__":
    main()
