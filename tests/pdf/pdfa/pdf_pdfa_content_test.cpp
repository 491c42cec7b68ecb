// PDF/A check of page content: for a table of small contents, with and
// without each fix bit, the status, the findings (text, code, severity), the
// content as written afterwards and the device colour marks; then whole
// contents of one stream and of arrays, written back into one stream.
#include "pdfa/pdf_pdfa_content.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/pdf_content_stream.h"
#include "document/pdf_page_test_support.h"
#include "pdf_test_support.h"
#include "support/pdf_misc.h"

namespace pdf_pdfa_content_test {

namespace {

using pdftest::Message;
using pdftest::PageFile;
using pdftest::StreamObject;

// A row expects a finding as a warning when a set fix bit covers it and as an error when none
// does. An error does not have to mean a failed status: "q q Q" with no fix bit logs an error
// about the nesting and still expects status 0.
constexpr long W = PDF_SEVERITY_WARNING;
constexpr long E = PDF_SEVERITY_ERROR;
// The rows combine these with |. kOperands drops stray operands but keeps the instruction, and
// also closes an open q or BT. kUnknown removes instructions that are not allowed. kCorrupted
// removes instructions whose operands are wrong.
constexpr uint16_t kOperands = 0x08, kUnknown = 0x200, kCorrupted = 0x400;
// Goes first in each context built here; the second value is the fix bits, which Clean overwrites.
constexpr long kLevel2b = 5;

// The severity is a parameter because the same text is an error without 0x200 and a warning with
// it. The code stays -139 either way.
Message Unknown(const std::string& op, long severity) {
    return {"Unknown content stream instruction with operator '" + op + "'.", -139, severity};
}
// The severity is fixed to a warning, since nothing is removed unless a fix bit permits it. The
// code is a parameter because it does not simply repeat the code of the finding: a Tj in the wrong
// rendering mode is found with -144, one without a font with -141, and both are removed with -139.
Message Removing(const std::string& op, long code) {
    return {"Content stream instruction with operator '" + op + "' will be removed.", code, W};
}
Message Corrupted(const std::string& op, const std::string& detail, long severity) {
    return {"Content stream instruction with operator '" + op + "' is corrupted: " + detail, -141,
            severity};
}
// The instruction survives and loses only its operands, so the operator must still appear in the
// expected content. For q and T* this follows a Corrupted warning; for BT and ET it is the only
// message.
Message Fixed(const std::string& op) {
    return {"Content stream instruction with operator '" + op + "' was fixed: Removed operands.",
            -141, W};
}
// n counts from 1: in "1 0 0 1 0 (x) cm" the string is operand 6.
Message Operand(const std::string& op, int n, const std::string& detail, long severity) {
    return {"Operand " + std::to_string(n) + " of content stream instruction with operator '" + op +
                "' is corrupted: " + detail,
            -141, severity};
}
// For findings about the content as a whole, such as unbalanced q and Q or a missing ET, where no
// single operator can be named.
Message Whole(const std::string& detail, long severity) {
    return {"Content stream instruction is corrupted: " + detail, -141, severity};
}
// Ready made as the warning. A row that expects the error takes kMode3.text and sets its own
// severity.
const Message kMode3 = {"Unsupported text rendering mode used. Mode 3 (invisible) supported, only.",
                        -144, W};
const std::string kNoOperands = "Must not have operands.";

// With one line for each message, a single string comparison covers text, code, severity, number
// and order of the findings, and a failure prints both lists in readable form.
std::string Shown(const std::vector<Message>& messages) {
    std::string text;
    for (const auto& m : messages)
        text += m.text + " | " + std::to_string(m.code) + " | " + std::to_string(m.severity) + "\n";
    return text;
}

// A page whose resources hold the font F1, the image Im1, the form Fm1 and
// the PostScript XObject PS1; its content is object 8.
std::vector<std::string> Objects(const std::string& content,
                                 const std::string& contents = "8 0 R") {
    // The page is object 3 and the listed objects follow from 4 on, so their order must match the
    // references in the resources: F1 is 4, Im1 is 5, Fm1 is 6, PS1 is 7. Object n sits at index n
    // - 1 of the result, and streams a test appends become objects 9, 10 and so on. The image is
    // one pixel of 8 bit gray, hence its single byte.
    return pdftest::PageTree(
        "",
        {"/MediaBox[0 0 200 200]/Resources<</Font<</F1 4 0 R>>/XObject<</Im1 5 0 R/Fm1 6 0 R/PS1 "
         "7 0 R>>>>/Contents " +
         contents},
        {"<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
         StreamObject(std::string(1, '\x80'),
                      "/Type/XObject/Subtype/Image/Width 1/Height 1"
                      "/ColorSpace/DeviceGray/BitsPerComponent 8"),
         StreamObject("0 0 1 1 re f", "/Type/XObject/Subtype/Form/BBox[0 0 1 1]"),
         StreamObject("", "/Type/XObject/Subtype/PS"), StreamObject(content)});
}

// Open prepares a file and its resources, then Clean runs one content through parse, cleanup and
// write. Open has to come first, because Clean takes the file from doc and the names that Tf and
// Do look up from resources.
class PdfaContentTest : public ::testing::Test {
  protected:
    // Replaces the file of an earlier call, so a table loop can call it once for each row.
    void Open(const std::string& content) {
        doc = std::make_unique<PageFile>(Objects(content));
        ASSERT_TRUE(doc->ok());
        auto* page = doc->Dictionary(3);
        resources = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
            PDF_Dictionary__Get_Value(page, "Resources"), PDF_DATA_DICTIONARY));
        // Messages logged while opening are dropped, so the tests compare only what the cleanup
        // itself reports.
        doc->opened.log.messages.clear();
    }
    // The list parsed from `content`, cleaned, written back.
    long Clean(const std::string& content, uint16_t fix, std::string* after, bool* changed,
               PDF_PdfA_Context_S* context, const PDF_Names_S* removed = nullptr) {
        PDF_File_S* file = doc->File();
        PDF_Content_Stream_Instructions_S* list = nullptr;
        EXPECT_EQ(0L, PDF_Content_Stream__Instructions_New(&list, file));
        // The instructions come from the string passed in, not from the page's stream, which is
        // why the tests can open a file with empty content. The checks in this helper are EXPECT,
        // since ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(0L, PDF_Content_Stream__Parse(
                          file, reinterpret_cast<const unsigned char*>(content.data()),
                          content.size(), list));
        // Overwrites the whole field, so bits left by an earlier run with the same context are
        // gone. The cleanup puts its colour marks into this same field, and a test reads them from
        // the context after the call.
        context->fixFlags = fix;
        long status =
            PdfAContentCleanupInstructions(list, file, context, resources, removed, changed);
        // The calculated length only sizes the buffer. What counts is the number of bytes reported
        // as written, and the rest is cut off below.
        std::string bytes(PDF_Content_Stream__Calculate_Instructions_Length(list, file), '\0');
        uint64_t written = 0;
        EXPECT_EQ(0L, PDF_Content_Stream__Write_Instructions_To_Buffer(
                          list, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), file,
                          &written));
        *after = bytes.substr(0, written);
        // Runs whatever the status was; a refused list is also written back and released before
        // the status goes to the caller.
        EXPECT_EQ(0L, PDF_Content_Stream__Instructions_Delete(&list, file));
        return status;
    }

    // The resources are looked up in this file, so Open always sets the two together.
    std::unique_ptr<PageFile> doc;
    PDF_Dictionary_S* resources = nullptr;
};

TEST_F(PdfaContentTest, InstructionsByFixBits) {
    // The bits decide how far a run gets. "0 0 m 10 10 l S" with no bit stops at m with one error
    // and -139; with 0x200 it goes on through l and S, logs six warnings and leaves nothing.
    // Nesting counts too: in "1 q /Im1 Do q Q Q /Fm1 Do" under 0x400 the first q goes with the
    // last Q, while the inner pair stays.
    const struct {
        std::string content;
        uint16_t fix;
        // 0 means the content passed or was repaired, so it can stand next to a list of warnings.
        long status;
        // In the order they are logged. One instruction can cause several: in "BT 2 Tr 1 Td ET"
        // the Td has the wrong number of operands, the wrong mode and no font, which makes three
        // findings before the run stops.
        std::vector<Message> messages;
        std::string after;  // "=" for unchanged
    } rows[] = {
        // What images and an invisible text layer need passes untouched.
        {"q 100 0 0 100 0 0 cm /Im1 Do Q q /Fm1 Do Q", 0, 0, {}, "="},
        {"BT 3 Tr /F1 12 Tf 10 10 Td 14 TL (abc) Tj [(a) 5 (b)] TJ T* (c) ' 1 2 (d) \" ET",
         0,
         0,
         {},
         "="},
        {"/F1 9 Tf 3 Tr 2 Tc 1 Tw 100 Tz 0 Ts 2 w 1 j 0 J 50 i", 0, 0, {}, "="},
        {"Q q Q q", 0, 0, {}, "="},
        // Paths, painting and inline images are unknown: removed under 0x200.
        {"0 0 m 10 10 l S", 0, -139, {Unknown("m", E)}, "="},
        {"0 0 m 10 10 l S",
         kUnknown,
         0,
         {Unknown("m", W), Removing("m", -139), Unknown("l", W), Removing("l", -139),
          Unknown("S", W), Removing("S", -139)},
         ""},
        {"BI /W 1 /H 1 /BPC 1 /CS /G ID x EI /Im1 Do",
         kUnknown,
         0,
         {Unknown("BI", W), Removing("BI", -139), Unknown("ID", W), Removing("ID", -139),
          Unknown("EI", W), Removing("EI", -139)},
         "/Im1 Do "},
        {"BT 3 Tr /F1 9 Tf 1 0 0 rg 0 0 m ET",
         kUnknown,
         0,
         {Unknown("m", W), Removing("m", -139)},
         "BT 3 Tr /F1 9 Tf 1 0 0 rg ET "},
        // Text is kept only in mode 3 and after a font.
        {"BT /F1 12 Tf (x) Tj ET", 0, -139, {{kMode3.text, -144, E}}, "="},
        {"BT /F1 12 Tf (x) Tj ET", kUnknown, 0, {kMode3, Removing("Tj", -139)}, "BT /F1 12 Tf ET "},
        {"BT 0 Tr /F1 12 Tf (x) Tj 3 Tr (y) Tj ET",
         kUnknown,
         0,
         {kMode3, Removing("Tj", -139)},
         "BT 0 Tr /F1 12 Tf 3 Tr (y) Tj ET "},
        {"BT 3 Tr (x) Tj ET",
         kUnknown | kCorrupted,
         0,
         {Corrupted("Tj", "Text-showing operator is invalid. Font not yet set.", W),
          Removing("Tj", -139)},
         "BT 3 Tr ET "},
        {"BT 3 Tr /F9 9 Tf ET",
         0,
         -141,
         {Operand("Tf", 1, "Font not found in resource dictionary.", E)},
         "="},
        {"BT 9 Tr ET",
         kCorrupted,
         0,
         {Operand("Tr", 1, "Invalid rendering mode. Must be a number in the range of [0 .. 7].", W),
          Removing("Tr", -141)},
         "BT ET "},
        {"BT 3.5 Tr ET",
         0,
         -141,
         {Operand("Tr", 1, "Invalid rendering mode. Must be a number in the range of [0 .. 7].",
                  E)},
         "="},
        {"BT 3 Tr /F1 9 Tf 1 Td ET",
         kCorrupted | kUnknown,
         0,
         {Corrupted("Td", "Invalid number of operands. 2 operands required.", W),
          Removing("Td", -141)},
         "BT 3 Tr /F1 9 Tf ET "},
        {"BT 3 Tr /F1 9 Tf 1 2 3 Tm (x) 1 Tj ET",
         kCorrupted | kUnknown,
         0,
         {Corrupted("Tm", "Invalid number of operands. 6 operands required.", W),
          Removing("Tm", -141),
          Corrupted("Tj", "Invalid number of operands. 1 operand required.", W),
          Removing("Tj", -141)},
         "BT 3 Tr /F1 9 Tf ET "},
        {"BT 3 Tr /F1 9 Tf 1 T* ET",
         kOperands,
         0,
         {Corrupted("T*", "Invalid number of operands. Must not have any operands.", W),
          Fixed("T*")},
         "BT 3 Tr /F1 9 Tf T* ET "},
        {"BT 3 Tr /F1 9 Tf [1 2] TJ ET",
         0,
         -141,
         {Operand("TJ", 1, "missing string in text array.", E)},
         "="},
        {"BT 3 Tr /F1 9 Tf q ET",
         kUnknown,
         0,
         {Unknown("q", W), Removing("q", -139)},
         "BT 3 Tr /F1 9 Tf ET "},
        // BT, ET and q lose stray operands under 0x08; the operands after them stay.
        {"1 BT 3 Tr /F1 9 Tf (a) Tj ET",
         kOperands,
         0,
         {Fixed("BT")},
         "BT 3 Tr /F1 9 Tf (a) Tj ET "},
        {"1 BT ET", 0, -141, {Corrupted("BT", kNoOperands, E)}, "="},
        {"BT 2 ET", kCorrupted, 0, {Fixed("ET")}, "BT ET "},
        {"1 q /Im1 Do Q",
         kOperands,
         0,
         {Corrupted("q", kNoOperands, W), Fixed("q")},
         "q /Im1 Do Q "},
        // Under 0x400 alone a q with operands goes with its Q, and a Q with
        // operands with its q.
        {"1 q /Im1 Do q Q Q /Fm1 Do",
         kCorrupted,
         0,
         {Corrupted("q", kNoOperands, W), Removing("q", -141), Removing("Q", -141)},
         "/Im1 Do q Q /Fm1 Do "},
        {"q /Im1 Do 1 Q /Fm1 Do",
         kCorrupted,
         0,
         {Corrupted("Q", kNoOperands, W), Removing("Q", -141), Removing("q", -141)},
         "/Im1 Do /Fm1 Do "},
        {"1 q Q", 0, -141, {Corrupted("q", kNoOperands, E)}, "="},
        // Unbalanced nesting and an open text object are closed under 0x08.
        {"q q Q",
         kOperands,
         0,
         {Whole("Unbalanced occurrences of q and Q operators.", W)},
         "q q Q Q "},
        {"q q Q", 0, 0, {Whole("Unbalanced occurrences of q and Q operators.", E)}, "="},
        {"Q Q q", kOperands, 0, {Whole("Unbalanced occurrences of q and Q operators.", W)}, "="},
        {"BT 3 Tr /F1 9 Tf",
         kOperands,
         0,
         {Whole("Missing ET operator.", W)},
         "BT 3 Tr /F1 9 Tf ET "},
        // Operand checks of the graphics operators.
        {"1 2 3 cm", 0, -141, {Corrupted("cm", "Must have six numeric operands.", E)}, "="},
        {"1 0 0 1 0 (x) cm",
         0,
         -141,
         {Operand("cm", 6, "Operand type must be valid number.", E)},
         "="},
        {"-1 w 3 j 2.5 J",
         kCorrupted,
         0,
         {Corrupted("w", "Numeric operand with value greater than 0 expected.", W),
          Removing("w", -141),
          Corrupted("j", "Numeric operand with value in the range of [0 ... 2] expected.", W),
          Removing("j", -141)},
         "2.5 J "},
        {"101 i",
         0,
         -141,
         {Corrupted("i", "Numeric operand with value in the range of [0 ... 100] expected.", E)},
         "="},
        {"2 0 0 rg",
         0,
         -141,
         {Corrupted(
             "rg", "Three numeric operands with values in the range of [0.0 .. 1.0] expected.", E)},
         "="},
        {"0.5 0.5 0.5 RG 1.5 g",
         kCorrupted,
         0,
         {Corrupted("g", "Numeric operand with values in the range of [0.0 .. 1.0] expected.", W),
          Removing("g", -141)},
         "0.5 0.5 0.5 RG "},
        // Do: image and form pass, PostScript is illegal, a missing name is corrupted.
        {"/PS1 Do",
         kUnknown,
         0,
         {{"Content stream instruction with operator 'Do' is illegal: XObjects other than image "
           "or form are not allowed.",
           -140, W},
          Removing("Do", -139)},
         ""},
        {"/Nope Do",
         0,
         -141,
         {Corrupted("Do",
                    "Missing reference to XObject in resource dictionary or PostScript XObject.",
                    E)},
         "="},
        {"/Im1 /Fm1 Do",
         kCorrupted,
         0,
         {Corrupted("Do", "Must have a name type operand.", W), Removing("Do", -141)},
         ""},
        {"(Im1) Do", 0, -141, {Operand("Do", 1, "Operand type must be name.", E)}, "="},
        // Corrupted and unknown at once: -141 without 0x400 even with 0x200.
        {"BT 2 Tr 1 Td ET",
         kUnknown,
         -141,
         {Corrupted("Td", "Invalid number of operands. 2 operands required.", E),
          {kMode3.text, -144, W},
          Corrupted("Td", "Text-showing operator is invalid. Font not yet set.", E)},
         "="},
        // Operands that no operator followed.
        {"q Q 1 2", kCorrupted, 0, {{"Content stream instruction is corrupted.", -141, W}}, "q Q "},
    };
    for (const auto& row : rows) {
        // A new file for each row gives it an empty log, so findings of one row cannot leak into
        // the next.
        Open("");
        PDF_PdfA_Context_S context{kLevel2b, 0};
        std::string after;
        bool changed = false;
        long status = Clean(row.content, row.fix, &after, &changed, &context);
        SCOPED_TRACE(row.content + " fix " + std::to_string(row.fix));
        EXPECT_EQ(row.status, status);
        EXPECT_EQ(Shown(row.messages), Shown(doc->opened.log.messages));
        // The changed flag and the written content are compared for status 0 only; in rows with
        // another status the last column is not read.
        if (status == 0) {
            std::string expected = row.after;
            // Unchanged content is judged by the flag and not by its text, because the writer puts
            // a space after the last operator too: "Q Q q" would come back as "Q Q q ".
            if (expected == "=") {
                EXPECT_FALSE(changed);
            } else {
                EXPECT_TRUE(changed);
                EXPECT_EQ(expected, after);
            }
        }
    }
}

TEST_F(PdfaContentTest, ColourOperatorsMarkDeviceColour) {
    const struct {
        std::string content;
        // rg and RG set 0x2000, g and G set 0x4000, and content with both kinds gets 0x6000. The
        // image row expects 0 although Im1 is in DeviceGray: the marks come from the colour
        // operators, not from the images that are drawn.
        uint16_t marks;
    } rows[] = {
        {"/Im1 Do", 0},       {"1 0 0 rg", 0x2000},     {"0 0 1 RG", 0x2000},
        {"0.5 g", 0x4000},    {"0 G 1 1 1 rg", 0x6000}, {"BT 3 Tr /F1 9 Tf 0 g (x) Tj ET", 0x4000},
        {"2 0 0 rg", 0x2000},  // marked even when refused
    };
    for (const auto& row : rows) {
        Open("");
        PDF_PdfA_Context_S context{kLevel2b, 0};
        std::string after;
        bool changed = false;
        // The status is ignored on purpose, since the last row is refused with no fix bit set and
        // must leave its mark all the same.
        Clean(row.content, 0, &after, &changed, &context);
        // The mask cuts away the lower flag bits but keeps 0x8000, so each row also checks that
        // this third bit stays clear.
        EXPECT_EQ(row.marks, context.fixFlags & 0xE000) << row.content;
    }
}

TEST_F(PdfaContentTest, RemovedXObjectsGoQuietly) {
    Open("");
    // The list is allocated from the file's memory, so it has to be deleted while the file is
    // still open, as the last line of the test does.
    PDF_Names_S* removed = PDF_Misc__Names_New(doc->File()->memory);
    ASSERT_NE(nullptr, removed);
    // Names in the list carry no slash; this entry matches "/Gone" in the content.
    ASSERT_EQ(0L, PDF_Misc__Names_Add(removed, "Gone"));
    PDF_PdfA_Context_S context{kLevel2b, 0};
    std::string after;
    bool changed = false;
    // No fix bit is set, yet the Do goes and the status is 0. A name that is neither in the
    // resources nor in this list gives -141, as the "/Nope Do" row shows.
    EXPECT_EQ(0L, Clean("q /Gone Do Q /Im1 Do", 0, &after, &changed, &context, removed));
    EXPECT_TRUE(doc->opened.log.messages.empty()) << Shown(doc->opened.log.messages);
    // Even a silent removal has to set the flag, or a caller would not know that the content must
    // be written again.
    EXPECT_TRUE(changed);
    EXPECT_EQ("q Q /Im1 Do ", after);
    EXPECT_EQ(0L, PDF_Misc__Names_Delete(&removed));
}

// Deep and long hostile contents finish in linear time: a q with operands
// ends at each matching Q without a search.
TEST_F(PdfaContentTest, DeepNestingAndManyPairs) {
    Open("");
    std::string content;
    // Three groups of 5000: q with a stray operand, then the Q that close them, then q that are
    // never closed.
    for (int i = 0; i < 5000; ++i) content += "1 q ";
    for (int i = 0; i < 5000; ++i) content += "Q ";
    for (int i = 0; i < 5000; ++i) content += "q ";
    PDF_PdfA_Context_S context{kLevel2b, 0};
    std::string after;
    bool changed = false;
    // With both bits set, dropping the operand wins over removing the pair. All 5000 pairs stay,
    // and 5000 Q are appended for the open q, which makes 20000 instructions in the result.
    ASSERT_EQ(0L, Clean(content, kCorrupted | kOperands, &after, &changed, &context));
    std::string expected;
    for (int i = 0; i < 5000; ++i) expected += "q ";
    for (int i = 0; i < 5000; ++i) expected += "Q ";
    for (int i = 0; i < 5000; ++i) expected += "q ";
    for (int i = 0; i < 5000; ++i) expected += "Q ";
    EXPECT_EQ(expected, after);

    doc->opened.log.messages.clear();
    // The context can be used again because Clean replaces its flags. The status is 0 although
    // 5000 q stay open, as with the "q q Q" row without 0x08.
    ASSERT_EQ(0L, Clean(content, kCorrupted, &after, &changed, &context));
    std::string open;
    for (int i = 0; i < 5000; ++i) open += "q ";
    EXPECT_EQ(open, after);  // the pairs went, the open q stay: no 0x08 to close them
}

// Whole contents: one stream, an array merged into its last stream, and the
// refusals for contents that cannot be rewritten.
class PdfaContentStreamsTest : public ::testing::Test {};

TEST_F(PdfaContentStreamsTest, ChangedContentIsWrittenIntoOneStream) {
    // The path begins in object 8 and goes on in object 9, and the q of the first stream is closed
    // only in the second. The content is therefore balanced only when the streams are read as one.
    auto objects = Objects("q 0 0 m", "[8 0 R 9 0 R 10 0 R]");
    objects.push_back(StreamObject(" 10 10 l S Q"));
    objects.push_back(StreamObject("q 100 0 0 100 0 0 cm /Im1 Do Q"));
    PageFile doc(objects);
    ASSERT_TRUE(doc.ok());
    PDF_File_S* file = doc.File();
    PDF_Dictionary_S* page = doc.Dictionary(3);
    auto* resources = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(page, "Resources"), PDF_DATA_DICTIONARY));
    // 0x200 is enough here: the path operators go as unknown, and nothing needs closing once the
    // streams are joined.
    PDF_PdfA_Context_S context{kLevel2b, kUnknown};
    doc.opened.log.messages.clear();
    ASSERT_EQ(
        0L, PDF_Content_Stream__PdfA_Validate_And_Fix(PDF_Dictionary__Get_Value(page, "Contents"),
                                                      file, &context, nullptr, resources, nullptr));
    // The value stays an array but keeps only its last entry, and object 10 now carries the joined
    // content.
    EXPECT_EQ("[10 0 R]", doc.Text(PDF_Dictionary__Get_Value(page, "Contents")));
    // The q and Q around the removed path remain as an empty pair; the cleanup takes out only what
    // it objects to.
    EXPECT_EQ("q Q q 100 0 0 100 0 0 cm /Im1 Do Q ", doc.StreamText(doc.Object(10)));
    std::string written = doc.Write();
    // The exported file is searched as well, so the new array must reach the output and not just
    // the objects in memory.
    EXPECT_NE(std::string::npos, written.find("/Contents[10 0 R]")) << written;
}

TEST_F(PdfaContentStreamsTest, UnchangedContentKeepsItsStreams) {
    // The split falls between the operand /Im1 and its operator Do, so neither stream makes sense
    // alone, while the joined content is valid.
    auto objects = Objects("q /Im1", "[8 0 R 9 0 R]");
    objects.push_back(StreamObject(" Do Q"));
    PageFile doc(objects);
    ASSERT_TRUE(doc.ok());
    PDF_Dictionary_S* page = doc.Dictionary(3);
    auto* resources = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(page, "Resources"), PDF_DATA_DICTIONARY));
    // Sets all of the lowest eleven bits, among them 0x08, 0x200 and 0x400. Content that needs no
    // repair must stay as it is even when every one of these repairs is permitted.
    PDF_PdfA_Context_S context{kLevel2b, 0x7ff};
    ASSERT_EQ(0L, PDF_Content_Stream__PdfA_Validate_And_Fix(
                      PDF_Dictionary__Get_Value(page, "Contents"), doc.File(), &context, nullptr,
                      resources, nullptr));
    EXPECT_EQ("[8 0 R 9 0 R]", doc.Text(PDF_Dictionary__Get_Value(page, "Contents")));
    // The first stream still holds only its own half, so nothing was merged into it.
    EXPECT_EQ("q /Im1", doc.StreamText(doc.Object(8)));
}

TEST_F(PdfaContentStreamsTest, ContentThatCannotBeRewrittenIsRefused) {
    const struct {
        std::string stream;
        long status;
    } rows[] = {
        {StreamObject("xx", "/Filter/DCTDecode"), -107},
        {StreamObject("xx", "/Filter/ASCIIHexDecode"), -107},
    };
    for (const auto& row : rows) {
        auto objects = Objects("");
        // Index 7 is object 8, the page's content stream.
        objects[7] = row.stream;
        PageFile doc(objects);
        ASSERT_TRUE(doc.ok());
        PDF_Dictionary_S* page = doc.Dictionary(3);
        // The refusal holds with the lowest eleven bits all set: no fix bit turns an unsupported
        // filter into a warning.
        PDF_PdfA_Context_S context{kLevel2b, 0x7ff};
        doc.opened.log.messages.clear();
        EXPECT_EQ(row.status, PDF_Content_Stream__PdfA_Validate_And_Fix(
                                  PDF_Dictionary__Get_Value(page, "Contents"), doc.File(), &context,
                                  nullptr, nullptr, nullptr))
            << row.stream;
        // Must stop the test here, because back() on an empty list is undefined.
        ASSERT_FALSE(doc.opened.log.messages.empty());
        EXPECT_EQ("Cannot parse content stream. Unsupported filter applied.",
                  doc.opened.log.messages.back().text);
        EXPECT_EQ(-107, doc.opened.log.messages.back().code);
        EXPECT_EQ(E, doc.opened.log.messages.back().severity);
    }
}

}  // namespace

}  // namespace pdf_pdfa_content_test
