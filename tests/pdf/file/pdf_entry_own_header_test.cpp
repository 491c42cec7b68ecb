// Cross-reference entries that do not lead to the header of their own object
// (a type letter neither n nor f, an offset that cannot be read or that lands
// on another object, a subsection numbered one off), objects a reference names
// that no table lists in use, and files none of whose sections can be read:
// in a file that needs repair each object is taken from its own header where
// it stands, told as a repair, and said to be missing only when no header of
// it exists. Strict levels refuse as before, and a sound file is never searched.
#include <functional>
#include <string>

#include "objects/pdf_object.h"
#include "pdf_open_support.h"

namespace pdf_entry_own_header_test {

using pdftest::FileBuilder;
using pdftest::OpenedDocument;

namespace {

using Entries = std::map<uint64_t, FileBuilder::Entry>;

const char* const kPage =
    "<</Type/Page/Parent 2 0 R/Contents 12 0 R/Resources<</Font<</F1 5 0 R>>>>>>";

// A page (3) drawing object 12 with font 5; 4 and 6 to 11 free.
struct Document {
    FileBuilder b;
    Entries entries;
    Document() {
        b.Object(1, "<</Type/Catalog/Pages 2 0 R>>");
        b.Object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
        b.Object(3, kPage);
        b.Object(5, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
        b.Object(12, "1212");
        entries = b.InUse({1, 2, 3, 5, 12});
        entries[0] = {'f', 0, 65535};
        for (uint64_t n : {4, 6, 7, 8, 9, 10, 11}) entries[n] = {'f', 0, 0};
    }
    uint64_t At(uint64_t number) const { return b.offsets.at(number); }
    std::string Classic() {
        FileBuilder copy = b;
        copy.Table(entries, "/Size 13/Root 1 0 R");
        return copy.bytes;
    }
};

// The value of object `number` as the tests' JSON shows it; "" when there is none.
std::string Value(OpenedDocument& opened, uint64_t number) {
    PDF_Object_S* object = PDF_Xref_Trailer__Get_Object(opened.File()->mainSection, number);
    return object ? pdftest::JsonLike(PDF_Object__Get_Data(object)) : "";
}

// The page's font as a reference resolves it: "" when it resolves to nothing.
std::string FontType(OpenedDocument& opened) {
    PDF_Object_S* page = PDF_Xref_Trailer__Get_Object(opened.File()->mainSection, 3);
    PDF_Dictionary_S* dictionary = page ? PdfDictionaryOf(PDF_Object__Get_Data(page)) : nullptr;
    PDF_Dictionary_S* resources =
        PdfDictionaryOf(PDF_Dictionary__Get_Value(dictionary, "Resources"));
    PDF_Dictionary_S* fonts = PdfDictionaryOf(PDF_Dictionary__Get_Value(resources, "Font"));
    PDF_Data_Object_S* font =
        PDF_Data_Object__Follow_References(PDF_Dictionary__Get_Value(fonts, "F1"));
    PDF_Dictionary_S* found = PdfDictionaryOf(font);
    auto* type = found ? static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type(
                             PDF_Dictionary__Get_Value(found, "Type"), PDF_DATA_NAME))
                       : nullptr;
    return type ? PDF_Name__Get(type) : "";
}

// Every offset of the table's in-use entries made `by` bytes smaller.
std::string OffsetsEarlier(std::string bytes, size_t table, uint64_t by) {
    for (size_t line = bytes.find('\n', table); line != std::string::npos;
         line = bytes.find('\n', line + 1)) {
        if (bytes.compare(line + 1, 7, "trailer") == 0) break;
        if (bytes.size() < line + 20 || bytes.compare(line + 17, 2, " n") != 0) continue;
        char field[11];
        std::snprintf(
            field, sizeof field, "%010llu",
            static_cast<unsigned long long>(std::stoull(bytes.substr(line + 1, 10)) - by));
        bytes.replace(line + 1, 10, field);
    }
    return bytes;
}

}  // namespace

// Each way an entry of the newest table misses its object: the object is
// taken from its own header, near the offset or anywhere in the file, with
// one warning that says why. At level 0 a letter or an entry that cannot be
// read refuses the file, as damage does there.
TEST(PdfEntryOwnHeader, AnEntryThatMissesItsObjectTakesItsOwnHeader) {
    Document d;
    const uint64_t twelve = d.At(12), three = d.At(3);
    const std::string at12 = std::to_string(twelve);
    const struct {
        const char* name;
        std::function<void(Entries&)> entries;
        std::function<void(std::string&)> bytes;  // after the table is written
        std::string message;
    } rows[] = {
        {"the letter x", [](Entries& e) { e[12].type = 'x'; }, nullptr,
         "Object 12 is listed with the type letter 'x'; it starts at its offset " + at12 +
             " and is taken as in use."},
        {"the letter x where the object does not start",
         [&](Entries& e) {
             e[12] = {'x', three, 0};
         },
         nullptr,
         "Object 12 is listed with the type letter 'x' at offset " + std::to_string(three) +
             ", where it does not start; its header is found at offset " + at12 + "."},
        {"one byte late, on the 2 of 12 0 obj", [&](Entries& e) { e[12].field = twelve + 1; },
         nullptr,
         "Object 12 is listed at offset " + std::to_string(twelve + 1) +
             ", where object 2 stands, but starts at offset " + at12 + "."},
        {"at another object's offset", [&](Entries& e) { e[12].field = three; }, nullptr,
         "Object 12 is listed at offset " + std::to_string(three) +
             ", where object 3 stands; its header is found at offset " + at12 + "."},
        {"a letter in the offset", nullptr,
         [&](std::string& bytes) {
             const size_t line = bytes.find(FileBuilder::Line(d.entries.at(12)));
             bytes[line + 8] = 'O';
         },
         "The cross reference entry of object 12 cannot be read; its header is found at offset " +
             at12 + "."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Document damaged;
        if (row.entries) row.entries(damaged.entries);
        std::string bytes = damaged.Classic();
        if (row.bytes) row.bytes(bytes);
        for (int8_t level : {1, 4}) {
            OpenedDocument opened(bytes, level);
            ASSERT_STATUS_OK(opened.status) << int(level);
            EXPECT_TRUE(opened.Logged(row.message)) << row.message;
            EXPECT_EQ("1212", Value(opened, 12));
            EXPECT_EQ(5u, opened.Structure().objects);
            EXPECT_EQ(1u, opened.Structure().warnings);
            EXPECT_FALSE(opened.Logged("Unable to read object 12"));
        }
        OpenedDocument strict(bytes, 0);
        const bool refused = row.bytes || damaged.entries.at(12).type == 'x';
        EXPECT_EQ(refused ? PDF_ERR_XREF_TABLE : PDF_OK, strict.status);
        if (damaged.entries.at(12).type == 'x') {
            EXPECT_TRUE(
                strict.Logged("The cross reference entry of object 12 has the type letter "
                              "'x', neither n (in use) nor f (free)."));
        }
    }
}

// Where no header of the number stands anywhere, the object is told missing,
// as before; a header of another generation is no header of the object.
TEST(PdfEntryOwnHeader, ObjectWithoutAnyHeaderIsToldMissing) {
    for (const char* header :
         {static_cast<const char*>("12 0 obj"), static_cast<const char*>(nullptr)}) {
        Document d;
        d.entries[12].field = d.At(3);
        std::string bytes = d.Classic();
        if (header) bytes[bytes.find(header) + 3] = '1';  // "12 1 obj"
        OpenedDocument opened(bytes, 4);
        ASSERT_STATUS_OK(opened.status);
        EXPECT_EQ(header != nullptr, opened.Logged("Unable to read object 12 (invalid offset"));
        EXPECT_EQ(header ? "" : "1212", Value(opened, 12));
    }
}

// A cross-reference stream's entry that lands on another object, or where no
// object starts: from level 1 the object's own header is taken; at level 0
// the first is left to the structure's repair and the second refuses, as before.
TEST(PdfEntryOwnHeader, CrossReferenceStreamEntryTakesItsOwnHeader) {
    for (bool late : {true, false}) {
        SCOPED_TRACE(late ? "one byte late" : "inside the page, far from any header of 12");
        Document d;
        Entries entries = d.entries;
        entries[12].field = late ? d.At(12) + 1 : d.At(3) + 10;
        FileBuilder b = d.b;
        b.Stream(13, entries, "/Size 14/Root 1 0 R");
        for (int8_t level : {0, 1, 4}) {
            OpenedDocument opened(b.bytes, level);
            if (level == 0) {
                EXPECT_EQ(late ? PDF_OK : PDF_ERR_XREF_OBJECT, opened.status);
                continue;
            }
            ASSERT_STATUS_OK(opened.status) << int(level);
            EXPECT_EQ("1212", Value(opened, 12));
            EXPECT_TRUE(opened.Logged(late ? "where object 2 stands, but starts at offset "
                                           : "where no object starts; its header is found"));
        }
    }
}

// A real shape: an older table headed "1 6" whose first entry is object 0's,
// every offset (startxref and Prev too) four bytes short of where the
// objects stand, and an update that lists the catalog, the page tree and the
// page again. The misnumbering is recognised from the headers near the
// offsets, and object 1, the page's font, is kept.
TEST(PdfEntryOwnHeader, TableNumberedOneOffWithShortOffsetsKeepsEveryObject) {
    FileBuilder b;
    b.Object(1, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
    b.Object(2, "<</Type/Catalog/Pages 3 0 R>>");
    b.Object(3, "<</Type/Pages/Kids[4 0 R]/Count 1>>");
    b.Object(4, "<</Type/Page/Parent 3 0 R/Resources<</Font<</F1 1 0 R>>>>/Contents 5 0 R>>");
    b.Object(5, "<</Length 4>>stream\nq Q\n\nendstream");
    const size_t older = b.bytes.size();
    b.bytes += "xref\n1 6\n0000000000 65535 f \n";
    for (uint64_t n = 1; n <= 5; ++n) b.bytes += FileBuilder::Line({'n', b.offsets.at(n), 0});
    b.bytes += "trailer\n<</Size 6/Root 2 0 R>>\n";
    b.Finish(older);
    b.Object(2, "<</Type/Catalog/Pages 3 0 R/PageMode/UseNone>>");
    b.Object(3, "<</Type/Pages/Kids[4 0 R]/Count 1>>");
    b.Object(4, "<</Type/Page/Parent 3 0 R/Resources<</Font<</F1 1 0 R>>>>/Contents 5 0 R>>");
    Entries update = b.InUse({2, 3, 4});
    update[0] = {'f', 0, 65535};
    b.Table(update, "/Size 6/Root 2 0 R");
    // Four bytes that no offset counts before the first object (binary bytes
    // without their %) move everything the tables point at.
    std::string bytes = b.bytes;
    bytes.insert(b.offsets.at(1), "\xe2\xe3\xcf\n");
    for (int8_t level : {2, 4}) {
        OpenedDocument opened(bytes, level);
        ASSERT_STATUS_OK(opened.status);
        EXPECT_TRUE(
            opened.Logged("is numbered from 1 but its entries belong to the objects from 0"));
        EXPECT_FALSE(opened.Logged("Unable to read object"));
        EXPECT_EQ(5u, opened.Structure().objects);
        for (auto [number, kind] :
             {std::pair{1, PDF_OBJECT_FONT}, std::pair{5, PDF_OBJECT_STREAM}}) {
            PDF_Object_S* object = PDF_Xref_Trailer__Get_Object(opened.File()->mainSection, number);
            ASSERT_NE(nullptr, object) << number;
            EXPECT_NE(nullptr, PDF_Object__Get_Data(object)) << number;
            EXPECT_EQ(kind, PDF_Object__Type(object)) << number;
        }
    }
}

// A subsection headed one number high ("2 12" over the entries of 1 to 12):
// every entry lands on the header of the number below its own, so each takes
// its own header from the file; the catalog (1), listed nowhere, and the
// objects whose numbers fall on free entries are found as the references name
// them. Only numbers no header stands for are told missing.
TEST(PdfEntryOwnHeader, SubsectionNumberedOneHighKeepsEveryObject) {
    Document d;
    std::string bytes = d.Classic();
    const std::string head = "xref\n0 13\n" + FileBuilder::Line(d.entries.at(0));
    const size_t at = bytes.find(head);
    ASSERT_NE(std::string::npos, at);
    bytes.replace(at, head.size(), "xref\n0 1\n" + FileBuilder::Line(d.entries.at(0)) + "2 12\n");
    OpenedDocument opened(bytes, 4);
    ASSERT_STATUS_OK(opened.status);
    // Each in-use entry lands on the object numbered one below it: the
    // entry's own header is taken (2, 3) or told missing (4, 6, 13: none
    // stands in the file). The catalog (1, listed nowhere) and the objects
    // whose numbers fall on free entries (5, 12) are found as references name them.
    for (auto [number, standing] : {std::pair{2, 1}, {3, 2}})
        EXPECT_TRUE(opened.Logged("Object " + std::to_string(number) + " is listed at offset " +
                                  std::to_string(d.At(standing)) + ", where object " +
                                  std::to_string(standing) + " stands"))
            << number;
    for (int number : {1, 5, 12})
        EXPECT_TRUE(opened.Logged("Object " + std::to_string(number) +
                                  ", which a reference names, is listed in use in no cross "
                                  "reference table; its header is found at offset " +
                                  std::to_string(d.At(number)) + "."))
            << number;
    EXPECT_EQ("1212", Value(opened, 12));
    EXPECT_EQ("Font", FontType(opened));
    EXPECT_NE(nullptr, PDF_Xref_Trailer__Get_Catalog_Object(opened.File()->mainSection));
    EXPECT_EQ(5u, opened.Structure().objects);
    for (int missing : {4, 6, 13})
        EXPECT_TRUE(opened.Logged("Unable to read object " + std::to_string(missing) + " ("))
            << missing;
}

// An object a reference names that no table lists in use (left out, or listed
// free) is taken from its header in a file whose structure needed repair,
// from level 2; a sound file keeps it missing, as an object an update freed.
TEST(PdfEntryOwnHeader, ReferenceToAnObjectNoTableListsTakesItsHeader) {
    const struct {
        const char* name;
        bool freeEntry;  // 5 listed free; else not listed at all
        bool damaged;    // another entry's offset a few bytes off
        int8_t level;
        bool found;
    } rows[] = {
        {"not listed, damaged file", false, true, 4, true},
        {"listed free, damaged file", true, true, 2, true},
        {"not listed, damaged file, level 1", false, true, 1, false},
        {"not listed, sound file", false, false, 4, false},
        {"listed free, sound file", true, false, 4, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Document d;
        if (row.freeEntry)
            d.entries[5] = {'f', 0, 1};
        else
            d.entries.erase(5);
        if (row.damaged) d.entries[12].field += 3;
        OpenedDocument opened(d.Classic(), row.level);
        ASSERT_STATUS_OK(opened.status);
        EXPECT_EQ(row.found ? "Font" : "", FontType(opened));
        EXPECT_EQ(row.found, opened.Logged("Object 5, which a reference names, is listed in use in "
                                           "no cross reference table; its header is found at "
                                           "offset " +
                                           std::to_string(d.At(5)) + "."));
        EXPECT_EQ(row.found ? 5u : 4u, opened.Structure().objects);
    }
}

// No section can be read (startxref points where nothing starts, or there is
// none): from level 2 the table is rebuilt from the headers at line starts,
// the last of each number; the last trailer gives Root, else the dictionary
// of the last cross-reference stream, else the /Type /Catalog object. Below
// level 2, and where no object stands, refused as before.
TEST(PdfEntryOwnHeader, FileWithoutReadableSectionIsRebuiltFromItsHeaders) {
    Document d;
    const std::string classic = d.Classic();
    const size_t table = classic.find("\nxref\n") + 1;
    std::string pointsNowhere = classic;
    const size_t number = pointsNowhere.rfind("startxref\n") + 10;
    pointsNowhere.replace(number, pointsNowhere.find('\n', number) - number, "12");
    const std::string noTrailer = classic.substr(0, table);
    FileBuilder rewritten = d.b;
    rewritten.Object(12, "2424");  // written again later: the last header wins
    const std::string twice = rewritten.bytes + classic.substr(table);
    FileBuilder streamed = d.b;
    const uint64_t stream = streamed.Stream(13, d.entries, "/Size 14/Root 1 0 R");
    std::string streamNowhere = streamed.bytes;
    streamNowhere.replace(streamNowhere.rfind(std::to_string(stream)),
                          std::to_string(stream).size(), std::to_string(stream + 7));
    const struct {
        const char* name;
        const std::string* bytes;
        const char* twelve;
        const char* root;  // a message of how Root was found, "" from the trailer
    } rows[] = {
        {"startxref points nowhere", &pointsNowhere, "1212", ""},
        {"no table, no trailer", &noTrailer, "1212", "object 1 is taken as the catalog."},
        {"an object written twice", &twice, "2424", ""},
        {"a cross-reference stream's offset wrong", &streamNowhere, "1212", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string bytes = *row.bytes;
        if (row.bytes == &twice) {
            const size_t at = bytes.rfind("startxref\n") + 10;
            bytes.replace(at, bytes.find('\n', at) - at, "3");
        }
        for (int8_t level : {0, 1, 2, 4}) {
            OpenedDocument opened(bytes, level);
            if (level < 2) {
                EXPECT_NE(PDF_OK, opened.status) << int(level);
                continue;
            }
            ASSERT_STATUS_OK(opened.status) << int(level);
            EXPECT_TRUE(
                opened.Logged("No cross reference section of the file can be read; its "
                              "table is rebuilt from the objects where they stand: "));
            EXPECT_EQ(row.twelve, Value(opened, 12));
            EXPECT_EQ("Font", FontType(opened));
            EXPECT_NE(nullptr, PDF_Xref_Trailer__Get_Catalog_Object(opened.File()->mainSection));
            if (*row.root) {
                EXPECT_TRUE(opened.Logged(row.root));
            }
        }
    }
    // No object anywhere: the refusal stays the one of the damage.
    OpenedDocument text("%PDF-1.4\nno objects here\nstartxref\n3\n%%EOF\n", 4);
    EXPECT_EQ(PDF_ERR_XREF_SECTION, text.status);
    EXPECT_FALSE(text.Logged("rebuilt"));
}

}  // namespace pdf_entry_own_header_test
