// Groups and membership dictionaries as made, read back by name, and written
// into a whole file that qpdf and mutool read.
#include "graphics/pdf_optional_content.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "metadata/pdf_info.h"
#include "metadata/pdf_xmp.h"
#include "pdf_open_support.h"
#include "pdf_test_support.h"
#include "test_support.h"

namespace {

// Builds optional content groups and membership dictionaries through the library and checks them
// as single objects, under failing allocations, and inside a whole document. The helpers of
// OcCreateTest record objects in one list, which TearDown deletes from the back, so an object
// handed to a cross-reference section has to leave that list. OcWrittenFileTest adds
// WriteDocument, which gives seven objects to a section, writes it and returns the bytes. Those
// bytes are then read by qpdf and mutool in one test and by the library itself in the other.
PDF_Dictionary_S* DictionaryOf(PDF_Object_S* object) {
    return static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(object), PDF_DATA_DICTIONARY));
}

class OcCreateTest : public pdftest::PdfTest {
  protected:
    // With number 0 the group stays unnumbered. A number such as 4 is what a membership's written
    // text then shows as 4 0 R. A failed creation records a null, which TearDown skips.
    PDF_Object_S* Group(const char* name, uint64_t number = 0) {
        PDF_Object_S* group = nullptr;
        EXPECT_STATUS_OK(PDF_OCG__New(&group, file, name));
        if (group && number) PDF_Object__Set_Number(group, number);
        made.push_back(group);
        return group;
    }
    // Hides the base class helper of the same name so that the parsed object is also recorded for
    // deletion.
    PDF_Object_S* Parsed(const std::string& text) {
        PDF_Object_S* object = PdfTest::Parsed(text);
        made.push_back(object);
        return object;
    }
    // Writes the data of the object only, so expected texts start at << and hold no object number.
    std::string Written(PDF_Object_S* object) { return Write(PDF_Object__Get_Data(object)); }
    void TearDown() override {
        // Memberships first: their references count on the groups.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (*it) {
                // &*it is the address of the vector's own slot, because the delete call takes a
                // pointer to the object pointer.
                EXPECT_STATUS_OK(PDF_Object__Delete(&*it, file, PDF_DELETE_RELEASE));
            }
        // Comes last because the deletions above still use file.
        pdftest::PdfTest::TearDown();
    }
    // Objects this fixture must delete, in order of creation. A membership is added after the
    // groups it lists, and that order is what makes the reverse walk in TearDown work.
    std::vector<PDF_Object_S*> made;
};

TEST_F(OcCreateTest, GroupHoldsTypeThenNameAndIsNotRegistered) {
    PDF_Object_S* group = Group("Layer 1");
    ASSERT_NE(nullptr, group);
    EXPECT_EQ(PDF_OBJECT_OCG, PDF_Object__Type(group));
    EXPECT_EQ(0u, PDF_Object__Number(group));
    EXPECT_EQ(0u, PDF_Object__Generation(group));
    // Creating a group does not add it to the main section, so it stays the caller's to delete or
    // to add.
    EXPECT_FALSE(PdfXrefTrailerContains(file->mainSection, group));
    EXPECT_EQ("<</Type/OCG/Name(Layer 1)>>", Written(group));
    EXPECT_STREQ("Layer 1", PDF_OCG__Name(group));

    // Delimiters of a literal string are escaped; the name reads back as stored.
    PDF_Object_S* odd = Group("a(b\\");
    EXPECT_EQ("<</Type/OCG/Name(a\\(b\\\\)>>", Written(odd));
    EXPECT_STREQ("a\\(b\\\\", PDF_OCG__Name(odd));
    // An empty name still gives a Name entry holding an empty string.
    EXPECT_EQ("<</Type/OCG/Name()>>", Written(Group("")));

    // Starts as a non-null dummy, its own address, so that the null check below proves the failing
    // call cleared it.
    PDF_Object_S* out = reinterpret_cast<PDF_Object_S*>(&out);
    EXPECT_EQ(-500, PDF_OCG__New(&out, file, nullptr));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(-500, PDF_OCG__New(nullptr, file, "x"));
    EXPECT_EQ(-500, PDF_OCG__New(&out, nullptr, "x"));
}

TEST_F(OcCreateTest, NameOnlyFromADirectStringOfADirectDictionary) {
    PDF_Object_S* text = Parsed("(Indirect)");
    // Object 9 is a real string in the section, so the null result for /Name 9 0 R below comes
    // from the reference itself and not from a missing target.
    PDF_Object__Set_Number(text, 9);
    EXPECT_STATUS_OK(PDF_Xref_Trailer__Add_Object(file->mainSection, file, text));
    // Removes the last recorded entry, so no other object may be recorded between parsing the text
    // and this line.
    made.pop_back();  // the section owns it now
    EXPECT_STREQ("Hex", PDF_OCG__Name(Parsed("<</Type/OCG/Name(Hex)>>")));
    EXPECT_EQ(nullptr, PDF_OCG__Name(nullptr));
    EXPECT_EQ(nullptr, PDF_OCG__Name(Parsed("[(Name)]")));
    EXPECT_EQ(nullptr, PDF_OCG__Name(Parsed("<</Type/OCG/Name/Layer>>")));
    EXPECT_EQ(nullptr, PDF_OCG__Name(Parsed("<</Type/OCG/Name 9 0 R>>")));
    EXPECT_EQ(nullptr, PDF_OCG__Name(Parsed("<</Type/OCG>>")));
}

// Policies 0 to 3 select AllOn, AnyOn, AnyOff and AllOff. AnyOn is the default when P is absent,
// so policy 1 writes no P entry. Values outside that range give -22, and a count of 0 is accepted
// and gives an empty array.
TEST_F(OcCreateTest, MembershipPolicies) {
    PDF_Object_S* groups[] = {Group("A", 4), Group("B", 5)};
    struct Row {
        long policy;
        // How many entries from the front of groups are passed: a count of 1 lists only 4 0 R.
        uint64_t count;
        long status;
        std::string written;
    } rows[] = {
        {0, 2, 0, "<</Type/OCMD/OCGs[4 0 R 5 0 R]/P/AllOn>>"},
        {1, 2, 0, "<</Type/OCMD/OCGs[4 0 R 5 0 R]>>"},
        {2, 1, 0, "<</Type/OCMD/OCGs[4 0 R]/P/AnyOff>>"},
        {3, 2, 0, "<</Type/OCMD/OCGs[4 0 R 5 0 R]/P/AllOff>>"},
        {1, 0, 0, "<</Type/OCMD/OCGs[]>>"},
        {4, 2, -22, ""},
        {-1, 2, -22, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.policy);
        PDF_Object_S* membership = nullptr;
        EXPECT_EQ(row.status, PDF_OCMD__New(&membership, file, row.policy, row.count, groups));
        if (row.status != 0) {
            EXPECT_EQ(nullptr, membership);
            continue;
        }
        made.push_back(membership);
        EXPECT_EQ(PDF_OBJECT_OCMD, PDF_Object__Type(membership));
        EXPECT_EQ(0u, PDF_Object__Number(membership));
        EXPECT_EQ(row.written, Written(membership));
    }
    // Four memberships list the first group, three the second.
    EXPECT_EQ(4u, PDF_Object__Num_Referencings(groups[0]));
    // The row with count 1 leaves out this group and the empty row adds to neither. The two
    // refused policies must not leave a reference behind.
    EXPECT_EQ(3u, PDF_Object__Num_Referencings(groups[1]));

    PDF_Object_S* out = nullptr;
    // A null entry inside the array is refused with the same status as a null array.
    PDF_Object_S* withNull[] = {groups[0], nullptr};
    EXPECT_EQ(-500, PDF_OCMD__New(&out, file, 0, 2, nullptr));
    EXPECT_EQ(-500, PDF_OCMD__New(&out, file, 0, 2, withNull));
    EXPECT_EQ(-500, PDF_OCMD__New(nullptr, file, 0, 2, groups));
    out = reinterpret_cast<PDF_Object_S*>(&out);
    EXPECT_EQ(-500, PDF_OCMD__New(&out, nullptr, 0, 2, groups));
    EXPECT_EQ(nullptr, out);
}

TEST_F(OcCreateTest, FailedAllocationsLeaveNothingBehind) {
    PDF_Object_S* groups[] = {Group("A", 4), Group("B", 5)};
    // Runs one creation under the allocation sweep. Each attempt deletes what it made, so attempts
    // do not build on each other.
    auto failing = [&](auto make) {
        paperon::test::SweepAllocationFailures(
            [&](paperon::test::CountingAllocator& allocator) {
                // Copy of the memory settings, put back at the end of the attempt so that the
                // groups made earlier are later freed through their own allocator.
                PDF_Memory_S own = *memory;
                memory->allocUser = memory->freeUser = &allocator;
                PDF_Object_S* object = nullptr;
                long status = make(&object);
                if (object) {
                    // Must come before the settings are restored, so that the object is freed
                    // through the allocator that supplied it.
                    EXPECT_STATUS_OK(PDF_Object__Delete(&object, file, PDF_DELETE_RELEASE));
                }
                *memory = own;
                return status;
            },
            PDF_ERR_OUT_OF_MEMORY);
    };
    failing([&](PDF_Object_S** out) { return PDF_OCG__New(out, file, "Layer"); });
    failing([&](PDF_Object_S** out) { return PDF_OCMD__New(out, file, 2, 2, groups); });
    // Attempts that succeeded were deleted and failed ones must undo their work, so no reference
    // to the group may remain.
    EXPECT_EQ(0u, PDF_Object__Num_Referencings(groups[0]));
}

// A document whose catalog lists two groups made here, with a page that uses a
// membership dictionary made here as marked-content property.
class OcWrittenFileTest : public OcCreateTest {
  protected:
    std::string WriteDocument() {
        // The references in these texts are fixed before any object has a number. They hold only
        // while the loop below adds the objects in the matching order: groups as 4 and 5,
        // memberships as 6 and 7.
        PDF_Object_S* catalog = Parsed(
            "<</Type/Catalog/Pages 2 0 R/OCProperties<</OCGs[4 0 R 5 0 R]"
            "/D<</Name(Initial View)/Order[4 0 R 5 0 R]/OFF[5 0 R]>>>>>>");
        PDF_Object_S* pages = Parsed("<</Type/Pages/Kids[3 0 R]/Count 1>>");
        PDF_Object_S* page = Parsed(
            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]"
            "/Resources<</Properties<</MC0 6 0 R/MC1 7 0 R>>>>>>");
        // The second name has parentheses and a backslash, so escaping is tested through a whole
        // file as well.
        PDF_Object_S* groups[] = {Group("Layer 1"), Group("Text (2) \\ Colour")};
        PDF_Object_S* hidden = nullptr;
        // The groups are still unnumbered here. The membership refers to the objects themselves,
        // so the file shows the numbers they receive later.
        EXPECT_STATUS_OK(PDF_OCMD__New(&hidden, file, PDF_OC_POLICY_ALL_OFF, 2, groups));
        PDF_Object_S* anyOn = nullptr;
        PDF_Object_S* second[] = {groups[1]};
        EXPECT_STATUS_OK(PDF_OCMD__New(&anyOn, file, PDF_OC_POLICY_ANY_ON, 1, second));
        PDF_Xref_Trailer_S* section = nullptr;
        EXPECT_STATUS_OK(PDF_Xref_Trailer__New_Empty(&section, file, catalog, true));
        // Numbered 1 to 7 in this order; the section owns them from here.
        for (PDF_Object_S* object : {catalog, pages, page, groups[0], groups[1], hidden, anyOn})
            EXPECT_STATUS_OK(
                PDF_Xref__Add_Object(section->xref, file, object, 0, 0, 0, PDF_XREF_IN_USE));
        // TearDown would otherwise delete objects that the section already owns.
        made.clear();
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Set_Number_Of_Objects(section, file));
        written = pdftest::ByteSink{};
        written.bytes = pdftest::Bytes("%PDF-1.5\n");
        // Offsets count from the start of the file, so they begin after the 9 header bytes.
        uint64_t offset = written.bytes.size();
        // Has to precede the write, which puts these offsets into the cross-reference data.
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Update_Offsets(section, file, &offset));
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Write(section, file, output));
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Delete(&section, file));
        return written.text();
    }
};

// qpdf's JSON with the line breaks and indentation taken out.
std::string CompactJson(const std::string& json) {
    // Removes each line break with the spaces after it but keeps the space after a colon, which is
    // why the expected texts have spaces there and none after commas.
    return std::regex_replace(json, std::regex("\n *"), "");
}

TEST_F(OcWrittenFileTest, QpdfAndMutoolReadTheEntriesInOrder) {
    if (!paperon::test::hasTool("qpdf") || !paperon::test::hasTool("mutool"))
        GTEST_SKIP() << "qpdf and mutool (scripts/install-deps.sh) are needed";
    std::string bytes = WriteDocument();
    paperon::test::ScopedTempDir dir;
    std::string path = dir.file("layers.pdf");
    paperon::test::writeFile(path, pdftest::Bytes(bytes));

    auto check = paperon::test::runCommand("qpdf --check '" + path + "'");
    EXPECT_EQ(0, check.exitCode) << check.output;

    auto json = paperon::test::runCommand("qpdf --json=2 --json-key=qpdf '" + path + "'");
    ASSERT_EQ(0, json.exitCode) << json.output;
    std::string compact = CompactJson(json.output);
    // qpdf marks text strings with u: and shows them unescaped. The parentheses therefore appear
    // bare, and the doubled backslash is JSON's own escape for a single one.
    for (
        const char* expected : {
            R"("obj:4 0 R": {"value": {"/Name": "u:Layer 1","/Type": "/OCG"}})",
            R"("obj:5 0 R": {"value": {"/Name": "u:Text (2) \\ Colour","/Type": "/OCG"}})",
            R"("obj:6 0 R": {"value": {"/OCGs": ["4 0 R","5 0 R"],"/P": "/AllOff","/Type": "/OCMD"}})",
            R"("obj:7 0 R": {"value": {"/OCGs": ["5 0 R"],"/Type": "/OCMD"}})",
        })
        EXPECT_NE(std::string::npos, compact.find(expected)) << expected << "\n" << compact;

    // qpdf sorts keys; mutool shows them as stored.
    struct Order {
        int object;
        std::vector<std::string> keys;
    } orders[] = {{4, {"/Type /OCG", "/Name (Layer 1)"}},
                  {6, {"/Type /OCMD", "/OCGs [ 4 0 R 5 0 R ]", "/P /AllOff"}}};
    for (const Order& order : orders) {
        auto shown =
            paperon::test::runCommand("mutool show '" + path + "' " + std::to_string(order.object));
        ASSERT_EQ(0, shown.exitCode) << shown.output;
        size_t at = 0;
        for (const std::string& key : order.keys) {
            size_t found = shown.output.find(key, at);
            EXPECT_NE(std::string::npos, found) << key << " in\n" << shown.output;
            // The next search starts where this key was found, so a key stored too early is
            // reported as missing. After a miss the position stays, and the remaining keys are
            // still checked.
            at = found == std::string::npos ? at : found;
        }
    }
}

TEST_F(OcWrittenFileTest, WrittenFilePassesTheChecksWhenReadBack) {
    std::string bytes = WriteDocument();
    pdftest::OpenedDocument opened(bytes, 0);
    ASSERT_STATUS_OK(opened.status);
    PDF_File_S* read = opened.File();
    std::vector<PDF_Object_S*> groups, memberships;
    // Walks the numbers upwards, so the groups are collected in the order 4, 5 and the index
    // checks below can rely on it.
    for (uint64_t number = 1; number <= 7; ++number) {
        PDF_Object_S* object = PDF_Xref_Trailer__Get_Object(read->mainSection, number);
        if (PDF_Object__Type(object) == PDF_OBJECT_OCG) groups.push_back(object);
        if (PDF_Object__Type(object) == PDF_OBJECT_OCMD) memberships.push_back(object);
    }
    ASSERT_EQ(2u, groups.size());
    ASSERT_EQ(2u, memberships.size());
    EXPECT_STREQ("Layer 1", PDF_OCG__Name(groups[0]));
    // The library returns the name in its stored, escaped form, unlike the plain text qpdf shows.
    EXPECT_STREQ("Text \\(2\\) \\\\ Colour", PDF_OCG__Name(groups[1]));
    PDF_PdfA_Context_S context{PDF_PDFA_2B, 0};
    for (PDF_Object_S* membership : memberships)
        EXPECT_STATUS_OK(PDF_OCMD__PdfA_Validate_And_Fix(DictionaryOf(membership), read, &context));
    auto* catalog = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Object__Get_Data(PDF_Xref_Trailer__Get_Catalog_Object(read->mainSection)),
        PDF_DATA_DICTIONARY));
    auto* properties = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(catalog, "OCProperties"), PDF_DATA_DICTIONARY));
    EXPECT_STATUS_OK(PDF_OCProperties__PdfA_Validate_And_Fix(properties, read, &context,
                                                             groups.data(), groups.size()));
    // Checked at the end, so the log must have stayed empty through the opening and the PDF/A
    // calls.
    EXPECT_TRUE(opened.log.messages.empty());
}

}  // namespace
