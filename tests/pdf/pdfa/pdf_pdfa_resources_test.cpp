// PDF/A check of resource dictionaries: for a table of small broken
// resources, with and without each fix bit, the status, the findings (text,
// code, severity), the resources as written afterwards and the names of the
// XObjects taken out; hidden images of a PDF/A-1 page, whose Do the content
// check then drops without a word.
#include "pdfa/pdf_pdfa_resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/pdf_page_test_support.h"
#include "pdf_test_support.h"
#include "pdfa/pdf_pdfa_page.h"
#include "support/pdf_misc.h"

namespace pdf_pdfa_resources_test {

namespace {

using pdftest::Message;
using pdftest::PageFile;
using pdftest::StreamObject;

// Severity tells the two outcomes of a finding apart: with the matching fix bit the check reports
// a warning and goes on, without it the same text arrives as an error and the call returns a
// negative status.
constexpr long W = PDF_SEVERITY_WARNING;
constexpr long E = PDF_SEVERITY_ERROR;
// Level 1b serves the tests on hidden optional content; the other tests run at level 2b.
constexpr long kLevel1b = 2, kLevel2b = 5;
// The bits do not stand in for one another. For example, `/Foo 1` is removed under 0x20, but under
// 0x40 it is an error with status -133.
constexpr uint16_t kRepair = 0x02, kUndefined = 0x20, kInvalid = 0x40, kIllegal = 0x80,
                   kOptional = 0x100;

// Gives `<label> entry '<key>' <what>`. The messages are compared as exact strings, so `what` has
// to bring its own verb and full stop.
Message Entry(const std::string& label, const std::string& key, const std::string& what, long code,
              long severity) {
    return {label + " entry '" + key + "' " + what, code, severity};
}
// The notice that follows a finding once its repair is carried out, hence a warning. The caller
// gives the code because it can differ from that of the finding: a sub-dictionary of the wrong
// kind is found with -135 and removed with -137.
Message Removed(const std::string& label, const std::string& key, long code) {
    return Entry(label, key, "will be removed.", code, W);
}
const std::string kRes = "Resource Dictionary";
const std::string kXObjects = "XObjects Dictionary";
const std::string kFonts = "Fonts Dictionary";

// With the whole list in one string, a single comparison covers number, order, text, code and
// severity, and a failure prints both lists in full.
std::string Shown(const std::vector<Message>& messages) {
    std::string text;
    for (const auto& m : messages)
        text += m.text + " | " + std::to_string(m.code) + " | " + std::to_string(m.severity) + "\n";
    return text;
}

// The list keeps its names in one block of 128-byte slots, so the third name starts at byte 256. A
// space follows each name, the last one too, which is why rows expect "F " with the space and why
// an empty list gives an empty string.
std::string Names(const PDF_Names_S* list) {
    std::string names;
    for (size_t i = 0; i < list->count; ++i) names += std::string(list->slots + i * 128) + " ";
    return names;
}

// Catalog 1 (with `catalogExtra`), root 2, page 3 with `resources` (written
// as object 4, the page's Resources), then the XObjects 5 image, 6 form, 7
// PostScript, 8 an optional-content group, 9 an image inside that group.
std::vector<std::string> Objects(const std::string& resources,
                                 const std::string& catalogExtra = "") {
    // One pixel of 8-bit gray takes exactly one byte, the \x80 that objects 5 and 9 carry as their
    // data.
    const std::string image =
        "/Type/XObject/Subtype/Image/Width 1/Height 1"
        "/ColorSpace/DeviceGray/BitsPerComponent 8";
    // The position in this vector fixes the object number, counted from 1, and the references
    // inside the texts rely on it. An object inserted in the middle would make the later
    // references point to the wrong targets.
    return {"<</Type/Catalog/Pages 2 0 R" + catalogExtra + ">>",
            "<</Type/Pages/Kids[3 0 R]/Count 1>>",
            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]/Resources 4 0 R/Contents 10 0 R>>",
            resources,
            StreamObject(std::string(1, '\x80'), image),
            StreamObject("", "/Type/XObject/Subtype/Form/BBox[0 0 1 1]"),
            StreamObject("", "/Type/XObject/Subtype/PS"),
            "<</Type/OCG/Name(hidden)>>",
            StreamObject(std::string(1, '\x80'), image + "/OC 8 0 R"),
            StreamObject("q /Hid Do Q /Im1 Do")};
}

// One run of the check with what it must leave behind. `removed` holds the names the check has to
// record in its list; rows that delete a direct or mistyped entry leave it empty.
struct Row {
    std::string resources;
    long conformance;
    uint16_t fix;
    long status;
    std::vector<Message> messages;
    std::string after;  // "=" unchanged
    std::string removed = "";
};

// Gives each row a document of its own, because the check repairs dictionaries in place and a
// removal made for one row would otherwise be the input of the next.
void RunRows(const std::vector<Row>& rows, const std::string& catalogExtra = "") {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.resources + " fix " + std::to_string(row.fix));
        PageFile doc(Objects(row.resources, catalogExtra));
        ASSERT_TRUE(doc.ok());
        PDF_File_S* file = doc.File();
        PDF_Object_S* object = doc.Object(4);
        // Taken before the check, for the rows marked "=". It is the written form and not the text
        // of the row, so spacing that the writer changes does not count as a difference.
        std::string before = doc.Text(PDF_Object__Get_Data(object));
        PDF_Names_S* removed = PDF_Misc__Names_New(file->memory);
        ASSERT_NE(nullptr, removed);
        // Messages logged while the file was opened must not be counted as findings of the check.
        doc.opened.log.messages.clear();
        // The check can write into the context, as DeviceColourSpacesSetMarks shows, so no row may
        // inherit the context of another.
        PDF_PdfA_Context_S context{row.conformance, row.fix};
        EXPECT_EQ(row.status, PDF_Resources__PdfA_Validate_And_Fix(doc.Dictionary(4), doc.Object(1),
                                                                   file, &context, removed));
        EXPECT_EQ(Shown(row.messages), Shown(doc.opened.log.messages));
        EXPECT_EQ(row.after == "=" ? before : row.after, doc.Text(PDF_Object__Get_Data(object)));
        EXPECT_EQ(row.removed, Names(removed));
        // The list was made from the file's memory, so it is given back while `doc` still exists.
        EXPECT_EQ(0L, PDF_Misc__Names_Delete(&removed));
    }
}

// The bit that allows a repair depends on the fault: 0x20 for unknown keys and form XObjects, 0x40
// for wrong types, 0x80 for PostScript XObjects, 0x100 for a mistyped ProcSet, 0x02 for a mistyped
// Properties. Without it the call fails and the resources stay as given. Of the entries removed
// here, the form and the PostScript XObject enter the name list; A and B, a direct object and an
// object that is no XObject, are deleted without being recorded.
TEST(PdfaResourcesTest, EntriesByFixBits) {
    // In `[/PDF/Foo 5 null/Text]` both /Foo and 5 are reported as entry 2, since 5 is the second
    // element once /Foo is gone; null draws no finding and stays. Procset passes with no bit set,
    // yet 0x100 drops it, and a Properties dictionary that has an entry, with code -143 and no
    // finding before the notice.
    RunRows({
        {"<</XObject<</Im1 5 0 R>>/ProcSet[/PDF/ImageB]>>", kLevel2b, 0, 0, {}, "="},
        {"<</Foo 1/XObject<<>>>>",
         kLevel2b,
         kUndefined,
         0,
         {{"Unsupported entry 'Foo' found in " + kRes + ".", -133, W}, Removed(kRes, "Foo", -133)},
         "<</XObject<<>>>>"},
        {"<</Foo 1>>",
         kLevel2b,
         kInvalid,
         -133,
         {{"Unsupported entry 'Foo' found in " + kRes + ".", -133, E}},
         "="},
        // Sub-dictionaries of the wrong kind go under 0x40.
        {"<</XObject 5/Font[]/ColorSpace(x)>>",
         kLevel2b,
         kInvalid,
         0,
         {Entry(kRes, "XObject", "is corrupted: Entry must have dictionary type value.", -135, W),
          Removed(kRes, "XObject", -137),
          Entry(kRes, "Font", "is corrupted: Entry must have dictionary type value.", -135, W),
          Removed(kRes, "Font", -137),
          Entry(kRes, "ColorSpace", "is corrupted: Entry must have dictionary type value.", -135,
                W),
          Removed(kRes, "ColorSpace", -137)},
         "<<>>"},
        {"<</XObject 5>>",
         kLevel2b,
         kUndefined,
         -137,
         {Entry(kRes, "XObject", "is corrupted: Entry must have dictionary type value.", -135, E)},
         "="},
        // XObject entries.
        {"<</XObject<</A<<>>/B 8 0 R/C 5 0 R>>>>",
         kLevel2b,
         kInvalid,
         0,
         {Entry(kXObjects, "A", "is corrupted: Must be an indirect object.", -135, W),
          Removed(kXObjects, "A", -137),
          Entry(kXObjects, "B", "is corrupted: Invalid XObject type.", -135, W),
          Removed(kXObjects, "B", -137)},
         "<</XObject<</C 5 0 R>>>>"},
        {"<</XObject<</A<<>>>>>>",
         kLevel2b,
         0,
         -137,
         {Entry(kXObjects, "A", "is corrupted: Must be an indirect object.", -135, E)},
         "="},
        {"<</XObject<</F 6 0 R>>>>",
         kLevel2b,
         kUndefined,
         0,
         {{"Validation of Form XObjects not supported.", -133, W}, Removed(kXObjects, "F", -133)},
         "<</XObject<<>>>>",
         "F "},
        {"<</XObject<</F 6 0 R>>>>",
         kLevel2b,
         kInvalid,
         -133,
         {{"Validation of Form XObjects not supported.", -133, E}},
         "="},
        {"<</XObject<</P 7 0 R>>>>",
         kLevel2b,
         kIllegal,
         0,
         {Entry(kXObjects, "P", "is illegal: PostScript XObjects not allowed in PDF/A.", -134, W),
          Removed(kXObjects, "P", -134)},
         "<</XObject<<>>>>",
         "P "},
        {"<</XObject<</P 7 0 R>>>>",
         kLevel2b,
         kInvalid,
         -134,
         {Entry(kXObjects, "P", "is illegal: PostScript XObjects not allowed in PDF/A.", -134, E)},
         "="},
        // Fonts: only references.
        {"<</Font<</F1<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>>>>>",
         kLevel2b,
         kInvalid,
         0,
         {Entry(kFonts, "F1", "is corrupted: Must be an indirect object.", -135, W),
          Removed(kFonts, "F1", -137)},
         "<</Font<<>>>>"},
        {"<</Font<</F1 5>>>>",
         kLevel2b,
         0,
         -137,
         {Entry(kFonts, "F1", "is corrupted: Must be an indirect object.", -135, E)},
         "="},
        // ProcSet, Procset, Properties.
        {"<</ProcSet[/PDF/Foo 5 null/Text]>>",
         kLevel2b,
         kInvalid,
         0,
         {{"Entry 2 of Procedure Set is corrupted: Unknown procedure set name.", -135, W},
          {"Entry 2 of Procedure Set is corrupted: Invalid procedure set type.", -135, W},
          {"Entry 2 of Procedure Set will be removed.", -137, W}},
         "<</ProcSet[/PDF null /Text]>>"},
        {"<</ProcSet[/PDF/Foo]>>",
         kLevel2b,
         kUndefined,
         -137,
         {{"Entry 2 of Procedure Set is corrupted: Unknown procedure set name.", -135, E}},
         "="},
        {"<</ProcSet/PDF>>",
         kLevel2b,
         kOptional,
         0,
         {Entry(kRes, "ProcSet", "is corrupted: Entry must have array type value.", -135, W),
          Removed(kRes, "ProcSet", -137)},
         "<<>>"},
        {"<</Procset[/PDF]/Properties<<>>>>", kLevel2b, 0, 0, {}, "="},
        {"<</Procset[/PDF]/Properties<</MC0 8 0 R>>>>",
         kLevel2b,
         kOptional,
         0,
         {Removed(kRes, "Procset", -143), Removed(kRes, "Properties", -143)},
         "<<>>"},
        {"<</Properties 5>>",
         kLevel2b,
         kRepair,
         0,
         {Entry(kRes, "Properties", "is corrupted: Entry must have dictionary type value.", -135,
                W),
          Removed(kRes, "Properties", -137)},
         "<<>>"},
        {"<</Properties 5>>",
         kLevel2b,
         0,
         -137,
         {Entry(kRes, "Properties", "is corrupted: Entry must have dictionary type value.", -135,
                E)},
         "="},
    });
}

// Group 8 is listed under OFF in the default configuration, so image 9, which names that group in
// its OC entry, is hidden. Without this text in the catalog nothing would switch the group off.
const std::string kHidden = "/OCProperties<</OCGs[8 0 R]/D<</OFF[8 0 R]>>>>";

// Either 0x80 or 0x100 is enough to take the hidden image out, while 0x40 leaves it in place with
// status -134.
TEST(PdfaResourcesTest, HiddenImagesOfPdfA1) {
    RunRows(
        {
            {"<</XObject<</Hid 9 0 R>>>>",
             kLevel1b,
             kIllegal,
             0,
             {Entry(kXObjects, "Hid", "is illegal: Hidden optional content.", -134, W),
              Removed(kXObjects, "Hid", -134)},
             "<</XObject<<>>>>",
             "Hid "},
            {"<</XObject<</Hid 9 0 R>>>>",
             kLevel1b,
             kOptional,
             0,
             {Entry(kXObjects, "Hid", "is illegal: Hidden optional content.", -134, W),
              Removed(kXObjects, "Hid", -134)},
             "<</XObject<<>>>>",
             "Hid "},
            {"<</XObject<</Hid 9 0 R>>>>",
             kLevel1b,
             kInvalid,
             -134,
             {Entry(kXObjects, "Hid", "is illegal: Hidden optional content.", -134, E)},
             "="},
        },
        kHidden);
}

// Checks the page tree of the file Objects makes: the XObject named Hid
// leaves the resources and its Do the content, and no report names the Do.
void ExpectHidLeavesWithItsDo(const std::string& resources, const std::string& catalogExtra,
                              PDF_PdfA_Context_S context) {
    // The resources passed in must name both Hid and Im1, because the content stream, object 10,
    // draws both.
    PageFile doc(Objects(resources, catalogExtra));
    ASSERT_TRUE(doc.ok());
    doc.opened.log.messages.clear();
    // The check starts at the Pages node and reaches the resources and the content through the
    // page. The content check depends on the names the resource check took out before it.
    ASSERT_EQ(0L, PDF_Page_Tree__PdfA_Validate_And_Fix(doc.Object(2), doc.Object(1), doc.File(),
                                                       &context))
        << Shown(doc.opened.log.messages);
    EXPECT_EQ("<</XObject<</Im1 5 0 R>>>>", doc.Text(PDF_Object__Get_Data(doc.Object(4))));
    // The operand /Hid goes together with its operator, while the q and Q around them stay as an
    // empty pair. The rewritten content has a space after each token, hence the one at the end.
    EXPECT_EQ("q Q /Im1 Do ", doc.StreamText(doc.Object(10)));
    // The quotes are part of the search, so a message that names the operator is caught but a word
    // such as "Document" is not.
    for (const auto& m : doc.opened.log.messages)
        EXPECT_EQ(std::string::npos, m.text.find("'Do'")) << m.text;
}

// Through the page: the hidden image goes from the resources and its Do from
// the content, without a report for the Do.
TEST(PdfaResourcesTest, HiddenImageLeavesTheContentQuietly) {
    // Im1 stands beside Hid to show that the removal takes one name and leaves the other with its
    // Do.
    ExpectHidLeavesWithItsDo("<</XObject<</Hid 9 0 R/Im1 5 0 R>>>>", kHidden,
                             PDF_PdfA_Context_S{kLevel1b, kIllegal});
}

// A form or PostScript XObject taken out of the resources takes its Do with
// it, without a report, so that the removal does not leave content that
// fails for a missing name.
TEST(PdfaResourcesTest, RemovedFormsAndPostScriptLeaveTheContentQuietly) {
    // The name Hid now points to the form or the PostScript object, and the catalog has no
    // optional content, so the removal comes from the kind of XObject alone. The bits are the ones
    // the table above needs for these kinds.
    const struct {
        std::string target;
        uint16_t fix;
    } rows[] = {{"6 0 R", kUndefined}, {"7 0 R", kIllegal}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.target);
        // A failed ASSERT inside the helper returns from the helper only; this macro makes it end
        // the test as well.
        ASSERT_NO_FATAL_FAILURE(
            ExpectHidLeavesWithItsDo("<</XObject<</Hid " + row.target + "/Im1 5 0 R>>>>", "",
                                     PDF_PdfA_Context_S{kLevel2b, row.fix}));
    }
}

// Device colour spaces in the resources set the marks the catalog compares
// with its output intent.
TEST(PdfaResourcesTest, DeviceColourSpacesSetMarks) {
    // Marks add up: gray and RGB in one dictionary must leave both bits set, so a later entry may
    // not overwrite the mark of an earlier one.
    const struct {
        std::string colourSpaces;
        uint16_t marks;
    } rows[] = {
        {"/A/DeviceRGB", PDF_PDFA_SEEN_DEVICE_RGB},
        {"/A/DeviceGray", PDF_PDFA_SEEN_DEVICE_GRAY},
        {"/A/DeviceGray/B/DeviceRGB", PDF_PDFA_SEEN_DEVICE_GRAY | PDF_PDFA_SEEN_DEVICE_RGB},
    };
    for (const auto& row : rows) {
        PageFile doc(Objects("<</ColorSpace<<" + row.colourSpaces + ">>>>"));
        ASSERT_TRUE(doc.ok());
        PDF_PdfA_Context_S context{kLevel2b, 0};
        // The list of removed names is optional; null is passed here and the check must still
        // succeed.
        EXPECT_EQ(0L, PDF_Resources__PdfA_Validate_And_Fix(doc.Dictionary(4), doc.Object(1),
                                                           doc.File(), &context, nullptr))
            << Shown(doc.opened.log.messages);
        // The marks share the 16-bit field with the fix bits and are read from its top three bits,
        // so 0xE000 separates the two. Equality also catches a mark too many: DeviceRGB alone must
        // leave the gray bit clear.
        EXPECT_EQ(row.marks, context.fixFlags & 0xE000) << row.colourSpaces;
    }
}

}  // namespace

}  // namespace pdf_pdfa_resources_test
