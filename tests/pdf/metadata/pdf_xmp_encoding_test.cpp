// XMP packets in each encoding the packet rules allow (UTF-8, UTF-16 and
// UTF-32 of either byte order, told by a byte-order mark or by the zero bytes
// around the first '<') read the same claim and texts; a document type or
// entity declaration is refused in every encoding.
#include "metadata/pdf_xmp_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "metadata/pdf_xmp.h"
#include "pdf_test_support.h"

namespace pdf_xmp_encoding_test {

namespace {

using pdftest::PdfTest;

// The packet with a declaration naming `encoding`, and a title outside
// Latin-1 and the basic plane.
std::string Packet(const std::string& encoding, const std::string& prolog = "") {
    // The prolog goes between the XML declaration and the root element, the one place where a
    // document type may stand.
    return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>" + prolog +
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" "
           "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">"
           "<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"
           "<pdf:Producer>\xe2\x82\xac \xf0\x9f\x93\x84</pdf:Producer>"
           "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// UTF-8 text as code points.
std::u32string CodePoints(const std::string& utf8) {
    // Expects well-formed UTF-8: neither the continuation bytes nor the remaining length are
    // checked.
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        int extra = c < 0x80 ? 0 : c < 0xe0 ? 1 : c < 0xf0 ? 2 : 3;
        // The mask keeps the payload bits of the lead byte: 0x1f, 0x0f or 0x07 for one, two or
        // three further bytes. For e2 82 ac the value goes from 2 to 0x82 to 0x20ac.
        char32_t value = extra == 0 ? c : c & (0x3f >> extra);
        for (int k = 1; k <= extra; ++k) value = (value << 6) | (utf8[i + k] & 0x3f);
        out.push_back(value);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// Width is the size of a code unit in bytes. With width 1 the text is already encoded, so the byte
// order is ignored and only the mark may be added.
std::string Encode(const std::string& utf8, int width, bool big, bool mark) {
    if (width == 1) return (mark ? "\xef\xbb\xbf" : "") + utf8;
    std::u32string points = CodePoints(utf8);
    // The mark is added as a code point and so takes the same byte order as the text: fe ff or ff
    // fe in UTF-16.
    if (mark) points.insert(points.begin(), U'\xfeff');
    std::string out;
    auto unit = [&](uint32_t value) {
        for (int i = 0; i < width; ++i) {
            // For two big-endian bytes the shifts are 8 then 0; little-endian takes them as 0 then
            // 8.
            int shift = 8 * (big ? width - 1 - i : i);
            out.push_back(static_cast<char>((value >> shift) & 0xff));
        }
    };
    for (char32_t c : points) {
        // Code points past the basic plane take two UTF-16 units: 0x1f4c4 less 0x10000 is 0xf4c4,
        // which gives d83d and dcc4. UTF-32 writes them as one unit.
        if (width == 2 && c >= 0x10000) {
            unit(0xd800 + ((c - 0x10000) >> 10));
            unit(0xdc00 + ((c - 0x10000) & 0x3ff));
        } else {
            unit(c);
        }
    }
    return out;
}

class PdfXmpEncodingTest : public PdfTest {
  protected:
    void SetUp() override {
        PdfTest::SetUp();
        ASSERT_EQ(0L, PDF_XMP__Initialize());
    }
};

// Packets with a mark declare the family name alone, while those without one name their byte
// order. The plain UTF-8 row must stay first, because the first producer read becomes the expected
// one.
const struct {
    const char* name;
    const char* declared;
    int width;
    bool big, mark;
} kEncodings[] = {
    {"UTF-8", "UTF-8", 1, true, false},
    {"UTF-8 with a mark", "UTF-8", 1, true, true},
    {"UTF-16BE with a mark", "UTF-16", 2, true, true},
    {"UTF-16LE with a mark", "UTF-16", 2, false, true},
    {"UTF-16BE without", "UTF-16BE", 2, true, false},
    {"UTF-16LE without", "UTF-16LE", 2, false, false},
    {"UTF-32BE with a mark", "UTF-32", 4, true, true},
    {"UTF-32LE with a mark", "UTF-32", 4, false, true},
    {"UTF-32BE without", "UTF-32BE", 4, true, false},
    {"UTF-32LE without", "UTF-32LE", 4, false, false},
};

// The texts read from the plain UTF-8 packet are the oracle for the others.
TEST_F(PdfXmpEncodingTest, EveryEncodingReadsTheSameClaimAndText) {
    std::string expected;
    for (const auto& e : kEncodings) {
        SCOPED_TRACE(e.name);
        std::string bytes = Encode(Packet(e.declared), e.width, e.big, e.mark);
        PDF_XMP_S* record = nullptr;
        ASSERT_EQ(0L, PDF_XMP__New(&record, memory, bytes.data(), bytes.size()));
        long part = 0;
        char letter = 0;
        // Part 2 with letter B reads as level 5.
        EXPECT_EQ(5L, PDF_XMP__Get_PdfA_Conformance(record, &part, &letter));
        const char* text = nullptr;
        size_t length = 0;
        EXPECT_EQ(0L, PDF_XMP__Get_Producer(record, &text, &length));
        // Copied into a string because the comparison outlives the record, which is deleted at the
        // end of each pass.
        std::string producer(text ? text : "", length);
        EXPECT_FALSE(producer.empty());
        if (expected.empty()) expected = producer;
        EXPECT_EQ(expected, producer);
        PDF_XMP__Delete(&record, memory);
    }
}

TEST_F(PdfXmpEncodingTest, DeclaredEntitiesAreRefusedInEveryEncoding) {
    for (const auto& e : kEncodings) {
        SCOPED_TRACE(e.name);
        // The entity is declared but never used in the packet, so the declaration alone must cause
        // the refusal.
        std::string bytes = Encode(Packet(e.declared, "<!DOCTYPE x [<!ENTITY a \"aaaa\">]>"),
                                   e.width, e.big, e.mark);
        PDF_XMP_S* record = nullptr;
        EXPECT_EQ(PDF_ERR_XMP_PARSE, PDF_XMP__New(&record, memory, bytes.data(), bytes.size()));
        EXPECT_EQ(nullptr, record);
    }
}

// The lengths are given explicitly because the bytes contain NULs. The mark selects the encoding
// and is not part of the result. A lone surrogate or a value such as 0x110000 becomes U+FFFD (ef
// bf bd), an incomplete last unit is dropped, and plain text passes unchanged.
TEST(PdfXmpEncoding, BrokenUnitsBecomeReplacementCharacters) {
    const struct {
        std::string bytes;
        std::string utf8;
    } rows[] = {
        {std::string("\xfe\xff\x00<\xd8\x00\x00>", 8), "<\xef\xbf\xbd>"},    // lone high surrogate
        {std::string("\xff\xfe<\x00>", 5), "<"},                             // a trailing half unit
        {std::string("\x00\x00\x00<\x00\x11\x00\x00", 8), "<\xef\xbf\xbd"},  // beyond U+10FFFF
        {"plain", "plain"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.utf8, PdfXmpToUtf8(row.bytes.data(), row.bytes.size()));
}

}  // namespace

}  // namespace pdf_xmp_encoding_test
