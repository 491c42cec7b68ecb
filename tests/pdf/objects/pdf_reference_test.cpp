// Indirect references and the tagged value's walks over objects.
#include <string>

#include "file/pdf_xref_trailer.h"
#include "pdf_test_support.h"
#include "test_support.h"

using pdftest::PdfTest;

namespace {

// Exercises references from parsing to deletion, with the file's main section as the table that
// turns an object number into an object. AddObject fills that table, and a test then reads a value
// holding "N G R" text, which starts as a pending number and is tied to its target on first use.
// That tie raises the target's referencing count, which the delete modes later lower, keep or use
// to decide whether the target goes too. The remaining cases walk, copy, compare and search
// through references, where chains and cycles must come to an end.
class PdfReferenceTest : public PdfTest {
  protected:
    // Registers an object with a value read from `text` under `number`.
    PDF_Object_S* AddObject(uint64_t number, const std::string& text) {
        PDF_Data_Object_S* value = nullptr;
        EXPECT_GT(Read(text, &value), 0) << text;
        // The new object takes over the value, and the table entry made below is what lets a
        // pending number find it. Tests therefore delete the values they read themselves, but not
        // the object returned here.
        PDF_Object_S* object = nullptr;
        EXPECT_STATUS_OK(
            PDF_Object__New(&object, file, value, number, 0, PdfObjectKindOfValue(value)));
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Add_Object(file->mainSection, file, object));
        return object;
    }
};

}  // namespace

TEST_F(PdfReferenceTest, ReferencesReadPendingAndObjectZeroIsNull) {
    // Any run of white space may separate the parts: in " 12  3\nR/" the reference ends with the
    // R, 8 bytes in, and the slash is left for the next read. When the R is missing, or runs into
    // another character, the parser falls back to the first number and consumes only that, so "5 0
    // Rx" takes 1 byte. The number 0 names no object, so the whole text is consumed but yields
    // null.
    const struct {
        const char* text;
        long consumed;
        int32_t kind;
        const char* written;
    } rows[] = {
        {"5 0 R", 5, PDF_DATA_REFERENCE, "5 0 R"},
        {" 12  3\nR/", 8, PDF_DATA_REFERENCE, "12 3 R"},
        {"0 0 R", 5, PDF_DATA_NULL, "null"},
        {"5 0 Rx", 1, PDF_DATA_NUMBER, "5"},  // not a reference: the number 5
        {"5 0R", 1, PDF_DATA_NUMBER, "5"},
        {"-5 0 R", 2, PDF_DATA_NUMBER, "-5"},  // negative numbers name no object
    };
    for (const auto& row : rows) {
        PDF_Data_Object_S* value = nullptr;
        EXPECT_EQ(row.consumed, Read(row.text, &value)) << row.text;
        // Stops the test before the type query and the write would use a value that was not read.
        ASSERT_NE(nullptr, value);
        EXPECT_EQ(row.kind, PDF_Data_Object__Type(value)) << row.text;
        EXPECT_EQ(row.written, Write(value)) << row.text;
        Delete(&value);
    }
}

TEST_F(PdfReferenceTest, PendingReferenceResolvesOnFirstUse) {
    PDF_Object_S* target = AddObject(5, "<</Type/Font>>");
    PDF_Data_Object_S* value = nullptr;
    ASSERT_EQ(5, Read("5 0 R", &value));
    auto* reference = static_cast<PDF_Reference_S*>(PDF_Data_Object__Get_Data(value));
    // Reading stores only the number, with no lookup and no change to the target's count. An
    // object that appears later in a file can therefore be referred to before it is registered.
    EXPECT_EQ(nullptr, reference->target);
    EXPECT_EQ(0u, PDF_Object__Num_Referencings(target));
    EXPECT_EQ(target, PDF_Reference__Get_Object(reference));
    // The lookup raised the count from 0 to 1. From here the reference holds the object itself,
    // and writing takes the number from there, which is why 9 appears below although 5 was read.
    EXPECT_EQ(1u, PDF_Object__Num_Referencings(target));
    EXPECT_EQ(PDF_DATA_DICTIONARY, PDF_Data_Object__Type_Follow(value));
    PDF_Object__Set_Number(target, 9);  // renumbering needs no update of references
    EXPECT_EQ("9 0 R", Write(value));
    Delete(&value);
    EXPECT_EQ(0u, PDF_Object__Num_Referencings(target));
}

// A missing target is no parse error. The lookup answers null, linking reports a status, and
// following from the value gives null as well, so callers must check before they use the result.
TEST_F(PdfReferenceTest, MissingTargetsAndLargePendingNumbers) {
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("7 0 R", &value), 0);
    auto* reference = static_cast<PDF_Reference_S*>(PDF_Data_Object__Get_Data(value));
    EXPECT_EQ(nullptr, PDF_Reference__Get_Object(reference));
    EXPECT_STATUS(PDF_ERR_NO_OBJECT, PDF_Reference__Link_Object(reference));
    EXPECT_EQ(nullptr, PDF_Data_Object__Follow_References(value));
    Delete(&value);
    // The range is checked on writing, not on reading: 8388608 (2 to the power 23) is read without
    // complaint and fails only in Write, while 8388607 with generation 99999 still goes out
    // unchanged.
    ASSERT_GT(Read("8388608 0 R", &value), 0);
    long status = 0;
    Write(value, &status);
    EXPECT_STATUS(PDF_ERR_REFERENCE_RANGE, status);
    Delete(&value);
    ASSERT_GT(Read("8388607 99999 R", &value), 0);
    EXPECT_EQ("8388607 99999 R", Write(value));
    Delete(&value);
}

TEST_F(PdfReferenceTest, ChainsAreFollowedAndCyclesStop) {
    AddObject(1, "2 0 R");
    PDF_Object_S* second = AddObject(2, "<</Leaf true>>");
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("1 0 R", &value), 0);
    // Following goes through each reference to the first value that is not one: 1 leads to 2,
    // which holds the dictionary. The referenced object is likewise the last in the chain, object
    // 2, not object 1.
    PDF_Data_Object_S* end = PDF_Data_Object__Follow_References(value);
    EXPECT_EQ(PDF_DATA_DICTIONARY, PDF_Data_Object__Type(end));
    EXPECT_EQ(second, PDF_Data_Object__Get_Referenced_Object(value));
    Delete(&value);

    AddObject(3, "4 0 R");
    AddObject(4, "3 0 R");
    ASSERT_GT(Read("3 0 R", &value), 0);
    // Objects 3 and 4 lead only to each other, so there is no final value. The walk hands back a
    // reference instead of null, which tells a cycle from a missing target, while asking for the
    // referenced object does give null.
    PDF_Data_Object_S* stop = PDF_Data_Object__Follow_References(value);
    EXPECT_EQ(PDF_DATA_REFERENCE, PDF_Data_Object__Type(stop));
    EXPECT_EQ(nullptr, PDF_Data_Object__Get_Referenced_Object(value));
    // A followedReference mark left set would outlast the walk that made it, so it must be clear
    // on all objects in the table even when the walk ended in a cycle.
    for (size_t i = 0; i < file->mainSection->count; ++i)
        EXPECT_FALSE(file->mainSection->objects[i]->followedReference);
    Delete(&value);
}

TEST_F(PdfReferenceTest, LongReferenceChainsAreWalkedWithoutRecursion) {
    const int chain = 5000;
    // Objects 1 to 4999 each hold a reference to the next number, and object 5000 ends the chain
    // with 42, so reaching the number takes 5000 steps.
    for (int i = 1; i < chain; ++i)
        AddObject(static_cast<uint64_t>(i), std::to_string(i + 1) + " 0 R");
    AddObject(chain, "42");
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("1 0 R", &value), 0);
    EXPECT_EQ(PDF_DATA_NUMBER, PDF_Data_Object__Type_Follow(value));
    // Deep walks along the chain stop at the bound instead of exhausting the stack.
    EXPECT_EQ(0, PDF_Data_Object__References_Object(value, 999999, true, false));
    Delete(&value);
}

// Release lowers the count and leaves the object alive even at 0. Keep drops the dictionary but
// not its count, so the test takes that count back by hand before going on. Collect lowers the
// count and, when it reaches 0, deletes the object too, so no separate PDF_Object__Delete follows.
TEST_F(PdfReferenceTest, DeleteModesReleaseKeepOrCollectTargets) {
    PDF_Object_S* object = nullptr;
    PDF_Data_Object_S* number = nullptr;
    ASSERT_GT(Read("1", &number), 0);
    ASSERT_STATUS_OK(PDF_Object__New(&object, file, number, 0, 0, PDF_DATA_NUMBER));

    PDF_Dictionary_S* dictionary = nullptr;
    ASSERT_STATUS_OK(PDF_Dictionary__New(&dictionary, file));
    ASSERT_STATUS_OK(PDF_Dictionary__Add_Reference(dictionary, file, "Only", object));
    EXPECT_EQ(1u, PDF_Object__Num_Referencings(object));
    ASSERT_STATUS_OK(PDF_Dictionary__Delete(&dictionary, file, PDF_DELETE_RELEASE));
    EXPECT_EQ(0u, PDF_Object__Num_Referencings(object));  // survives with count 0

    ASSERT_STATUS_OK(PDF_Dictionary__New(&dictionary, file));
    ASSERT_STATUS_OK(PDF_Dictionary__Add_Reference(dictionary, file, "Only", object));
    ASSERT_STATUS_OK(PDF_Dictionary__Delete(&dictionary, file, PDF_DELETE_KEEP));
    EXPECT_EQ(1u, PDF_Object__Num_Referencings(object));
    PDF_Object__Remove_Referencing(object);

    ASSERT_STATUS_OK(PDF_Dictionary__New(&dictionary, file));
    ASSERT_STATUS_OK(PDF_Dictionary__Add_Reference(dictionary, file, "Only", object));
    // Sampled after the reference is added, so the difference of 9 covers the whole dictionary as
    // well as the object that only it referred to.
    size_t before = allocator.live.size();
    ASSERT_STATUS_OK(PDF_Dictionary__Delete(&dictionary, file, PDF_DELETE_COLLECT));
    // The dictionary, its entry, key, value, reference and the object with its value went.
    EXPECT_EQ(before - 9, allocator.live.size());
}

// The object's own dictionary refers back to it, so deleting the object meets a reference to the
// very object being deleted. Deletion must notice this and not start again.
TEST_F(PdfReferenceTest, SelfReferenceIsDeletedOnce) {
    PDF_Object_S* object = nullptr;
    PDF_Dictionary_S* dictionary = nullptr;
    ASSERT_STATUS_OK(PDF_Dictionary__New(&dictionary, file));
    PDF_Data_Object_S* value = nullptr;
    ASSERT_STATUS_OK(PDF_Data_Object__New(&value, file, PDF_DATA_DICTIONARY, dictionary));
    ASSERT_STATUS_OK(PDF_Object__New(&object, file, value, 0, 0, PDF_DATA_DICTIONARY));
    ASSERT_STATUS_OK(PDF_Dictionary__Add_Reference(dictionary, file, "Self", object));
    PDF_Data_Object_S* holder = nullptr;
    PDF_Reference_S* reference = nullptr;
    ASSERT_STATUS_OK(PDF_Reference__New(&reference, file, object, 0, 0));
    ASSERT_STATUS_OK(PDF_Data_Object__New(&holder, file, PDF_DATA_REFERENCE, reference));
    // The count is 2 here, one from /Self and one from the holder. Taking one away leaves 1, so
    // deleting the holder brings it to 0 and triggers collection; at 2 the object would survive
    // through its own reference.
    PDF_Object__Remove_Referencing(object);  // only the holder counts from outside
    Delete(&holder, PDF_DELETE_COLLECT);     // ASan reports a double free if it recurses
}

TEST_F(PdfReferenceTest, CopyingSharesOneCopyPerObjectAndDropsStructuralTargets) {
    AddObject(1, "<</Type/Catalog/Pages 2 0 R>>");
    AddObject(3, "[1 2 3]");
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("[3 0 R 3 0 R 1 0 R 9 0 R]", &value), 0);

    // Below repair level 2 a missing target fails the copy.
    PDF_Data_Object_S* copy = nullptr;
    EXPECT_STATUS(PDF_ERR_NO_OBJECT,
                  PDF_Data_Object__New_Copy(&copy, file, value, true, PDF_COPY_PLAIN));
    // Called on the source, not on the copy, and after a failed copy as well, because the same
    // source is copied again below.
    PDF_Data_Object__Finish_Copy(value);
    EXPECT_EQ(nullptr, copy);

    PdfFileSetRepairLevel(file, 2);
    ASSERT_STATUS_OK(PDF_Data_Object__New_Copy(&copy, file, value, true, PDF_COPY_PLAIN));
    ASSERT_STATUS_OK(PDF_Data_Object__Finish_Copy(value));
    auto* array = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data(copy));
    PDF_Object_S* first = PDF_Data_Object__Get_Referenced_Object(PDF_Array__Get_Data(array, 0));
    PDF_Object_S* second = PDF_Data_Object__Get_Referenced_Object(PDF_Array__Get_Data(array, 1));
    ASSERT_NE(nullptr, first);
    // Both elements named object 3, so they must share a single copy with a count of 2. Two
    // separate copies would duplicate the object in the output.
    EXPECT_EQ(first, second);
    EXPECT_EQ(2u, PDF_Object__Num_Referencings(first));
    EXPECT_EQ(0, PDF_Object__Compare(first, PDF_Xref_Trailer__Get_Object(file->mainSection, 3)));
    // Only the missing object 9 is reported. The reference to the catalog is dropped without a
    // message, although both end up written as object 0.
    ASSERT_EQ(1u, log.messages.size());
    EXPECT_EQ("referenced object does not exist, replace by null.\n", log.messages[0].text);
    EXPECT_EQ(10, log.messages[0].code);
    EXPECT_EQ(11, log.messages[0].severity);
    // Gives the copied object a known number; both elements then write it, which shows again that
    // they share one target.
    PDF_Object__Set_Number(first, 7);
    EXPECT_EQ("[7 0 R 7 0 R 0 0 R 0 0 R]", Write(copy));  // catalog and missing: object 0
    // Collecting also removes the copied object, whose two counts both come from this array. The
    // source is deleted in the ordinary way, since its targets belong to the table.
    Delete(&copy, PDF_DELETE_COLLECT);
    Delete(&value);
}

TEST_F(PdfReferenceTest, ShallowCopyKeepsTargetsAndPendingNumbers) {
    PDF_Object_S* target = AddObject(2, "(x)");
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("[2 0 R 6 0 R]", &value), 0);
    // Resolves the first element only, so the array holds one linked reference and one still
    // pending when it is copied.
    PDF_Reference__Get_Object(static_cast<PDF_Reference_S*>(
        PDF_Array__Get_Data(static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data(value)), 0)->data));
    PDF_Data_Object_S* copy = nullptr;
    ASSERT_STATUS_OK(PDF_Data_Object__New_Copy(&copy, file, value, true, PDF_COPY_SHALLOW));
    // The copy points at the same object as the source instead of duplicating it, hence 2. The
    // pending 6 is carried over as a number, so its missing target does not fail this copy,
    // although the repair level has not been raised.
    EXPECT_EQ(2u, PDF_Object__Num_Referencings(target));
    EXPECT_EQ("[2 0 R 6 0 R]", Write(copy));
    Delete(&copy);
    Delete(&value);
}

TEST_F(PdfReferenceTest, ReferencesCompareTheirTargetsContent) {
    AddObject(1, "<</A 1>>");
    AddObject(2, "<</A 1>>");
    AddObject(3, "<</A 2>>");
    PDF_Data_Object_S *a = nullptr, *b = nullptr, *c = nullptr;
    Read("1 0 R", &a);
    Read("2 0 R", &b);
    Read("3 0 R", &c);
    // Equality depends on what the targets hold, not on their numbers: objects 1 and 2 are
    // different objects with equal dictionaries and give 0, while object 3 differs in /A and gives
    // 1.
    EXPECT_EQ(0, PDF_Data_Object__Compare(a, b));
    EXPECT_EQ(1, PDF_Data_Object__Compare(a, c));
    Delete(&a);
    Delete(&b);
    Delete(&c);
    // Two self-referring objects of the same shape compare equal and terminate.
    AddObject(4, "<</Next 4 0 R>>");
    AddObject(5, "<</Next 5 0 R>>");
    Read("4 0 R", &a);
    Read("5 0 R", &b);
    // Comparing the two /Next entries leads back to the same pair, 4 and 5, so the comparison has
    // to stop on a pair already in progress and treat it as equal.
    EXPECT_EQ(0, PDF_Data_Object__Compare(a, b));
    Delete(&a);
    Delete(&b);
}

TEST_F(PdfReferenceTest, SearchAndUsageFindReferencesAtAnyDepth) {
    PDF_Object_S* thumb = AddObject(1, "(t)");
    PDF_Object_S* mask = AddObject(2, "(m)");
    AddObject(3, "[2 0 R]");
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("<</Thumb 1 0 R/SMask 2 0 R/Deep[<</X 3 0 R>>]>>", &value), 0);
    EXPECT_EQ(1u, PDF_Data_Object__Get_Usage_Of_ID(value, PDF_Object__ID(thumb)));
    // One use is the direct /SMask entry. The other is found by going through /Deep to object 3,
    // whose array refers to object 2. The search goes by PDF_Object__ID, not by object number.
    EXPECT_EQ(2u, PDF_Data_Object__Get_Usage_Of_ID(value, PDF_Object__ID(mask)));
    PDF_Data_Object_S* deep = nullptr;
    ASSERT_GT(Read("<</Deep[<</X 3 0 R>>]>>", &deep), 0);
    // This value reaches the mask only by way of object 3. With the third argument false the
    // search stays within the value itself and finds nothing; with true it enters the referenced
    // objects and finds it.
    EXPECT_EQ(0, PDF_Data_Object__References_Object(deep, PDF_Object__ID(mask), false, false));
    EXPECT_EQ(1, PDF_Data_Object__References_Object(deep, PDF_Object__ID(mask), true, false));
    Delete(&deep);
    Delete(&value);
}
