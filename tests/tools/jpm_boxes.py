#!/usr/bin/env python3
"""Builds JPM test files from a declarative tree and dumps any JPM file.

Written from the JPM file format (compound images: pages, page collections,
layout objects, objects and codestreams) alone, apart from the engine, so the
engine's tests have an independent writer and reader. Standard library only;
codestreams are made with opj_compress.

  jpm_boxes.py build TREE.json OUT.jpm   build a file (and the second file of
                                         its data references, beside it)
  jpm_boxes.py dump FILE                 boxes with fields and resolved pointers
  jpm_boxes.py check FILE [TYPES]        exit 1 unless every pointer into the
                                         file (of the boxes of the types listed
                                         as mhdr,ppcl,... when given) names a
                                         box of the right type, starting there,
                                         of the stated length
  jpm_boxes.py codestreams FILE DIR      writes every codestream an object
                                         header points at to DIR/cs<N>.j2k

The tree is a JSON object:
  {"compat": ["jpm ", "jp2 "],          compatibility list (brand is 'jpm ')
   "preview": IMAGE,                    a JP2 header and its codestream first
   "mhdr": {"np": 1, "p": 1, "sc": 1, "mc": 0, "ic": 0, "ipr": 0},
   "before_pages": [{"type": "free", "size": 20}],   boxes before the pages
   "urls": ["other.jpm"],               Data Reference entries
   "external": {"name": "other.jpm", "tree": TREE},  second file, built too
   "collection": [ENTRY, ...]}          the primary page table
ENTRY is a PAGE, {"collection": [ENTRY, ...]} or {"external_page": N} (page N
of the external file, referenced through Data Reference entry 1).
PAGE: {"width": W, "height": H, "or": 1, "colour": 0, "xml": TEXT,
       "resc": PPM,                      capture resolution in pixels per metre
       "layouts": [{"id": 1, "x": 0, "y": 0, "width": W, "height": H,
                    "style": 2, "objects": [OBJECT, ...]}]}
OBJECT: {"type": 1, "image": IMAGE} or {"type": 0, "shared": "NAME"} or
        {"type": 1, "nocodestream": true}
IMAGE: {"width": W, "height": H, "components": 1 or 3, "name": NAME}
"""

import json
import os
import struct
import subprocess
import sys
import tempfile


def be(value, size):
    return value.to_bytes(size, "big")


def vlq(value):
    """7-bit groups, least significant first; bit 7 on every byte but the last."""
    out = bytearray()
    while True:
        group = value & 0x7F
        value >>= 7
        if value:
            out.append(group | 0x80)
        else:
            out.append(group)
            return bytes(out)


def tcode(text):
    return text.encode("latin-1")


class Box:
    """A box to be written: data bytes or sub-boxes, plus pointer fields that
    are filled with the offsets of their target boxes once the layout is known."""

    def __init__(self, btype, data=b"", children=None):
        self.type = btype
        self.data = bytearray(data)
        self.children = children
        self.pointers = []  # (data offset, target box, with DR field)
        self.offset = None

    def length(self):
        if self.children is None:
            return 8 + len(self.data)
        return 8 + sum(c.length() for c in self.children)

    def place(self, offset):
        self.offset = offset
        if self.children is not None:
            at = offset + 8
            for child in self.children:
                child.place(at)
                at += child.length()

    def render(self):
        for at, target, with_dr in self.pointers:
            fields = be(target.offset, 8) + be(target.length(), 4)
            if with_dr:
                fields += be(0, 2)
            self.data[at:at + len(fields)] = fields
        body = self.data if self.children is None else b"".join(
            c.render() for c in self.children)
        return be(8 + len(body), 4) + tcode(self.type) + bytes(body)


def raw_pointer(offset, length, dr):
    return be(offset, 8) + be(length, 4) + be(dr, 2)


class Builder:
    def __init__(self, workdir):
        self.workdir = workdir
        self.codestreams = {}  # name -> Box
        self.order = []  # codestream boxes in file order
        self.pages = []  # page boxes in file order
        self.mask_bits = 0
        self.image_bits = 0

    def image_codestream(self, image):
        name = image.get("name")
        if name and name in self.codestreams:
            return self.codestreams[name]
        width, height = image["width"], image["height"]
        comps = image.get("components", 1)
        pnm = os.path.join(self.workdir, "img%d.%s" % (len(self.order), "pgm" if comps == 1 else "ppm"))
        pixels = bytearray()
        for y in range(height):
            for x in range(width):
                for c in range(comps):
                    pixels.append((x * 7 + y * 3 + c * 50 + len(self.order) * 40) & 0xFF)
        with open(pnm, "wb") as f:
            f.write(b"P%d\n%d %d\n255\n" % (5 if comps == 1 else 6, width, height) + pixels)
        j2k = pnm + ".j2k"
        subprocess.run(["opj_compress", "-i", pnm, "-o", j2k, "-n", "2"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(j2k, "rb") as f:
            box = Box("jp2c", f.read())
        box.image = image
        self.order.append(box)
        if name:
            self.codestreams[name] = box
        return box

    @staticmethod
    def jp2h(image, compression=7):
        comps = image.get("components", 1)
        ihdr = be(image["height"], 4) + be(image["width"], 4) + be(comps, 2) + bytes([7, compression, 0, 0])
        colr = bytes([1, 0, 0]) + be(17 if comps == 1 else 16, 4)
        return Box("jp2h", children=[Box("ihdr", ihdr), Box("colr", colr)])

    def object_box(self, desc):
        otype = desc.get("type", 1)
        ohdr = Box("ohdr", bytes([otype, 0]) + be(0, 4) + be(0, 4) + bytes(14))
        children = [ohdr]
        if desc.get("nocodestream"):
            ohdr.data[1] = 1
            colr = Box("colr", bytes([1, 0, 0]) + be(17, 4))
            bclr = Box("bclr", children=[colr, Box("bcvl", be(1, 2) + bytes([7]) + be(0, 2))])
            children.append(bclr)
            return Box("objc", children=children)
        if "shared" in desc:
            cs = self.codestreams[desc["shared"]]
        else:
            cs = self.image_codestream(desc["image"])
        ohdr.pointers.append((10, cs, True))
        children.append(self.jp2h(cs.image))
        if otype == 0:
            self.mask_bits |= 16
        else:
            self.image_bits |= 16
        return Box("objc", children=children)

    def page_box(self, desc, collection, index):
        layouts = desc.get("layouts", [])
        phdr = be(len(layouts), 2) + be(desc["height"], 4) + be(desc["width"], 4) + be(desc.get("or", 1), 2) + be(desc.get("colour", 0), 2)
        ppcl = Box("ppcl", bytes(14) + be(index, 4))
        ppcl.pointers.append((0, collection, True))
        children = [Box("phdr", phdr), ppcl]
        if "xml" in desc:
            children.append(Box("xml ", tcode(desc["xml"])))
        if "resc" in desc:
            # VR_N VR_D HR_N HR_D VR_E HR_E: the same both ways, exponent 0.
            resc = (be(desc["resc"], 2) + be(1, 2)) * 2 + bytes(2)
            children.append(Box("res ", children=[Box("resc", resc)]))
        for lay in layouts:
            lhdr = be(lay.get("id", 1), 2) + be(lay["height"], 4) + be(lay["width"], 4) + be(lay.get("y", 0), 4) + be(lay.get("x", 0), 4) + bytes([lay.get("style", 2)])
            lchildren = [Box("lhdr", lhdr)] + [self.object_box(o) for o in lay.get("objects", [])]
            children.append(Box("lobj", children=lchildren))
        page = Box("page", children=children)
        self.pages.append(page)
        return page

    def collection(self, entries, external_pages, collections):
        pagt = Box("pagt", be(len(entries), 4) + bytes(15 * len(entries)))
        pcol = Box("pcol", children=[pagt])
        collections.append(pcol)
        for i, entry in enumerate(entries):
            at = 4 + 15 * i
            if "collection" in entry:
                sub = self.collection(entry["collection"], external_pages, collections)
                pagt.pointers.append((at, sub, True))
                pagt.data[at + 14] = 0
            elif "external_page" in entry:
                off, length = external_pages[entry["external_page"]]
                pagt.data[at:at + 14] = raw_pointer(off, length, 1)
                pagt.data[at + 14] = 1
            else:
                page = self.page_box(entry, pcol, i)
                pagt.pointers.append((at, page, True))
                pagt.data[at + 14] = 1
        return pcol


def build(desc, out_path):
    workdir = tempfile.mkdtemp(prefix="jpm_boxes_")
    external_pages = []
    if "external" in desc:
        ext = desc["external"]
        ext_path = os.path.join(os.path.dirname(os.path.abspath(out_path)), ext["name"])
        external_pages = build(ext["tree"], ext_path)
    b = Builder(workdir)
    compat = desc.get("compat", ["jpm "])
    ftyp = Box("ftyp", tcode("jpm ") + be(0, 4) + b"".join(tcode(c) for c in compat))
    boxes = [Box("jP  ", b"\x0d\x0a\x87\x0a"), ftyp]
    preview = None
    if "preview" in desc:
        preview = b.image_codestream(desc["preview"])
    collections = []
    pcol = b.collection(desc.get("collection", []), external_pages, collections)
    m = desc.get("mhdr", {})
    npages = sum(1 for _ in b.pages) + sum(1 for e in desc.get("collection", []) if "external_page" in e)
    mhdr = Box("mhdr", be(m.get("np", npages), 4) + bytes([m.get("p", 1), m.get("sc", 0 if external_pages else 1)]) + bytes(12) + vlq(m.get("mc", b.mask_bits)) + vlq(m.get("ic", b.image_bits)) + bytes([m.get("ipr", 0)]))
    mhdr.pointers.append((6, pcol, False))
    boxes.append(mhdr)
    urls = desc.get("urls", [desc["external"]["name"]] if "external" in desc else [])
    if urls:
        entries = b"".join(be(12 + len(u), 4) + b"url " + bytes(4) + tcode(u) for u in urls)
        boxes.append(Box("dtbl", be(len(urls), 2) + entries))
    for extra in desc.get("before_pages", []):
        boxes.append(Box(extra.get("type", "free"), bytes(extra.get("size", 0))))
    if preview is not None:
        boxes.append(Builder.jp2h(preview.image))
        # the preview's codestream must be the first one in the file
        b.order.remove(preview)
        b.order.insert(0, preview)
    boxes += collections
    boxes += b.pages
    boxes += b.order
    at = 0
    for box in boxes:
        box.place(at)
        at += box.length()
    data = b"".join(box.render() for box in boxes)
    with open(out_path, "wb") as f:
        f.write(data)
    return [(p.offset, p.length()) for p in b.pages]


# ---------------------------------------------------------------------------
# Reading.

SUPERBOXES = {"jp2h", "res ", "uinf", "ftbl", "bclr", "pcol", "page", "lobj", "objc"}


class ReadBox:
    def __init__(self, btype, offset, header, length, data_offset):
        self.type = btype
        self.offset = offset  # first header byte
        self.header = header
        self.length = length  # whole box
        self.data_offset = data_offset
        self.children = []


def parse_boxes(data, start, end, depth=0, out=None):
    boxes = []
    at = start
    while at + 8 <= end:
        lbox, = struct.unpack(">I", data[at:at + 4])
        btype = data[at + 4:at + 8].decode("latin-1")
        header = 8
        if lbox == 1:
            if at + 16 > end:
                raise ValueError("cut extended header at %d" % at)
            lbox, = struct.unpack(">Q", data[at + 8:at + 16])
            header = 16
        elif lbox == 0:
            lbox = end - at
        if lbox < header or at + lbox > end:
            raise ValueError("box '%s' at %d of length %d runs past %d" % (btype, at, lbox, end))
        box = ReadBox(btype, at, header, lbox, at + header)
        if btype in SUPERBOXES:
            if depth > 50:
                raise ValueError("nesting too deep")
            box.children = parse_boxes(data, at + header, at + lbox, depth + 1)
        boxes.append(box)
        at += lbox
    if at != end:
        raise ValueError("%d stray bytes at %d" % (end - at, at))
    return boxes


def walk(boxes):
    for box in boxes:
        yield box
        yield from walk(box.children)


def pointers_of(data, box):
    """(description, off, len, dr, wanted types) of each pointer field in a box."""
    d = data[box.data_offset:box.offset + box.length]
    found = []
    if box.type == "mhdr" and len(d) >= 18:
        found.append(("pcol", struct.unpack(">Q", d[6:14])[0], struct.unpack(">I", d[14:18])[0], 0, {"pcol"}))
    elif box.type == "ppcl" and len(d) >= 14:
        off, ln, dr = struct.unpack(">QIH", d[0:14])
        found.append(("pcol", off, ln, dr, {"pcol"}))
    elif box.type == "ohdr" and len(d) >= 24 and d[1] == 0:
        off, ln, dr = struct.unpack(">QIH", d[10:24])
        found.append(("codestream", off, ln, dr, {"jp2c", "ftbl"}))
    elif box.type == "pagt" and len(d) >= 4:
        ne, = struct.unpack(">I", d[0:4])
        for i in range(min(ne, (len(d) - 4) // 15)):
            off, ln, dr = struct.unpack(">QIH", d[4 + 15 * i:18 + 15 * i])
            flag = d[18 + 15 * i]
            found.append(("entry %d flag %d" % (i, flag), off, ln, dr, {"pcol"} if flag & 1 == 0 else {"page"}))
    return found


def vlq_read(d, at):
    value, shift, n = 0, 0, 0
    while at < len(d):
        byte = d[at]
        at += 1
        if n < 4:
            value |= (byte & 0x7F) << shift
        shift += 7
        n += 1
        if byte & 0x80 == 0:
            break
    return value, at


def fields(data, box):
    d = data[box.data_offset:box.offset + box.length]
    t = box.type
    try:
        if t == "ftyp":
            cl = [d[i:i + 4].decode("latin-1") for i in range(8, len(d), 4)]
            return "BR=%r MinV=%d CL=%r" % (d[0:4].decode("latin-1"), struct.unpack(">I", d[4:8])[0], cl)
        if t == "mhdr":
            mc, at = vlq_read(d, 18)
            ic, at = vlq_read(d, at)
            return "NP=%d P=%d SC=%d MC=%d IC=%d IPR=%d%s" % (struct.unpack(">I", d[0:4])[0], d[4], d[5], mc, ic, d[at] if at < len(d) else -1, "" if at == len(d) - 1 else " (IPR not last)")
        if t == "dtbl":
            ndr, = struct.unpack(">H", d[0:2])
            urls, at = [], 2
            for _ in range(ndr):
                ln, = struct.unpack(">I", d[at:at + 4])
                urls.append(d[at + 12:at + ln].split(b"\0")[0].decode("latin-1"))
                at += ln
            return "NDR=%d %r" % (ndr, urls)
        if t == "phdr":
            return "NLobj=%d PHeight=%d PWidth=%d OR=%d PColour=%d" % struct.unpack(">HIIHH", d[:14])
        if t == "lhdr":
            return "LObjID=%d LHeight=%d LWidth=%d LVoff=%d LHoff=%d Style=%d" % struct.unpack(">HIIIIB", d[:19])
        if t == "ohdr":
            return "ObjType=%d NoCodestream=%d OVoff=%d OHoff=%d" % (d[0], d[1], struct.unpack(">I", d[2:6])[0], struct.unpack(">I", d[6:10])[0])
        if t == "ppcl":
            return "PIx=%d" % struct.unpack(">I", d[14:18])
        if t == "pagt":
            return "NE=%d" % struct.unpack(">I", d[0:4])
        if t in ("resc", "resd"):
            return "VN=%d VD=%d HN=%d HD=%d VE=%d HE=%d" % struct.unpack(">HHHHbb", d[:10])
        if t == "ihdr":
            return "HEIGHT=%d WIDTH=%d NC=%d BPC=%d C=%d UnkC=%d IPR=%d" % struct.unpack(">IIHBBBB", d[:14])
        if t == "jP  ":
            return "sig=%s" % d.hex()
    except (struct.error, IndexError) as e:
        return "(malformed: %s)" % e
    return ""


def resolve(starts, off, ln, dr, wanted):
    if dr != 0:
        return "in data reference %d" % dr
    box = starts.get(off)
    if box is None:
        return "BAD: no box starts at %d" % off
    if box.type not in wanted:
        return "BAD: '%s' at %d, wanted %s" % (box.type, off, sorted(wanted))
    if ln != box.length:
        return "BAD: length %d, the box is %d" % (ln, box.length)
    return "ok '%s'" % box.type


def load(path):
    with open(path, "rb") as f:
        data = f.read()
    boxes = parse_boxes(data, 0, len(data))
    starts = {b.offset: b for b in walk(boxes)}
    return data, boxes, starts


def dump(path):
    data, boxes, starts = load(path)

    def show(bs, indent):
        for b in bs:
            print("%s@%d len=%d '%s' %s" % ("  " * indent, b.offset, b.length, b.type, fields(data, b)))
            for what, off, ln, dr, wanted in pointers_of(data, b):
                print("%s  -> %s OFF=%d LEN=%d DR=%d: %s" % ("  " * indent, what, off, ln, dr, resolve(starts, off, ln, dr, wanted)))
            show(b.children, indent + 1)

    show(boxes, 0)


def check(path, types=None):
    data, boxes, starts = load(path)
    bad = 0
    for b in walk(boxes):
        if types and b.type not in types:
            continue
        for what, off, ln, dr, wanted in pointers_of(data, b):
            result = resolve(starts, off, ln, dr, wanted)
            if result.startswith("BAD"):
                print("'%s' at %d, %s: %s" % (b.type, b.offset, what, result))
                bad += 1
    return 1 if bad else 0


def codestreams(path, outdir):
    data, boxes, starts = load(path)
    n = 0
    for b in walk(boxes):
        if b.type != "ohdr":
            continue
        for _, off, ln, dr, _ in pointers_of(data, b):
            target = starts.get(off) if dr == 0 else None
            if target is None or target.type != "jp2c":
                continue
            with open(os.path.join(outdir, "cs%d.j2k" % n), "wb") as f:
                f.write(data[target.data_offset:target.offset + target.length])
            n += 1
    print(n)
    return 0


def main(argv):
    if len(argv) >= 3 and argv[1] == "build" and len(argv) == 4:
        with open(argv[2]) as f:
            desc = json.load(f)
        build(desc, argv[3])
        return 0
    if len(argv) == 3 and argv[1] == "dump":
        dump(argv[2])
        return 0
    if len(argv) in (3, 4) and argv[1] == "check":
        return check(argv[2], argv[3].split(",") if len(argv) == 4 else None)
    if len(argv) == 4 and argv[1] == "codestreams":
        return codestreams(argv[2], argv[3])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except ValueError as e:
        sys.stderr.write("jpm_boxes: %s\n" % e)
        sys.exit(1)
