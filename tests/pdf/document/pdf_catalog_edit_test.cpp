// The catalog's entries as files hold them (page mode, action chains that
// loop or run long) and the catalog's edits: optional-content groups,
// tagging, metadata, associated files, the portfolio marker and the moves of
// a linearised file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/pdf_catalog.h"
#include "document/pdf_catalog_test_support.h"
#include "document/pdf_page_test_support.h"
#include "metadata/pdf_xmp.h"

namespace {

using pdftest::EntryText;
using pdftest::PageFile;
using pdftest::ThreePages;

// Modes 1 to 5 stand for five names of the table. The other rows give 0: no entry at all,
// UseAttachments, a string that spells a known name, and a reference, although object 6 does hold
// the name /UseThumbs. The function reports a mode only for a name written directly in the
// catalog.
TEST(PdfCatalogEntries, PageModes) {
    const struct {
        const char* entry;
        int mode;
    } rows[] = {
        {"", 0},
        {"/PageMode/UseNone", 1},
        {"/PageMode/UseOutlines", 2},
        {"/PageMode/UseThumbs", 3},
        {"/PageMode/FullScreen", 4},
        {"/PageMode/UseOC", 5},
        {"/PageMode/UseAttachments", 0},
        {"/PageMode(UseOutlines)", 0},
        {"/PageMode 6 0 R", 0},  // a name, but not a direct one
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.entry);
        // ThreePages numbers the catalog 1, the page tree 2 and the pages 3 to 5, so the strings
        // in the second argument become objects 6, 7 and so on. The object numbers written inside
        // the test strings depend on this layout.
        PageFile file = ThreePages(row.entry, {"/UseThumbs"});
        ASSERT_TRUE(file.ok());
        EXPECT_EQ(row.mode, PDF_Catalog__Get_Page_Mode(file.Object(1)));
    }
    // A null catalog gets the same answer as a catalog without the entry.
    EXPECT_EQ(0, PDF_Catalog__Get_Page_Mode(nullptr));
}

// A chain of 150 actions, each naming the next, is refused rather than
// walked to a page at its end; a chain of 50 is walked.
TEST(PdfCatalogEntries, LongActionChainsEndAtTheCap) {
    // For length 50 the URI actions are objects 6 to 55 and the GoTo action is object 56; for 150
    // they are 6 to 155 and 156. The two lengths only place the cap somewhere between them, so a
    // changed cap within that range still passes.
    for (uint64_t length : {50u, 150u}) {
        std::vector<std::string> actions;
        for (uint64_t i = 0; i < length; ++i)
            actions.push_back("<</S/URI/Next " + std::to_string(7 + i) + " 0 R>>");
        // The last URI action, made with i = length - 1, names object 6 + length, which is the
        // number this GoTo action gets. It must therefore be pushed directly after the loop.
        actions.push_back("<</S/GoTo/D[5 0 R]>>");
        PageFile file = ThreePages("/OpenAction 6 0 R", actions);
        ASSERT_TRUE(file.ok());
        // Both files end at page object 5, so a null result for the long chain can come only from
        // the refusal, not from a missing target.
        PDF_Object_S* expected = length == 50 ? file.Object(5) : nullptr;
        EXPECT_EQ(expected, PDF_Catalog__Get_First_Displayed_Page_Object(file.Object(1))) << length;
    }
}

// The function answers 1 for a destination array whose first element is the page, and for a GoTo
// action whose D is such an array. The Launch row carries the same D and still gives 0, so the
// action type is checked and not just the presence of D.
TEST(PdfCatalogEntries, GoesToPage) {
    // Values 6 on; page 3 is the one asked about.
    const std::vector<std::string> values = {
        "[3 0 R/Fit]",
        "[4 0 R/Fit]",
        "<</S/GoTo/D[3 0 R]>>",
        "<</S/Launch/D[3 0 R]>>",
        "<</S/GoTo/D 6 0 R>>",
        "6 0 R",
        "3 0 R",
    };
    // The fifth value has D pointing to object 6, and the sixth is itself a reference to object 6.
    // Object 6 is an array that does name page 3, so both would give 1 if references were
    // resolved. The caller has to resolve them first.
    const int expected[] = {1, 0, 1, 0, 0, 0, 0};  // neither D nor the value is followed
    PageFile file = ThreePages("", values);
    ASSERT_TRUE(file.ok());
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(values[i]);
        // SCOPED_TRACE above prints the failing value, since the index alone would not tell which
        // row it was.
        EXPECT_EQ(expected[i], PDF_Action_Destination__Goes_To_Page(
                                   PDF_Object__Get_Data(file.Object(6 + i)), file.Object(3)));
    }
    // A missing action and a missing page both mean "does not go there" and are not reported as
    // errors.
    EXPECT_EQ(0, PDF_Action_Destination__Goes_To_Page(nullptr, file.Object(3)));
    EXPECT_EQ(0,
              PDF_Action_Destination__Goes_To_Page(PDF_Object__Get_Data(file.Object(6)), nullptr));
}

// A three-page file with two optional-content groups, A as object 6 and B as object 7. The
// constructor argument supplies extra catalog entries, so a test can start with or without an
// OCProperties dictionary.
struct OcFile {
    PageFile file;
    explicit OcFile(const std::string& catalogExtra)
        : file(ThreePages(catalogExtra, {"<</Type/OCG/Name(A)>>", "<</Type/OCG/Name(B)>>"})) {}
    // The argument is the object number in the file, 6 or 7, not an index into the groups.
    PDF_Object_S* Group(uint64_t number) { return file.Object(number); }
    // The flag off selects the array the group ends in: true for OFF, false for ON. The status is
    // returned unchecked so that callers can assert on it.
    long Add(uint64_t group, bool off) {
        return PDF_Catalog__Add_OCG(file.Object(1), Group(group), off, file.File());
    }
    std::string Properties() { return EntryText(file, 1, "OCProperties"); }
};

// Whatever order the calls come in, a group has one entry in OCGs, one in Order, and one in either
// ON or OFF. The exact text is compared, so the order of the entries matters as well.
TEST(PdfCatalogOptionalContent, GroupsStandInExactlyOneOfOnAndOff) {
    OcFile oc("");
    ASSERT_TRUE(oc.file.ok());
    ASSERT_STATUS_OK(oc.Add(6, false));
    // Adding the same group a second time with the same state succeeds and changes nothing: 6 0 R
    // still stands once in each of OCGs, Order and ON below.
    ASSERT_STATUS_OK(oc.Add(6, false));
    ASSERT_STATUS_OK(oc.Add(7, true));
    EXPECT_EQ("<</OCGs[6 0 R 7 0 R]/D<</Name(Initial)/Order[6 0 R 7 0 R]/ON[6 0 R]/OFF[7 0 R]>>>>",
              oc.Properties());
    EXPECT_EQ(1, PDF_Catalog__Get_OCG_Initial_Off(oc.file.Object(1), oc.Group(7)));
    // Turning a group around moves it to the other array, and back.
    ASSERT_STATUS_OK(oc.Add(6, true));
    // Group 6 is taken out of ON and appended to OFF behind 7, giving [7 0 R 6 0 R]. The emptied
    // ON stays as an empty array, and OCGs and Order keep their sequence because the group is
    // already listed there.
    EXPECT_EQ("<</OCGs[6 0 R 7 0 R]/D<</Name(Initial)/Order[6 0 R 7 0 R]/ON[]/OFF[7 0 R 6 0 R]>>>>",
              oc.Properties());
    ASSERT_STATUS_OK(oc.Add(7, false));
    EXPECT_EQ("<</OCGs[6 0 R 7 0 R]/D<</Name(Initial)/Order[6 0 R 7 0 R]/ON[7 0 R]/OFF[6 0 R]>>>>",
              oc.Properties());
}

TEST(PdfCatalogOptionalContent, ExistingConfigurationsAreKept) {
    // A named configuration, the group nested in OCGs and Order already, and
    // listed in ON twice: both go when it is to start off.
    OcFile nested(
        "/OCProperties<</OCGs[[6 0 R]]/D<</Name(Mine)/Order[(Label)[6 0 R]]/ON[6 0 R 6 0 R]>>>>");
    ASSERT_TRUE(nested.file.ok());
    // The search for the group goes into nested arrays. Otherwise 6 0 R would be appended a second
    // time to OCGs and to Order, next to [6 0 R] and the labelled subarray.
    ASSERT_STATUS_OK(nested.Add(6, true));
    // The space after (Label) comes from the way arrays are written out; the input had none. The
    // name Mine is kept, while a configuration created by the call is named Initial.
    EXPECT_EQ("<</OCGs[[6 0 R]]/D<</Name(Mine)/Order[(Label) [6 0 R]]/ON[]/OFF[6 0 R]>>>>",
              nested.Properties());
    // OCProperties of another type is replaced by a fresh configuration.
    OcFile wrong("/OCProperties[1]");
    ASSERT_TRUE(wrong.file.ok());
    ASSERT_STATUS_OK(wrong.Add(7, false));
    // Only the added group 7 is listed. Group 6 exists in the file as well, but building the fresh
    // configuration does not gather the other groups. OFF is created along with ON even though it
    // has nothing to hold.
    EXPECT_EQ("<</OCGs[7 0 R]/D<</Name(Initial)/Order[7 0 R]/ON[7 0 R]/OFF[]>>>>",
              wrong.Properties());
    EXPECT_STATUS(PDF_ERR_ARGUMENT,
                  PDF_Catalog__Add_OCG(nullptr, wrong.Group(7), false, wrong.file.File()));
}

// The catalog of this file has no OCProperties, yet both groups are returned. The list is
// therefore built from the group objects in the file and not from the catalog's OCGs array.
TEST(PdfCatalogOptionalContent, GroupsOfTheFileInOrder) {
    OcFile oc("");
    ASSERT_TRUE(oc.file.ok());
    PDF_Object_S** list = nullptr;
    uint64_t count = 0;
    ASSERT_STATUS_OK(PdfCatalogGetOcgs(oc.file.File(), &list, &count));
    ASSERT_EQ(2u, count);
    EXPECT_EQ(oc.Group(6), list[0]);
    EXPECT_EQ(oc.Group(7), list[1]);
    // The caller owns the returned array and gives it back to the file's memory. The entries are
    // the file's own objects, as the pointer comparisons above show, and are not freed here.
    PDF_Memory_Free(oc.file.File()->memory, &list);
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PdfCatalogGetOcgs(oc.file.File(), nullptr, &count));
}

// Tagging needs two things in the catalog: a MarkInfo with Marked true and a StructTreeRoot that
// is a reference to an object. The rows cover what may already be there: nothing, a usable value,
// a direct value that must move into an object, and values of the wrong type.
TEST(PdfCatalogTagging, StructureRootIndirectAndMarked) {
    const struct {
        const char* name;
        std::string entries;
        long status;
        std::string markInfo, root;  // as written after the call
    } rows[] = {
        {"nothing yet", "", 0, "<</Marked true>>", "<</Type/StructTreeRoot>>"},
        {"a referenced root stays", "/StructTreeRoot 6 0 R/MarkInfo<</Suspects false>>", 0,
         "<</Suspects false/Marked true>>", "<</Type/StructTreeRoot/K[]>>"},
        {"a direct root is made indirect", "/StructTreeRoot<</Type/StructTreeRoot/RoleMap<<>>>>", 0,
         "<</Marked true>>", "<</Type/StructTreeRoot/RoleMap<<>>>>"},
        {"a root of another type is replaced", "/StructTreeRoot 5", 0, "<</Marked true>>",
         "<</Type/StructTreeRoot>>"},
        {"MarkInfo through a reference", "/MarkInfo 7 0 R", 0, "7 0 R", "<</Type/StructTreeRoot>>"},
        {"MarkInfo no dictionary", "/MarkInfo true", -111, "true", "(absent)"},
    };
    // Objects 6 and 7 are the same for all rows, a structure root with a K array and an empty
    // dictionary; a row uses them only if its entries refer to them. The K array tells an existing
    // root that was kept from a new one.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PageFile file = ThreePages(row.entries, {"<</Type/StructTreeRoot/K[]>>", "<<>>"});
        ASSERT_TRUE(file.ok());
        EXPECT_FALSE(file.File()->tagging);
        EXPECT_EQ(row.status, PDF_Catalog__Add_Tagging(file.Object(1), file.File()));
        EXPECT_TRUE(file.File()->tagging);  // set even when a later step fails
        // When MarkInfo is a reference, the catalog entry stays 7 0 R, because the change goes
        // into the dictionary it points to. When it is no dictionary, the call fails with -111 and
        // leaves the value alone.
        EXPECT_EQ(row.markInfo, EntryText(file, 1, "MarkInfo"));
        PDF_Data_Object_S* root = PDF_Dictionary__Get_Value(file.Dictionary(1), "StructTreeRoot");
        if (row.status != 0) continue;
        // The root has to be a reference even when the file held it directly, as in the third row.
        // There the RoleMap shows that the existing dictionary was carried over into the new
        // object.
        ASSERT_EQ(PDF_DATA_REFERENCE, PDF_Data_Object__Type(root));
        PDF_Object_S* target = PDF_Data_Object__Get_Referenced_Object(root);
        EXPECT_EQ(row.root, file.Text(PDF_Object__Get_Data(target)));
        EXPECT_EQ(target, PDF_Catalog__Get_StructTree(file.Object(1)));
    }
    PageFile file = ThreePages("");
    ASSERT_TRUE(file.ok());
    EXPECT_STATUS(-72, PDF_Catalog__Add_Tagging(nullptr, file.File()));
}

// Marked is already present here with the value false, so the call must overwrite it rather than
// add a key. Reading object 6 itself proves that the referenced dictionary was changed in place.
TEST(PdfCatalogTagging, MarkInfoMadeTrueThroughReference) {
    PageFile file = ThreePages("/MarkInfo 6 0 R", {"<</Marked false>>"});
    ASSERT_TRUE(file.ok());
    ASSERT_STATUS_OK(PDF_Catalog__Add_Tagging(file.Object(1), file.File()));
    EXPECT_EQ("<</Marked true>>", file.Text(PDF_Object__Get_Data(file.Object(6))));
}

TEST(PdfCatalogMetadata, StreamCreatedSetAndGatedByTheMetadataError) {
    PageFile file = ThreePages("/Metadata 6 0 R", {pdftest::StreamObject("<x/>")});
    ASSERT_TRUE(file.ok());
    PDF_Object_S* catalog = file.Object(1);
    EXPECT_EQ(file.Object(6), PDF_Catalog__Get_Metadata(catalog, file.File()));
    // A non-zero metadataError makes the getter answer null although the catalog entry is still
    // there. Any code that wants the stream therefore depends on this field being 0.
    file.File()->metadataError = -280;
    EXPECT_EQ(nullptr, PDF_Catalog__Get_Metadata(catalog, file.File()));

    const std::string packet =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
        "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:format>application/pdf</dc:format>"
        "</rdf:Description></rdf:RDF></x:xmpmeta>";
    PDF_Object_S* made = nullptr;
    // The packet text has no xpacket wrapper. The end marker found in the stream below shows that
    // the text is parsed and written out again, not copied byte for byte.
    ASSERT_STATUS_OK(PDF_Catalog__Create_And_Set_Metadata(catalog, file.File(), packet.c_str(),
                                                          packet.size(), &made));
    // Setting new metadata clears the stored error, and without that the getter in the next line
    // would still return null.
    EXPECT_EQ(0, file.File()->metadataError);
    EXPECT_EQ(made, PDF_Catalog__Get_Metadata(catalog, file.File()));
    EXPECT_EQ(PDF_OBJECT_METADATA, PDF_Object__Type(made));
    std::string data = file.StreamText(made);
    EXPECT_NE(std::string::npos, data.find("application/pdf"));
    EXPECT_NE(std::string::npos, data.find("<?xpacket end="));
    PDF_Dictionary_S* dictionary = PDF_Stream__Dictionary(static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(made), PDF_DATA_STREAM)));
    EXPECT_EQ("/Metadata", file.Text(PDF_Dictionary__Get_Value(dictionary, "Type")));
    EXPECT_EQ("/XML", file.Text(PDF_Dictionary__Get_Value(dictionary, "Subtype")));

    // A packet the toolkit refuses leaves the catalog and the section as they were.
    size_t registered = file.File()->mainSection->count;
    PDF_Object_S* refused = nullptr;
    const char* bad = "<x:xmpmeta";
    // The length 10 is exactly that of the unfinished start tag. Parsing has to fail before an
    // object is made, so the section's object count, the output pointer and the catalog entry are
    // compared with their earlier values.
    EXPECT_STATUS(PDF_ERR_XMP_PARSE,
                  PDF_Catalog__Create_And_Set_Metadata(catalog, file.File(), bad, 10, &refused));
    EXPECT_EQ(nullptr, refused);
    EXPECT_EQ(registered, file.File()->mainSection->count);
    EXPECT_EQ(made, PDF_Catalog__Get_Metadata(catalog, file.File()));

    // No text: an empty packet.
    PDF_Object_S* empty = nullptr;
    // Create_Metadata_Stream makes the stream object without linking it to the catalog;
    // Set_Metadata, or the combined call used above, does the linking.
    ASSERT_STATUS_OK(PDF_Catalog__Create_Metadata_Stream(catalog, file.File(), nullptr, 0, &empty));
    EXPECT_NE(std::string::npos, file.StreamText(empty).find("x:xmpmeta"));
    EXPECT_EQ(made, PDF_Catalog__Get_Metadata(catalog, file.File()));  // not touched

    // A null stream removes the entry. The second call finds nothing left to remove and still
    // succeeds, so callers need not test for the entry first.
    ASSERT_STATUS_OK(PDF_Catalog__Set_Metadata(catalog, file.File(), nullptr));
    EXPECT_EQ("(absent)", EntryText(file, 1, "Metadata"));
    ASSERT_STATUS_OK(PDF_Catalog__Set_Metadata(catalog, file.File(), nullptr));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Catalog__Set_Metadata(nullptr, file.File(), nullptr));
}

// The file is added twice in each row. AF does not filter duplicates: an empty catalog ends with
// [6 0 R 6 0 R], and an existing array keeps its entries in front.
TEST(PdfCatalogFiles, AssociatedFilesAndCollection) {
    const struct {
        const char* entries;
        long status;
        std::string af;
    } rows[] = {
        {"", 0, "[6 0 R 6 0 R]"},
        {"/AF[7 0 R]", 0, "[7 0 R 6 0 R 6 0 R]"},
        {"/AF 8 0 R", 0, "8 0 R"},
        {"/AF<<>>", -72, "<<>>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.entries);
        PageFile file = ThreePages(
            row.entries, {"<</Type/Filespec/F(a.xml)>>", "<</Type/Filespec/F(b.xml)>>", "[]"});
        ASSERT_TRUE(file.ok());
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(row.status, PDF_Catalog__Add_Associated_File(file.Object(1), file.File(),
                                                                   file.Object(6)));
        // For the row with /AF 8 0 R the catalog goes on holding the reference instead of an array
        // of its own. A dictionary in AF is refused with -72 on both calls and stays as it was.
        EXPECT_EQ(row.af, EntryText(file, 1, "AF"));
    }
    PageFile file = ThreePages("/Collection 6 0 R", {"<</View/T>>"});
    ASSERT_TRUE(file.ok());
    // An existing collection reached through a reference counts as present, so it is left alone.
    ASSERT_STATUS_OK(PDF_Catalog__Add_Collection(file.Object(1), file.File(), nullptr));
    EXPECT_EQ("6 0 R", EntryText(file, 1, "Collection"));
    PageFile fresh = ThreePages("/Collection(none)");
    ASSERT_TRUE(fresh.ok());
    // The value here is a string, which cannot serve as a collection, so an empty dictionary takes
    // its place.
    ASSERT_STATUS_OK(PDF_Catalog__Add_Collection(fresh.Object(1), fresh.File(), nullptr));
    EXPECT_EQ("<<>>", EntryText(fresh, 1, "Collection"));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Catalog__Add_Collection(nullptr, fresh.File(), nullptr));
}

TEST(PdfCatalogFiles, FilespecName) {
    PageFile file = ThreePages("", {"<</Type/Filespec/F(a.xml)>>", "<</Type/Filespec/F 8 0 R>>",
                                    "(b.xml)", "<</Type/Filespec/UF(c)>>"});
    ASSERT_TRUE(file.ok());
    // The name is read from F, directly in object 6 and through a reference to the string object 8
    // in object 7. Object 9 has only UF, which is not consulted, so it has no name.
    EXPECT_STREQ("a.xml", PDF_Filespec__Get_Name(file.Object(6)));
    EXPECT_STREQ("b.xml", PDF_Filespec__Get_Name(file.Object(7)));
    EXPECT_EQ(nullptr, PDF_Filespec__Get_Name(file.Object(9)));
    EXPECT_EQ(nullptr, PDF_Filespec__Get_Name(file.Object(3)));  // a page
    EXPECT_EQ(nullptr, PDF_Filespec__Get_Name(nullptr));
}

}  // namespace

namespace {

// A first-page section beside the main one; the objects moved into it go
// back before the document ends.
struct Sections {
    // The reference means the PageFile must outlive this object. Tests declare the file first and
    // Sections second, so this destructor runs while the file still exists.
    PageFile& file;
    PDF_Xref_Trailer_S* first = nullptr;
    // EXPECT is used here and in the destructor because the ASSERT macros return from the
    // function, which a constructor or destructor does not allow.
    explicit Sections(PageFile& opened) : file(opened) {
        file.Link();
        EXPECT_STATUS_OK(PDF_Xref_Trailer__New_Empty(&first, file.File(), nullptr, true));
    }
    // Moving an object takes it out of the table, so asking for the first object again each time
    // walks through all of them until the table is empty. Only then is the section deleted.
    ~Sections() {
        PDF_Xref_S* table = first->xref;
        while (PDF_Object_S* object = PDF_Xref__Get_First_Object(table))
            EXPECT_STATUS_OK(
                PDF_Xref__Move_Object(file.File()->mainSection->xref, table, object, 0));
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Delete(&first, file.File()));
    }
    // Moving renumbers: objects are known by pointer.
    bool InFirst(PDF_Object_S* object) {
        for (PDF_Object_S* o = PDF_Xref__Get_First_Object(first->xref); o;
             o = PDF_Xref__Get_Next_Object(first->xref))
            if (o == object) return true;
        return false;
    }
};

TEST(PdfCatalogLinearisation, FirstPagePartTakesTheDocumentLevelObjects) {
    // 6 ViewerPreferences -> 7; 8 OpenAction -> page 4 and 9; 10 AcroForm ->
    // 11 (stays behind); Threads [12] -> 13 (stays behind); 14 unused.
    PageFile file =
        ThreePages("/ViewerPreferences 6 0 R/OpenAction 8 0 R/AcroForm 10 0 R/Threads[12 0 R]",
                   {"<</Extra 7 0 R>>", "<<>>", "<</S/GoTo/D[4 0 R/Fit]/Next 9 0 R>>", "<</S/URI>>",
                    "<</Fields[11 0 R]>>", "<<>>", "<</I 13 0 R>>", "<<>>", "<<>>"});
    ASSERT_TRUE(file.ok());
    Sections sections(file);
    std::vector<PDF_Object_S*> objects(15);
    // The pointers are collected before the move, while the numbers still match the file text.
    // Index 0 stays unused so that an index equals an object number.
    for (uint64_t n = 1; n < 15; ++n) objects[n] = file.Object(n);
    ASSERT_STATUS_OK(
        PDF_Catalog__Move_For_Linearization(objects[1], sections.first, file.File()->mainSection));
    // References are followed from the catalog: 6 brings 7, and 8 brings 9 through Next. The page
    // that 8 names stays behind, as do the form field 11 and the object 13 that the thread names.
    for (uint64_t n : {1, 6, 7, 8, 9, 10, 12}) EXPECT_TRUE(sections.InFirst(objects[n])) << n;
    for (uint64_t n : {2, 3, 4, 5, 11, 13, 14}) EXPECT_FALSE(sections.InFirst(objects[n])) << n;
    // Again: everything is placed already.
    ASSERT_STATUS_OK(
        PDF_Catalog__Move_For_Linearization(objects[1], sections.first, file.File()->mainSection));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Catalog__Move_For_Linearization(nullptr, sections.first,
                                                                        file.File()->mainSection));
}

TEST(PdfCatalogLinearisation, OtherObjectsInGroups) {
    // Threads [6] with I 7 -> 8; Dests 9 -> 10; Names Dests 11; AcroForm 12
    // -> 13; Extra 14; the pages are not moved.
    PageFile file = ThreePages(
        "/Threads[6 0 R]/Dests 9 0 R/Names<</Dests 11 0 R>>/AcroForm 12 0 R/Extra 14 0 R",
        {"<</I 7 0 R>>", "<</N 8 0 R>>", "<<>>", "<</a[3 0 R]/b 10 0 R>>", "<<>>", "<<>>",
         "<</Fields[13 0 R]>>", "<<>>", "<</Back 1 0 R>>"});
    ASSERT_TRUE(file.ok());
    file.Link();
    uint64_t counter = 1;
    uint64_t threads = 0, dests = 0, form = 0, others = 0;
    // The groups are numbered one after another from the counter, and each output receives the
    // number at which its group starts. The counter itself ends at the next free number.
    ASSERT_STATUS_OK(PDF_Catalog__Move_Other_Objects(file.Object(1), file.File()->mainSection,
                                                     &counter, &threads, &dests, &form, &others));
    // Traced from 1: objects 7 and 8 take 1 and 2, then 9, 10 and 11 take 3 to 5, then 12 and 13
    // take 6 and 7. The remaining three, 6, 14 and the catalog, take 8 to 10, which leaves the
    // counter at 11.
    EXPECT_EQ(1u, threads);
    EXPECT_EQ(3u, dests);   // 7, 8
    EXPECT_EQ(6u, form);    // 9, 10, 11
    EXPECT_EQ(8u, others);  // 12, 13
    // Others: the thread 6, then 14 and through its Back the catalog.
    EXPECT_EQ(11u, counter);
    EXPECT_STATUS(PDF_ERR_ARGUMENT,
                  PDF_Catalog__Move_Other_Objects(nullptr, file.File()->mainSection, &counter,
                                                  nullptr, nullptr, nullptr, nullptr));
}

}  // namespace

namespace {

// Each request a catalog that is no dictionary stops says so with what it stopped.
TEST(PdfCatalogEdit, ACatalogThatIsNoDictionaryIsToldForEachRequest) {
    // The catalog is an array, yet the document opens without an error. The problem is reported
    // only when a request needs the catalog as a dictionary.
    pdftest::OpenedDocument opened(
        pdftest::ClassicFile({"[/Catalog 2 0 R]", "<< /Type /Pages /Kids [] /Count 0 >>"}), 0);
    ASSERT_STATUS_OK(opened.status);
    PDF_Document_S* document = opened.document;
    const PDF_Page_Label_S label{0, 'D', "", 1};
    unsigned long value = 0;
    uint64_t id = 0;
    // The requests run while this array is being built. Braced initialisers are evaluated from
    // left to right, so the log holds their messages in row order before the loop starts.
    const struct {
        const char* doing;
        long status;
        long answer;
    } rows[] = {
        {"finding its pages", PDF_ERR_CATALOG,
         PDF_Document_Get_Property(document, PDF_PROPERTY_PAGES, &value)},
        {"setting the first page shown", PDF_ERR_CATALOG,
         PDF_Document_Set_Startup_Page(document, 0, 1)},
        {"setting page labels", PDF_ERR_CATALOG, PDF_Document_Set_Page_Labels(document, &label, 1)},
        {"setting the document language", PDF_ERR_CATALOG,
         PDF_Document_Set_Default_Language(document, "en", 0)},
        {"adding an optional content group", PDF_ERR_CATALOG,
         PDF_Document_Add_Optional_Content_Group(document, "Layer", 0, &id)},
        {"making a portfolio", PDF_ERR_CATALOG, PDF_Document_Create_Collection(document)},
    };
    // The rows are answered in order, so each message is the one its request left.
    size_t seen = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.doing);
        EXPECT_STATUS(row.status, row.answer);
        const std::string text = std::string(
                                     "The document catalog, object 1, is not a "
                                     "dictionary, so ") +
                                 row.doing + " is not possible.";
        // The search starts behind the previous match and skips unrelated messages. If a text is
        // missing, seen stays where it is, so one failure does not spoil the search for the
        // following rows.
        bool found = false;
        for (size_t i = seen; i < opened.log.messages.size() && !found; ++i)
            if (opened.log.messages[i].text == text) found = true, seen = i + 1;
        EXPECT_TRUE(found) << text;
    }
}

}  // namespace
