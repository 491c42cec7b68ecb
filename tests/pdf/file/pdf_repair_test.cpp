// Damaged files opened at each repair level: a lost Root, a direct or broken
// Info, no entry for object 0, shifted offsets, and every truncation of a file
// with updates and streams. Each is repaired as far as the level allows or
// refused with a message, never with a crash or a leak.
#include <string>

#include "objects/pdf_object.h"
#include "pdf_open_support.h"

namespace pdf_repair_test {

using pdftest::FileBuilder;
using pdftest::OpenedDocument;

namespace {

std::map<uint64_t, FileBuilder::Entry> WithZero(std::map<uint64_t, FileBuilder::Entry> entries) {
    entries[0] = {'f', 0, 65535};
    return entries;
}

// Objects 1 to 3 and one classic table with the given trailer entries.
std::string ClassicFile(const std::string& trailer,
                        const std::string& catalogType = "/Type/Catalog") {
    FileBuilder b;
    b.Object(1, "<<" + catalogType + "/Pages 2 0 R>>");
    b.Object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.Object(3, "<</Type/Page/Parent 2 0 R>>");
    b.Table(WithZero(b.InUse({1, 2, 3})), trailer);
    return b.bytes;
}

PDF_Data_Object_S* Entry(OpenedDocument& opened, const char* key) {
    return PDF_Dictionary__Get_Value(PDF_Trailer__Get_Dictionary(opened.Trailer()), key);
}

}  // namespace

TEST(PdfRepair, LostRootIsFoundAgainFromLevelTwo) {
    const struct {
        const char* catalogType;
        int8_t level;
        long status;
        const char* root;  // Root afterwards, "" none
        const char* message;
    } rows[] = {
        {"/Type/Catalog", 0, PDF_ERR_NO_ROOT, "", "The trailer has no Root entry."},
        {"/Type/Catalog", 1, PDF_ERR_NO_ROOT, "", "The trailer has no Root entry."},
        {"/Type/Catalog", 2, 0, "\"1 0 R\"", "object 1 is taken as the catalog."},
        {"/Type/Catalog", 4, 0, "\"1 0 R\"", "object 1 is taken as the catalog."},
        {"/Type/Katalog", 2, 0, "", "The trailer has no Root entry and no catalog was found."},
    };
    for (const auto& row : rows) {
        OpenedDocument opened(ClassicFile("/Size 4", row.catalogType), row.level);
        EXPECT_EQ(row.status, opened.status) << int(row.level);
        EXPECT_TRUE(opened.Logged(row.message)) << int(row.level);
        if (opened.status != 0) continue;
        PDF_Data_Object_S* root = Entry(opened, "Root");
        EXPECT_EQ(row.root, root ? pdftest::JsonLike(root) : "") << int(row.level);
        EXPECT_EQ(1u, opened.Structure().warnings);
    }
}

TEST(PdfRepair, InfoThatIsNoReferenceByLevel) {
    const struct {
        const char* info;
        int8_t level;
        long status;
        const char* after;  // Info afterwards, "" none
        const char* message;
    } rows[] = {
        {"<</Title(t)>>", 0, PDF_ERR_DIRECT_INFO, "",
         "The trailer's Info entry is not a reference."},
        {"<</Title(t)>>", 1, 0, "", "it is removed."},
        {"<</Title(t)>>", 2, 0, "\"4 0 R\"", "it is moved into object 4."},
        {"<</Title(t)>>", 4, 0, "\"4 0 R\"", "it is moved into object 4."},
        {"(not a dictionary)", 2, 0, "", "it is removed."},
        {"3 0 R", 0, 0, "\"3 0 R\"", nullptr},
    };
    for (const auto& row : rows) {
        OpenedDocument opened(ClassicFile(std::string("/Size 4/Root 1 0 R/Info ") + row.info),
                              row.level);
        EXPECT_EQ(row.status, opened.status) << row.info << " " << int(row.level);
        if (row.message) {
            EXPECT_TRUE(opened.Logged(row.message)) << row.info << " " << int(row.level);
        }
        if (opened.status != 0) continue;
        PDF_Data_Object_S* info = Entry(opened, "Info");
        EXPECT_EQ(row.after, info ? pdftest::JsonLike(info) : "")
            << row.info << " " << int(row.level);
        if (std::string(row.after) != "\"4 0 R\"") continue;
        PDF_Object_S* object = PDF_Trailer__Get_Info_Object(opened.Trailer());
        ASSERT_NE(nullptr, object);
        EXPECT_EQ(PDF_OBJECT_INFO, PDF_Object__Type(object));
        EXPECT_EQ(object, PDF_Xref__Get_Object(opened.File()->mainSection->xref, 4, 0));
        EXPECT_EQ(4u, opened.Structure().objects);
    }
}

TEST(PdfRepair, MissingEntryOfObjectZero) {
    FileBuilder b;
    b.Object(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.Object(2, "<</Type/Pages/Kids[]/Count 0>>");
    std::string withoutZero = b.bytes;
    FileBuilder c = b;
    b.Table(b.InUse({1, 2}), "/Size 3/Root 1 0 R");
    OpenedDocument opened(b.bytes, 0);
    ASSERT_STATUS_OK(opened.status);
    PDF_Xref_Entry_S* zero = PdfXrefFindEntry(opened.File()->mainSection->xref, 0, nullptr);
    ASSERT_NE(nullptr, zero);
    EXPECT_EQ(PDF_XREF_FREE, zero->type);
    EXPECT_EQ(65535, zero->generation);

    // Neither object 0 nor 1 listed: refused at every level.
    c.Object(5, "(lonely)");
    c.Table(c.InUse({5}), "/Size 6/Root 1 0 R");
    for (int8_t level = 0; level <= 4; ++level) {
        OpenedDocument refused(c.bytes, level);
        EXPECT_EQ(PDF_ERR_ARGUMENT, refused.status);
        EXPECT_TRUE(refused.Logged("lists neither object 0 nor object 1."));
    }
}

// Offsets a few bytes off: a table listing objects before or after where they
// start, and a startxref pointing before the table. Each object is taken from
// its own header nearby, and the table from where it starts, from the levels
// that allow a placeholder (the table: level 2); below, refused as before.
TEST(PdfRepair, ShiftedOffsets) {
    std::string good = ClassicFile("/Size 4/Root 1 0 R");
    const uint64_t one = good.find("1 0 obj"), three = good.find("3 0 obj");
    const uint64_t table = good.find("\nxref\n") + 1;
    // Three bytes inserted after the header move every object and the table.
    std::string shifted = good;
    shifted.insert(shifted.find('\n') + 1, "%%\n");
    // Object 2 grows by three bytes: only object 3's offset is wrong.
    std::string grown = good;
    grown.insert(grown.find("/Count 1"), "   ");
    size_t at = grown.rfind("startxref\n") + 10;
    grown.replace(at, grown.find('\n', at) - at, std::to_string(std::stoull(grown.substr(at)) + 3));
    const std::string tableMoved = "The cross reference table starts at offset " +
                                   std::to_string(table + 3) + ", not at offset " +
                                   std::to_string(table) + " where the file points";
    const std::string oneMoved = "Object 1 is listed at offset " + std::to_string(one) +
                                 " but starts at offset " + std::to_string(one + 3) + ".";
    const std::string threeMoved = "Object 3 is listed at offset " + std::to_string(three) +
                                   " but starts at offset " + std::to_string(three + 3) + ".";
    const std::string threeLost =
        "Unable to read object 3 (invalid offset in cross reference table).";
    const struct {
        const std::string* bytes;
        int8_t level;
        long status;
        std::string message;
        unsigned long warnings;  // when read
    } rows[] = {
        {&shifted, 0, PDF_ERR_XREF_SECTION, tableMoved + ".", 0},
        {&shifted, 1, PDF_ERR_XREF_SECTION, tableMoved + ".", 0},
        {&shifted, 2, 0, tableMoved + "; it is read from there.", 4},
        {&shifted, 4, 0, oneMoved, 4},
        {&grown, 0, PDF_ERR_XREF_TABLE, threeLost, 0},
        {&grown, 1, 0, threeMoved, 1},
        {&grown, 4, 0, threeMoved, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE((row.bytes == &shifted ? "shifted, level " : "grown, level ") +
                     std::to_string(row.level));
        OpenedDocument opened(*row.bytes, row.level);
        EXPECT_EQ(row.status, opened.status);
        EXPECT_TRUE(opened.Logged(row.message)) << row.message;
        if (opened.status != 0) continue;
        EXPECT_EQ(3u, opened.Structure().objects);  // every object taken from its own header
        EXPECT_EQ(row.warnings, opened.Structure().warnings);  // one repair each
        EXPECT_FALSE(opened.Logged(threeLost));
    }
}

// An entry whose offset starts no header, and none near it: its object is
// looked for in the whole file, by number and generation; the last header of
// an update written twice is taken, and one found nowhere stays missing.
TEST(PdfRepair, ObjectsListedWhereNoneStartsAreLookedForInTheWholeFile) {
    const struct {
        const char* name;
        bool twice;       // "3 0 obj" written a second time, later, unlisted
        uint64_t number;  // the number object 3 is written with
        uint64_t generation;
        const char* text;  // object 3 as read, "" missing
        const char* message;
    } rows[] = {
        {"found once", false, 3, 0, "303", "; its header is found at offset "},
        {"found twice", true, 3, 0, "333", "; the last of its 2 headers in the file, at offset "},
        {"another generation", false, 3, 1, "",
         "Unable to read object 3 (invalid offset in cross reference table)."},
        {"a number ending in 3", false, 13, 0, "",
         "Unable to read object 3 (invalid offset in cross reference table)."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FileBuilder b;
        b.Object(1, "<</Type/Catalog/Pages 2 0 R>>");
        b.Object(2, "<</Type/Pages/Kids[]/Count 0>>");
        b.bytes += std::string(200, ' ') + "\n";  // nothing near where the table points
        const uint64_t written = b.Object(row.number, "303", row.generation);
        if (row.twice) b.Object(3, "333");
        auto entries = WithZero(b.InUse({1, 2}));
        entries[3] = {'n', b.offsets.at(1) + 80, 0};
        b.Table(entries, "/Size 4/Root 1 0 R");
        for (int8_t level : {0, 4}) {
            OpenedDocument opened(b.bytes, level);
            if (level == 0) {
                EXPECT_EQ(PDF_ERR_XREF_TABLE, opened.status);
                continue;
            }
            ASSERT_STATUS_OK(opened.status);
            EXPECT_TRUE(opened.Logged(row.message)) << row.message;
            EXPECT_EQ(1u, opened.Structure().warnings);
            PDF_Object_S* three = PDF_Xref_Trailer__Get_Object(opened.File()->mainSection, 3);
            EXPECT_EQ(row.text, three ? pdftest::JsonLike(PDF_Object__Get_Data(three)) : "");
            if (!*row.text || row.twice) continue;
            EXPECT_TRUE(opened.Logged("Object 3 is listed at offset " +
                                      std::to_string(b.offsets.at(1) + 80) +
                                      ", where no object starts; its header is found at offset " +
                                      std::to_string(written) + "."));
        }
    }
}

// An older table's entry that leads nowhere: its object, which no newer table
// lists, is found where it stands instead of being left out in silence.
TEST(PdfRepair, OlderTableEntryLeadingNowhereIsFoundToo) {
    FileBuilder b;
    b.Object(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.Object(2, "<</Type/Pages/Kids[]/Count 0>>");
    b.bytes += std::string(200, ' ') + "\n";
    const uint64_t three = b.Object(3, "303");
    auto older = WithZero(b.InUse({1, 2, 3}));
    older[3].field = b.offsets.at(1) + 80;
    b.Table(older, "/Size 4/Root 1 0 R");
    b.Object(2, "<</Type/Pages/Kids[]/Count 0/X 1>>");
    b.Table(b.InUse({2}), "/Size 4/Root 1 0 R");
    OpenedDocument opened(b.bytes, 4);
    ASSERT_STATUS_OK(opened.status);
    EXPECT_TRUE(opened.Logged("its header is found at offset " + std::to_string(three) + "."));
    PDF_Object_S* object = PDF_Xref_Trailer__Get_Object(opened.File()->mainSection, 3);
    ASSERT_NE(nullptr, object);
    EXPECT_EQ("303", pdftest::JsonLike(PDF_Object__Get_Data(object)));
}

// The table says generation 1 where the header says "1 0 obj" (one bit
// flipped): the header's generation is taken, so the table written later
// agrees with the objects and references written.
TEST(PdfRepair, GenerationOfTheObjectHeaderWins) {
    std::string good = ClassicFile("/Size 4/Root 1 0 R");
    for (const char* flipped : {"00001", "65535"}) {
        std::string bytes = good;
        size_t entry = bytes.find(" 00000 n");
        ASSERT_NE(std::string::npos, entry);
        bytes.replace(entry + 1, 5, flipped);
        for (int8_t level : {0, 4}) {
            OpenedDocument opened(bytes, level);
            ASSERT_STATUS_OK(opened.status) << flipped;
            EXPECT_TRUE(opened.Logged(std::string("Object 1 is listed with generation ") +
                                      std::to_string(std::stoul(flipped)) +
                                      " but its header says 0."))
                << flipped;
            EXPECT_EQ(1u, opened.Structure().warnings);
            PDF_Xref_Entry_S* one = PdfXrefFindEntry(opened.File()->mainSection->xref, 1, nullptr);
            ASSERT_NE(nullptr, one);
            EXPECT_EQ(0, one->generation);
        }
    }
}

// Nesting beyond the depth bound is told as such, with the object or the
// trailer and its offset, not as damage.
TEST(PdfRepair, NestingBeyondTheBoundIsToldWithItsPlace) {
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    FileBuilder b;
    b.Object(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.Object(2, "<</Type/Pages/Kids[]/Count 0>>");
    uint64_t four = b.Object(4, deep);
    FileBuilder c = b;
    b.Table(WithZero(b.InUse({1, 2, 4})), "/Size 5/Root 1 0 R");
    OpenedDocument opened(b.bytes, 4);
    ASSERT_STATUS_OK(opened.status);
    PDF_Object_S* object = PDF_Xref_Trailer__Get_Object(opened.File()->mainSection, 4);
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(nullptr, PDF_Object__Get_Data(object));
    // The value starts after "4 0 obj".
    EXPECT_TRUE(opened.Logged("Object 4 at offset " + std::to_string(four + 7) +
                              " is nested more than 500 levels deep."));

    // A trailer too deep to read leaves no section that reads: refused at
    // level 1, the table rebuilt from the objects' headers from level 2.
    c.Table(WithZero(c.InUse({1, 2})), "/Size 3/Root 1 0 R/X " + deep);
    for (int8_t level : {1, 4}) {
        OpenedDocument trailer(c.bytes, level);
        EXPECT_EQ(level == 1 ? PDF_ERR_XREF_SECTION : PDF_OK, trailer.status);
        EXPECT_TRUE(trailer.Logged("is nested more than 500 levels deep."));
        EXPECT_TRUE(trailer.Logged("The trailer at offset "));
        EXPECT_EQ(level == 4, trailer.Logged("its table is rebuilt from the objects"));
    }
}

// An update whose own section cannot be read (cut, or its keywords lost):
// the revision before it is read and the update's objects are taken from
// where they stand, from repair level 2 on, with a warning; below, refused.
TEST(PdfRepair, UpdateWithoutReadableSectionIsTakenOrRefused) {
    FileBuilder b;
    b.Object(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.Object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.Object(3, "<</Type/Page/Parent 2 0 R>>");
    b.Table(WithZero(b.InUse({1, 2, 3})), "/Size 4/Root 1 0 R");
    const uint64_t update = b.Object(2, "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>");
    b.Object(4, "<</Type/Page/Parent 2 0 R>>");
    const size_t before = b.bytes.size();
    b.Table(b.InUse({2, 4}), "/Size 5/Root 1 0 R/X 7");
    const std::string section = b.bytes.substr(before);
    std::string lostXref = section, lostStartxref = section;
    lostXref.replace(0, 4, "xrfe");
    lostStartxref.replace(lostStartxref.find("startxref"), 9, "startxrfe");
    const std::string head = b.bytes.substr(0, before);
    const std::string shapes[] = {head + section.substr(0, 25), head + lostXref,
                                  head + lostStartxref, head};
    for (const std::string& bytes : shapes) {
        for (int8_t level : {0, 1, 2, 4}) {
            SCOPED_TRACE(std::to_string(bytes.size()) + " level " + std::to_string(level));
            OpenedDocument opened(bytes, level);
            if (level < 2) {
                EXPECT_EQ(PDF_ERR_XREF_SECTION, opened.status);
                EXPECT_TRUE(opened.Logged("Object 2 at offset " + std::to_string(update) +
                                          " follows the last cross reference section") ||
                            opened.Logged("Neither a cross reference table"));
                continue;
            }
            ASSERT_STATUS_OK(opened.status);
            EXPECT_TRUE(opened.Logged("The update from offset " + std::to_string(update) +
                                      " on has no cross reference section that can be read; "
                                      "objects taken from it where they stand: 2."));
            EXPECT_LT(0u, opened.Structure().warnings);
            EXPECT_EQ(2u, opened.Structure().sections);
            PDF_Object_S* tree = PDF_Xref_Trailer__Get_Object(opened.File()->mainSection, 2);
            ASSERT_NE(nullptr, tree);
            PDF_Dictionary_S* pages = PdfDictionaryOf(PDF_Object__Get_Data(tree));
            ASSERT_NE(nullptr, pages);
            EXPECT_EQ("2", pdftest::JsonLike(PDF_Dictionary__Get_Value(pages, "Count")))
                << "the update's page tree";
            EXPECT_NE(nullptr, PDF_Xref_Trailer__Get_Object(opened.File()->mainSection, 4));
            // The update's trailer, where it still reads, is the file's.
            EXPECT_EQ(bytes.size() - head.size() > 25, Entry(opened, "X") != nullptr);
        }
    }
}

// An update written as an object stream listed by a cross-reference stream
// that is cut off: the object stream's members replace the older objects.
TEST(PdfRepair, UpdateInAnObjectStreamWithoutItsSectionIsTaken) {
    FileBuilder b;
    b.Object(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.Object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.Object(3, "<</Type/Page/Parent 2 0 R>>");
    b.Table(WithZero(b.InUse({1, 2, 3})), "/Size 4/Root 1 0 R");
    const std::string first = "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>";
    const std::string members = first + " <</Type/Page/Parent 2 0 R>>";
    const std::string head = "2 0 4 " + std::to_string(first.size() + 1) + " ";
    b.Object(5, "<</Type/ObjStm/N 2/First " + std::to_string(head.size()) + "/Length " +
                    std::to_string(head.size() + members.size()) + ">>stream\n" + head + members +
                    "\nendstream");
    auto entries = b.InUse({5});
    entries[2] = {'c', 5, 0};
    entries[4] = {'c', 5, 1};
    const size_t before = b.bytes.size();
    b.Stream(6, entries, "/Size 7/Root 1 0 R");
    const std::string cut = b.bytes.substr(0, before + 40);
    OpenedDocument opened(cut, 4);
    ASSERT_STATUS_OK(opened.status);
    // The cut cross-reference stream itself cannot be read, and is not taken.
    EXPECT_TRUE(opened.Logged("objects taken from it where they stand: 1."));
    PDF_Object_S* tree = PDF_Xref_Trailer__Get_Object(opened.File()->mainSection, 2);
    ASSERT_NE(nullptr, tree);
    PDF_Dictionary_S* pages = PdfDictionaryOf(PDF_Object__Get_Data(tree));
    ASSERT_NE(nullptr, pages);
    EXPECT_EQ("2", pdftest::JsonLike(PDF_Dictionary__Get_Value(pages, "Count")));
    PDF_Object_S* page = PDF_Xref_Trailer__Get_Object(opened.File()->mainSection, 4);
    ASSERT_NE(nullptr, page);
    EXPECT_NE(nullptr, PdfDictionaryOf(PDF_Object__Get_Data(page)));
}

TEST(PdfRepair, EveryTruncationOpensOrIsRefusedCleanly) {
    // An original with a hybrid stream and an object stream, and an update.
    FileBuilder b;
    b.Object(1, "<</Type/Catalog/Pages 2 0 R>>");
    std::string members = "<</Type/Pages/Kids[]/Count 0>> (member)";
    b.Object(4, "<</Type/ObjStm/N 2/First 8/Length " + std::to_string(8 + members.size()) +
                    ">>stream\n2 0 3 31 " + members + "\nendstream");
    auto streamed = b.InUse({4});
    streamed[2] = {'c', 4, 0};
    streamed[3] = {'c', 4, 1};
    uint64_t stream = b.Stream(5, streamed, "/Size 6", false);
    b.Table(WithZero(b.InUse({1})), "/Size 6/Root 1 0 R/XRefStm " + std::to_string(stream));
    b.Object(3, "(updated)");
    b.Table(b.InUse({3}), "/Size 6/Root 1 0 R/Info<</Title(x)>>");
    {
        OpenedDocument whole(b.bytes, 2);
        ASSERT_STATUS_OK(whole.status);
        EXPECT_EQ(6u,
                  whole.Structure().objects);  // 1 to 5 and the Info object made of the direct one
    }
    size_t opened = 0;
    for (size_t length = 0; length < b.bytes.size(); ++length) {
        for (int8_t level = 0; level <= 4; level += 2) {
            OpenedDocument cut(b.bytes.substr(0, length), level);  // no block left behind
            EXPECT_TRUE(pdftest::IsPublicStatus(cut.status)) << length << " " << cut.status;
            if (cut.status == 0) {
                // An opened cut is a whole document, catalog and pages there;
                // or one none of whose sections reads, its table rebuilt from
                // the headers of what is left, the catalog among them.
                if (cut.Logged("its table is rebuilt from the objects where they stand")) {
                    EXPECT_NE(nullptr, PDF_Trailer__Get_Catalog_Object(cut.Trailer())) << length;
                } else {
                    EXPECT_GE(cut.Structure().objects, 2u) << length;
                }
                ++opened;
                continue;
            }
            EXPECT_LT(cut.status, 0) << length;
            EXPECT_EQ(nullptr, cut.document) << length;
            bool said = false;
            for (const auto& m : cut.log.messages) said |= m.severity == PDF_SEVERITY_ERROR;
            EXPECT_TRUE(said) << length << " " << int(level) << " " << cut.status;
        }
    }
    // Cuts inside the last "%%EOF" lose nothing the reader needs.
    EXPECT_GE(opened, 3u);
}

}  // namespace pdf_repair_test
