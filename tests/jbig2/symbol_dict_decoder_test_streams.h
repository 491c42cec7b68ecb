// Test-side writers of symbol dictionary and text region segments over the
// library's own coders (MQ with IAx/IAID, generic and refinement context
// encoders, MMR, Huffman), so that the decoders can be run on data that
// libjbig2dec decodes independently; and a page renderer over our region
// renderers for such files.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "coders/huffman_encoder.h"
#include "coders/mq_encoder.h"
#include "decode/document_props.h"
#include "encode/region_encoders.h"
#include "generic_test_coder.h"
#include "region_page_helper.h"
#include "segments/jb2_file.h"
#include "segments/region_fields.h"

namespace jbig2test {

// Standard tables by number (0 for B.1 up to 14 for B.15).
enum StandardTable : int {
    B1 = 0,
    B2 = 1,
    B4 = 3,
    B6 = 5,
    B7 = 6,
    B8 = 7,
    B9 = 8,
    B10 = 9,
    B11 = 10,
    B12 = 11,
    B13 = 12,
    B14 = 13,
    B15 = 14
};

// Integers, IDs, bitmaps and embedded blocks of one segment's data, coded
// either arithmetically or with Huffman tables.
class CodedStream {
  public:
    explicit CodedStream(bool huffman) : huffman_(huffman) {
        JB2_Write_Data_New(&write_, f_.memory(), ByteSink::write, &out_, nullptr);
        if (huffman_)
            JB2_Huffman_Encoder_New(&huff_, f_.memory(), write_, nullptr);
        else
            JB2_MQ_Encoder_New(&mq_, f_.memory(), kJB2ContextCount, 0, write_, nullptr);
    }
    ~CodedStream() { finish(); }
    CodedStream(const CodedStream&) = delete;
    CodedStream& operator=(const CodedStream&) = delete;

    bool huffman() const { return huffman_; }

    void integer(uint64_t base, int table, int64_t value, bool oob = false) {
        if (huffman_) {
            EXPECT_EQ(0, JB2_Huffman_Encoder_Integer(huff_, standard(table), value, oob));
        } else {
            uint64_t magnitude = oob ? 0 : static_cast<uint64_t>(value < 0 ? -value : value);
            EXPECT_EQ(0, JB2_MQ_Encoder_Integer(mq_, base, magnitude, oob || value < 0));
        }
    }
    void tableInteger(const JB2_Huffman_Table_S* table, int64_t value) {
        EXPECT_EQ(0, JB2_Huffman_Encoder_Integer(huff_, table, value, 0));
    }
    void bits(uint32_t value, unsigned count) {
        EXPECT_EQ(0, JB2_Huffman_Encoder_Bits(huff_, value, count));
    }
    void iaid(uint64_t value, unsigned length) {
        EXPECT_EQ(0, JB2_MQ_Encoder_Integer_IAID(mq_, value, length));
    }
    void align() {
        unsigned free = huff_->bits->freeBits;
        if (free != 8) bits(0, free);
    }
    void bytes(const Bytes& block) {
        for (unsigned char b : block) bits(b, 8);
    }

    void generic(const Bitmap& b, unsigned tmpl) {
        JB2_Context_Encoder_S* e = nullptr;
        ASSERT_EQ(0, JB2_Context_Encoder_New_Using_Existing_MQ(&e, f_.memory(), b.width, b.height,
                                                               tmpl, mq_, nullptr));
        for (uint64_t y = 0; y < b.height; ++y) JB2_Context_Encoder_Add_Line(e, b.row(y));
        JB2_Context_Encoder_Delete(&e, f_.memory());
    }

    // The target refined from the reference placed at (dx, dy). With Huffman
    // coding an MQ block of its own, sized by table B.1; the refinement
    // contexts carry over from block to block as the decoders keep them.
    void refinement(const Bitmap& target, const Bitmap& ref, int64_t dx, int64_t dy,
                    unsigned tmpl) {
        if (!huffman_) {
            refine(mq_, target, ref, dx, dy, tmpl);
            return;
        }
        ByteSink blockSink;
        JB2_Write_Data_S* w = nullptr;
        JB2_Write_Data_New(&w, f_.memory(), ByteSink::write, &blockSink, nullptr);
        JB2_MQ_Encoder_S* e = nullptr;
        JB2_MQ_Encoder_New(&e, f_.memory(), kJB2ContextCount, 0, w, nullptr);
        if (!refContexts_.empty()) std::memcpy(e->contexts, refContexts_.data(), kJB2ContextCount);
        refine(e, target, ref, dx, dy, tmpl);
        refContexts_.assign(e->contexts, e->contexts + kJB2ContextCount);
        JB2_MQ_Encoder_Delete(&e, f_.memory());
        JB2_Write_Data_Delete(&w, f_.memory());
        integer(0, B1, static_cast<int64_t>(blockSink.bytes.size()));
        align();
        bytes(blockSink.bytes);
    }

    // The symbols side by side as one collective bitmap: MMR or stored rows.
    void collective(const std::vector<Bitmap>& symbols, bool mmr) {
        uint64_t total = 0;
        for (const Bitmap& s : symbols) total += s.width;
        uint64_t height = symbols.empty() ? 0 : symbols[0].height;
        Bitmap c(total, height);
        uint64_t x0 = 0;
        for (const Bitmap& s : symbols) {
            for (uint64_t y = 0; y < height; ++y)
                for (uint64_t x = 0; x < s.width; ++x)
                    if (s.get(static_cast<int64_t>(x), static_cast<int64_t>(y))) c.set(x0 + x, y);
            x0 += s.width;
        }
        if (!mmr) {
            integer(0, B1, 0);
            align();
            bytes(c.rows);
            return;
        }
        ByteSink blockSink;
        JB2_Write_Data_S* w = nullptr;
        JB2_Write_Data_New(&w, f_.memory(), ByteSink::write, &blockSink, nullptr);
        JB2_MMR_Encoder_S* e = nullptr;
        JB2_MMR_Encoder_New(&e, f_.memory(), total, height, 0, w, nullptr);
        for (uint64_t y = 0; y < height; ++y) JB2_MMR_Encoder_Add_Line(e, c.row(y));
        JB2_MMR_Encoder_Delete(&e, f_.memory());
        JB2_Write_Data_Delete(&w, f_.memory());
        integer(0, B1, static_cast<int64_t>(blockSink.bytes.size()));
        align();
        bytes(blockSink.bytes);
    }

    Bytes finish() {
        if (mq_) JB2_MQ_Encoder_Delete(&mq_, f_.memory());
        if (huff_) JB2_Huffman_Encoder_Delete(&huff_, f_.memory());
        for (auto& t : tables_)
            if (t) JB2_Huffman_Table_Delete(&t, f_.memory());
        if (write_) JB2_Write_Data_Delete(&write_, f_.memory());
        return out_.bytes;
    }

    JB2_Memory_S* memory() { return f_.memory(); }

  private:
    const JB2_Huffman_Table_S* standard(int number) {
        auto& t = tables_[static_cast<size_t>(number)];
        if (!t)
            JB2_Huffman_Table_New_Standard(&t, f_.memory(), static_cast<unsigned long>(number),
                                           nullptr);
        return t;
    }

    void refine(JB2_MQ_Encoder_S* mq, const Bitmap& target, const Bitmap& ref, int64_t dx,
                int64_t dy, unsigned tmpl) {
        JB2_Context_Ref_Encoder_S* e = nullptr;
        ASSERT_EQ(0, JB2_Context_Ref_Encoder_New_Using_Existing_MQ(
                         &e, f_.memory(), target.width, target.height, tmpl, ref.width, ref.height,
                         ref.stride, dx, dy, ref.rows.data(), mq, nullptr));
        for (uint64_t y = 0; y < target.height; ++y)
            JB2_Context_Ref_Encoder_Add_Line(e, target.row(y));
        JB2_Context_Ref_Encoder_Delete(&e, f_.memory());
    }

    MemoryFixture f_;
    bool huffman_;
    ByteSink out_;
    JB2_Write_Data_S* write_ = nullptr;
    JB2_MQ_Encoder_S* mq_ = nullptr;
    JB2_Huffman_Encoder_S* huff_ = nullptr;
    JB2_Huffman_Table_S* tables_[15] = {};
    std::vector<unsigned char> refContexts_;
};

// One symbol instance of a text region or aggregate, as coded.
struct TextInstance {
    int64_t ds = 0;    // first S delta for a strip's first instance, else IDS
    int64_t curT = 0;  // T within the strip (strips wider than 1)
    uint32_t id = 0;
    bool refine = false;
    int64_t rdw = 0, rdh = 0, rdx = 0, rdy = 0;
    Bitmap refined;  // the instance's bitmap when refined
};

inline TextInstance inst(int64_t ds, int64_t curT, uint32_t id, bool refine = false,
                         int64_t rdw = 0, int64_t rdh = 0, int64_t rdx = 0, int64_t rdy = 0) {
    TextInstance in;
    in.ds = ds, in.curT = curT, in.id = id, in.refine = refine;
    in.rdw = rdw, in.rdh = rdh, in.rdx = rdx, in.rdy = rdy;
    return in;
}

struct TextStrip {
    int64_t dt = 0;
    std::vector<TextInstance> instances;
};

struct TextCoding {
    unsigned logStrips = 0;
    bool refineFlag = false;  // RI coded per instance
    unsigned codeLength = 0;  // SBSYMCODELEN
    bool rawIds = false;      // aggregate instances of a Huffman dictionary
    const JB2_Huffman_Table_S* idTable = nullptr;
    int tableFs = B6, tableDs = B8, tableDt = B11, tableRd = B14;
    unsigned rtemplate = 0;
    int64_t firstDt = 0;       // the strip T value starts at -firstDt * strips
    bool dropLastOob = false;  // a delta S value where the last OOB belongs
};

// Writes the instances; symbol(id) gives the bitmap an ID names.
inline void writeInstances(CodedStream& c, const TextCoding& p,
                           const std::vector<TextStrip>& strips,
                           const std::function<const Bitmap&(uint32_t)>& symbol) {
    c.integer(kJB2ContextIADT, p.tableDt, p.firstDt);
    size_t count = 0;
    for (const TextStrip& s : strips) count += s.instances.size();
    for (size_t k = 0; count > 0 && k < strips.size(); ++k) {
        c.integer(kJB2ContextIADT, p.tableDt, strips[k].dt);
        const auto& list = strips[k].instances;
        for (size_t i = 0; i < list.size(); ++i) {
            const TextInstance& in = list[i];
            c.integer(i == 0 ? kJB2ContextIAFS : kJB2ContextIADS, i == 0 ? p.tableFs : p.tableDs,
                      in.ds);
            if (p.logStrips > 0) {
                if (c.huffman())
                    c.bits(static_cast<uint32_t>(in.curT), p.logStrips);
                else
                    c.integer(kJB2ContextIAIT, 0, in.curT);
            }
            if (p.codeLength > 0) {
                if (c.huffman() && p.rawIds)
                    c.bits(in.id, p.codeLength);
                else if (c.huffman())
                    c.tableInteger(p.idTable, in.id);
                else
                    c.iaid(in.id, p.codeLength);
            }
            if (p.refineFlag) {
                if (c.huffman())
                    c.bits(in.refine, 1);
                else
                    c.integer(kJB2ContextIARI, 0, in.refine);
            }
            if (!in.refine) continue;
            c.integer(kJB2ContextIARDW, p.tableRd, in.rdw);
            c.integer(kJB2ContextIARDH, p.tableRd, in.rdh);
            c.integer(kJB2ContextIARDX, p.tableRd, in.rdx);
            c.integer(kJB2ContextIARDY, p.tableRd, in.rdy);
            c.refinement(in.refined, symbol(in.id), (in.rdw >> 1) + in.rdx, (in.rdh >> 1) + in.rdy,
                         p.rtemplate);
        }
        bool last = k + 1 == strips.size();
        c.integer(kJB2ContextIADS, p.tableDs, p.dropLastOob && last ? 5 : 0,
                  !(p.dropLastOob && last));
    }
}

// A new symbol of a dictionary: generic (or from the collective bitmap),
// refined from one available symbol, or an aggregate of instances.
struct DictSymbol {
    Bitmap bitmap;  // the symbol; for an aggregate only its size counts
    int kind = 0;   // 0 plain, 1 refined, 2 aggregate
    uint32_t refId = 0;
    int64_t rdx = 0, rdy = 0;
    std::vector<TextInstance> parts;  // aggregate: one strip
};

inline DictSymbol plainSymbol(const Bitmap& b) {
    DictSymbol s;
    s.bitmap = b;
    return s;
}

struct DictSpec {
    bool huffman = false;
    bool refagg = false;
    unsigned tmpl = 0;
    unsigned rtemplate = 0;
    bool mmr = true;                               // collective bitmaps
    std::vector<Bitmap> imported;                  // exported symbols of the referred dictionaries
    std::vector<std::vector<DictSymbol>> classes;  // one height per class
    std::vector<uint32_t> exportRuns;
    uint32_t declaredExports = 0;
    bool dropLastOob = false;
};

inline unsigned codeLengthFor(uint64_t symbols) {
    unsigned n = 0;
    while (symbols > 1 && (uint64_t{1} << n) < symbols) ++n;
    return n;
}

inline void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
}

// The data of a symbol dictionary segment.
inline Bytes dictionaryData(const DictSpec& d) {
    uint64_t newCount = 0;
    for (const auto& cls : d.classes) newCount += cls.size();
    Bytes out;
    uint16_t flags =
        static_cast<uint16_t>((d.huffman ? 1 : 0) | (d.refagg ? 2 : 0) |
                              (d.huffman ? 0 : d.tmpl << 10) | (d.refagg ? d.rtemplate << 12 : 0));
    put16(out, flags);
    if (!d.huffman)
        for (signed char v : nominalAt(d.tmpl)) out.push_back(static_cast<unsigned char>(v));
    if (d.refagg && d.rtemplate == 0) out.insert(out.end(), 4, 0xFF);
    put32(out, d.declaredExports);
    put32(out, static_cast<uint32_t>(newCount));
    CodedStream c(d.huffman);
    std::vector<Bitmap> available = d.imported;
    unsigned codeLength = codeLengthFor(d.imported.size() + newCount);
    auto symbol = [&](uint32_t id) -> const Bitmap& { return available.at(id); };
    uint64_t height = 0;
    for (size_t k = 0; k < d.classes.size(); ++k) {
        const auto& cls = d.classes[k];
        c.integer(kJB2ContextIADH, B4, static_cast<int64_t>(cls[0].bitmap.height - height));
        height = cls[0].bitmap.height;
        int64_t width = 0;
        std::vector<Bitmap> plain;
        for (const DictSymbol& s : cls) {
            c.integer(kJB2ContextIADW, B2, static_cast<int64_t>(s.bitmap.width) - width);
            width = static_cast<int64_t>(s.bitmap.width);
            if (!d.refagg && !d.huffman) c.generic(s.bitmap, d.tmpl);
            if (!d.refagg) plain.push_back(s.bitmap);
            if (d.refagg && s.kind != 2) {
                c.integer(kJB2ContextIAAI, B1, 1);
                if (codeLength > 0 && d.huffman) c.bits(s.refId, codeLength);
                if (codeLength > 0 && !d.huffman) c.iaid(s.refId, codeLength);
                c.integer(kJB2ContextIARDX, B15, s.rdx);
                c.integer(kJB2ContextIARDY, B15, s.rdy);
                c.refinement(s.bitmap, symbol(s.refId), s.rdx, s.rdy, d.rtemplate);
            } else if (d.refagg) {
                c.integer(kJB2ContextIAAI, B1, static_cast<int64_t>(s.parts.size()));
                TextCoding p;
                p.refineFlag = true;
                p.codeLength = codeLength;
                p.rawIds = true;
                p.tableRd = B15;
                p.rtemplate = d.rtemplate;
                // Huffman delta T (table B.11) holds positive values only.
                p.firstDt = d.huffman ? 1 : 0;
                TextStrip strip;
                strip.dt = d.huffman ? 1 : 0;
                strip.instances = s.parts;
                writeInstances(c, p, {strip}, symbol);
            }
            available.push_back(s.bitmap);
        }
        // A width delta where the last OOB belongs, when asked for.
        bool last = k + 1 == d.classes.size();
        c.integer(kJB2ContextIADW, B2, d.dropLastOob && last ? 1 : 0, !(d.dropLastOob && last));
        if (d.huffman && !d.refagg) c.collective(plain, d.mmr);
    }
    for (uint32_t run : d.exportRuns) c.integer(kJB2ContextIAEX, B1, run);
    Bytes coded = c.finish();
    out.insert(out.end(), coded.begin(), coded.end());
    return out;
}

// A symbol-ID table for n symbols (n >= 2): a complete code of lengths L - 1
// and L, written as run codes of the two lengths, each with a 1-bit prefix.
class SymbolIdCode {
  public:
    explicit SymbolIdCode(uint64_t n) {
        unsigned length = codeLengthFor(n);
        uint64_t shorter = (uint64_t{1} << length) - n;
        for (uint64_t i = 0; i < n; ++i) lengths_.push_back(i < shorter ? length - 1 : length);
        JB2_Huffman_Table_New(&ids_, f_.memory(), nullptr);
        for (uint64_t i = 0; i < n; ++i)
            JB2_Huffman_Table_Add_Entry(ids_, f_.memory(), lengths_[i], 0, static_cast<int64_t>(i),
                                        nullptr);
        addAbsentLines(ids_, static_cast<int64_t>(n));
        EXPECT_EQ(0, JB2_Huffman_Table_Finalise(ids_, f_.memory(), nullptr));
        runLow_ = shorter ? length - 1 : 0;
        JB2_Huffman_Table_New(&runs_, f_.memory(), nullptr);
        for (unsigned code = 0; code < 35; ++code)
            JB2_Huffman_Table_Add_Entry(
                runs_, f_.memory(), code == runLow_ || code == length ? 1 : 0, 0, code, nullptr);
        addAbsentLines(runs_, 35);
        EXPECT_EQ(0, JB2_Huffman_Table_Finalise(runs_, f_.memory(), nullptr));
        high_ = length;
    }
    ~SymbolIdCode() {
        JB2_Huffman_Table_Delete(&ids_, f_.memory());
        JB2_Huffman_Table_Delete(&runs_, f_.memory());
    }
    void write(CodedStream& c) const {
        for (unsigned code = 0; code < 35; ++code)
            c.bits(code == runLow_ || code == high_ ? 1 : 0, 4);
        for (unsigned l : lengths_) c.tableInteger(runs_, l);
        c.align();
    }
    const JB2_Huffman_Table_S* table() const { return ids_; }

  private:
    void addAbsentLines(JB2_Huffman_Table_S* t, int64_t n) {
        JB2_Huffman_Table_Add_Entry(t, f_.memory(), 0, 32, -1, nullptr);
        JB2_Huffman_Table_Add_Entry(t, f_.memory(), 0, 32, n, nullptr);
        JB2_Huffman_Table_Add_Entry(t, f_.memory(), 0, 0, 0, nullptr);
    }
    MemoryFixture f_;
    std::vector<unsigned> lengths_;
    unsigned runLow_ = 0, high_ = 0;
    JB2_Huffman_Table_S* ids_ = nullptr;
    JB2_Huffman_Table_S* runs_ = nullptr;
};

struct TextRegionSpec {
    uint32_t width = 0, height = 0, x = 0, y = 0;
    unsigned char op = 0;
    bool huffman = false;
    bool refine = false;
    unsigned logStrips = 0;
    unsigned refCorner = 1;
    bool transposed = false;
    unsigned combOp = 0;
    unsigned defaultPixel = 0;
    int dsOffset = 0;
    unsigned rtemplate = 0;
    uint16_t huffmanFlags = 0;  // table choices; refinement deltas B.14 by default
    std::vector<TextStrip> strips;
    bool dropLastOob = false;
    uint32_t declaredInstances = 0xFFFFFFFF;  // the count of the instances by default
    int64_t firstDt = 0;
};

inline TextRegionSpec regionOf(uint32_t w, uint32_t h, uint32_t x, uint32_t y) {
    TextRegionSpec r;
    r.width = w, r.height = h, r.x = x, r.y = y;
    return r;
}

// The data of a text region segment over the given dictionary symbols.
inline Bytes textRegionData(const TextRegionSpec& r, const std::vector<Bitmap>& symbols) {
    Bytes out;
    put32(out, r.width);
    put32(out, r.height);
    put32(out, r.x);
    put32(out, r.y);
    out.push_back(r.op);
    uint16_t flags = static_cast<uint16_t>(
        (r.huffman ? 1 : 0) | (r.refine ? 2 : 0) | (r.logStrips << 2) | (r.refCorner << 4) |
        (r.transposed ? 0x40 : 0) | (r.combOp << 7) | (r.defaultPixel << 9) |
        ((static_cast<unsigned>(r.dsOffset) & 0x1F) << 10) | (r.refine ? r.rtemplate << 15 : 0));
    put16(out, flags);
    if (r.huffman) put16(out, r.huffmanFlags);
    if (r.refine && r.rtemplate == 0) out.insert(out.end(), 4, 0xFF);
    uint32_t count = 0;
    for (const auto& s : r.strips) count += static_cast<uint32_t>(s.instances.size());
    put32(out, r.declaredInstances == 0xFFFFFFFF ? count : r.declaredInstances);
    CodedStream c(r.huffman);
    TextCoding p;
    p.logStrips = r.logStrips;
    p.refineFlag = r.refine;
    p.codeLength = codeLengthFor(symbols.size());
    p.rtemplate = r.rtemplate;
    p.dropLastOob = r.dropLastOob;
    p.firstDt = r.firstDt;
    // Table choices from the Huffman flags; the four refinement deltas share one.
    static const int kFs[2] = {B6, B7}, kDs[3] = {B8, B9, B10}, kDt[3] = {B11, B12, B13};
    p.tableFs = kFs[r.huffmanFlags & 1];
    p.tableDs = kDs[std::min((r.huffmanFlags >> 2) & 3, 2)];
    p.tableDt = kDt[std::min((r.huffmanFlags >> 4) & 3, 2)];
    p.tableRd = (r.huffmanFlags >> 6) & 3 ? B15 : B14;
    std::unique_ptr<SymbolIdCode> ids;
    if (r.huffman) {
        ids = std::make_unique<SymbolIdCode>(symbols.size());
        ids->write(c);
        p.idTable = ids->table();
    }
    writeInstances(c, p, r.strips, [&](uint32_t id) -> const Bitmap& { return symbols.at(id); });
    Bytes coded = c.finish();
    out.insert(out.end(), coded.begin(), coded.end());
    return out;
}

using TextPage = RenderedPage;

// Decodes page 1 of a file with our renderers: generic and text regions in
// file order, as the page driver does.
inline TextPage renderTextPage(const Bytes& file, unsigned long tolerance = 0x01,
                               unsigned long textRegionSetting = 0) {
    JB2_Props_Decompress_S props{};
    props.textRegionSetting = textRegionSetting;
    return renderRegionsOnPage(file, tolerance, &props);
}

// Page 1 of a one-page file as decoded by poppler's own JBIG2 decoder: the
// segments (file header and end-of-file segment dropped) become the stream
// of an image in a small PDF, whose bitmap pdfimages writes out.
inline Bitmap decodeWithPoppler(const Bytes& file, uint64_t width, uint64_t height) {
    Bytes stream(file.begin() + 13, file.end() - 11);
    std::string w = std::to_string(width), h = std::to_string(height);
    const std::string content = "q " + w + " 0 0 " + h + " 0 0 cm /Im1 Do Q";
    const std::string written = pdftest::ClassicFile(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h +
             "] /Resources << /XObject << /Im1 4 0 R >> >> /Contents 5 0 R >>",
         pdftest::StreamObject(std::string(stream.begin(), stream.end()),
                               " /Type /XObject /Subtype /Image /Width " + w + " /Height " + h +
                                   " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter "
                                   "/JBIG2Decode"),
         pdftest::StreamObject(content)},
        "", "%PDF-1.5\n");
    const Bytes pdf(written.begin(), written.end());
    paperon::test::ScopedTempDir dir;
    paperon::test::writeFile(dir.path() / "page.pdf", pdf);
    auto result =
        paperon::test::runCommand("pdfimages " + dir.file("page.pdf") + " " + dir.file("out"));
    EXPECT_EQ(0, result.exitCode) << result.output;
    Pbm pbm;
    Bitmap out;
    if (parsePbm(paperon::test::readFile(dir.path() / "out-000.pbm"), &pbm)) {
        out = Bitmap(pbm.width, pbm.height);
        out.rows = pbm.rows;
    }
    if (width % 8 && out.width)
        for (uint64_t y = 0; y < out.height; ++y)
            out.rows[y * out.stride + out.stride - 1] &=
                static_cast<unsigned char>(0xFF << (8 - width % 8));
    return out;
}

// Glyph-like test symbols: a frame with a diagonal and some seeded noise.
inline Bitmap makeSymbol(uint64_t w, uint64_t h, unsigned seed) {
    std::mt19937 rng(seed);
    Bitmap b(w, h);
    for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x)
            if (x == 0 || y == 0 || x + 1 == w || y + 1 == h || x * h == y * w || rng() % 5 == 0)
                b.set(x, y);
    return b;
}

inline Bitmap solid(uint64_t w, uint64_t h) {
    Bitmap b(w, h);
    for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x) b.set(x, y);
    return b;
}

// A copy of the bitmap, resized by (dw, dh) and shifted so that it stays
// close to the original under refinement offsets (dx, dy), with a few flips.
inline Bitmap refinedFrom(const Bitmap& ref, int64_t dw, int64_t dh, int64_t dx, int64_t dy,
                          unsigned seed) {
    std::mt19937 rng(seed);
    Bitmap b(static_cast<uint64_t>(static_cast<int64_t>(ref.width) + dw),
             static_cast<uint64_t>(static_cast<int64_t>(ref.height) + dh));
    for (uint64_t y = 0; y < b.height; ++y)
        for (uint64_t x = 0; x < b.width; ++x) {
            int v = ref.get(static_cast<int64_t>(x) - dx, static_cast<int64_t>(y) - dy);
            if (rng() % 11 == 0) v ^= 1;
            if (v) b.set(x, y);
        }
    return b;
}

}  // namespace jbig2test
