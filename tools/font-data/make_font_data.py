#!/usr/bin/python3
"""Writes pdf/src/text/pdf_font_data.cpp: the font programs the PDF library
embeds for its invisible text layer.

- A compact font format (CFF) program of a Helvetica design for the WinAnsi
  codes 32..255, cut from TeX Gyre Heros Regular (fonts-texgyre, GUST Font
  License), with its widths and the descriptor metrics of what was kept.
- A four-glyph TrueType program (glyf, head, hhea, hmtx, loca, maxp only) for
  the generic CID font, and its Flate-compressed CIDToGIDMap (CID 0 to glyph 0,
  every other CID to glyph 3).

Run from the top of the tree with Debian's python3 and python3-fonttools:
    /usr/bin/python3 tools/font-data/make_font_data.py > pdf/src/text/pdf_font_data.cpp
    clang-format -i pdf/src/text/pdf_font_data.cpp
The output depends only on the font file, fontTools and zlib versions.
"""
import io
import sys
import zlib

from fontTools import subset
from fontTools.agl import AGL2UV, UV2AGL
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.misc.timeTools import timestampFromString
from fontTools.ttLib import TTFont

HEROS = "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreheros-regular.otf"
# The GUST Font License asks that a changed font carry another name.
SUBSET_NAME = "KVSans-Regular"
FIRST_CODE, LAST_CODE = 32, 255


def winansi_names():
    """Glyph names a reader looks up for WinAnsi codes 32..255: the Windows-1252
    character's standard name, space for 0xA0 and hyphen for 0xAD, and bullet
    for the codes without a character (0x7F and those Windows-1252 leaves
    undefined)."""
    names = []
    for code in range(FIRST_CODE, LAST_CODE + 1):
        if code == 0xA0:
            names.append("space")
        elif code == 0xAD:
            names.append("hyphen")
        else:
            try:
                names.append(UV2AGL[ord(bytes([code]).decode("cp1252"))])
            except (UnicodeDecodeError, KeyError):
                names.append("bullet")
    return names


def helvetica_program():
    font = TTFont(HEROS)
    names = winansi_names()
    # A character the font names otherwise (uni00B5 for mu) is found through
    # its cmap and renamed in the program, since readers look glyphs up by
    # these names.
    order = set(font.getGlyphOrder())
    cmap = font.getBestCmap()
    source = {}
    for code, name in zip(range(FIRST_CODE, LAST_CODE + 1), names):
        if name in order:
            source[name] = name
            continue
        uv = AGL2UV.get(name)
        if uv is None or uv not in cmap:
            sys.exit("glyph %s (code %d) missing from the font" % (name, code))
        source[name] = cmap[uv]
    # Dropping hints drops the stems from the private dictionary too.
    private = font["CFF "].cff.topDictIndex[0].Private
    stems = (private.StdVW, private.StdHW)
    options = subset.Options()
    options.glyph_names = True
    options.notdef_outline = True
    options.hinting = False
    options.layout_features = []
    options.name_IDs = []
    options.drop_tables += ["GSUB", "GPOS", "GDEF"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(glyphs=sorted(set(source.values())))
    subsetter.subset(font)

    cff = font["CFF "].cff
    top = cff.topDictIndex[0]
    glyphs = font.getGlyphSet()
    box = None
    for name in font.getGlyphOrder():
        pen = BoundsPen(glyphs)
        glyphs[name].draw(pen)
        if pen.bounds:
            b = pen.bounds
            box = list(b) if box is None else [min(box[0], b[0]), min(box[1], b[1]),
                                                max(box[2], b[2]), max(box[3], b[3])]
    box = [int(round(v)) for v in box]
    top.FontBBox = box
    renamed = {v: k for k, v in source.items() if k != v}
    top.charset = [renamed.get(n, n) for n in top.charset]
    strings = top.CharStrings
    strings.charStrings = {renamed.get(k, k): v for k, v in strings.charStrings.items()}
    cff.fontNames = [SUBSET_NAME]
    top.FullName = SUBSET_NAME
    top.FamilyName = "KVSans"
    out = io.BytesIO()
    cff.compile(out, font)
    hmtx = font["hmtx"]
    widths = [hmtx[source[n]][0] for n in names]
    os2 = font["OS/2"]
    metrics = {
        "bbox": box,
        "ascent": box[3],
        "descent": box[1],
        "capHeight": os2.sCapHeight,
        "xHeight": os2.sxHeight,
        "stemV": stems[0],
        "stemH": stems[1],
        "missingWidth": hmtx["space"][0],
        "glyphs": len(font.getGlyphOrder()),
    }
    return out.getvalue(), widths, metrics


def box_glyph(outer, inner=None):
    pen = TTGlyphPen(None)
    x0, y0, x1, y1 = outer
    pen.moveTo((x0, y0)); pen.lineTo((x0, y1)); pen.lineTo((x1, y1)); pen.lineTo((x1, y0))
    pen.closePath()
    if inner:
        x0, y0, x1, y1 = inner
        pen.moveTo((x0, y0)); pen.lineTo((x1, y0)); pen.lineTo((x1, y1)); pen.lineTo((x0, y1))
        pen.closePath()
    return pen.glyph()


def generic_cid_program():
    order = [".notdef", ".null", "nonmarkingreturn", "box"]
    fb = FontBuilder(1000, isTTF=True)
    # A fixed date keeps reruns byte-identical.
    date = timestampFromString("Thu Dec 17 00:00:00 2026")
    fb.setupHead(unitsPerEm=1000, created=date, modified=date)
    fb.setupGlyphOrder(order)
    em = (0, -250, 1000, 1000)
    empty = TTGlyphPen(None).glyph()
    fb.setupGlyf({".notdef": box_glyph(em, (50, -200, 950, 950)), ".null": empty,
                  "nonmarkingreturn": empty, "box": box_glyph(em)})
    fb.setupHorizontalMetrics({name: (1000, 0) for name in order})
    fb.setupHorizontalHeader(ascent=1000, descent=-250)
    fb.setupMaxp()
    font = fb.font
    font.recalcTimestamp = False
    for tag in list(font.keys()):
        if tag not in ("GlyphOrder", "glyf", "head", "hhea", "hmtx", "loca", "maxp"):
            del font[tag]
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def cid_to_gid_map():
    raw = b"\x00\x00" + b"\x00\x03" * 65535
    return zlib.compress(raw, 9)


def emit_bytes(name, data):
    lines = ["const unsigned char %s[] = {" % name]
    for i in range(0, len(data), 16):
        lines.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 16]) + ",")
    lines.append("};")
    lines.append("const uint64_t %sLength = sizeof %s;" % (name, name))
    return "\n".join(lines)


def main():
    program, widths, m = helvetica_program()
    truetype = generic_cid_program()
    cidmap = cid_to_gid_map()
    out = []
    out.append("// The font programs of the invisible text layer, written by")
    out.append("// tools/font-data/make_font_data.py (see its README); do not edit by hand.")
    out.append("//")
    out.append("// g_pucFontProgramHelvetica: %d glyphs (.notdef and those of WinAnsi codes" % m["glyphs"])
    out.append("// 32..255) of TeX Gyre Heros Regular, Copyright 2007--2009 B. Jackowski and")
    out.append("// J. M. Nowacki, GUST Font License (an instance of the LaTeX Project Public")
    out.append("// License), renamed %s as that licence asks of changed fonts; hints" % SUBSET_NAME)
    out.append("// dropped. Regenerate with:")
    out.append("//   /usr/bin/python3 tools/font-data/make_font_data.py > pdf/src/text/pdf_font_data.cpp")
    out.append("//   clang-format -i pdf/src/text/pdf_font_data.cpp")
    out.append('#include "text/pdf_font_data.h"')
    out.append("")
    out.append(emit_bytes("g_pucFontProgramHelvetica", program))
    out.append("")
    out.append("// Advance widths of WinAnsi codes 32..255 in that program.")
    out.append("const uint32_t g_pulCharWidthHelvetica[PDF_FONT_HELVETICA_WIDTHS] = {")
    out.append("    " + ", ".join(str(w) for w in widths) + ",")
    out.append("};")
    out.append("")
    out.append("// Metrics of the glyphs kept: their bounding box (also Ascent and Descent),")
    out.append("// the source's cap and x heights, dominant stems and space width.")
    out.append("const PDF_Font_Descriptor_S g_tFontDescriptorHelvetica = {")
    out.append("    nullptr, 0, 0, PDF_FONT_FLAG_NONSYMBOLIC,")
    out.append("    {%d, %d, %d, %d}," % tuple(m["bbox"]))
    out.append("    0, %d, %d, 0, %d, %d, %d, %d, 0, 0, %d," % (
        m["ascent"], m["descent"], m["capHeight"], m["xHeight"], m["stemV"], m["stemH"],
        m["missingWidth"]))
    out.append("    g_pucFontProgramHelvetica, sizeof g_pucFontProgramHelvetica,")
    out.append("};")
    out.append("")
    out.append("// Glyphs .notdef (a hollow box), .null, nonmarkingreturn and a box, each")
    out.append("// 1000 units wide, in the tables glyf, head, hhea, hmtx, loca and maxp.")
    out.append(emit_bytes("g_pucFontProgramGenericCID", truetype))
    out.append("")
    out.append("// FlateDecode of 65,536 big-endian entries: 0 for CID 0, 3 for the others.")
    out.append(emit_bytes("g_pucCIDToGIDGenericCID", cidmap))
    print("\n".join(out))


if __name__ == "__main__":
    main()
