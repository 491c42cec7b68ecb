// Arrays and dictionaries: reading, the written form, editing and the walks.
#include <string>

#include "file/pdf_xref_trailer.h"
#include "pdf_test_support.h"
#include "test_support.h"

using pdftest::PdfTest;

namespace {

// Feeds short PDF texts to the container reader and checks the result through the writer, so most
// expectations are plain strings. Read returns the number of bytes consumed, or 0 when it refuses
// the text, and the editing tests change the parsed value in place before writing it back. The
// fixture's file, input, output sink and allocator are shared state: a repair level, write limit
// or failing allocation stays in force until a test changes it. Values are released through
// Delete, and array or dictionary pointers taken from a value are only borrowed. In a row,
// consumed 0 marks a refusal.
struct ContainerCase {
    std::string text;
    long consumed;
    std::string written;
};

}  // namespace

TEST_F(PdfTest, ContainersReadThenWriteInTheCanonicalForm) {
    // Array elements are separated by one space, but a dictionary puts a space only before a value
    // that needs it: /Type/Page and /F[/Fl] have none, /A 1 has one. The count covers the input as
    // given, so "[ 1 2 3 ]" consumes 9 bytes although 7 are written.
    const ContainerCase rows[] = {
        {"[]", 2, "[]"},
        {"[ 1 2 3 ]", 9, "[1 2 3]"},
        {"[1 2 3]", 7, "[1 2 3]"},
        {"[/A(b)<63>[]<<>>true null 4 0 R]", 32, "[/A (b) <63> [] <<>> true null 4 0 R]"},
        {"<<>>", 4, "<<>>"},
        {"<< >>", 5, "<<>>"},
        {"<</A 1/A 2>>", 12, "<</A 2>>"},      // a repeated key keeps the last
        {"<</A null/B 1>>", 15, "<</B 1>>"},   // null entries are dropped
        {"<</A 0 0 R/B 1>>", 16, "<</B 1>>"},  // object 0 reads as null
        {"<</Type/Page/Parent 3 0 R/Rotate 90/MediaBox[0 0 612 792]/Contents 4 0 R>>", 74,
         "<</Type/Page/Parent 3 0 R/Rotate 90/MediaBox[0 0 612 792]/Contents 4 0 R>>"},
        {"<<\n  /Type /Catalog\n  /Pages 2 0 R\n>>", 37,
         "<</Type/Catalog/Pages 2 0 R>>"},  // pound-in-name.pdf
        {"<< /Length 44 % the length\n /F [/Fl] >>", 39, "<</Length 44/F[/Fl]>>"},
        {"<</K -1/Columns 1728/Rows 2200/BlackIs1 false>>", 47,
         "<</K -1/Columns 1728/Rows 2200/BlackIs1 false>>"},
        {"<</Nested<</Deeper<</X[[1]]>>>>>>", 33, "<</Nested<</Deeper<</X[[1]]>>>>>>"},
        // Not containers, or damaged ones at repair level 0.
        {"[1 2", 0, ""},
        {"<</A>>", 0, ""},
        {"<</A 1 /B ) /C 3>>", 0, ""},
        {"<</A 1 2>>", 0, ""},
        {"<<1 2>>", 0, ""},
        {"[1 )]", 0, ""},
    };
    for (const auto& row : rows) {
        PDF_Data_Object_S* value = nullptr;
        EXPECT_EQ(row.consumed, Read(row.text, &value)) << row.text;
        // A refused text must leave the pointer null, so there is nothing to write or delete.
        if (!row.consumed) {
            EXPECT_EQ(nullptr, value);
            continue;
        }
        EXPECT_EQ(row.written, Write(value)) << row.text;
        Delete(&value);
    }
}

TEST_F(PdfTest, RepairLevelTwoSkipsDamagedDictionaryEntries) {
    // From level 2 a bad entry is dropped and reading resumes at the next key or at the closing
    // >>. In the first row ")" is no value, so /B is lost, /C 3 is still read and all 18 bytes are
    // consumed. A missing end is not repaired.
    const ContainerCase rows[] = {
        {"<</A 1 /B ) /C 3>>", 18, "<</A 1/C 3>>"},
        {"<</A 1 /B }}} /C 3>>", 20, "<</A 1/C 3>>"},
        {"<</A 1/B>>", 10, "<</A 1>>"},
        // A lone '>' is damage too, not the end: the hex string with a stray
        // letter, and a value that is only the '>' (corpus files bad20, bad19).
        {"<</A 1 /B <abqd> /C 3>>", 23, "<</A 1/C 3>>"},
        {"<</A 1 /B >\n>>", 14, "<</A 1>>"},
        {"<</A 1 /B > /C 3>>", 18, "<</A 1/C 3>>"},
        {"<</A 1 /B ) ", 0, ""},  // the data ends while skipping
        // A stray token where a key belongs (corpus file indirect-r-arg).
        {"<</X 1 0 R 0 R /Pages 2 0 R>>", 29, "<</X 1 0 R/Pages 2 0 R>>"},
        {"<</A 1 - /C 3>>", 15, "<</A 1/C 3>>"},
    };
    PdfFileSetRepairLevel(file, 2);
    for (const auto& row : rows) {
        PDF_Data_Object_S* value = nullptr;
        EXPECT_EQ(row.consumed, Read(row.text, &value)) << row.text;
        // The row that runs out of data yields 0 and has no written form to compare.
        if (row.consumed) {
            EXPECT_EQ(row.written, Write(value)) << row.text;
        }
        Delete(&value);
    }
    // The same file at level 1 refuses both kinds of damage, a bad value and a stray token in
    // place of a key, so skipping starts exactly at level 2.
    PdfFileSetRepairLevel(file, 1);
    PDF_Data_Object_S* value = nullptr;
    EXPECT_EQ(0, Read("<</A 1 /B ) /C 3>>", &value));
    EXPECT_EQ(0, Read("<</A 1 - /C 3>>", &value));
}

TEST_F(PdfTest, RepairOfADeepDamagedNestReadsEachLevelOnce) {
    // Data that ends inside the innermost dictionary fails it at every repair
    // level; each enclosing dictionary then skips to the next key, which lies
    // inside the value that failed. Re-reading what already failed would
    // double the work with every level: 2^40 here.
    std::string nest;
    // Each round opens a dictionary whose only key takes the next dictionary as its value, so the
    // 40 levels lie inside one another and none is closed.
    for (int level = 0; level < 40; ++level) nest += "<</K" + std::to_string(level) + " ";
    nest += "<</Z 1 /Y ) ";
    PdfFileSetRepairLevel(file, 2);
    PDF_Data_Object_S* value = nullptr;
    EXPECT_EQ(0, Read(nest, &value));
    // The openings take 270 bytes and the tail 12, so the limit is 28200 calls for 282 bytes. Work
    // that grows with the length fits easily; work that doubles per level does not.
    EXPECT_LT(input.calls, 100 * nest.size());
    Delete(&value);
}

TEST_F(PdfTest, NestingBombsAreRefusedCleanly) {
    // Neither bomb is ever closed, so 0 is due in any case. What counts is that the call returns
    // from 100000 levels and leaves no value, for arrays and dictionaries alike.
    for (const char* open : {"[", "<</A "}) {
        std::string bomb;
        for (int i = 0; i < 100000; ++i) bomb += open;
        PDF_Data_Object_S* value = nullptr;
        EXPECT_EQ(0, Read(bomb, &value)) << open;
        EXPECT_EQ(nullptr, value);
    }
    // Nesting within the bound still reads, and writes back unchanged.
    std::string deep = std::string(200, '[') + std::string(200, ']');
    PDF_Data_Object_S* value = nullptr;
    // 200 opening and 200 closing brackets make 400 bytes, so a depth of 200 has to stay within
    // the bound.
    EXPECT_EQ(400, Read(deep, &value));
    EXPECT_EQ(deep, Write(value));
    Delete(&value);
}

TEST_F(PdfTest, AddingAnExistingKeyMovesItToTheEnd) {
    PDF_Dictionary_S* dictionary = nullptr;
    ASSERT_STATUS_OK(PDF_Dictionary__New(&dictionary, file));
    ASSERT_STATUS_OK(PDF_Dictionary__Add_Name(dictionary, file, "Type", "Page"));
    // The argument before the value is the number of decimals: 0 with 3 is written as 3.
    ASSERT_STATUS_OK(PDF_Dictionary__Add_Number(dictionary, file, "Parent", 0, 3));
    // The first Type entry goes and the new one is appended, which puts Parent in front in the
    // expected text.
    ASSERT_STATUS_OK(PDF_Dictionary__Add_Name(dictionary, file, "Type", "Pages"));
    ASSERT_STATUS_OK(PDF_Dictionary__Add_Boolean(dictionary, file, "Open", true));
    ASSERT_STATUS_OK(PDF_Dictionary__Add_String(dictionary, file, "T",
                                                reinterpret_cast<const unsigned char*>("a(b"), 3,
                                                PDF_STRING_LITERAL));
    // A key with a space is refused, and the text written below shows that it left no entry
    // behind.
    EXPECT_STATUS(PDF_ERR_INVALID_NAME,
                  PDF_Dictionary__Add_Number(dictionary, file, "Bad Key", 0, 1));
    PDF_Data_Object_S* value = nullptr;
    // The value now holds the dictionary, so deleting the value releases both. The dictionary
    // pointer may be used for lookups until then.
    ASSERT_STATUS_OK(PDF_Data_Object__New(&value, file, PDF_DATA_DICTIONARY, dictionary));
    // The lone parenthesis in the string is escaped; unescaped, it would open a nested pair and
    // the string would not end where it should.
    EXPECT_EQ("<</Parent 3/Type/Pages/Open true/T(a\\(b)>>", Write(value));
    EXPECT_EQ(0, PDF_Name__Compare(PDF_Dictionary__Type(dictionary), "Pages"));
    EXPECT_EQ(nullptr, PDF_Dictionary__Subtype(dictionary));
    Delete(&value);
}

TEST_F(PdfTest, EntriesAreFetchedByIndexThroughTheCursor) {
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("<</FontA 1/B 2/FontC 3/D 4>>", &value), 0);
    auto* dictionary = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data(value));
    PDF_Name_S* key = nullptr;
    PDF_Data_Object_S* entry = nullptr;
    const char* keys[] = {"FontA", "B", "FontC", "D"};
    // Walking upward gives the keys in file order and leaves the last request at index 3, so the
    // request for index 1 after the loop has to go back.
    for (uint64_t i = 0; i < 4; ++i) {
        ASSERT_STATUS_OK(PDF_Dictionary__Get_Entry(dictionary, i, &key, &entry));
        EXPECT_STREQ(keys[i], PDF_Name__Get(key));
    }
    ASSERT_STATUS_OK(PDF_Dictionary__Get_Entry(dictionary, 1, &key, &entry));  // backwards
    EXPECT_STREQ("B", PDF_Name__Get(key));
    // Index 4 equals the number of entries and is the first invalid one. Both outputs still hold
    // entry B from the call before and must be reset to null.
    EXPECT_STATUS(PDF_ERR_INDEX, PDF_Dictionary__Get_Entry(dictionary, 4, &key, &entry));
    EXPECT_EQ(nullptr, key);
    EXPECT_EQ(nullptr, entry);
    uint64_t index = 0;
    // The search includes its start index: from 1 it passes FontA by, rejects B and stops at
    // FontC, index 2. From 3 only D is left, so the result is 0.
    EXPECT_EQ(1, PDF_Dictionary__Search_Prefixed_Entry(dictionary, "Font", 1, &index));
    EXPECT_EQ(2u, index);
    EXPECT_EQ(0, PDF_Dictionary__Search_Prefixed_Entry(dictionary, "Font", 3, &index));
    ASSERT_STATUS_OK(PDF_Dictionary__Delete_Entry(dictionary, file, "B", PDF_DELETE_RELEASE));
    // Deleting an absent key succeeds and changes nothing, so the count falls from 4 to 3 only
    // through B.
    ASSERT_STATUS_OK(PDF_Dictionary__Delete_Entry(dictionary, file, "Absent", PDF_DELETE_RELEASE));
    EXPECT_EQ(3u, PDF_Dictionary__Number_Of_Entries(dictionary));
    EXPECT_EQ(nullptr, PDF_Dictionary__Get_Value(dictionary, "B"));
    EXPECT_EQ("<</FontA 1/FontC 3/D 4>>", Write(value));
    Delete(&value);
}

TEST_F(PdfTest, MovingEntriesAppliesTheReplaceRule) {
    PDF_Data_Object_S *to = nullptr, *from = nullptr;
    ASSERT_GT(Read("<</A 1/B 2>>", &to), 0);
    ASSERT_GT(Read("<</A 9/C 3>>", &from), 0);
    // Moving A 9 removes A 1 and appends the new entry, giving B 2, A 9; C 3 follows. The source
    // ends up empty but still exists and needs its own Delete.
    ASSERT_STATUS_OK(PDF_Dictionary__Move_Entries(static_cast<PDF_Dictionary_S*>(to->data),
                                                  static_cast<PDF_Dictionary_S*>(from->data),
                                                  file));
    EXPECT_EQ("<</B 2/A 9/C 3>>", Write(to));
    EXPECT_EQ("<<>>", Write(from));
    EXPECT_EQ(0, PDF_Data_Object__Compare(to, to));
    PDF_Data_Object_S* reordered = nullptr;
    ASSERT_GT(Read("<</C 3/A 9/B 2>>", &reordered), 0);
    EXPECT_EQ(0, PDF_Data_Object__Compare(to, reordered));  // order does not matter
    Delete(&reordered);
    Delete(&to);
    Delete(&from);
}

TEST_F(PdfTest, ArrayEditingInsertsDeletesAndMerges) {
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("[1 2 3]", &value), 0);
    auto* array = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data(value));
    // Position 1 puts X before the old second element, while position 99 lies past the end and
    // simply appends Y. The number 0.125 with 2 decimals is written as 0.12.
    ASSERT_STATUS_OK(PDF_Array__Add_Name_At_Position(array, file, "X", 1));
    ASSERT_STATUS_OK(PDF_Array__Add_Name_At_Position(array, file, "Y", 99));
    ASSERT_STATUS_OK(PDF_Array__Add_Number(array, file, 2, 0.125));
    EXPECT_EQ("[1 /X 2 3 /Y 0.12]", Write(value));
    ASSERT_STATUS_OK(PDF_Array__Delete_Element(array, file, 0, PDF_DELETE_RELEASE));
    // After the deletion five elements remain, at indexes 0 to 4, so 5 is the first one out of
    // range.
    EXPECT_STATUS(PDF_ERR_INDEX, PDF_Array__Delete_Element(array, file, 5, PDF_DELETE_RELEASE));
    double number = 0;
    int digits = 0;
    EXPECT_STATUS_OK(PDF_Array__Get_Number(array, 1, &number, &digits));
    EXPECT_EQ(2.0, number);
    // The two failures differ: index 0 exists but holds the name X, index 9 does not exist.
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Array__Get_Number(array, 0, &number, &digits));
    EXPECT_STATUS(PDF_ERR_INDEX, PDF_Array__Get_Number(array, 9, &number, &digits));
    PDF_Data_Object_S* other = nullptr;
    ASSERT_GT(Read("[(a) (b)]", &other), 0);
    auto* otherArray = static_cast<PDF_Array_S*>(other->data);
    // Detaches the array from its value before the merge takes it over. Otherwise deleting the
    // value at the end would release the array a second time.
    other->data = nullptr;
    other->kind = PDF_DATA_NULL;
    // The merge appends both strings to the five elements, giving 7, and clears the caller's
    // pointer because the source array is used up.
    ASSERT_STATUS_OK(PDF_Array__Merge(array, file, &otherArray));
    EXPECT_EQ(nullptr, otherArray);
    EXPECT_EQ("[/X 2 3 /Y 0.12 (a) (b)]", Write(value));
    EXPECT_EQ(7u, PDF_Array__Number_Of_Elements(array));
    Delete(&other);
    Delete(&value);
}

TEST_F(PdfTest, EmptinessLooksThroughNestedEmptyContainers) {
    // An array is empty when all its elements are, at any depth: [[[]] [<<>>]] counts as empty,
    // while the single 0 inside [[] [0]] makes the whole array non-empty.
    const struct {
        const char* text;
        int empty;
    } rows[] = {{"[]", 1},       {"[[] <<>>]", 1}, {"[[[]] [<<>>]]", 1}, {"[0]", 0},
                {"[[] [0]]", 0}, {"<<>>", 1},      {"<</A 1>>", 0}};
    for (const auto& row : rows) {
        PDF_Data_Object_S* value = nullptr;
        ASSERT_GT(Read(row.text, &value), 0);
        EXPECT_EQ(row.empty, PDF_Data_Object__Is_Empty(value)) << row.text;
        Delete(&value);
    }
}

TEST_F(PdfTest, UnsignedIntegerArraysCompareExactly) {
    const uint64_t values[] = {0, 0, 612, 792};
    // The result is 0 only for the same count and the same integers. 612.0 fails although its
    // value is equal, because it is written as a real; an element too few, one too many or a name
    // fails as well.
    const struct {
        const char* text;
        int result;
    } rows[] = {{"[0 0 612 792]", 0},
                {"[0 0 612.0 792]", 1},
                {"[0 0 612]", 1},
                {"[0 0 612 792 1]", 1},
                {"[-0 0 612 /X]", 1}};
    for (const auto& row : rows) {
        PDF_Data_Object_S* value = nullptr;
        ASSERT_GT(Read(row.text, &value), 0);
        EXPECT_EQ(row.result, PDF_Array__Compare_Integers_unsigned(
                                  static_cast<PDF_Array_S*>(value->data), values, 4))
            << row.text;
        Delete(&value);
    }
}

TEST_F(PdfTest, ContainerWritersReportShortWrites) {
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("<</A[1 2]/B(x)>>", &value), 0);
    // The complete form takes 16 bytes, so each limit here cuts it at another place: 0 before
    // anything is written, 5 just after the opening bracket of the array, 14 before the closing
    // >>.
    for (size_t limit = 0; limit < 15; ++limit) {
        // A fresh sink for each round, so that bytes taken in the round before do not count
        // against the new limit.
        written = pdftest::ByteSink{};
        written.limit = limit;
        uint64_t length = 0;
        EXPECT_STATUS(PDF_ERR_SHORT_WRITE,
                      PDF_Data_Object__Write(value, file, nullptr, output, 0, &length))
            << limit;
    }
    Delete(&value);
}

TEST_F(PdfTest, EveryFailedAllocationWhileReadingLeavesNothingBehind) {
    const std::string text = "<</Type/Page/Kids[1 0 R (x) <41>]/N 2.5/B true/Sub<</Q null>>>>";
    size_t baseline = allocator.calls;
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read(text, &value), 0);
    // The undisturbed read tells how many allocations the text needs, and the loop then lets each
    // of them fail in turn.
    size_t needed = allocator.calls - baseline;
    Delete(&value);
    for (size_t failing = 1; failing <= needed; ++failing) {
        size_t live = allocator.live.size();
        // failAt is an absolute call number: with 50 calls made so far and failing at 3, the 53rd
        // call is refused.
        allocator.failAt = allocator.calls + failing;
        EXPECT_EQ(0, Read(text, &value)) << failing;
        EXPECT_EQ(nullptr, value);
        EXPECT_EQ(live, allocator.live.size()) << "leak when allocation " << failing << " fails";
    }
    // Turns the failures off again, so that later allocations on this fixture succeed.
    allocator.failAt = 0;
}

class PdfLinkTest : public PdfTest {
  protected:
    // Parses the text, wraps it as an object of generation 0 and adds it to the file's main
    // section. The tests use the returned pointer without deleting it. The checks are EXPECT ones
    // because ASSERT macros cannot be used in a function that returns a value.
    PDF_Object_S* AddObject(uint64_t number, const std::string& text) {
        PDF_Data_Object_S* value = nullptr;
        EXPECT_GT(Read(text, &value), 0) << text;
        PDF_Object_S* object = nullptr;
        EXPECT_STATUS_OK(
            PDF_Object__New(&object, file, value, number, 0, PdfObjectKindOfValue(value)));
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Add_Object(file->mainSection, file, object));
        return object;
    }
};

TEST_F(PdfLinkTest, LinkingDropsReferencesToMissingObjectsFromLevelTwo) {
    AddObject(1, "(present)");
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("<</A 1 0 R/B 9 0 R/C[1 0 R 9 0 R]>>", &value), 0);
    // Object 9 is not in the table, so linking fails below level 2. The value stays usable and is
    // linked again after the level is raised.
    EXPECT_STATUS(PDF_ERR_NO_OBJECT, PDF_Data_Object__Link_References(value, file));
    PdfFileSetRepairLevel(file, 2);
    // A dictionary entry that points nowhere is dropped whole, but in the array a null takes its
    // place so that the other elements keep their indexes.
    EXPECT_STATUS_OK(PDF_Data_Object__Link_References(value, file));
    PDF_Object__Set_Number(PDF_Xref_Trailer__Get_Object(file->mainSection, 1), 1);
    EXPECT_EQ("<</A 1 0 R/C[1 0 R null]>>", Write(value));
    Delete(&value);
}

TEST_F(PdfLinkTest, IncludeReferencesInlinesSingleUseObjectsButKeepsStructure) {
    PDF_Object_S* resources = nullptr;
    PDF_Data_Object_S* resourcesValue = nullptr;
    ASSERT_GT(Read("<</ProcSet[/PDF]>>", &resourcesValue), 0);
    // This object gets number 0 and is not added to the table, so the test has to release it
    // itself at the end.
    ASSERT_STATUS_OK(PDF_Object__New(&resources, file, resourcesValue, 0, 0, PDF_DATA_DICTIONARY));
    PDF_Object_S* parent = AddObject(2, "<</Type/Pages/Count 1>>");

    PDF_Dictionary_S* page = nullptr;
    ASSERT_STATUS_OK(PDF_Dictionary__New(&page, file));
    PDF_Data_Object_S* pageValue = nullptr;
    ASSERT_STATUS_OK(PDF_Data_Object__New(&pageValue, file, PDF_DATA_DICTIONARY, page));
    PDF_Object_S* pageObject = nullptr;
    ASSERT_STATUS_OK(PDF_Object__New(&pageObject, file, pageValue, 3, 0, PDF_OBJECT_PAGE));
    ASSERT_STATUS_OK(PDF_Xref_Trailer__Add_Object(file->mainSection, file, pageObject));
    // The entries are added after the dictionary was wrapped; they still show up in pageValue,
    // which holds this same dictionary.
    ASSERT_STATUS_OK(PDF_Dictionary__Add_Name(page, file, "Type", "Page"));
    ASSERT_STATUS_OK(PDF_Dictionary__Add_Reference(page, file, "Parent", parent));
    ASSERT_STATUS_OK(PDF_Dictionary__Add_Reference(page, file, "Resources", resources));

    // Resources is referenced once and its dictionary moves into the page, leaving the object
    // without data. Parent is referenced once here too, yet it stays a reference.
    ASSERT_STATUS_OK(PDF_Object__Include_References(pageObject, file));
    EXPECT_EQ("<</Type/Page/Parent 2 0 R/Resources<</ProcSet[/PDF]>>>>", Write(pageValue));
    // The emptied object stays until the table is cleaned; release it here.
    EXPECT_EQ(nullptr, PDF_Object__Get_Data(resources));
    PDF_Object__Delete(&resources, file, PDF_DELETE_COLLECT);
}

TEST_F(PdfLinkTest, RegisteringForWritingReusesEqualObjects) {
    PDF_Object_S* registered = AddObject(1, "<</Shared 1>>");
    PDF_Object_S* twin = nullptr;
    PDF_Data_Object_S* twinValue = nullptr;
    ASSERT_GT(Read("<</Shared 1>>", &twinValue), 0);
    // Equal in content to object 1 but a separate object outside the table, which is what lets the
    // registration below find a match.
    ASSERT_STATUS_OK(PDF_Object__New(&twin, file, twinValue, 0, 0, PDF_DATA_DICTIONARY));
    PDF_Object_S* fresh = nullptr;
    PDF_Data_Object_S* freshValue = nullptr;
    ASSERT_GT(Read("[(new)]", &freshValue), 0);
    ASSERT_STATUS_OK(PDF_Object__New(&fresh, file, freshValue, 0, 0, PDF_DATA_ARRAY));

    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("[]", &value), 0);
    auto* array = static_cast<PDF_Array_S*>(value->data);
    ASSERT_STATUS_OK(PDF_Array__Add_Reference(array, file, twin));
    ASSERT_STATUS_OK(PDF_Array__Add_Reference(array, file, fresh));
    // Do not use twin after this call: its reference now leads to object 1 and the object itself
    // is gone.
    ASSERT_STATUS_OK(PDF_Data_Object__Add_Referenced_To_Xref(value, file, 0));
    // The twin was replaced by the registered object and released; the new one joined.
    EXPECT_EQ(registered, PDF_Data_Object__Get_Referenced_Object(PDF_Array__Get_Data(array, 0)));
    EXPECT_TRUE(PdfXrefTrailerContains(file->mainSection, fresh));
    // Object 1 and the new array make 2; the twin adds no entry of its own.
    EXPECT_EQ(2u, file->mainSection->count);
    // Only the array goes here; the objects it refers to belong to the table by now and have to
    // stay.
    Delete(&value, PDF_DELETE_KEEP);
}
