// PDF/A check of fonts: small broken font dictionaries, descendants and
// descriptors read from whole files, with and without each fix bit (codes,
// repairs and messages verbatim); the library's own fonts and programs pass,
// other programs are refused; corpus fonts are judged without a crash.
#include "pdfa/pdf_pdfa_font.h"

#include <gtest/gtest.h>
#include <pdf/pdf.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "document/pdf_file_images.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "metadata/pdf_pdfa_message.h"
#include "pdf_open_document.h"
#include "pdf_test_support.h"
#include "pdfa/pdf_pdfa_context.h"
#include "streams/pdf_stream.h"
#include "test_support.h"
#include "text/pdf_font.h"
#include "text/pdf_font_data.h"
#include "text/pdf_hidden_text_support.h"

namespace pdf_pdfa_font_test {

namespace {

using pdftest::Message;

// Short names for the levels used in the tables. Most rows run at k2B; k2U brings in the demand
// for a ToUnicode map, and k1B the tighter number range.
constexpr long k2B = PDF_PDFA_LEVEL_2B, k2U = PDF_PDFA_LEVEL_2U, k1B = PDF_PDFA_LEVEL_1B;
// Bits of the context's fix word. In the tables below kAdd supplies a missing Type or a standard
// descriptor, kUndefined removes unsupported keys, kInvalid removes corrupted entries that are not
// required, and kOptional drops a descriptor's Metadata. Not every finding can be repaired, so
// several rows set a bit and still expect a failure.
constexpr uint16_t kAdd = 0x01, kUndefined = 0x20, kInvalid = 0x40, kOptional = 0x100;

// A ToUnicode map for one-byte codes. Its five ranges cover 00 to FF without a gap: code 41 lies
// in <30> <6F>, 11 hex past the start, and so maps to 0100 + 11 = U+0111, while code 20 maps to
// itself. Simple fonts accept this map; a Type0 font refuses it because its codes are one byte
// wide.
const std::string kLatinExtendedA =
    "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
    "/CIDSystemInfo [ null ] def\n/CMapName /KV_Latin_XA def\n/CMapType 2 def\n"
    "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
    "5 beginbfrange\n"
    "<00> <2F> <0000>\n<30> <6F> <0100>\n<70> <AF> <0070>\n<B0> <EF> <0140>\n<F0> <FF> <00F0>\n"
    "endbfrange\n"
    "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";

// Uses the explicit length, since font programs and encoded maps contain zero bytes.
std::string Bytes(const unsigned char* data, uint64_t length) {
    return std::string(reinterpret_cast<const char*>(data), length);
}

std::string Flate(const std::string& data) {
    // compressBound gives the worst-case size, so the buffer is large enough for whatever compress
    // produces.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size,
             reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()));
    // compress has put the real length into size. Without this cut the unused rest of the buffer
    // would become part of the stream and of its Length.
    out.resize(size);
    return out;
}

// Length counts the data alone, not the line breaks around it. The extra entries go straight
// behind the number, so they must start with a space: Stream("x", " /Type /CMap") gives "<<
// /Length 1 /Type /CMap >>" and then the one byte between stream and endstream.
std::string Stream(const std::string& data, const std::string& extra = "") {
    return "<< /Length " + std::to_string(data.size()) + extra + " >>\nstream\n" + data +
           "\nendstream";
}

// A complete descriptor of the font "Foo" with `extra` entries appended.
std::string Descriptor(const std::string& extra = "", const std::string& flags = "32") {
    // The order of the entries matters, because kDescriptorWritten is compared with the written
    // dictionary as text. Flags 32 is Nonsymbolic and 4 is Symbolic; exactly one of the two has to
    // be set.
    return "<< /Type /FontDescriptor /FontName /Foo /Flags " + flags +
           " /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 700 /Descent -200 /CapHeight 700"
           " /StemV 80" +
           extra + " >>";
}

// A simple font "Foo" of `subtype` with metrics and descriptor 4.
std::string Simple(const std::string& subtype, const std::string& extra = "") {
    // Two widths fit the codes 32 and 33, since 33 - 32 + 1 = 2. Foo is not one of the standard 14
    // fonts, so it cannot do without the four metric entries. Callers must pass the descriptor as
    // their first extra, which becomes object 4.
    return "<< /Type /Font /Subtype /" + subtype +
           " /BaseFont /Foo /FirstChar 32 /LastChar 33 /Widths [500 600] /FontDescriptor 4 0 R" +
           extra + " >>";
}

// A Type0 font over descendant 4 (whose descriptor is 5).
std::string Type0(const std::string& extra = "") {
    // Callers must pass the descendant as the first extra and its descriptor as the second, which
    // makes them objects 4 and 5.
    return "<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H"
           " /DescendantFonts [4 0 R]" +
           extra + " >>";
}

// CIDToGIDMap is left out on purpose, so that a row can add a map, a wrong value or nothing. The
// entries are appended at the end and must start with a space.
std::string CidFont(const std::string& entries) {
    return "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo /FontDescriptor 5 0 R"
           " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>" +
           entries + " >>";
}

// The written forms of Descriptor() and CidFont("").
const std::string kDescriptorWritten =
    "<</Type/FontDescriptor/FontName/Foo/Flags 32/FontBBox[0 0 1000 1000]/ItalicAngle 0/Ascent "
    "700/Descent -200/CapHeight 700/StemV 80>>";
// What object 4 should look like once a repair has removed an added entry; the reference to the
// descriptor must come through unchanged.
const std::string kCidFontWritten =
    "<</Type/Font/Subtype/CIDFontType2/BaseFont/Foo/FontDescriptor 5 0 R/CIDSystemInfo<</Registry("
    "Adobe)/Ordering(Identity)/Supplement 0>>>>";

// These three prefix a message with the dictionary it speaks of, so that the tables spell out the
// rest of the text verbatim.
std::string Font(const std::string& text) { return "Font Dictionary " + text; }
std::string Desc(const std::string& text) { return "Font Descriptor Dictionary " + text; }
std::string Cid(const std::string& text) { return "CIDFont Dictionary " + text; }
// Logged for the Type0 font after the descendant's own message. Its code is -135 whatever the
// descendant failed with, while the returned status is the descendant's: a missing FontDescriptor
// returns -136 and still ends the log with this entry.
const Message kDescendantFailed{"Type 0 Font Dictionary entry 'DescendantFonts' is corrupted.",
                                -135, 91};

}  // namespace

// Runs the font check on small files built from text. Open replaces the fixture's file, Validate
// checks one object by its number, and RunRows joins the two with a comparison of status, log and
// written result. The log and the open file are shared by these helpers, so a new Open drops the
// messages and makes object pointers of the previous file invalid.
class PdfaFont : public pdftest::PdfTest {
  protected:
    // Reads a file of the catalog 1, an empty page tree 2, the font 3 and
    // `extras` from object 4 on, in place of the fixture's empty file.
    void Open(const std::string& font, const std::vector<std::string>& extras) {
        // Position in this list plus one is the object number, so the font is object 3 and the
        // first extra is object 4. The page tree is empty, since the tests reach the font by
        // number and not through a page.
        std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                            "<< /Type /Pages /Kids [] /Count 0 >>", font};
        objects.insert(objects.end(), extras.begin(), extras.end());
        OpenBytes(pdftest::ClassicFile(objects));
    }
    void OpenBytes(const std::string& bytes) {
        // The file can be null here, for instance after a read that failed.
        if (file) {
            // In a helper a failed ASSERT leaves only the helper; the calling test goes on.
            ASSERT_STATUS_OK(PDF_File__Delete(&file));
        }
        // The source reads from input, so the old file has to be deleted before its bytes are
        // replaced.
        input.bytes = pdftest::Bytes(bytes);
        ASSERT_STATUS_OK(PDF_File__New_Read(&file, memory, source, sink, 0));
        // Messages from reading the file are dropped, so what is logged later comes from the
        // check.
        log.messages.clear();
    }
    // The pointer belongs to the file that is open now and must not be kept across another Open or
    // OpenBytes.
    PDF_Object_S* Object(uint64_t number) {
        return PDF_Xref__Get_Object(file->mainSection->xref, number, 0);
    }
    std::string Written(uint64_t number) { return Write(PDF_Object__Get_Data(Object(number))); }
    // The context is built anew for one call, so neither level nor fix bits carry over to the next
    // one.
    long Validate(uint64_t number, long level, uint16_t fix) {
        PDF_PdfA_Context_S context{level, fix};
        return PDF_Font__PdfA_Validate_And_Fix(Object(number), file, &context, nullptr);
    }
    void ExpectMessages(const std::vector<Message>& expected, const std::string& where) {
        // This has to be fatal: the loop indexes both lists by the expected size and would run
        // past the end of a shorter log.
        ASSERT_EQ(expected.size(), log.messages.size()) << where << Logged();
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(expected[i].text, log.messages[i].text) << where;
            EXPECT_EQ(expected[i].code, log.messages[i].code) << expected[i].text;
            EXPECT_EQ(expected[i].severity, log.messages[i].severity) << expected[i].text;
        }
    }
    // Puts one message on a line as "text (code, severity)", so that a failing row shows what was
    // really logged.
    std::string Logged() const {
        std::string text;
        for (const auto& m : log.messages)
            text += "\n  " + m.text + " (" + std::to_string(m.code) + ", " +
                    std::to_string(m.severity) + ")";
        return text;
    }

    // One case of a table. The members from `after` on have defaults, so a row that expects an
    // unchanged font at level 2B can stop after its messages; one that sets the level must spell
    // out the two before it.
    struct Row {
        std::string font;
        // Objects from number 4 on, in order.
        std::vector<std::string> extras;
        uint16_t fix;
        // What the validation returns. It can differ from the code in the message: a corrupted
        // entry is logged with -135, but in many rows the call returns -137.
        long status;
        // The complete log in order. An entry that gets repaired is logged with severity 11, the
        // same finding without a repair with 91.
        std::vector<Message> messages;
        std::string after = "";  // written form of object `afterObject`; "" unchanged
        // The object to compare. Tables about descriptors and descendants set it to 4, because
        // repairs there change that object and not the font.
        uint64_t afterObject = 3;
        long level = k2B;
    };
    // Reads a fresh file for each row, so a repair made by one row cannot help the next.
    void RunRows(const std::vector<Row>& rows) {
        for (const auto& row : rows) {
            std::string where = "\nfont " + row.font + " fix " + std::to_string(row.fix);
            Open(row.font, row.extras);
            // Taken before the validation, because repairs change the dictionary in place.
            std::string before = Written(row.afterObject);
            log.messages.clear();
            EXPECT_STATUS(row.status, Validate(3, row.level, row.fix)) << where << Logged();
            ExpectMessages(row.messages, where);
            // An empty `after` still checks something: the object must be written exactly as
            // before, also when the validation failed.
            EXPECT_EQ(row.after.empty() ? before : row.after, Written(row.afterObject)) << where;
        }
    }
};

// Judges single entries of the font dictionary. Helvetica serves as the base because a standard
// font needs no metrics, so a row fails for the one entry it spoils.
TEST_F(PdfaFont, FontDictionaryEntries) {
    // Left without the closing brackets so that rows can append their entries.
    const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica";
    const Message unsupportedFoo{"Unsupported entry 'Foo' found in Font Dictionary.", -133, 91};
    // Some results are easy to break. An obsolete Name is removed even with no fix bit set. A Type
    // added under kAdd goes to the end of the dictionary. Under kUndefined each unknown key logs
    // its finding and then its removal. kInvalid drops a ToUnicode that is a direct value, but
    // does not help when the reference leads to something that is no stream; that row stays at
    // -137.
    RunRows({
        {helvetica + " >>", {}, 0, 0, {}},
        {helvetica + " /Name /F1 >>",
         {},
         0,
         0,
         {{Font("entry 'Name' was fixed: Is obsolete -> removed."), 0, 11}},
         "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"},
        {"<< /Subtype /Type1 /BaseFont /Helvetica >>",
         {},
         0,
         -136,
         {{Font("entry 'Type' is missing."), -136, 91}}},
        {"<< /Subtype /Type1 /BaseFont /Helvetica >>",
         {},
         kAdd,
         0,
         {{Font("entry 'Type' is missing."), -136, 11}},
         "<</Subtype/Type1/BaseFont/Helvetica/Type/Font>>"},
        {"<< /Type /Font /Subtype /MMType1 /BaseFont /Helvetica >>",
         {},
         0,
         -137,
         {{Font("entry 'Subtype' is corrupted: Unknown font type."), -135, 91}}},
        {"<< /Type /Font /Subtype 1 /BaseFont /Helvetica >>",
         {},
         0,
         -137,
         {{Font("entry 'Subtype' is corrupted: Entry must have name type value."), -135, 91}}},
        {"<< /Type /Font /Subtype /Type1 /BaseFont (Helvetica) >>",
         {},
         0,
         -137,
         {{Font("entry 'BaseFont' is corrupted: Entry must have name type value."), -135, 91}}},
        {helvetica + " /Foo 1 >>", {}, 0, -133, {unsupportedFoo}},
        {helvetica + " /Foo 1 /Bar 2 >>",
         {},
         kUndefined,
         0,
         {{"Unsupported entry 'Foo' found in Font Dictionary.", -133, 11},
          {Font("entry 'Foo' will be removed."), -133, 11},
          {"Unsupported entry 'Bar' found in Font Dictionary.", -133, 11},
          {Font("entry 'Bar' will be removed."), -133, 11}},
         "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"},
        {helvetica + " /Encoding 5 >>",
         {},
         0,
         -137,
         {{Font("entry 'Encoding' is corrupted: Must by of type 'Name' or 'Dictionary'."), -135,
           91}}},
        {helvetica + " /ToUnicode << >> >>",
         {},
         0,
         -137,
         {{Font("entry 'ToUnicode' is corrupted: Entry must have indirect value."), -135, 91}}},
        {helvetica + " /ToUnicode << >> >>",
         {},
         kInvalid,
         0,
         {{Font("entry 'ToUnicode' is corrupted: Entry must have indirect value."), -135, 11},
          {Font("entry 'ToUnicode' will be removed."), -137, 11}},
         "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"},
        {helvetica + " /ToUnicode 4 0 R >>",
         {"<< /Foo 1 >>"},
         kInvalid,
         -137,
         {{Font("entry 'ToUnicode' is corrupted: Must point to a 'Stream' object."), -135, 91}}},
        {helvetica + " /FirstChar 1.5 >>",
         {},
         0,
         -137,
         {{Font("entry 'FirstChar' is corrupted: Entry must have valid integer type value."), -135,
           91}}},
        {helvetica + " /Widths 4 >>",
         {},
         0,
         -137,
         {{Font("entry 'Widths' is corrupted: Entry must have array type value."), -135, 91}}},
        {helvetica + " /FontDescriptor << >> >>",
         {},
         0,
         -137,
         {{Font("entry 'FontDescriptor' is corrupted: Entry must have indirect value."), -135,
           91}}},
        {"<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H /DescendantFonts [] "
         ">>",
         {},
         0,
         -137,
         {{Font("entry 'DescendantFonts' is corrupted: Must be a one-element array."), -135, 91}}},
        {"<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H /DescendantFonts [5] "
         ">>",
         {},
         0,
         -137,
         {{"Entry 1 of DescendantFonts Array is corrupted: Entry must have dictionary type value.",
           -135, 91}}},
        // A Type that is no Font makes the object no font at all.
        {"<< /Type /Foo /Subtype /Type1 /BaseFont /Helvetica >>", {}, 0, -96, {}},
    });
}

// Rules that need several entries together: which are required, which exclude each other, and
// whether the numbers agree.
TEST_F(PdfaFont, WholeFontRules) {
    // Three of the four metric entries, without FontDescriptor. That is too many for a Type0 font
    // and too few for Helvetica, which must have all four or none.
    const std::string metrics = " /FirstChar 32 /LastChar 33 /Widths [278 278]";
    // The numbers are checked against each other: codes 32 to 34 need 34 - 32 + 1 = 3 widths, so
    // an array of two fails, as does a FirstChar of 33 with a LastChar of 32. These findings
    // return -135, the code of their message. kAdd cannot complete a font that has FirstChar
    // alone; a missing descriptor is made only when the other three entries exist.
    RunRows({
        {"<< /Type /Font /BaseFont /Helvetica >>",
         {},
         0,
         -136,
         {{Font("entry 'Subtype' is missing."), -136, 91}}},
        {"<< /Type /Font /Subtype /TrueType >>",
         {},
         0,
         -136,
         {{Font("entry 'BaseFont' is missing."), -136, 91}}},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Foo >>",
         {},
         0,
         -136,
         {{"'FirstChar', 'LastChar', 'Widths', and 'FontDescriptor' are required but missing.",
           -136, 91}}},
        {Type0(metrics),
         {CidFont(" /CIDToGIDMap /Identity"), Descriptor()},
         0,
         -135,
         {{"'FirstChar', 'LastChar', 'Widths', and 'FontDescriptor' are not valid for Type 0 "
           "Fonts.",
           -135, 91}}},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 >>",
         {},
         kAdd,
         -136,
         {{"'FirstChar', 'LastChar', 'Widths', and 'FontDescriptor' must all be present or all be "
           "absent (for standard 14 fonts).",
           -136, 91}}},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica" + metrics + " >>",
         {},
         0,
         -136,
         {{"'FirstChar', 'LastChar', 'Widths', and 'FontDescriptor' must all be present or all be "
           "absent (for standard 14 fonts).",
           -136, 91}}},
        {"<< /Type /Font /Subtype /Type0 /BaseFont /Foo /DescendantFonts [4 0 R] >>",
         {CidFont("")},
         0,
         -136,
         {{Font("entry 'Encoding' is missing."), -136, 91}}},
        {"<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H >>",
         {},
         0,
         -136,
         {{Font("entry 'DescendantFonts' is missing."), -136, 91}}},
        {Simple("Type1", " /DescendantFonts [5 0 R]"),
         {Descriptor(), "<< /Type /Font >>"},
         0,
         -134,
         {{Font("entry 'DescendantFonts' is illegal: Only valid for Type 0 fonts."), -134, 91}}},
        {"<< /Type /Font /Subtype /Type3 /FirstChar 0 /LastChar 0 /Widths [0] /FontDescriptor 4 0 "
         "R >>",
         {Descriptor()},
         0,
         -142,
         {{"Unsupported entry 'SubType' found in Font Dictionary: Validation of font types other "
           "than Type1, TrueType, or Type0 is not supported.",
           -142, 91}}},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Foo /FirstChar 33 /LastChar 32 /Widths [1 2] "
         "/FontDescriptor 4 0 R >>",
         {Descriptor()},
         0,
         -135,
         {{Font("entry 'FirstChar, LastChar' is corrupted: Valud of FirstChar is larger than the "
                "value of LastChar."),
           -135, 91}}},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Foo /FirstChar 32 /LastChar 34 /Widths [1 2] "
         "/FontDescriptor 4 0 R >>",
         {Descriptor()},
         0,
         -135,
         {{Font("entry 'Widths' is corrupted: Size of Widths array does not match the number of "
                "entries as specified by FirstChar and LastChar."),
           -135, 91}}},
        {Simple("Type1"), {Descriptor()}, 0, 0, {}},
        {Simple("TrueType"), {Descriptor()}, 0, 0, {}},
    });
}

// Which Encoding values are accepted depends on the font type, on the Symbolic flag in the
// descriptor and on the level.
TEST_F(PdfaFont, Encodings) {
    // Expected at level 2U when the encoding is StandardEncoding, by name or as BaseEncoding, and
    // no ToUnicode map is given.
    const Message needsMap{
        Font("entry 'ToUnicode' is missing: Desired PDF/A conformance level requires ToUnicode "
             "mapping."),
        -136, 91};
    // The same Type1 font with StandardEncoding passes at 2B, fails at 2U and passes at 2U again
    // once object 5 supplies a map. MacExpertEncoding passes at 2U without one. Flags 4 marks a
    // TrueType font as Symbolic, which rules out an Encoding. For Type0 fonts Identity-H and
    // Identity-V are accepted, while another predefined name or a CMap stream ends in -142. Inside
    // an encoding dictionary kUndefined removes Differences, but not the unknown key Foo with a
    // number.
    RunRows({
        {Simple("Type1", " /Encoding /WinAnsiEncoding"), {Descriptor()}, 0, 0, {}},
        {Simple("TrueType", " /Encoding /MacRomanEncoding"), {Descriptor()}, 0, 0, {}},
        {Simple("TrueType", " /Encoding /WinAnsiEncoding"),
         {Descriptor("", "4")},
         0,
         -134,
         {{Font("entry 'Encoding' is illegal: Symbolic TrueType font should not specify Encoding "
                "entry."),
           -134, 91}}},
        {Simple("TrueType", " /Encoding /StandardEncoding"),
         {Descriptor()},
         0,
         -134,
         {{Font("entry 'Encoding' is illegal."), -134, 91}}},
        {Simple("Type1", " /Encoding /StandardEncoding"), {Descriptor()}, 0, 0, {}},
        {Simple("Type1", " /Encoding /StandardEncoding"),
         {Descriptor()},
         0,
         -136,
         {needsMap},
         "",
         3,
         k2U},
        {Simple("Type1", " /Encoding /MacExpertEncoding"), {Descriptor()}, 0, 0, {}, "", 3, k2U},
        {Simple("Type1", " /Encoding /StandardEncoding /ToUnicode 5 0 R"),
         {Descriptor(), Stream(kLatinExtendedA)},
         0,
         0,
         {},
         "",
         3,
         k2U},
        {Type0(), {CidFont(" /CIDToGIDMap /Identity"), Descriptor()}, 0, 0, {}},
        {"<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-V /DescendantFonts [4 "
         "0 R] >>",
         {CidFont(" /CIDToGIDMap /Identity"), Descriptor()},
         0,
         0,
         {}},
        {"<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /UniGB-UCS2-H /DescendantFonts "
         "[4 0 R] >>",
         {CidFont(" /CIDToGIDMap /Identity"), Descriptor()},
         0,
         -142,
         {{"Unsupported entry 'Encoding' found in Font Dictionary: So far only predefined CMaps "
           "'Identity-H' and 'Identity-V' are supported.",
           -142, 91}}},
        {"<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding 6 0 R /DescendantFonts [4 0 R] "
         ">>",
         {CidFont(" /CIDToGIDMap /Identity"), Descriptor(), Stream("x", " /Type /CMap")},
         0,
         -142,
         {{"Unsupported entry 'Encoding' found in Font Dictionary: Validation of CMap "
           "dictionaries is not yet supported.",
           -142, 91}}},
        {Simple("Type1", " /Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding >>"),
         {Descriptor()},
         0,
         0,
         {}},
        {Simple("Type1", " /Encoding << /Type /Encoding /BaseEncoding /StandardEncoding >>"),
         {Descriptor()},
         0,
         -136,
         {needsMap},
         "",
         3,
         k2U},
        {Simple("Type1", " /Encoding << /Type /Foo >>"),
         {Descriptor()},
         0,
         -135,
         {{"Encoding entry 'Type' is corrupted: Value must be 'Encoding'.", -135, 91}}},
        {Simple("Type1", " /Encoding << /BaseEncoding (WinAnsiEncoding) >>"),
         {Descriptor()},
         0,
         -135,
         {{"Encoding entry 'BaseEncoding' is corrupted: Entry must have name type value.", -135,
           91}}},
        {Simple("Type1", " /Encoding << /Differences [32 /space] >>"),
         {Descriptor()},
         0,
         -133,
         {{"Unsupported entry 'Differences' found in Encoding.", -133, 91}}},
        {Simple("Type1",
                " /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [32 /space] >>"),
         {Descriptor()},
         kUndefined,
         0,
         {{"Unsupported entry 'Differences' found in Encoding.", -133, 11},
          {"Encoding entry 'Differences' will be removed.", -133, 11}},
         "<</Type/Font/Subtype/Type1/BaseFont/Foo/FirstChar 32/LastChar 33/Widths[500 "
         "600]/FontDescriptor 4 0 R/Encoding<</BaseEncoding/WinAnsiEncoding>>>>"},
        {Simple("Type1", " /Encoding << /Foo 1 >>"),
         {Descriptor()},
         kUndefined,
         -142,
         {{"Unsupported entry 'Foo' found in Encoding.", -142, 91}}},
        {Simple("Type1", " /Encoding << /Foo [] >>"), {Descriptor()}, 0, 0, {}},
        {Simple("TrueType", " /Encoding << /Foo [] >>"),
         {Descriptor()},
         0,
         -134,
         {{"Encoding entry 'Foo' is illegal.", -134, 91}}},
    });
}

// Judges the entries of the font descriptor through a font that is itself in order, so that the
// findings come from object 4.
TEST_F(PdfaFont, DescriptorEntries) {
    // Kept apart because two rows use it, once as an error and once with the repair; Desc puts the
    // dictionary's name in front.
    const std::string stretchText =
        "entry 'FontStretch' is corrupted: Must have one of the following values: "
        "'UltraCondensed', 'ExtraCondensed', 'Condensed', 'SemiCondensed', 'Normal', "
        "'SemiExpanded', 'Expanded', 'ExtraExpanded', 'UltraExpanded'.";
    // A complete descriptor except for Type, so the missing Type is its single fault.
    const std::string bare =
        "<< /FontName /Foo /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 700 "
        "/Descent -200 /CapHeight 700 /StemV 80 >>";
    // Puts the descriptor under test in object 4 and a stream that is no font program in object 5,
    // where FontFile, FontFile2, FontFile3 and Metadata can point. The result is compared on
    // object 4.
    auto row = [&](const std::string& descriptor, uint16_t fix, long status,
                   std::vector<Message> messages, const std::string& after = "", long level = k2B) {
        // Row is filled by position, so the 4 for afterObject has to be written out to reach the
        // level behind it.
        return Row{Simple("Type1"),
                   {descriptor, Stream("not a font program")},
                   fix,
                   status,
                   std::move(messages),
                   after,
                   4,
                   level};
    };
    // Flags 36 is 4 + 32, both Symbolic and Nonsymbolic, and 0 is neither; both fail. 8388640 is
    // 8388608 + 32 and fails on the undefined high bit. A Leading of 40000 is above 32767: it
    // passes at 2B, and at 1B it is corrupted and removed under kInvalid. Entries are judged
    // before missing ones are looked for, so a descriptor with just Type and a three-number
    // FontBBox reports the rectangle. kInvalid removes optional entries such as StemH, but a bad
    // Flags or StemV stays a failure, because these are required.
    RunRows({
        row(bare, 0, -136, {{Desc("entry 'Type' is missing."), -136, 91}}),
        row(bare, kAdd, 0, {{Desc("entry 'Type' is missing."), -136, 11}},
            "<</FontName/Foo/Flags 32/FontBBox[0 0 1000 1000]/ItalicAngle 0/Ascent 700/Descent "
            "-200/CapHeight 700/StemV 80/Type/FontDescriptor>>"),
        row("<< /Type /Foo >>", 0, -137,
            {{Desc("entry 'Type' is corrupted: Value must be 'FontDescriptor'."), -135, 91}}),
        row("<< /Type /FontDescriptor /FontName /Bar >>", 0, -137,
            {{Desc("entry 'FontName' is corrupted: Differs from font's BaseFont name."), -135,
              91}}),
        row(Descriptor("", "8388640"), 0, -137,
            {{Desc("entry 'Flags' is corrupted: Undefined bit set."), -135, 91}}),
        row(Descriptor("", "36"), 0, -137,
            {{Desc("entry 'Flags' is corrupted: Exactly one of the two flags 'Symbolic' and "
                   "'Nonsymbolic' must be set."),
              -135, 91}}),
        row(Descriptor("", "0"), kInvalid, -137,
            {{Desc("entry 'Flags' is corrupted: Exactly one of the two flags 'Symbolic' and "
                   "'Nonsymbolic' must be set."),
              -135, 91}}),
        // Every defined bit with Symbolic alone.
        row(Descriptor("", "458831"), 0, 0, {}),
        row(Descriptor("", "(32)"), 0, -137,
            {{Desc("entry 'Flags' is corrupted: Entry must have valid integer type value."), -135,
              91}}),
        row("<< /Type /FontDescriptor /FontBBox [0 0 1000] >>", 0, -137,
            {{Desc("entry 'FontBBox' is corrupted: Entry value must define a rectangle."), -135,
              91}}),
        // PDF/A-1 numbers stay within 16 bits.
        row(Descriptor(" /Leading 40000"), kInvalid, 0, {}),
        row(Descriptor(" /Leading 40000"), kInvalid, 0,
            {{Desc("entry 'Leading' is corrupted: Entry must have valid number type value."), -135,
              11},
             {Desc("entry 'Leading' will be removed."), -137, 11}},
            kDescriptorWritten, k1B),
        row("<< /Type /FontDescriptor /FontBBox [0 0 40000 1000] >>", 0, -137,
            {{"Entry 3 of Rectangle Array is corrupted: Entry must have valid number type value.",
              -135, 91},
             {Desc("entry 'FontBBox' is corrupted: Entry value must define a rectangle."), -135,
              91}},
            "", k1B),
        row("<< /Type /FontDescriptor /StemV /Foo >>", kInvalid, -137,
            {{Desc("entry 'StemV' is corrupted: Entry must have valid number type value."), -135,
              91}}),
        row(Descriptor(" /FontFamily /Foo"), 0, -137,
            {{Desc("entry 'FontFamily' is corrupted: Entry must have string type value."), -135,
              91}}),
        row(Descriptor(" /FontFamily /Foo /FontStretch (Condensed) /FontWeight 450 /StemH /x"),
            kInvalid, 0,
            {{Desc("entry 'FontFamily' is corrupted: Entry must have string type value."), -135,
              11},
             {Desc("entry 'FontFamily' will be removed."), -137, 11},
             {Desc(stretchText), -135, 11},
             {Desc("entry 'FontStretch' will be removed."), -137, 11},
             {Desc("entry 'FontWeight' is corrupted: Must have one of the following values: 100, "
                   "200, 300, 400, 500, 600, 700, 800, 900."),
              -135, 11},
             {Desc("entry 'FontWeight' will be removed."), -137, 11},
             {Desc("entry 'StemH' is corrupted: Entry must have valid number type value."), -135,
              11},
             {Desc("entry 'StemH' will be removed."), -137, 11}},
            kDescriptorWritten),
        row(Descriptor(" /FontFamily (Foo) /FontStretch /Condensed /FontWeight 700 /Leading 10 "
                       "/XHeight 500 /StemH 20 /AvgWidth 500 /MaxWidth 900 /MissingWidth 250"),
            0, 0, {}),
        row(Descriptor(" /FontStretch (Condensed)"), 0, -137, {{Desc(stretchText), -135, 91}}),
        row(Descriptor(" /FontFile 5 0 R"), 0, -142,
            {{"Unsupported entry 'FontFile' found in Font Descriptor Dictionary: Validation of "
              "FontFile streams is not yet supported.",
              -142, 91}}),
        row(Descriptor(" /FontFile 5 0 R"), kUndefined, 0,
            {{Desc("entry 'FontFile' will be removed."), -142, 11}}, kDescriptorWritten),
        row(Descriptor(" /FontFile2 5 0 R"), 0, -134,
            {{Desc("entry 'FontFile2' is illegal: Not allowed for non-TrueType-fonts."), -134,
              91}}),
        row(Descriptor(" /FontFile3 5 0 R"), 0, -142,
            {{"Unsupported entry 'FontFile3' found in Font Descriptor Dictionary: Validation of "
              "FontFile streams is not yet supported.",
              -142, 91}}),
        row(Descriptor(" /FontFile3 5 0 R"), kInvalid, 0,
            {{Desc("entry 'FontFile3' will be removed."), -142, 11}}, kDescriptorWritten),
        row(Descriptor(" /CharSet (/a/b)"), kUndefined | kInvalid, -142,
            {{"Unsupported entry 'CharSet' found in Font Descriptor Dictionary.", -142, 91}}),
        row(Descriptor(" /Style << /Panose <00> >>"), kUndefined, -133,
            {{"Unsupported entry 'Style' found in Font Descriptor Dictionary.", -133, 91}}),
        row(Descriptor(" /Metadata 5 0 R"), kOptional, 0, {}, kDescriptorWritten, k1B),
        row(Descriptor(" /Metadata 5 0 R"), kOptional, 0, {}),
        row(Descriptor(" /Metadata 5 0 R"), 0, 0, {}, "", k1B),
        row("<< /Type /FontDescriptor /FontName /Foo /FontBBox [0 0 1 1] >>", 0, -136,
            {{Desc("entry 'Flags' is missing."), -136, 91}}),
        row("<< /Type /FontDescriptor /FontName /Foo /Flags 32 /FontBBox [0 0 1 1] /ItalicAngle 0 "
            "/Ascent 1 /Descent 1 /CapHeight 1 >>",
            0, -136, {{Desc("entry 'StemV' is missing."), -136, 91}}),
    });
}

// The font type decides which program key is allowed. In a TrueType font FontFile is illegal with
// -134, while FontFile2 is the right key but holds an unknown program and gives -142.
TEST_F(PdfaFont, DescriptorProgramsByFontType) {
    const std::string program = Stream("not a font program");
    // The row with a direct dictionary shows that the value's type is judged first: being no
    // stream, it fails with -137 and not with -142. In the last row kUndefined removes the entry
    // and the font passes without a program.
    RunRows({
        {Simple("TrueType"),
         {Descriptor(" /FontFile 5 0 R"), program},
         0,
         -134,
         {{Desc("entry 'FontFile' is illegal: Not allowed for non-Type-1-fonts."), -134, 91}}},
        {Simple("TrueType"),
         {Descriptor(" /FontFile2 5 0 R"), program},
         0,
         -142,
         {{"Unsupported entry 'FontFile2' found in Font Descriptor Dictionary: Validation of "
           "FontFile streams is not yet supported.",
           -142, 91}}},
        {Simple("TrueType"),
         {Descriptor(" /FontFile2 << /Length 0 >>")},
         0,
         -137,
         {{Desc("entry 'FontFile2' is corrupted: Entry must have stream type value."), -135, 91}}},
        {Simple("TrueType"),
         {Descriptor(" /FontFile2 5 0 R"), program},
         kUndefined,
         0,
         {{Desc("entry 'FontFile2' will be removed."), -142, 11}},
         kDescriptorWritten,
         4},
    });
}

// A standard font is allowed to have no metrics, and this is what the repair falls back on: if the
// descriptor cannot be mended, the four metric entries go and the font is valid again.
TEST_F(PdfaFont, StandardFontWithFailingDescriptorLosesItsMetricsUnderInvalidBit) {
    const std::string font =
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 33 /Widths "
        "[278 278] /FontDescriptor 4 0 R /Encoding /WinAnsiEncoding >>";
    // Complete apart from Flags, where 36 = 4 + 32 sets both Symbolic and Nonsymbolic.
    const std::string descriptor =
        "<< /Type /FontDescriptor /FontName /Helvetica /Flags 36 /FontBBox [0 0 1 1] "
        "/ItalicAngle 0 /Ascent 1 /Descent 1 /CapHeight 1 /StemV 1 >>";
    // Keeps severity 91 in the repaired case too. The descriptor itself is not mended; the repair
    // happens afterwards in the font dictionary, so an error in the log does not mean that the
    // call failed.
    const Message flags{Desc("entry 'Flags' is corrupted: Exactly one of the two flags 'Symbolic' "
                             "and 'Nonsymbolic' must be set."),
                        -135, 91};
    // The four entries have to go together, since a standard font with some of them would break
    // the all-or-none rule. Encoding is not one of them and stays. Foo is no standard font and has
    // no such way out, so it returns the descriptor's -137 under the same bit.
    RunRows({
        {font, {descriptor}, 0, -137, {flags}},
        {font,
         {descriptor},
         kInvalid,
         0,
         {flags,
          {Font("entry 'FirstChar' will be removed."), -137, 11},
          {Font("entry 'LastChar' will be removed."), -137, 11},
          {Font("entry 'Widths' will be removed."), -137, 11},
          {Font("entry 'FontDescriptor' will be removed."), -137, 11}},
         "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>"},
        // Another font keeps failing with the descriptor's code.
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Foo /FirstChar 32 /LastChar 33 /Widths [1 1] "
         "/FontDescriptor 4 0 R >>",
         {"<< /Type /FontDescriptor /FontName /Foo /Flags 36 >>"},
         kInvalid,
         -137,
         {flags}},
    });
}

// Checks the CIDFont below a Type0 font. The validation starts at the Type0 font, object 3, and
// the repairs are looked for in the descendant, object 4.
TEST_F(PdfaFont, DescendantCidFont) {
    // Logged with the descendant's prefix, ahead of the message of the Type0 font.
    const Message required{Cid("entry 'FontDescriptor' is missing: Required but missing."), -136,
                           91};
    // Fixes the numbering: the descendant is object 4, a valid descriptor is object 5, and what
    // `more` holds starts at object 6.
    auto row = [&](const std::string& cid, std::vector<std::string> more, uint16_t fix, long status,
                   std::vector<Message> messages, const std::string& after = "") {
        std::vector<std::string> extras = {cid, Descriptor()};
        extras.insert(extras.end(), more.begin(), more.end());
        return Row{Type0(), extras, fix, status, std::move(messages), after, 4};
    };
    // The library's array holds the map in its encoded form, so it is written out as it is and
    // needs the FlateDecode filter. A row below gives the same bytes without the filter and is
    // refused.
    const std::string ownMap = Stream(Bytes(g_pucCIDToGIDGenericCID, g_pucCIDToGIDGenericCIDLength),
                                      " /Filter /FlateDecode");
    // With no fix bit the descendant's check stops at the first unsupported key: the row with DW
    // and W logs DW alone. The row that loses W under kUndefined passes with no CIDToGIDMap left,
    // so the map is not required here. A failing row ends with kDescendantFailed, while its status
    // remains the descendant's own, for example -133 for DW or -142 for an unknown map.
    RunRows({
        row(CidFont(" /CIDToGIDMap /Identity"), {}, 0, 0, {}),
        row(CidFont(" /CIDToGIDMap 6 0 R"), {ownMap}, 0, 0, {}),
        row(CidFont(" /CIDToGIDMap /Foo"), {}, 0, -137,
            {{Cid("entry 'CIDToGIDMap' is corrupted: If the value is of type Name it must be "
                  "equal to 'Identity'."),
              -135, 91},
             kDescendantFailed}),
        row(CidFont(" /CIDToGIDMap 1"), {}, 0, -137,
            {{Cid("entry 'CIDToGIDMap' is corrupted: The value must be a Name or a Stream."), -135,
              91},
             kDescendantFailed}),
        // The same bytes decoded, or another map, are no map of ours.
        row(CidFont(" /CIDToGIDMap 6 0 R"),
            {Stream(Flate(std::string(4, '\0')), " /Filter /FlateDecode")}, kInvalid, -142,
            {{"Unsupported entry 'CIDToGIDMap' found in CIDFont Dictionary: Validation of "
              "CIDToGIDMap streams is not yet supported.",
              -142, 91},
             kDescendantFailed}),
        row(CidFont(" /CIDToGIDMap 6 0 R"),
            {Stream(Bytes(g_pucCIDToGIDGenericCID, g_pucCIDToGIDGenericCIDLength))}, 0, -142,
            {{"Unsupported entry 'CIDToGIDMap' found in CIDFont Dictionary: Validation of "
              "CIDToGIDMap streams is not yet supported.",
              -142, 91},
             kDescendantFailed}),
        row("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo /CIDToGIDMap /Identity "
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>",
            {}, 0, -136, {required, kDescendantFailed}),
        row("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo /FontDescriptor 5 0 R >>", {}, 0,
            -136,
            {{Cid("entry 'CIDSystemInfo' is missing: Required but missing."), -136, 91},
             kDescendantFailed}),
        row("<< /Type /Font /Subtype /CIDFontType1 /BaseFont /Foo >>", {}, 0, -137,
            {{Cid("entry 'Subtype' is corrupted: Must be 'CIDFontType0' or 'CIDFontType2'."), -135,
              91},
             kDescendantFailed}),
        row("<< /Type /Foo /Subtype /CIDFontType2 >>", {}, 0, -137,
            {{Font("entry 'Type' is corrupted: Value must be 'Font'."), -135, 91},
             kDescendantFailed}),
        row("<< /Subtype /CIDFontType2 /BaseFont /Foo /FontDescriptor 5 0 R /CIDSystemInfo << "
            "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>",
            {}, 0, -136, {{Font("entry 'Type' is missing."), -136, 91}, kDescendantFailed}),
        row("<< /Subtype /CIDFontType2 /BaseFont /Foo /FontDescriptor 5 0 R /CIDSystemInfo << "
            "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>",
            {}, kAdd, 0, {{Font("entry 'Type' is missing."), -136, 11}},
            "<</Subtype/CIDFontType2/BaseFont/Foo/FontDescriptor 5 0 R/CIDSystemInfo<</Registry("
            "Adobe)/Ordering(Identity)/Supplement 0>>/Type/Font>>"),
        row(CidFont(" /DW 1000 /W [0 [500]]"), {}, 0, -133,
            {{"Unsupported entry 'DW' found in CIDFont Dictionary.", -133, 91}, kDescendantFailed}),
        row(CidFont(" /W [0 [500]]"), {}, kUndefined, 0,
            {{"Unsupported entry 'W' found in CIDFont Dictionary.", -133, 11},
             {Cid("entry 'W' will be removed."), -133, 11}},
            kCidFontWritten),
        row("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo /FontDescriptor 5 0 R "
            "/CIDSystemInfo << /Registry 1 >> >>",
            {}, 0, -137,
            {{"CIDSystemInfo Dictionary entry 'Registry' is corrupted: Must by of type string.",
              -135, 91},
             kDescendantFailed}),
        row("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo /FontDescriptor 5 0 R "
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement (0) >> >>",
            {}, 0, -137,
            {{"CIDSystemInfo Dictionary entry 'Supplement' is corrupted: Must by of type integer.",
              -135, 91},
             kDescendantFailed}),
        row("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo /FontDescriptor 5 0 R "
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 /Foo 1 >> >>",
            {}, 0, -135,
            {{Cid("entry 'CIDSystemInfo' is corrupted: CIDSystemInfo dictionary contains "
                  "additional entries."),
              -135, 91},
             kDescendantFailed}),
        row("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo /FontDescriptor 5 0 R "
            "/CIDSystemInfo << /Registry (Adobe) /Supplement 0 >> >>",
            {}, 0, -136,
            {{"CIDSystemInfo Dictionary entry 'Ordering' is missing.", -136, 91},
             kDescendantFailed}),
        // A descendant's program is never removed, whatever the bits.
        row(CidFont(" /CIDToGIDMap /Identity"), {}, 0, 0, {}),
    });
    // Written out by hand because the row helper supplies a plain descriptor, and this case needs
    // one with a FontFile2 in object 6.
    Open(Type0(),
         {CidFont(" /CIDToGIDMap /Identity"), Descriptor(" /FontFile2 6 0 R"), Stream("not ours")});
    // 0x1FFF sets all 13 fix bits. For the simple fonts above, a single bit was enough to drop an
    // unknown program.
    EXPECT_STATUS(-142, Validate(3, k2B, 0x1FFF)) << Logged();
}

// The width of the codes in the map has to suit the font: simple fonts use one byte, Type0 fonts
// with Identity-H use two.
TEST_F(PdfaFont, ToUnicodeMapsAreCheckedByCodeWidth) {
    // Maps two-byte codes 0000 to FFFF onto themselves, so the code 0041 means U+0041. It passes
    // for the Type0 font and is refused for the Type1 font; kLatinExtendedA behaves the other way
    // round.
    const std::string identity =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo <<\n/Registry (Adobe)\n/Ordering (UCS)\n/Supplement 0\n>> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
        "1 beginbfrange\n<0000> <FFFF> <0000>\nendbfrange\n"
        "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";
    // The map is object 5 for a simple font, behind its descriptor, and object 6 for a Type0 font,
    // behind descendant and descriptor. The Flate row shows that the decoded content is what
    // counts.
    const struct {
        std::string font;
        std::vector<std::string> extras;
        long status;
    } rows[] = {
        {Simple("Type1", " /ToUnicode 5 0 R"), {Descriptor(), Stream(kLatinExtendedA)}, 0},
        {Simple("Type1", " /ToUnicode 5 0 R"), {Descriptor(), Stream(identity)}, -135},
        {Simple("TrueType", " /ToUnicode 5 0 R"),
         {Descriptor(), Stream(Flate(kLatinExtendedA), " /Filter /FlateDecode")},
         0},
        {Type0(" /ToUnicode 6 0 R"),
         {CidFont(" /CIDToGIDMap /Identity"), Descriptor(), Stream(identity)},
         0},
        {Type0(" /ToUnicode 6 0 R"),
         {CidFont(" /CIDToGIDMap /Identity"), Descriptor(), Stream(kLatinExtendedA)},
         -135},
    };
    for (const auto& row : rows) {
        Open(row.font, row.extras);
        // Level 2U with no fix bits, so a map that does not suit the font is reported and not
        // removed.
        EXPECT_STATUS(row.status, Validate(3, k2U, 0)) << row.font << Logged();
        if (row.status == 0) {
            EXPECT_TRUE(log.messages.empty()) << Logged();
            continue;
        }
        // The map's own finding first, then the font's.
        ASSERT_LE(2u, log.messages.size()) << Logged();
        EXPECT_EQ(Font("entry 'ToUnicode' is corrupted."), log.messages.back().text);
        EXPECT_EQ(-135, log.messages.back().code);
        EXPECT_EQ(91, log.messages.back().severity);
    }
}

// With FirstChar, LastChar and Widths present, kAdd fills in the missing FontDescriptor of a
// standard font from the library's own metrics.
TEST_F(PdfaFont, StandardDescriptorIsMadeUnderAddBit) {
    Open(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold /FirstChar 32 /LastChar 33 "
        "/Widths [600 600] /Encoding /WinAnsiEncoding >>",
        {});
    // Counted before the repair, because the descriptor is to be a new indirect object and the
    // table must grow by exactly one.
    uint64_t before = PDF_Xref__Number_Of_Objects(file->mainSection->xref);
    EXPECT_STATUS_OK(Validate(3, k2B, kAdd)) << Logged();
    // Unlike an added Type, the new descriptor is not announced in the log.
    EXPECT_TRUE(log.messages.empty()) << Logged();
    EXPECT_EQ(before + 1, PDF_Xref__Number_Of_Objects(file->mainSection->xref));
    auto* font = static_cast<PDF_Dictionary_S*>(PDF_Object__Get_Data(Object(3))->data);
    // FontDescriptor must be a reference, as a direct value is refused, so the object behind it is
    // fetched here.
    PDF_Object_S* made =
        PDF_Data_Object__Get_Referenced_Object(PDF_Dictionary__Get_Value(font, "FontDescriptor"));
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(PDF_OBJECT_FONT_DESCRIPTOR, PDF_Object__Type(made));
    // The standard metrics, exactly as the library writes them for this face.
    PDF_Dictionary_S* expected = nullptr;
    // Built by the library from the same record, so the comparison covers all entries without
    // listing the metrics in the test.
    ASSERT_STATUS_OK(PDF_Font__Create_Font_Descriptor_Dict(
        PDF_Font__Get_Standard_Font_Descriptor("Courier-Bold"), "Courier-Bold", file, &expected));
    EXPECT_EQ(0, PDF_Dictionary__Compare(
                     expected, static_cast<PDF_Dictionary_S*>(PDF_Object__Get_Data(made)->data)));
    // This dictionary was made for the comparison and belongs to no object of the file, so the
    // test has to release it.
    PDF_Dictionary__Delete(&expected, file, PDF_DELETE_RELEASE);
    // The font now passes unchanged.
    log.messages.clear();
    // Run without fix bits to show that the repaired font needs no further help.
    EXPECT_STATUS_OK(Validate(3, k2B, 0)) << Logged();
}

// Every allocation of the repair refused in turn: -7, the font as it was or
// complete, and nothing left allocated once the file is released.
TEST(PdfaFontMemory, StandardDescriptorCreationSurvivesRefusedAllocations) {
    // Symbol is a standard font with one code, 32 to 32, and so one width. The descriptor is
    // missing, which makes the validation below create it.
    const std::string bytes = pdftest::ClassicFile(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /FirstChar 32 /LastChar 32 /Widths "
         "[250] >>"});
    // There is no upper bound in the loop head. The loop ends in the first round whose refused
    // allocation lies beyond those the validation makes.
    for (size_t refused = 1;; ++refused) {
        // Everything is rebuilt in each round, so a round starts from an unrepaired font and its
        // own empty count of live blocks.
        paperon::test::CountingAllocator allocator;
        paperon::test::ByteSource input;
        input.bytes = pdftest::Bytes(bytes);
        PDF_Memory_S* memory = nullptr;
        PDF_Read_Data_S* source = nullptr;
        PDF_File_S* file = nullptr;
        ASSERT_STATUS_OK(PDF_Memory_New(&memory, paperon::test::CountingAllocator::alloc,
                                        &allocator, paperon::test::CountingAllocator::free,
                                        &allocator));
        ASSERT_STATUS_OK(PDF_Read_Data_New(&source, memory, pdftest::ReadBytes, &input, nullptr));
        ASSERT_STATUS_OK(PDF_File__New_Read(&file, memory, source, nullptr, 0));
        PDF_Object_S* font = PDF_Xref__Get_Object(file->mainSection->xref, 3, 0);
        // Fetched before failAt is set, so whatever this call allocates is not among the refused
        // allocations.
        ASSERT_NE(nullptr, PDF_Object__Get_Data(font));
        // Counts on from the calls made so far: after 40 calls, with refused at 3, the 43rd call
        // is the one that fails.
        allocator.failAt = allocator.calls + refused;
        PDF_PdfA_Context_S context{k2B, kAdd};
        long status = PDF_Font__PdfA_Validate_And_Fix(font, file, &context, nullptr);
        // Has to be worked out before failAt is cleared and before the deletions can raise the
        // number of calls.
        bool reached = allocator.calls >= allocator.failAt;
        // Refusal is switched off before the cleanup, so the deletions are tested for leaks and
        // not for lack of memory.
        allocator.failAt = 0;
        auto* dictionary = static_cast<PDF_Dictionary_S*>(PDF_Object__Get_Data(font)->data);
        // Read while the file still exists, as the dictionary goes with it. Fetching it also shows
        // that the font can still be used after a refused allocation.
        bool hasDescriptor = PDF_Dictionary__Get_Value(dictionary, "FontDescriptor") != nullptr;
        EXPECT_STATUS_OK(PDF_File__Delete(&file));
        EXPECT_STATUS_OK(PDF_Read_Data_Delete(&source, memory));
        // Memory goes last, because the deletion of the source still needs it.
        EXPECT_STATUS_OK(PDF_Memory_Delete(&memory));
        EXPECT_TRUE(allocator.live.empty()) << allocator.live.size() << " blocks at " << refused;
        // The validation ended before reaching the refused call, so this was an undisturbed run:
        // it must succeed with the descriptor in place, and larger values of refused would bring
        // nothing new.
        if (!reached) {
            EXPECT_STATUS_OK(status);
            EXPECT_TRUE(hasDescriptor);
            break;
        }
        // A refused allocation must come out as the status and must not be hidden behind a PDF/A
        // code.
        EXPECT_STATUS(PDF_ERR_OUT_OF_MEMORY, status) << "at " << refused;
    }
}

namespace {

// The fonts of a file that resources name: kind 26 objects other than
// descendant CIDFonts, by object number.
std::vector<uint64_t> TopLevelFonts(PDF_File_S* file) {
    // The numbers are collected first and validated by the callers afterwards, so a repair that
    // adds objects cannot disturb the walk through the table.
    std::vector<uint64_t> numbers;
    PDF_Xref_S* table = file->mainSection->xref;
    // The step to the next object takes the table alone, so the loop does not hold its own
    // position; another walk over the same table must not be started inside it.
    for (PDF_Object_S* o = PDF_Xref__Get_First_Object(table); o;
         o = PDF_Xref__Get_Next_Object(table)) {
        if (PDF_Object__Type(o) != PDF_OBJECT_FONT) continue;
        auto* d = static_cast<PDF_Dictionary_S*>(
            PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(o), PDF_DATA_DICTIONARY));
        PDF_Name_S* subtype = d ? PDF_Dictionary__Subtype(d) : nullptr;
        // Matches CIDFontType0 and CIDFontType2, which are checked through their Type0 font. A
        // font without a Subtype is kept in the list, so that it is judged as well.
        if (subtype && PDF_Name__Compare_Prefix(subtype, "CIDFontType") == 0) continue;
        numbers.push_back(PDF_Object__Number(o));
    }
    return numbers;
}

// A new document with the fonts the library writes: the invisible text layer
// with or without embedded fonts, and fonts added through the handle. The
// fonts pass in memory already; the exported bytes are returned.
std::string LibraryFontsDocument(bool embed) {
    using namespace pdftest;
    // Declared before the document, so both the allocator and the log outlive the handle that is
    // given their addresses.
    CountingAllocator allocator;
    MessageLog log;
    PDF_Document_S* document = nullptr;
    EXPECT_STATUS_OK(PDF_Document_Start(&document, CountingAllocator::alloc, &allocator,
                                        CountingAllocator::free, &allocator, nullptr, nullptr,
                                        MessageLog::Callback, reinterpret_cast<intptr_t>(&log), 0));
    // 8.5 by 11 inches, matching the page text below: 2550 / 300 = 8.5 and 3300 / 300 = 11.
    const double letter[] = {0, 0, 8.5, 11};
    EXPECT_STATUS_OK(PDF_Document_Add_Page(document, letter, 0, UINT64_MAX, nullptr, 1.0));
    // The lines are chosen to call for different fonts: plain and accented Latin, Chinese
    // characters, a Times line and a bold Courier line. The accented word is split into two
    // literals because a hex escape takes in all hex digits that follow, and the "d" after \xB3
    // would be read as one of them.
    std::vector<OcrLine> lines = {
        {600,
         540,
         620,
         {{"Latin", 300, 700},
          {"L\xC3\xB3"
           "d\xC5\xBA",
           800, 1100}}},
        {700, 640, 720, {{"\xE6\xBC\xA2\xE5\xAD\x97", 300, 500}}},
        {800, 740, 820, {{"Roman", 300, 700}}, "ff=\"Times New Roman\" fs=\"12\""},
        {900, 840, 920, {{"Bold\xC4\x99", 300, 700}}, "ff=\"Courier New\" bold=\"true\" fs=\"12\""},
    };
    XmlSource xml{DocumentXml(PageXml(2550, 3300, 300, lines))};
    // With embed set, the layer comes out with Helvetica and the invisible font alone; without it,
    // the Times and Courier lines get their own standard fonts.
    EXPECT_STATUS_OK(PDF_Page_Add_Hidden_Text(document, 0, XmlSource::Read, &xml, 0, embed, 0));
    std::vector<uint64_t> ids(3);
    PDF_Font_Spec_S helvetica = PDF_Font__Get_Helvetica();
    EXPECT_STATUS_OK(PDF_Document_Add_Font(document, &helvetica, &ids[0]));
    PDF_Font_Spec_S cid = PDF_Font__Get_GenericCID();
    EXPECT_STATUS_OK(PDF_Document_Add_Font(document, &cid, &ids[1]));
    // Two widths for the codes 32 and 33. The font specification holds a pointer to this array, so
    // it must stay alive until the font has been added.
    uint32_t widths[2] = {250, 250};
    // The braces zero the members that are not set below.
    PDF_Font_Spec_S symbol{};
    symbol.fontType = PDF_FONT_TYPE1;
    symbol.baseFont = "Symbol";
    symbol.firstChar = 32;
    symbol.lastChar = 33;
    symbol.widths = widths;
    symbol.descriptor = PDF_Font__Get_Standard_Font_Descriptor("Symbol");
    EXPECT_STATUS_OK(PDF_Document_Add_Font(document, &symbol, &ids[2]));
    PDF_File_S* file = PdfDocumentFile(document);
    // Checked in memory before the export, because fonts that no page uses do not reach the
    // written file and could not be tested there.
    for (uint64_t id : ids) {
        PDF_Object_S* font = PdfFileImagesMainObject(file, id);
        log.messages.clear();
        // Level 2U without fix bits is the strict case: a ToUnicode map may be demanded, and
        // nothing is repaired quietly.
        PDF_PdfA_Context_S context{k2U, 0};
        EXPECT_STATUS_OK(PDF_Font__PdfA_Validate_And_Fix(font, file, &context, nullptr)) << id;
        // The text behind the check is evaluated when the check fails, and then the log has a
        // first message, so front() is not called on an empty list.
        EXPECT_TRUE(log.messages.empty()) << id << " " << log.messages.front().text;
    }
    ByteSink sink;
    EXPECT_STATUS_OK(PDF_Document_Export_Document(document, WriteBytes, &sink));
    EXPECT_STATUS_OK(PDF_Document_End(&document));
    // Looked at after the document has ended, when nothing it allocated may be left.
    EXPECT_TRUE(allocator.live.empty());
    return sink.text();
}

}  // namespace

// What the library writes passes as written, at every fix setting, and keeps
// its embedded programs.
TEST_F(PdfaFont, FontsTheLibraryWritesPass) {
    // Both forms are needed, since embedding changes which fonts and programs end up in the file.
    for (bool embed : {true, false}) {
        std::string bytes = LibraryFontsDocument(embed);
        // The type is spelled out twice because a braced list in a range loop must have elements
        // of one type. 0x1FFF sets every fix bit, under which a program the check did not
        // recognise would be removed.
        for (uint16_t fix : {uint16_t{0}, uint16_t{0x1FFF}}) {
            // Opened again for each fix value, so the second run does not see objects touched by
            // the first.
            OpenBytes(bytes);
            std::set<std::string> names;
            std::vector<uint64_t> fonts = TopLevelFonts(file);
            for (uint64_t number : fonts) {
                std::string before = Written(number);
                log.messages.clear();
                EXPECT_STATUS_OK(Validate(number, k2U, fix)) << before << Logged();
                EXPECT_TRUE(log.messages.empty()) << before << Logged();
                // A status of 0 is not enough: with all fix bits set the check could pass by
                // removing something, so the written form has to be the same.
                EXPECT_EQ(before, Written(number));
                auto* d =
                    static_cast<PDF_Dictionary_S*>(PDF_Object__Get_Data(Object(number))->data);
                // Gathered as a set, because several font objects may share one BaseFont.
                auto* base = static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
                    PDF_Dictionary__Get_Value(d, "BaseFont"), PDF_DATA_NAME));
                if (base) names.insert(PDF_Name__Get(base));
            }
            // The page's fonts; those only added through the handle are not written.
            std::set<std::string> expected = {"InvisibleOCR"};
            if (embed)
                expected.insert("Helvetica");
            else
                expected.insert({"Helvetica", "Times-Roman", "Courier-Bold"});
            EXPECT_EQ(expected, names) << "embed " << embed;
            // The programs are still there: the compact Helvetica program both
            // Helvetica forms share and the TrueType program of the CID font.
            uint64_t programs = 0;
            PDF_Xref_S* table = file->mainSection->xref;
            for (PDF_Object_S* o = PDF_Xref__Get_First_Object(table); o;
                 o = PDF_Xref__Get_Next_Object(table)) {
                if (PDF_Object__Type(o) != PDF_OBJECT_FONT_DESCRIPTOR) continue;
                auto* d = static_cast<PDF_Dictionary_S*>(PDF_Object__Get_Data(o)->data);
                programs += PDF_Dictionary__Get_Value(d, "FontFile2") != nullptr;
                programs += PDF_Dictionary__Get_Value(d, "FontFile3") != nullptr;
            }
            // With embedding there are two, Helvetica's and the invisible font's. Without it the
            // invisible font's program is the one left, since the standard fonts are written
            // without a program.
            EXPECT_EQ(embed ? 2u : 1u, programs) << "embed " << embed << " fix " << fix;
        }
    }
}

// The embedded Helvetica program is ours only byte for byte, raw or Flate
// encoded, and only under the Helvetica font record.
TEST_F(PdfaFont, OwnHelveticaProgramIsRecognisedByteForByte) {
    const std::string program = Bytes(g_pucFontProgramHelvetica, g_pucFontProgramHelveticaLength);
    std::string changed = program;
    // Flips a single bit in the middle and keeps the length, so a comparison of size or of the
    // first bytes would not notice.
    changed[changed.size() / 2] ^= 1;
    // Written in the order of the library's table, as the font below covers codes 32 to 255 and
    // needs 255 - 32 + 1 = 224 numbers.
    std::string widths;
    for (int i = 0; i < PDF_FONT_HELVETICA_WIDTHS; ++i)
        widths += std::to_string(g_pulCharWidthHelvetica[i]) + " ";
    // Replaces the first width by 0 and keeps the rest: "a b c " becomes "0 b c ". The count stays
    // right, so the row fails because the record differs and not because of the Widths size rule.
    std::string otherWidths = "0 " + widths.substr(widths.find(' ') + 1);
    auto font = [](const std::string& w) {
        return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 255 "
               "/Widths [" +
               w + "] /FontDescriptor 4 0 R /Encoding /WinAnsiEncoding >>";
    };
    // Spells out the values of the library's Helvetica descriptor, since the program is accepted
    // only together with its record. The program is object 5.
    const std::string descriptor =
        "<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [-166 -225 1000 931] "
        "/ItalicAngle 0 /Ascent 718 /Descent -207 /CapHeight 718 /StemV 88 /FontFile3 5 0 R >>";
    // `kept` says whether the descriptor still has its FontFile3 afterwards. The changed program
    // shows both outcomes: with no bit it is refused with -142 and left in place, under kInvalid
    // it is removed and the font passes. The genuine program stays even with all bits set, and one
    // extra byte at the end is enough for a refusal.
    const struct {
        std::string font, program;
        uint16_t fix;
        long status;
        bool kept;
    } rows[] = {
        {font(widths), Stream(program, " /Subtype /Type1C"), 0, 0, true},
        {font(widths), Stream(program, " /Subtype /Type1C"), 0x1FFF, 0, true},
        {font(widths), Stream(Flate(program), " /Subtype /Type1C /Filter /FlateDecode"), 0, 0,
         true},
        {font(widths), Stream(changed, " /Subtype /Type1C"), 0, -142, true},
        {font(widths), Stream(changed, " /Subtype /Type1C"), kInvalid, 0, false},
        {font(otherWidths), Stream(program, " /Subtype /Type1C"), 0, -142, true},
        {font(widths), Stream(program + "x", " /Subtype /Type1C"), 0, -142, true},
    };
    for (const auto& row : rows) {
        Open(row.font, {descriptor, row.program});
        EXPECT_STATUS(row.status, Validate(3, k2B, row.fix)) << Logged();
        // Object 4 is the descriptor, where a removal would take place.
        auto* d = static_cast<PDF_Dictionary_S*>(PDF_Object__Get_Data(Object(4))->data);
        EXPECT_EQ(row.kept, PDF_Dictionary__Get_Value(d, "FontFile3") != nullptr);
        if (row.status == -142) {
            // Exactly one message, because the finding is made in the font's own descriptor; the
            // CID font in the next test logs a second one for its descendant.
            ASSERT_EQ(1u, log.messages.size()) << Logged();
            EXPECT_EQ(
                "Unsupported entry 'FontFile3' found in Font Descriptor Dictionary: "
                "Validation of FontFile streams is not yet supported.",
                log.messages[0].text);
        }
    }
}

// The counterpart for the TrueType program of the CID font, reached through Type0 font, descendant
// and descriptor.
TEST_F(PdfaFont, OwnCidFontProgramIsRecognisedByteForByte) {
    const std::string program = Bytes(g_pucFontProgramGenericCID, g_pucFontProgramGenericCIDLength);
    std::string changed = program;
    // Flips one bit in the fourth byte, so the damage lies near the start this time.
    changed[3] ^= 0x40;
    // The library's own map has to go with the program, because an unknown CIDToGIDMap would fail
    // with the same -142 and hide what is tested here.
    const std::string map = Stream(Bytes(g_pucCIDToGIDGenericCID, g_pucCIDToGIDGenericCIDLength),
                                   " /Filter /FlateDecode");
    // An added Length1 or a Flate filter makes no difference, since the decoded bytes are
    // compared. One changed bit or one byte less is refused.
    const struct {
        std::string program;
        long status;
    } rows[] = {
        {Stream(program, " /Length1 " + std::to_string(program.size())), 0},
        {Stream(Flate(program), " /Filter /FlateDecode"), 0},
        {Stream(changed), -142},
        {Stream(program.substr(0, program.size() - 1)), -142},
    };
    for (const auto& row : rows) {
        // Objects are numbered 4 for the descendant, 5 for the descriptor, 6 for the map and 7 for
        // the program, which is why the descriptor points to 7. Flags 4 marks the font as
        // Symbolic.
        Open(Type0(), {CidFont(" /CIDToGIDMap 6 0 R"), Descriptor(" /FontFile2 7 0 R", "4"), map,
                       row.program});
        EXPECT_STATUS(row.status, Validate(3, k2B, 0)) << Logged();
        if (row.status != 0) {
            // The descriptor's finding comes first, then the one of the Type0 font about its
            // descendant. Two is exact, so the map has not been complained about.
            ASSERT_EQ(2u, log.messages.size()) << Logged();
            EXPECT_EQ(
                "Unsupported entry 'FontFile2' found in Font Descriptor Dictionary: "
                "Validation of FontFile streams is not yet supported.",
                log.messages[0].text);
            EXPECT_EQ(kDescendantFailed.text, log.messages[1].text);
        }
    }
}

// Fonts of real files, damaged ones among them: each is accepted or refused
// with a PDF/A code and a message saying why, never a crash; levels and fix
// bits do not matter for that.
TEST_F(PdfaFont, CorpusFontsAreJudgedWithoutCrashing) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    // This folder is read without its subfolders, the PDF/A one below with them but limited to
    // paths that contain "Fonts".
    for (const auto& entry : fs::directory_iterator(paperon::test::testdata("pdf-corpus")))
        if (entry.path().extension() == ".pdf") files.push_back(entry.path());
    for (const auto& entry :
         fs::recursive_directory_iterator(paperon::test::testdata("pdfa-corpus")))
        if (entry.path().extension() == ".pdf" &&
            entry.path().string().find("Fonts") != std::string::npos)
            files.push_back(entry.path());
    // Directory order is not specified, and the position in the list decides which fix bits a file
    // gets. Sorting makes a run repeatable.
    std::sort(files.begin(), files.end());
    size_t judged = 0, accepted = 0, refused142 = 0;
    // Files take turns between no fix bit at level 2u and every bit at 2b.
    for (size_t i = 0; i < files.size(); ++i) {
        uint16_t fix = i % 2 ? 0x1FFF : 0;
        // OpenBytes is not used here, because it treats a file that cannot be read as a test
        // failure, and damaged files may be passed over in this test.
        if (file) {
            ASSERT_STATUS_OK(PDF_File__Delete(&file));
        }
        input.bytes = paperon::test::readFile(files[i].string());
        if (PDF_File__New_Read(&file, memory, source, sink, 0) != PDF_OK) {
            // Cleared so that the next round does not delete a file that was not opened.
            file = nullptr;
            continue;
        }
        for (uint64_t number : TopLevelFonts(file)) {
            log.messages.clear();
            // Even positions run with no bit at 2U, odd ones with all bits at 2B, so the repairs
            // meet real fonts as well.
            long status = Validate(number, fix ? k2B : k2U, fix);
            ++judged;
            if (status == PDF_OK) {
                ++accepted;
                continue;
            }
            // The comparison counts as 0 or 1.
            refused142 += status == -142;
            // A refusal says why, as an error.
            bool error = false;
            // One entry of severity 91 is enough. It need not be the last, since warnings about
            // repairs can be mixed in.
            for (const auto& m : log.messages) error = error || m.severity == 91;
            // The demand for a message covers the PDF/A codes from -142 to -133. Other failures
            // are let through without one, such as -96 for an object whose Type is not Font.
            if (status >= -142 && status <= -133) {
                EXPECT_TRUE(error) << files[i] << " object " << number << Logged();
            }
        }
    }
    // Guards against a test that passes because it found nothing to do: with an empty list of
    // files the checks in the loop would not run. Some fonts must pass and some must be refused
    // with -142, so both ways through the check are taken.
    EXPECT_GT(judged, 100u);
    EXPECT_GT(accepted, 0u);
    EXPECT_GT(refused142, 0u);
}

}  // namespace pdf_pdfa_font_test
