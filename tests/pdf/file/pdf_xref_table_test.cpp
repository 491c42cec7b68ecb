// Cross-reference table: registration and numbering, splitting and joining
// subsections, renumbering, cleanup, offsets and the written 20-byte entries.
#include "file/pdf_xref_table.h"

#include <string>
#include <vector>

#include "pdf_test_support.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "test_support.h"

using pdftest::PdfTest;

// Gives the tests one fresh cross-reference table per test, plus helpers that build unnumbered
// objects, print the subsection layout and capture the written bytes. Tests compare Shape() before
// and after a call, so a change in how entries are split or joined shows up as a changed text.
class PdfXrefTableTest : public PdfTest {
  protected:
    void SetUp() override {
        // The base set-up has to come first, because the table is created against `file`.
        PdfTest::SetUp();
        // With true the table starts with the free entry 0, so Shape() begins as "0:1" and the
        // first unnumbered object added becomes number 1.
        ASSERT_STATUS_OK(PDF_Xref__New_Empty(&table, file, true));
    }
    void TearDown() override {
        // The pointer is still null when creation in SetUp failed. The table goes before the base
        // tear-down, since deleting it still uses `file`.
        if (table) {
            EXPECT_STATUS_OK(PDF_Xref__Delete(&table, file));
        }
        PdfTest::TearDown();
    }
    // A new object holding `value`, not yet numbered.
    PDF_Object_S* Object(const std::string& value = "null") {
        // Read reports success with a positive result, not with a zero status, hence the check
        // against 0.
        PDF_Data_Object_S* data = nullptr;
        EXPECT_GT(Read(value, &data), 0);
        PDF_Object_S* object = nullptr;
        // Number 0 marks the object as unnumbered, and PDF_Xref__Add_Object then picks the next
        // number. The kind is derived from the parsed value, which the queries by kind rely on.
        EXPECT_STATUS_OK(PDF_Object__New(&object, file, data, 0, 0, PdfObjectKindOfValue(data)));
        return object;
    }
    // Subsections as "first:count" texts.
    std::string Shape() const {
        // Walks the linked subsections in list order: numbers 0 to 3 and 9 to 11 give "0:4 9:3".
        // Adjacent subsections are not folded together here, so "0:4 4:2" and "0:6" stay
        // distinguishable.
        std::string shape;
        for (auto* s = table->first; s; s = s->next)
            shape += (shape.empty() ? "" : " ") + std::to_string(s->first) + ":" +
                     std::to_string(s->count);
        return shape;
    }
    // Writes the table at offset 0 and returns everything the sink received, objects included.
    // Without `status` the write must succeed and its reported length must equal PDF_Xref__Length,
    // which counts the table alone. A test expecting failure passes `status` and checks it itself.
    std::string WriteTable(long* status = nullptr) {
        // A fresh sink drops the bytes of an earlier write, so the returned text belongs to this
        // call.
        written = pdftest::ByteSink{};
        uint64_t length = 0;
        long result = PDF_Xref__Write(table, file, output, 0, &length);
        if (status)
            *status = result;
        else {
            EXPECT_STATUS_OK(result);
            EXPECT_EQ(PDF_Xref__Length(table), length);
        }
        return written.text();
    }
    PDF_Xref_S* table = nullptr;
};

TEST_F(PdfXrefTableTest, ZeroEntryTableIsWrittenAsOneLine) {
    EXPECT_EQ("xref\n0 1\n0000000000 65535 f \n", WriteTable());
    // "xref\n" takes 5 bytes, the digits 0 and 1 one byte each, the space and newline between them
    // 2, and the entry 20: 29 in total.
    EXPECT_EQ(5u + 1 + 1 + 2 + 20, PDF_Xref__Length(table));
    // "xref\n0 1" is 8 bytes long, so the result points at the newline before the first entry, not
    // at the entry itself.
    EXPECT_EQ(8u, PDF_Xref__Offset_Before_First_Entry(table));
    PDF_Xref_S* empty = nullptr;
    // With false there is not even entry 0, hence no subsection: the length is that of "xref\n",
    // and there is no object to start from.
    ASSERT_STATUS_OK(PDF_Xref__New_Empty(&empty, file, false));
    EXPECT_EQ(5u, PDF_Xref__Length(empty));
    EXPECT_EQ(nullptr, PDF_Xref__Get_First_Object(empty));
    PDF_Xref__Delete(&empty, file);
}

TEST_F(PdfXrefTableTest, RegisteringNumbersAndMergesSubsections) {
    PDF_Object_S* a = Object();
    PDF_Object_S* b = Object();
    PDF_Object_S* c = Object();
    for (PDF_Object_S* o : {a, b, c})
        ASSERT_STATUS_OK(PDF_Xref__Add_Object(table, file, o, 0, 0, 0, 0));
    // Three objects plus the free entry 0 make a count of 4, all in the one subsection.
    EXPECT_EQ("0:4", Shape());
    EXPECT_EQ(1u, PDF_Object__Number(a));
    EXPECT_EQ(3u, PDF_Object__Number(c));
    EXPECT_STATUS_OK(PDF_Xref__Add_Object(table, file, b, 0, 0, 0, 0));  // already registered
    EXPECT_EQ("0:4", Shape());
    // Numbered objects find their place: a gap makes a subsection, a neighbour joins one.
    PDF_Object_S* ten = Object();
    // The order 10, 9, 11 covers three cases in turn: 10 opens a subsection of its own, 9 joins in
    // front of it and moves its start, and 11 is appended.
    PDF_Object_S* nine = Object();
    PDF_Object_S* eleven = Object();
    PDF_Object__Set_Number(ten, 10);
    PDF_Object__Set_Number(nine, 9);
    PDF_Object__Set_Number(eleven, 11);
    for (PDF_Object_S* o : {ten, nine, eleven})
        ASSERT_STATUS_OK(PDF_Xref__Add_Object(table, file, o, 0, 0, 0, 0));
    EXPECT_EQ("0:4 9:3", Shape());
    PDF_Object_S* duplicate = Object();
    PDF_Object__Set_Number(duplicate, 10);
    EXPECT_STATUS_OK(PDF_Xref__Add_Object(table, file, duplicate, 0, 0, 0, 0));
    EXPECT_EQ("0:4 9:3", Shape());  // number 10 is in use: nothing changes
    // The table did not take this object, so the test has to delete it.
    PDF_Object__Delete(&duplicate, file, PDF_DELETE_KEEP);
    EXPECT_EQ(ten, PDF_Xref__Get_Object(table, 10, 0));
    // A number of 0 switches the lookup to the object's ID. With both at 0, as in the next check,
    // nothing is found.
    EXPECT_EQ(c, PDF_Xref__Get_Object(table, 0, PDF_Object__ID(c)));
    EXPECT_EQ(nullptr, PDF_Xref__Get_Object(table, 0, 0));  // the free entry holds no object
    EXPECT_EQ(nullptr, PDF_Xref__Get_Object(table, 5, 0));
    // The question can be put by number or by object pointer. Number 4 lies in the gap between the
    // subsections and counts as unused.
    EXPECT_EQ(1, PDF_Xref__Object_in_Use(table, 11, nullptr));
    EXPECT_EQ(1, PDF_Xref__Object_in_Use(table, 0, nine));
    EXPECT_EQ(0, PDF_Xref__Object_in_Use(table, 0, nullptr));
    EXPECT_EQ(0, PDF_Xref__Object_in_Use(table, 4, nullptr));
    // The free entry is included: 4 in the first subsection and 3 in the second.
    EXPECT_EQ(7u, PDF_Xref__Number_Of_Objects(table));
    std::vector<uint64_t> order;
    // The table keeps the position of the walk, as the next call takes no object. Get_First_Object
    // must therefore start it, and the walk passes over entry 0 and the gap from 4 to 8.
    for (PDF_Object_S* o = PDF_Xref__Get_First_Object(table); o;
         o = PDF_Xref__Get_Next_Object(table))
        order.push_back(PDF_Object__Number(o));
    EXPECT_EQ((std::vector<uint64_t>{1, 2, 3, 9, 10, 11}), order);
}

TEST_F(PdfXrefTableTest, AddingManyAddsEachOnceInOrder) {
    PDF_Object_S* a = Object();
    PDF_Object_S* b = Object();
    ASSERT_STATUS_OK(PDF_Xref__Add_Object(table, file, a, 0, 0, 0, 0));
    PDF_Object_S* c = Object();
    PDF_Object_S* taken = Object();
    PDF_Object__Set_Number(taken, 1);  // a's number: skipped as PDF_Xref__Add_Object skips it
    // The list mixes new objects with one already registered (a), a repeat (b) and a clash of
    // numbers (taken). Just b and c gain entries, in list order, as 2 and 3.
    std::vector<PDF_Object_S*> list{b, a, c, b, taken};
    size_t added = 99;
    ASSERT_STATUS_OK(PdfXrefAddObjects(table, file, list.data(), list.size(), &added));
    // The count covers the list items dealt with, skipped ones included: 5 here, although two
    // entries were added. The starting value 99 shows that it is really stored.
    EXPECT_EQ(list.size(), added);
    EXPECT_EQ("0:4", Shape());
    EXPECT_EQ(2u, PDF_Object__Number(b));
    EXPECT_EQ(3u, PDF_Object__Number(c));
    EXPECT_EQ(a, PDF_Xref__Get_Object(table, 1, 0));
    PDF_Object__Delete(&taken, file, PDF_DELETE_KEEP);
}

TEST_F(PdfXrefTableTest, RemovingKeepsTheOtherNumbers) {
    std::vector<PDF_Object_S*> objects;
    // The object at index i has number i + 1, so objects[4] is object 5.
    for (int i = 1; i <= 9; ++i) {
        objects.push_back(Object());
        ASSERT_STATUS_OK(PDF_Xref__Add_Object(table, file, objects.back(), 0, 0, 0, 0));
    }
    ASSERT_EQ("0:10", Shape());
    EXPECT_STATUS_OK(PDF_Xref__Remove_Object(table, file, objects[4], false));  // object 5
    // Taking 5 out of the middle splits the subsection: 0 to 4 stay in front, and 6 to 9 form a
    // new one with their numbers unchanged.
    EXPECT_EQ("0:5 6:4", Shape());
    EXPECT_EQ(objects[5], PDF_Xref__Get_Object(table, 6, 0));
    EXPECT_STATUS_OK(
        PDF_Xref__Remove_Object(table, file, objects[5], false));  // first of a subsection
    // Removing the first entry moves the start of the subsection from 6 to 7, with no split.
    EXPECT_EQ("0:5 7:3", Shape());
    EXPECT_STATUS_OK(PDF_Xref__Remove_Object(table, file, objects[8], false));  // the last one
    EXPECT_EQ("0:5 7:2", Shape());
    EXPECT_STATUS_OK(PDF_Xref__Remove_Object(table, file, objects[6], false));
    EXPECT_STATUS_OK(PDF_Xref__Remove_Object(table, file, objects[7], false));  // the only one left
    // The emptied subsection leaves the list altogether; no "8:0" remains, which would be written
    // as a header without entries.
    EXPECT_EQ("0:5", Shape());
    EXPECT_EQ(objects[3], PDF_Xref__Get_Object(table, 4, 0));
    PDF_Object_S* stranger = Object();
    EXPECT_STATUS_OK(
        PDF_Xref__Remove_Object(table, file, stranger, false));  // absent: nothing to do
    PDF_Object__Delete(&stranger, file, PDF_DELETE_KEEP);
}

TEST_F(PdfXrefTableTest, RemovalOfAnObjectReadFromTheFileWaitsForLinking) {
    input.bytes = pdftest::Bytes("4 0 obj (x) endobj");
    PDF_Object_S* read = nullptr;
    // Reading takes the number from the text, so the object arrives as number 4 and is registered
    // under it.
    ASSERT_GT(PDF_Object__New_Read(&read, file, source, 0), 0);
    ASSERT_STATUS_OK(PDF_Xref__Add_Object(table, file, read, 0, 0, 0, 0));
    // While references are not linked, removing an object read from the file is refused with -98.
    // Passing true as the last argument overrides this, and number 4 then becomes unused.
    file->referencesLinked = false;
    EXPECT_EQ(-98, PDF_Xref__Remove_Object(table, file, read, false));
    EXPECT_STATUS_OK(PDF_Xref__Remove_Object(table, file, read, true));
    EXPECT_EQ(0, PDF_Xref__Object_in_Use(table, 4, nullptr));
}

TEST_F(PdfXrefTableTest, RenumberingRunsAcrossSubsections) {
    for (uint64_t number : {1u, 2u, 3u, 10u, 11u}) {
        PDF_Object_S* o = Object();
        PDF_Object__Set_Number(o, number);
        // A generation other than 0 makes it visible that renumbering resets it.
        PDF_Object__Set_Generation(o, 3);
        ASSERT_STATUS_OK(PDF_Xref__Add_Object(table, file, o, 0, 0, 0, 0));
    }
    ASSERT_EQ("0:4 10:2", Shape());
    // The result is the next free number: entries 0 to 5 are numbered, so 6 follows.
    EXPECT_EQ(6u, PDF_Xref__Update_Object_Numbers(table, 0));
    // Renumbering moves 10 and 11 to 4 and 5 but leaves the subsections apart, even though they
    // now touch. Joining them is the separate step PDF_Xref__Concat_Xref_Sections.
    EXPECT_EQ("0:4 4:2", Shape());
    PDF_Object_S* last = PDF_Xref__Get_Object(table, 5, 0);
    ASSERT_NE(nullptr, last);
    EXPECT_EQ(5u, PDF_Object__Number(last));
    EXPECT_EQ(0u, PDF_Object__Generation(last));
    EXPECT_EQ(65535, table->first->firstEntry->generation);  // entry 0 keeps its generation
    EXPECT_STATUS_OK(PDF_Xref__Concat_Xref_Sections(table, file));
    EXPECT_EQ("0:6", Shape());
}

TEST_F(PdfXrefTableTest, HintStreamIsNumberedAndWrittenLast) {
    std::vector<PDF_Object_S*> objects;
    for (int i = 0; i < 4; ++i) {
        objects.push_back(Object("(" + std::to_string(i) + ")"));
        ASSERT_STATUS_OK(PDF_Xref__Add_Object(table, file, objects.back(), 0, 0, 0, 0));
    }
    // The hint starts as number 2, in the middle, so that its move to the end can be seen.
    PDF_Object_S* hint = objects[1];
    ASSERT_STATUS_OK(PDF_Xref__Set_HintObject(table, hint));
    // Numbers are given in table order with the hint held back: objects[2] goes from 3 to 2,
    // objects[3] from 4 to 3, and the hint takes 4.
    EXPECT_EQ(5u, PDF_Xref__Update_Object_Numbers(table, 0));
    EXPECT_EQ(4u, PDF_Object__Number(hint));
    EXPECT_EQ(2u, PDF_Object__Number(objects[2]));
    EXPECT_EQ(hint, PDF_Xref__Get_Object(table, 4, 0));
    uint64_t offset = 100, section = 0;
    // Offsets must follow the renumbering, since objects are laid out with their final numbers.
    // `offset` is advanced past the objects, and with no gap `section` ends at the same place.
    ASSERT_STATUS_OK(PDF_Xref__Update_Offsets(table, file, &offset, 0, &section));
    EXPECT_EQ(offset, section);
    std::string bytes = WriteTable();
    // The table starts at offset 0 of the output; objects land at their offsets.
    std::string tableText = bytes.substr(0, PDF_Xref__Length(table));
    // One entry is 10 + 1 + 5 + 1 + 1 + 2 = 20 bytes; the extra byte is for the terminator that
    // snprintf adds.
    char expected[21];
    std::snprintf(
        expected, sizeof expected, "%010llu 00000 n \n",
        static_cast<unsigned long long>(PDF_Xref__Get_Offset_Of_Object(table, hint, 0, 0)));
    EXPECT_EQ(expected, tableText.substr(tableText.size() - 20));  // the hint's line is the last
    EXPECT_EQ("4 0 obj\n(1)\nendobj\n",
              bytes.substr(PDF_Xref__Get_Offset_Of_Object(table, hint, 0, 0), 19));
}

TEST_F(PdfXrefTableTest, OffsetsAboveTenDigitsAreRefused) {
    PDF_Object_S* o = Object();
    ASSERT_STATUS_OK(PDF_Xref__Add_Object(table, file, o, 0, 0, 0, 0));
    // The offset field has ten digits, so 9999999999 is the largest that fits; this value is one
    // more and needs eleven.
    uint64_t offset = 10000000000ull, section = 0;
    ASSERT_STATUS_OK(PDF_Xref__Update_Offsets(table, file, &offset, 0, &section));
    long status = 0;
    // Update_Offsets accepts the large offset, and the refusal comes from the write. The header
    // and the free entry are already out by then, so a failed write leaves partial output.
    EXPECT_EQ("xref\n0 2\n0000000000 65535 f \n", WriteTable(&status));  // nothing of the object
    EXPECT_EQ(-94, status);
}

TEST_F(PdfXrefTableTest, ShortWritesFail) {
    PDF_Object_S* o = Object("<</A 1>>");
    ASSERT_STATUS_OK(PDF_Xref__Add_Object(table, file, o, 0, 0, 0, 0));
    uint64_t offset = 0, section = 0;
    ASSERT_STATUS_OK(PDF_Xref__Update_Offsets(table, file, &offset, 0, &section));
    // The table takes 5 + 4 + 2 * 20 = 49 bytes. A limit of 3 or 30 is less than the table alone;
    // 60 exceeds the table but not table and object together, so a shortfall there must be
    // reported too.
    for (size_t limit : {size_t{3}, size_t{30}, size_t{60}}) {
        written = pdftest::ByteSink{};
        written.limit = limit;
        uint64_t length = 0;
        EXPECT_EQ(PDF_ERR_SHORT_WRITE, PDF_Xref__Write(table, file, output, section, &length))
            << limit;
    }
}

TEST_F(PdfXrefTableTest, GapLeavesRoomAfterTheFirstObject) {
    PDF_Object_S* a = Object("(a)");
    PDF_Object_S* b = Object("(b)");
    ASSERT_STATUS_OK(PDF_Xref__Add_Object(table, file, a, 0, 0, 0, 0));
    ASSERT_STATUS_OK(PDF_Xref__Add_Object(table, file, b, 0, 0, 0, 0));
    uint64_t offset = 23, section = 0;
    // The gap is inserted once, after the first object. `section` receives the start of that gap,
    // which is where object a ends, and b begins 500 bytes later.
    ASSERT_STATUS_OK(PDF_Xref__Update_Offsets(table, file, &offset, 500, &section));
    EXPECT_EQ(23u, PDF_Xref__Get_Offset_Of_Object(table, a, 0, 0));
    EXPECT_EQ(23u + PDF_Object__Length(a, file), section);
    EXPECT_EQ(section + 500, PDF_Xref__Get_Offset_Of_Object(table, b, 0, 0));
}

TEST_F(PdfXrefTableTest, MovingAndMergingTables) {
    PDF_Xref_S* other = nullptr;
    ASSERT_STATUS_OK(PDF_Xref__New_Empty(&other, file, false));
    // The moves are made with references linked, the state in which taking an object out of a
    // table needs no forcing.
    file->referencesLinked = true;
    std::vector<PDF_Object_S*> objects;
    for (int i = 0; i < 3; ++i) {
        objects.push_back(Object());
        ASSERT_STATUS_OK(PDF_Xref__Add_Object(table, file, objects.back(), 0, 0, 0, 0));
    }
    // The destination comes first and the source second. Object 2 leaves a hole, so `table` splits
    // into "0:2 3:1", while `other` opens a subsection at 7.
    EXPECT_STATUS_OK(PDF_Xref__Move_Object(other, table, objects[1], 7));
    EXPECT_EQ("0:2 3:1", Shape());
    EXPECT_EQ(7u, PDF_Object__Number(objects[1]));
    EXPECT_STATUS_OK(
        PDF_Xref__Move_Object(other, table, objects[2], 6));  // one below: joins in front
    EXPECT_EQ(6u, other->first->first);
    EXPECT_EQ(2u, other->first->count);
    // This object now belongs to `other`, so looking for it in `table` as the source fails with an
    // error instead of being ignored.
    EXPECT_EQ(PDF_ERR_NO_OBJECT, PDF_Xref__Move_Object(other, table, objects[2], 0));
    EXPECT_STATUS_OK(
        PDF_Xref__Move_Object(table, other, objects[1], 0));  // appended and numbered next
    EXPECT_EQ(2u, PDF_Object__Number(objects[1]));
    // `other` still holds objects[2] as number 6. Merging appends it to `table` with the next
    // number, 3, and leaves `other` without subsections, though `other` itself still has to be
    // deleted.
    EXPECT_STATUS_OK(PDF_Xref__Merge(table, other));
    EXPECT_EQ("0:4", Shape());
    EXPECT_EQ(3u, PDF_Object__Number(objects[2]));
    EXPECT_EQ(nullptr, other->first);
    PDF_Xref__Delete(&other, file);
}

TEST_F(PdfXrefTableTest, CleanupDropsWhatNothingReferences) {
    // Object 1 refers to 2, and 3 stands alone: after cleanup only 1 (held by
    // the test's reference) and 2 remain, renumbered.
    PDF_Object_S* child = Object("(child)");
    // Before cleanup the numbers are 1 for root, 2 for the lone object and 3 for the child.
    // Dropping number 2 is what lets the child move up to 2.
    ASSERT_STATUS_OK(PDF_Xref__Add_Object(table, file, Object("(root)"), 0, 0, 0, 0));
    ASSERT_STATUS_OK(PDF_Xref__Add_Object(table, file, Object("(alone)"), 0, 0, 0, 0));
    ASSERT_STATUS_OK(PDF_Xref__Add_Object(table, file, child, 0, 0, 0, 0));
    PDF_Object_S* root = PDF_Xref__Get_Object(table, 1, 0);
    PDF_Reference_S* toChild = nullptr;
    ASSERT_STATUS_OK(PDF_Reference__New(&toChild, file, child, 0, 0));
    PDF_Data_Object_S* array = nullptr;
    ASSERT_GT(Read("[]", &array), 0);
    PDF_Data_Object_S* reference = nullptr;
    ASSERT_STATUS_OK(PDF_Data_Object__New(&reference, file, PDF_DATA_REFERENCE, toChild));
    PdfDataObjectSetBackLink(reference);
    ASSERT_STATUS_OK(PDF_Array__Add_Data(
        static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data(array)), file, reference));
    // The old string value is released before the array takes its place, as overwriting the
    // pointer would lose it. The array's reference is then what keeps the child in the table.
    PDF_Data_Object__Delete(&root->value, file, PDF_DELETE_RELEASE);
    root->value = array;
    PDF_Object__Add_Referencing(root);  // as the trailer's /Root would
    EXPECT_STATUS_OK(PDF_Xref__Cleanup(table, file));
    // Root, child and the free entry 0 make 3.
    EXPECT_EQ(3u, PDF_Xref__Number_Of_Objects(table));
    EXPECT_EQ(root, PDF_Xref__Get_Object(table, 1, 0));
    EXPECT_EQ(child, PDF_Xref__Get_Object(table, 2, 0));
    // Takes back the count added by hand above, so that it does not outlast the test.
    PDF_Object__Remove_Referencing(root);
}

TEST_F(PdfXrefTableTest, QueriesByKindTypeAndContent) {
    ASSERT_STATUS_OK(PDF_Xref__Add_Object(table, file, Object("<</Type/Page>>"), 0, 0, 0, 0));
    ASSERT_STATUS_OK(
        PDF_Xref__Add_Object(table, file, Object("<</Type/XObject/Subtype/Image>>"), 0, 0, 0, 0));
    ASSERT_STATUS_OK(PDF_Xref__Add_Object(table, file, Object("<</Type/Page>>"), 0, 0, 0, 0));
    ASSERT_STATUS_OK(PDF_Xref__Add_Object(table, file, Object("[1 2]"), 0, 0, 0, 0));
    EXPECT_EQ(2u, PDF_Xref__Number_Of_Objects_Of_Type(table, PDF_OBJECT_PAGE, 0, 0, 0));
    // Pages are objects 1 and 3, and the bound 2 lies between them, so one of the two is counted.
    EXPECT_EQ(1u, PDF_Xref__Number_Of_Objects_Of_Type(table, PDF_OBJECT_PAGE, 0, 2, 0));
    EXPECT_EQ(1u, PDF_Xref__Number_Of_Objects_Of_Type(table, 0, PDF_DATA_ARRAY, 0, 0));
    // With neither a kind nor a data type given, nothing matches; zeros do not mean every object.
    EXPECT_EQ(0u, PDF_Xref__Number_Of_Objects_Of_Type(table, 0, 0, 0, 0));
    EXPECT_EQ(PDF_Xref__Get_Object(table, 2, 0),
              PDF_Xref__Find_Dictionary(table, "XObject", "Image"));
    // A null subtype leaves the subtype out of the comparison. Both pages match, and the first in
    // table order is returned.
    EXPECT_EQ(PDF_Xref__Get_Object(table, 1, 0), PDF_Xref__Find_Dictionary(table, "Page", nullptr));
    EXPECT_EQ(nullptr, PDF_Xref__Find_Dictionary(table, "Catalog", nullptr));
    // Objects 1 and 3 have equal content. The search passes over the object it is given, otherwise
    // it would return object 1 itself.
    EXPECT_EQ(PDF_Xref__Get_Object(table, 3, 0),
              PDF_Xref__Get_Object_By_Compare(table, PDF_Xref__Get_Object(table, 1, 0)));
}

TEST_F(PdfXrefTableTest, StreamPassesCompressAllButMetadata) {
    std::string text(400, 'a');
    const char* dictionaries[] = {"<</Length 400>>", "<</Type/Metadata/Subtype/XML/Length 400>>"};
    std::vector<PDF_Object_S*> objects;
    for (const char* dictionary : dictionaries) {
        input.bytes = pdftest::Bytes("1 0 obj " + std::string(dictionary) + "stream\n" + text +
                                     "\nendstream endobj");
        PDF_Object_S* object = nullptr;
        ASSERT_GT(PDF_Object__New_Read(&object, file, source, 0), 0);
        // Loaded at once: the next row replaces the input.
        ASSERT_STATUS_OK(PdfStreamLoad(
            static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data(PDF_Object__Get_Data(object)))));
        // Both objects are read as number 1. Without the reset the second would clash with the
        // first and be skipped by PDF_Xref__Add_Object.
        PDF_Object__Set_Number(object, 0);
        ASSERT_STATUS_OK(PDF_Xref__Add_Object(table, file, object, 0, 0, 0, 0));
        objects.push_back(object);
    }
    auto stream = [](PDF_Object_S* o) {
        return static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data(PDF_Object__Get_Data(o)));
    };
    ASSERT_STATUS_OK(PDF_Xref__Compress_Streams(table));
    // 400 equal letters shrink well, so a shorter stream proves that it was compressed. The
    // metadata stream has the same data and must keep its 400 bytes.
    EXPECT_LT(PDF_Stream__Stream_Length(stream(objects[0])), 400u);
    EXPECT_EQ(400u, PDF_Stream__Stream_Length(stream(objects[1])));
    ASSERT_STATUS_OK(PDF_Xref__Uncompress_Streams(table));
    EXPECT_EQ(text, std::string(reinterpret_cast<char*>(stream(objects[0])->data), 400));
    // The version passed in comes back unchanged when no object asks for a higher one.
    EXPECT_EQ(4, PDF_Xref__Max_PDF_Version(table, 4));
}
