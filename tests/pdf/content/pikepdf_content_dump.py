#!/usr/bin/python3
"""pikepdf as the oracle of the content stream tests.

dump LIST
    LIST holds one line per file: its path, then the 0-based indices of the
    pages to dump (negative ones count from the last page, -1 being the
    last). Prints, per file, "file PATH" (or "unopened PATH"), and per page
    "page INDEX NUMBER GENERATION", then "h STREAMS" telling the decoded bytes
    of its content streams as CRC32:LENGTH in hex, comma-separated ("x" for a
    stream pikepdf cannot decode or an element that is no stream, "-" without
    Contents), then one line per instruction of pikepdf's parse_content_stream;
    or "page-error INDEX" when pikepdf cannot parse the page. An instruction line is "i OPERATOR TOKEN...":
      operator and strings as lowercase hex of their bytes,
      n:VALUE     numbers (compared by value),
      /:HEX       names, the bytes after the slash with #xx decoded,
      s:HEX       strings, the bytes they stand for,
      b:1 b:0     booleans, null,
      [ ... ]     arrays, << KEY VALUE ... >> dictionaries with keys sorted.
    An inline image is the three instructions BI, ID with its dictionary's
    keys and values as operands in their order, and EI.

replace LIST
    LIST holds one line per file: the source path, the path of a plain copy,
    the path of the changed copy, then INDEX=CONTENTFILE pairs. Both copies
    are saved the same way; in the changed one each listed page's Contents
    becomes one stream holding the bytes of CONTENTFILE.
"""

import sys
import zlib
from decimal import Decimal

import pikepdf


def hexbytes(data):
    return bytes(data).hex()


def name_bytes(name):
    raw = name.unparse()[1:]
    out = bytearray()
    i = 0
    while i < len(raw):
        if raw[i] == 0x23 and i + 2 < len(raw):
            try:
                out.append(int(raw[i + 1:i + 3], 16))
                i += 3
                continue
            except ValueError:
                pass
        out.append(raw[i])
        i += 1
    return bytes(out)


def tokens(value, out):
    if isinstance(value, bool):
        out.append("b:1" if value else "b:0")
    elif isinstance(value, int):
        out.append("n:%d" % value)
    elif isinstance(value, Decimal):
        out.append("n:" + repr(float(value)))
    elif value is None:
        out.append("null")
    elif isinstance(value, pikepdf.Name):
        out.append("/:" + hexbytes(name_bytes(value)))
    elif isinstance(value, pikepdf.String):
        out.append("s:" + hexbytes(bytes(value)))
    elif isinstance(value, pikepdf.Array):
        out.append("[")
        for item in value:
            tokens(item, out)
        out.append("]")
    elif isinstance(value, pikepdf.Dictionary):
        out.append("<<")
        entries = sorted((name_bytes(pikepdf.Name(k)), k) for k in value.keys())
        for key, original in entries:
            out.append("/:" + hexbytes(key))
            tokens(value[original], out)
        out.append(">>")
    elif isinstance(value, pikepdf.Object) and value._type_code == pikepdf.ObjectType.null:
        out.append("null")
    else:
        out.append("?" + type(value).__name__)


def instruction(op, operands):
    out = ["i", hexbytes(op)]
    for operand in operands:
        tokens(operand, out)
    return " ".join(out)


def stream_hashes(page):
    contents = page.obj.get("/Contents")
    if contents is None:
        return "-"
    streams = list(contents) if isinstance(contents, pikepdf.Array) else [contents]
    out = []
    for stream in streams:
        try:
            data = stream.read_bytes()
            out.append("%08x:%x" % (zlib.crc32(data), len(data)))
        except Exception:
            out.append("x")
    return ",".join(out)


def dump_page(page):
    lines = []
    for item in pikepdf.parse_content_stream(page):
        if isinstance(item, pikepdf.ContentStreamInlineImage):
            lines.append(instruction(b"BI", []))
            lines.append(instruction(b"ID", list(item.iimage._image_object)))
            lines.append(instruction(b"EI", []))
        else:
            lines.append(instruction(item.operator.unparse(), item.operands))
    return lines


def dump(list_path):
    for line in open(list_path, encoding="utf-8"):
        fields = line.split()
        if not fields:
            continue
        path, wanted = fields[0], [int(x) for x in fields[1:]]
        try:
            pdf = pikepdf.open(path)
            pages = list(pdf.pages)
        except Exception:  # the corpus holds files qpdf refuses
            print("unopened", path)
            continue
        print("file", path)
        count = len(pages)
        for index in sorted({i + count if i < 0 else i for i in wanted}):
            if not 0 <= index < count:
                continue
            page = pages[index]
            number, generation = page.obj.objgen
            try:
                lines = dump_page(page)
            except Exception:
                print("page-error", index)
                continue
            print("page", index, number, generation)
            print("h", stream_hashes(page))
            for text in lines:
                print(text)
        pdf.close()


def replace(list_path):
    for line in open(list_path, encoding="utf-8"):
        fields = line.split()
        if not fields:
            continue
        source, plain, changed = fields[:3]
        with pikepdf.open(source) as pdf:
            pdf.save(plain, compress_streams=False)
            pages = list(pdf.pages)
            for pair in fields[3:]:
                index, content = pair.split("=", 1)
                with open(content, "rb") as f:
                    data = f.read()
                pages[int(index)].obj.Contents = pdf.make_stream(data)
            pdf.save(changed, compress_streams=False)


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("dump", "replace"):
        sys.exit("usage: pikepdf_content_dump.py dump|replace LIST")
    (dump if sys.argv[1] == "dump" else replace)(sys.argv[2])
