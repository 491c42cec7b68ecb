// Reading a file's cross-reference structure: the end of the data, the last
// startxref, hybrid files, chains of updates in tables and streams, chains
// that loop; and sections written back, checked by qpdf and by reading them again.
#include <string>
#include <vector>

#include "objects/pdf_object.h"
#include "pdf_open_support.h"
#include "streams/pdf_stream.h"
#include "test_support.h"

using pdftest::FileBuilder;
using pdftest::OpenedDocument;
using pdftest::PdfTest;

namespace {

// The references fix the numbering: the page tree must be object 2 and the page object 3, in files
// built here and in sections written by the library.
const char* const kCatalog = "<</Type/Catalog/Pages 2 0 R>>";
const char* const kPages = "<</Type/Pages/Kids[3 0 R]/Count 1>>";

// Objects 1 to 3 of a one-page document; object 3 says `page`.
FileBuilder ThreeObjects(const std::string& page = "(page)") {
    FileBuilder b;
    b.Object(1, kCatalog);
    b.Object(2, kPages);
    b.Object(3, page);
    return b;
}

// Adds the head of the free list: free, next free object 0, generation 65535. Tables of updates
// are built without it, because the oldest table in the chain already lists object 0.
std::map<uint64_t, FileBuilder::Entry> WithZero(std::map<uint64_t, FileBuilder::Entry> entries) {
    entries[0] = {'f', 0, 65535};
    return entries;
}

// The value of object `number` as written by the library.
std::string Text(OpenedDocument& opened, uint64_t number) {
    PDF_File_S* file = opened.File();
    PDF_Object_S* object = PDF_Xref__Get_Object(file->mainSection->xref, number, 0);
    PDF_Data_Object_S* value = PDF_Object__Get_Data(object);
    // Lets a test tell an object that is gone from one with a value; the freed object 4 in the
    // chain of updates comes back this way.
    if (!value) return "<none>";
    pdftest::ByteSink out;
    PDF_Write_Data_S* sink = nullptr;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so compiles
    // only in functions returning void.
    EXPECT_EQ(0L, PDF_Write_Data_New(&sink, file->memory, pdftest::WriteBytes, &out, nullptr));
    uint64_t length = 0;
    EXPECT_EQ(0L, PDF_Data_Object__Write(value, file, nullptr, sink, 0, &length));
    PDF_Write_Data_Delete(&sink, file->memory);
    return out.text();
}

bool HasEntry(OpenedDocument& opened, const char* key) {
    return PDF_Dictionary__Get_Value(PDF_Trailer__Get_Dictionary(opened.Trailer()), key) != nullptr;
}

}  // namespace

TEST_F(PdfTest, DataLengthIsFoundByProbing) {
    // The lengths sit on and around the steps of the probing: nothing at all, one byte either side
    // of 1 MiB, the middle of a step, and a few bytes past the third.
    for (uint64_t length : {0ull, 1ull, 2ull, 9ull, 1000ull, 1048575ull, 1048576ull, 1048577ull,
                            1500000ull, 3ull * 1048576 + 5}) {
        input.bytes.assign(length, ' ');
        input.calls = 0;
        uint64_t found = 0;
        ASSERT_STATUS_OK(PdfXrefTrailerDataLength(source, &found));
        EXPECT_EQ(length, found);
        // One read per MiB, then about twenty to halve the last one.
        EXPECT_LE(input.calls, length / 1048576 + 23) << length;
    }
}

TEST(PdfOpenSections, StartxrefIsSearchedFromTheEnd) {
    FileBuilder b = ThreeObjects();
    // Taken before the table is appended, so it is the offset of the "xref" keyword itself, the
    // one a correct startxref must give.
    uint64_t at = b.bytes.size();
    b.bytes += "xref\n" + FileBuilder::Subsections(WithZero(b.InUse({1, 2, 3}))) +
               "trailer\n<</Size 4/Root 1 0 R>>\n";
    // Where no section can be read, the table is rebuilt from the objects'
    // headers from repair level 2 on (the reason still told); level 1 refuses.
    const struct {
        // What follows the trailer. The first three tails give the right offset and differ only in
        // blank lines and 3000 trailing spaces, so the search has to reach well back from the end
        // of the data.
        std::string tail;
        long strict, tolerant;  // the status at repair levels 1 and 4
        bool rebuilt;           // at level 4
        // Empty where no message is asked for. The text about a moved table stops before its last
        // punctuation, because the sentence goes on differently when the table is refused and when
        // it is read from there.
        std::string message;
    } rows[] = {
        {"startxref\n" + std::to_string(at) + "\n%%EOF\n", 0, 0, false, ""},
        {"startxref\n" + std::to_string(at) + "\n\n\n\n%%EOF\n\n\n", 0, 0, false, ""},
        {"startxref\n" + std::to_string(at) + "\n%%EOF\n" + std::string(3000, ' '), 0, 0, false,
         ""},
        {"%%EOF\n", PDF_ERR_NO_STARTXREF, 0, true, "Unable to find startxref keyword."},
        {"startxref\n%%EOF\n", PDF_ERR_XREF_SECTION, 0, true,
         "No cross reference offset after startxref."},
        // A table one byte before the offset is read from where it starts, and
        // told so (refused below repair level 2); nothing near it is told so.
        {"startxref\n" + std::to_string(at + 1) + "\n%%EOF\n", PDF_ERR_XREF_SECTION, 0, false,
         "The cross reference table starts at offset " + std::to_string(at) + ", not at offset " +
             std::to_string(at + 1) + " where the file points"},
        {"startxref\n" + std::to_string(b.offsets[1] + 3) + "\n%%EOF\n", PDF_ERR_XREF_SECTION, 0,
         true,
         "Neither a cross reference table (xref) nor a cross reference stream object starts at "
         "offset " +
             std::to_string(b.offsets[1] + 3) + "."},
    };
    for (const auto& row : rows) {
        for (int8_t level : {1, 4}) {
            OpenedDocument opened(b.bytes + row.tail, level);
            // Level 1 refuses instead of rebuilding, so the message about a rebuilt table must be
            // missing there even for rows that rebuild at level 4. The 3 in that message is the
            // number of objects found by their headers.
            const bool rebuilt = row.rebuilt && level == 4;
            EXPECT_EQ(level == 4 ? row.tolerant : row.strict, opened.status)
                << row.tail << int(level);
            if (!row.message.empty()) {
                EXPECT_TRUE(opened.Logged(row.message)) << row.tail;
            }
            EXPECT_EQ(rebuilt, opened.Logged("its table is rebuilt from the objects where they "
                                             "stand: 3."))
                << row.tail << int(level);
        }
    }
    OpenedDocument strict(b.bytes + "startxref\n" + std::to_string(at + 1) + "\n%%EOF\n", 1);
    EXPECT_EQ(PDF_ERR_XREF_SECTION, strict.status);
    EXPECT_TRUE(strict.Logged("The cross reference table starts at offset " + std::to_string(at) +
                              ", not at offset " + std::to_string(at + 1) +
                              " where the file points."));
    // Eight bytes, one short of the keyword, and no object header to rebuild from: even level 4
    // has to refuse.
    OpenedDocument tiny("startxre", 4);
    EXPECT_EQ(PDF_ERR_NO_STARTXREF, tiny.status);
}

TEST(PdfOpenSections, HybridFileReadsTheStreamOnlyForNumbersTheTableLacks) {
    FileBuilder b = ThreeObjects("(page from the table)");
    // Kept now, because writing object 3 again replaces its offset in the builder, and the table
    // below must still point at the first copy.
    uint64_t tableThree = b.offsets[3];
    b.Object(3, "(page from the stream)");
    b.Object(4, "(only in the stream)");
    // The stream lists the later copy of object 3 as well as object 4. If it were preferred to the
    // table, object 3 would read as the page from the stream.
    uint64_t stream = b.Stream(5, b.InUse({3, 4}), "/Size 6", false);
    auto entries = WithZero(b.InUse({1, 2}));
    entries[3] = {'n', tableThree, 0};
    b.Table(entries, "/Size 6/Root 1 0 R/XRefStm " + std::to_string(stream));
    // Nothing here needs repair, so the strictest and the most tolerant level must give the same
    // result without a warning.
    for (int8_t level : {0, 4}) {
        OpenedDocument opened(b.bytes, level);
        ASSERT_STATUS_OK(opened.status);
        EXPECT_EQ("(page from the table)", Text(opened, 3));
        EXPECT_EQ("(only in the stream)", Text(opened, 4));
        // The cross-reference stream is an object of the file like any other.
        EXPECT_EQ(PDF_DATA_STREAM, PDF_Object__Data_Type(PDF_Xref__Get_Object(
                                       opened.File()->mainSection->xref, 5, 0)));
        // Both entries hold byte offsets within the file as it was read, and neither stays in the
        // trailer kept in memory.
        EXPECT_FALSE(HasEntry(opened, "XRefStm"));
        EXPECT_FALSE(HasEntry(opened, "Prev"));
        PDF_Document_Structure_S structure = opened.Structure();
        EXPECT_EQ(PDF_XREF_KIND_HYBRID, structure.cross_reference);
        // Objects 1 to 4 and the cross-reference stream, number 5; the free entry 0 is not
        // counted.
        EXPECT_EQ(5u, structure.objects);
        EXPECT_EQ(0u, structure.warnings);
    }
}

TEST(PdfOpenSections, CrossReferenceStreamListedAtAWrongOffsetIsTakenFromWhereItLies) {
    FileBuilder b = ThreeObjects();
    // The last argument gives the stream's entry for itself the offset of object 1, while XRefStm
    // below still points at the right place.
    uint64_t stream = b.Stream(4, {}, "/Size 5", false, b.offsets[1]);
    b.Table(WithZero(b.InUse({1, 2, 3})), "/Size 5/Root 1 0 R/XRefStm " + std::to_string(stream));
    OpenedDocument opened(b.bytes, 0);
    ASSERT_STATUS_OK(opened.status);
    EXPECT_TRUE(opened.Logged("Cross reference stream 4 is listed at offset"));
    PDF_Object_S* object = PDF_Xref__Get_Object(opened.File()->mainSection->xref, 4, 0);
    // Following the listed offset would have led to the catalog. The number and the type show that
    // the object was taken from the stream's own header, and the last check that object 1 was not
    // disturbed.
    EXPECT_EQ(4u, PDF_Object__Number(object));
    EXPECT_EQ(PDF_DATA_STREAM, PDF_Object__Data_Type(object));
    EXPECT_EQ(kCatalog, Text(opened, 1));
}

TEST(PdfOpenSections, NewestEntryWinsAlongAChainOfUpdates) {
    // Three classic sections; object 3 changes in both updates, object 4 comes
    // with the first and is freed by the second.
    FileBuilder b = ThreeObjects("(original)");
    b.Table(WithZero(b.InUse({1, 2, 3})), "/Size 4/Root 1 0 R");
    b.Object(3, "(first update)");
    b.Object(4, "(added)");
    // Built after both objects were written, so the entry for 3 holds the new offset while the
    // older table keeps the original one.
    b.Table(b.InUse({3, 4}), "/Size 5/Root 1 0 R");
    b.Object(3, "(second update)");
    auto newest = b.InUse({3});
    // Freed, with generation 1, the one a later reuse of number 4 would carry. This newest entry
    // must hide the one in use in the table before it.
    newest[4] = {'f', 0, 1};
    // There is no object 9; only the presence of the entry in the merged trailer is checked.
    b.Table(newest, "/Size 5/Root 1 0 R/Info 9 0 R");
    OpenedDocument opened(b.bytes, 0);
    ASSERT_STATUS_OK(opened.status);
    EXPECT_EQ("(second update)", Text(opened, 3));
    EXPECT_EQ("<none>", Text(opened, 4));
    PDF_Document_Structure_S structure = opened.Structure();
    EXPECT_EQ(3u, structure.sections);
    EXPECT_EQ(PDF_XREF_KIND_TABLE, structure.cross_reference);
    // Objects 1 to 3 remain once 4 is freed, but the size stays 5, since it comes from the trailer
    // and is not a count of live objects.
    EXPECT_EQ(3u, structure.objects);
    EXPECT_EQ(5u, structure.size);
    EXPECT_TRUE(HasEntry(opened, "Info"));  // the newest trailer's entries
    EXPECT_FALSE(HasEntry(opened, "Prev"));
}

TEST(PdfOpenSections, StreamSectionsFollowTheirOwnPrev) {
    // The first section holds objects 2 and 3 in object stream 4; the update
    // replaces object 3 by a plain object.
    FileBuilder b;
    b.Object(1, kCatalog);
    std::string members = std::string(kPages) + " (in the object stream)";
    // Pairs of object number and offset, counted from First. The page tree is 35 characters long
    // and a space follows, so object 3 starts at 36 and the header reads "2 0 3 36 ", nine bytes,
    // which is the value of First.
    std::string header = "2 0 3 " + std::to_string(std::string(kPages).size() + 1) + " ";
    b.Object(4, "<</Type/ObjStm/N 2/First " + std::to_string(header.size()) + "/Length " +
                    std::to_string(header.size() + members.size()) + ">>stream\n" + header +
                    members + "\nendstream");
    auto first = WithZero(b.InUse({1, 4}));
    // For a compressed entry the fields are the number of the object stream and the index within
    // it: object 2 is member 0 of stream 4, object 3 is member 1.
    first[2] = {'c', 4, 0};
    first[3] = {'c', 4, 1};
    b.Stream(5, first, "/Size 6/Root 1 0 R");
    b.Object(3, "(updated)");
    // An entry for a plain object must win over the older compressed one; object 2, not listed
    // here, still has to come from the object stream through Prev.
    b.Stream(6, b.InUse({3}), "/Size 7/Root 1 0 R");
    OpenedDocument opened(b.bytes, 0);
    ASSERT_STATUS_OK(opened.status);
    EXPECT_EQ("(updated)", Text(opened, 3));
    EXPECT_EQ(kPages, Text(opened, 2));
    PDF_Document_Structure_S structure = opened.Structure();
    EXPECT_EQ(PDF_XREF_KIND_STREAM, structure.cross_reference);
    EXPECT_EQ(2u, structure.sections);
    EXPECT_EQ(7u, structure.size);
    EXPECT_FALSE(HasEntry(opened, "Prev"));
}

TEST(PdfOpenSections, ChainsThatLoopEndAtTheFirstSectionReadTwice) {
    // An update whose Prev points at itself: the chain ends at once, and the
    // update alone lists neither object 0 nor object 1.
    FileBuilder self = ThreeObjects();
    self.Table(WithZero(self.InUse({1, 2, 3})), "/Size 4/Root 1 0 R");
    self.Object(3, "(update)");
    uint64_t at = self.bytes.size();
    // Written by hand, because Prev has to hold this section's own offset.
    self.bytes += "xref\n" + FileBuilder::Subsections(self.InUse({3})) +
                  "trailer\n<</Size 4/Root 1 0 R/Prev " + std::to_string(at) + ">>\n";
    self.Finish(at);
    OpenedDocument alone(self.bytes, 4);
    // The original table is never reached, so only object 3 is known, and level 4 refuses the file
    // too.
    EXPECT_EQ(PDF_ERR_ARGUMENT, alone.status);
    EXPECT_TRUE(alone.Logged("was read before; the Prev chain ends here."));
    EXPECT_TRUE(alone.Logged("lists neither object 0 nor object 1"));

    // An update and the original pointing at each other, the original through
    // the Prev of its hybrid stream.
    FileBuilder b = ThreeObjects();
    // Ten zeros hold the place of an offset not known until the update is written. Replacing them
    // digit for digit later moves no byte, so the offsets already recorded stay right.
    uint64_t stream = b.Stream(4, {}, "/Size 5/Prev 0000000000", false);
    uint64_t original = b.bytes.size();
    b.bytes += "xref\n" + FileBuilder::Subsections(WithZero(b.InUse({1, 2, 3}))) +
               "trailer\n<</Size 4/Root 1 0 R/XRefStm " + std::to_string(stream) + ">>\n";
    b.Finish(original);
    b.Object(3, "(update)");
    uint64_t update = b.Table(b.InUse({3}), "/Size 5/Root 1 0 R");
    char digits[16];
    std::snprintf(digits, sizeof digits, "%010llu", static_cast<unsigned long long>(update));
    // Skips the six characters of "/Prev " and overwrites exactly the ten digits. The chain then
    // runs from the update to the original, to its stream, and back to the update, where it ends.
    b.bytes.replace(b.bytes.find("/Prev 0000000000") + 6, 10, digits);
    OpenedDocument looped(b.bytes, 0);
    // Unlike the file above, this one opens: the original table is read before the loop closes,
    // and it lists objects 0 and 1. The loop costs one warning.
    ASSERT_STATUS_OK(looped.status);
    EXPECT_TRUE(looped.Logged("was read before; the Prev chain ends here."));
    EXPECT_EQ("(update)", Text(looped, 3));
    EXPECT_EQ(kPages, Text(looped, 2));
    EXPECT_EQ(PDF_XREF_KIND_HYBRID, looped.Structure().cross_reference);
    EXPECT_EQ(1u, looped.Structure().warnings);
}

class PdfSectionWriteTest : public PdfTest {
  protected:
    // Objects are made with number 0 and get their number when they are added to a section, unless
    // a test sets one before that.
    PDF_Object_S* NewObject(const std::string& text) {
        PDF_Data_Object_S* value = nullptr;
        EXPECT_GT(Read(text, &value), 0);
        PDF_Object_S* object = nullptr;
        EXPECT_STATUS_OK(PDF_Object__New(&object, file, value, 0, 0, PdfObjectKindOfValue(value)));
        return object;
    }
    // A section of the document's three objects, offsets from after the header.
    PDF_Xref_Trailer_S* Section() {
        PDF_Object_S* catalog = NewObject(kCatalog);
        PDF_Xref_Trailer_S* section = nullptr;
        EXPECT_STATUS_OK(PDF_Xref_Trailer__New_Empty(&section, file, catalog, true));
        // The order decides the numbers: the catalog becomes 1, the page tree 2 and the page 3, as
        // the references in their texts expect.
        for (PDF_Object_S* object :
             {catalog, NewObject(kPages),
              NewObject("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>")})
            EXPECT_STATUS_OK(
                PDF_Xref__Add_Object(section->xref, file, object, 0, 0, 0, PDF_XREF_IN_USE));
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Set_Number_Of_Objects(section, file));
        return section;
    }
    std::string WriteFile(PDF_Xref_Trailer_S* section) {
        written = pdftest::ByteSink{};
        written.bytes = pdftest::Bytes("%PDF-1.4\n");
        // Starts at 9, the length of the header line. Update_Offsets has to run before Write,
        // since the table written holds the offsets it assigns, and it moves this variable to the
        // predicted end of the file. Comparing that with the bytes written shows that computed and
        // real lengths agree.
        uint64_t offset = written.bytes.size();
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Update_Offsets(section, file, &offset));
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Write(section, file, output));
        EXPECT_EQ(offset, written.bytes.size());
        return written.text();
    }
};

TEST_F(PdfSectionWriteTest, WrittenSectionIsReadByQpdfAndByUs) {
    PDF_Xref_Trailer_S* section = Section();
    std::string bytes = WriteFile(section);
    // Size is one more than the highest number, 3.
    EXPECT_NE(std::string::npos, bytes.find("trailer\n<</Root 1 0 R/Size 4>>\nstartxref\n"));
    EXPECT_EQ(bytes.size() - bytes.rfind("%%EOF\n"), 6u);
    paperon::test::ScopedTempDir dir;
    std::string path = dir.file("written.pdf");
    paperon::test::writeFile(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
    auto check = paperon::test::runCommand("qpdf --check '" + path + "'");
    // qpdf exits with 0 only when it has neither errors nor warnings, so a file it would merely
    // repair fails here too.
    EXPECT_EQ(0, check.exitCode) << check.output;
    OpenedDocument opened(bytes, 0);
    ASSERT_STATUS_OK(opened.status);
    EXPECT_EQ(3u, opened.Structure().objects);
    EXPECT_EQ(kPages, Text(opened, 2));
    EXPECT_STATUS_OK(PDF_Xref_Trailer__Delete(&section, file));
}

TEST_F(PdfSectionWriteTest, MinimumLengthIsPaddedWithSpacesAndALineFeed) {
    PDF_Xref_Trailer_S* section = Section();
    uint64_t offset = 9;
    ASSERT_STATUS_OK(PDF_Xref_Trailer__Update_Offsets(section, file, &offset));
    // The length without padding, measured after the offsets are set. Asking for 20 bytes more
    // must then add exactly 20: nineteen spaces and the line feed.
    uint64_t natural = PDF_Xref_Trailer__Length(section, file);
    PDF_Xref_Trailer__Set_MinSize(section, natural + 20);
    EXPECT_EQ(natural + 20, PDF_Xref_Trailer__Length(section, file));
    written = pdftest::ByteSink{};
    ASSERT_STATUS_OK(PDF_Xref_Trailer__Write(section, file, output));
    std::string tail = written.text().substr(written.bytes.size() - 20);
    EXPECT_EQ(std::string(19, ' ') + "\n", tail);
    // The line feed of "xref\n0 4\n" before the first entry.
    EXPECT_EQ(section->offset + 8, PDF_Xref_Trailer__Offset_Before_First_Entry(section));
    // The count of accepted bytes runs on from the first write, so this lets ten more through, and
    // the second write has to report the failure instead of stopping in silence.
    written.limit = written.accepted + 10;  // the sink fails part way
    EXPECT_EQ(PDF_ERR_SHORT_WRITE, PDF_Xref_Trailer__Write(section, file, output));
    EXPECT_STATUS_OK(PDF_Xref_Trailer__Delete(&section, file));
}

TEST_F(PdfSectionWriteTest, ChainOfTwoSections) {
    PDF_Xref_Trailer_S* head = Section();
    PDF_Xref_Trailer_S* second = nullptr;
    ASSERT_STATUS_OK(PDF_Xref_Trailer__New_Empty(&second, file, nullptr, false));
    PDF_Object_S* extra = NewObject("(in the second section)");
    // Set before the object is added, so that it keeps 7 and can't be confused with a number used
    // in the head.
    PDF_Object__Set_Number(extra, 7);
    ASSERT_STATUS_OK(PDF_Xref__Add_Object(second->xref, file, extra, 0, 0, 0, PDF_XREF_IN_USE));
    PDF_Xref_Trailer__Set_Next(head, second);
    ASSERT_STATUS_OK(PDF_Xref_Trailer__Set_Prev(second, head, file));
    // The chain becomes the file's, so references resolve through it.
    ASSERT_STATUS_OK(PDF_Xref_Trailer__Delete(&file->mainSection, file));
    file->mainSection = head;
    // The head's trailer entries moved into the second section's.
    EXPECT_EQ(nullptr, PDF_Xref_Trailer__Get_Catalog_Object(head));
    EXPECT_NE(nullptr, PDF_Xref_Trailer__Get_Catalog_Object(second));
    EXPECT_EQ(extra, PDF_Xref_Trailer__Get_Object(head, 7));  // searched from the last section back
    // Object 2 is listed only in the head, yet is found from the second section as well.
    EXPECT_NE(nullptr, PDF_Xref_Trailer__Get_Object(second, 2));

    // References can be included only once they are linked, so this first call is refused. Linking
    // a second time is allowed.
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Xref_Trailer__Include_References(head, file));
    ASSERT_STATUS_OK(PDF_Xref_Trailer__Link_References(head, file));
    EXPECT_TRUE(file->referencesLinked);
    EXPECT_STATUS_OK(PDF_Xref_Trailer__Link_References(head, file));
    EXPECT_STATUS_OK(PDF_Xref_Trailer__Include_References(head, file));

    // Offsets along the chain: the second section sits in a gap after its first object.
    uint64_t offset = 9;
    // One running offset goes through both calls, head first, because the second section is placed
    // behind what the head takes up.
    ASSERT_STATUS_OK(PDF_Xref_Trailer__Update_Offsets(head, file, &offset));
    ASSERT_STATUS_OK(PDF_Xref_Trailer__Update_Offsets(second, file, &offset));
    EXPECT_EQ(head->offset, PDF_Xref_Trailer__Prev_Offset(second));
    EXPECT_EQ(second->offset, head->trailer->startxref);
    uint64_t extraOffset = PDF_Xref_Trailer__Get_Offset_Of_Object(head, extra, 0, 0);
    // The second section starts where its only object ends, and the object's offset is the same
    // whichever section is asked.
    EXPECT_EQ(extraOffset + PDF_Object__Length(extra, file), second->offset);
    EXPECT_EQ(extraOffset, PDF_Xref_Trailer__Get_Offset_Of_Object(second, extra, 0, 0));
    EXPECT_EQ(4u, PDF_Xref_Trailer__Number_Of_Objects(head));
    ASSERT_STATUS_OK(PDF_Xref_Trailer__Set_Number_Of_Objects(second, file));
    EXPECT_EQ("<</Root 1 0 R/Prev " + std::to_string(head->offset) + "/Size 5>>", [&] {
        written = pdftest::ByteSink{};
        uint64_t length = 0;
        PDF_Dictionary__Write(PDF_Xref_Trailer__Get_Dictionary(second), file, nullptr, output, 0,
                              &length);
        return written.text();
    }());
    // The file points at the same chain as head. Cleared first, so that nothing reaches the
    // deleted sections through the file afterwards.
    file->mainSection = nullptr;
    EXPECT_STATUS_OK(PDF_Xref_Trailer__Delete_List(&head, file));
    EXPECT_EQ(nullptr, head);
}
