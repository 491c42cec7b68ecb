// The paragraph-style table and the tag list of the invisible text layer.
#include "text/pdf_paragraph_styles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pdf_test_support.h"
#include "test_support.h"
#include "text/pdf_tag_list.h"

namespace {

using paperon::test::CountingAllocator;
using pdftest::PdfTest;

// A braced GUID whose last two hexadecimal digits are `tail`.
std::string StyleId(unsigned serial, const char* tail) {
    // The result is always a 38-character braced GUID while `tail` has two characters: StyleId(1,
    // "7F") gives {00000001-0000-0000-0000-00000000007F}. The serial keeps identifiers distinct
    // while the tail alone picks the hash bucket, so a test can put many styles into one bucket.
    char text[64];
    std::snprintf(text, sizeof text, "{%08X-0000-0000-0000-0000000000%s}", serial, tail);
    return text;
}

class PdfParagraphStyles : public PdfTest {
  protected:
    void SetUp() override {
        // The base set-up has to run first, because both structures below are allocated from the
        // inherited `memory`.
        PdfTest::SetUp();
        ASSERT_STATUS_OK(PDF_Hidden_Text_InitializeParagraphStylesTable(memory, &table));
        ASSERT_STATUS_OK(PDF_Hidden_Text_InitializeTagsArray(memory, &tags));
    }
    void TearDown() override {
        // Both structures go back to `memory` before the base class tears down. Expectations
        // rather than assertions are used, so a failure in one clear does not skip the other or
        // the base tear-down.
        EXPECT_STATUS_OK(PDF_Hidden_Text_ClearParagraphStylesTable(memory, &table));
        EXPECT_STATUS_OK(PDF_Hidden_Text_ClearTagsArray(memory, &tags));
        PdfTest::TearDown();
    }
    long Insert(const std::string& id, const char* role, const char* level) {
        // The raw status is returned so that callers can also test refused insertions.
        return PDF_Hidden_Text_InsertParagraphStyleEntry(memory, &table, id.c_str(), role, level);
    }
    // The tag text and slash name a style gives through the tag list.
    std::string Tag(const std::string& id) {
        const char* name = nullptr;
        // The add looks the style up in `table`, appends one tag to `tags` and hands back the
        // slash name. A failure becomes text such as "status -252", which lets a test compare it
        // like any tag.
        long status = PDF_Hidden_Text_TagsArrayAdd(memory, &table, &tags, id.c_str(), &name);
        if (status != 0) return "status " + std::to_string(status);
        // The tag just added sits at count - 1. The status check above guarantees that the count
        // is at least 1 here.
        std::string text = PDF_Hidden_Text_GetTagText(&tags, tags.count - 1);
        // The two forms must agree: a style tagged "H2" must also give the name "/H2".
        EXPECT_EQ("/" + text, name);
        return text;
    }

    PDF_Hidden_Text_Paragraph_Styles_S table{};
    PDF_Hidden_Text_Tags_S tags{};
};

TEST_F(PdfParagraphStyles, RolesAndHeadingLevelsGiveStructureTypes) {
    // Roles are matched without regard to case. For headings, levels 1 to 6 give H1 to H6, while
    // "9" and "-1" both end at H6. A level that is absent, zero or not a number gives plain H.
    // Other roles ignore the level, so TableText with "3" is still P, and a role that is not
    // recognised, such as "sidebar", becomes an artifact.
    struct Row {
        const char* role;
        const char* level;
        const char* tag;
        int artifact;
    } rows[] = {
        {"text", nullptr, "P", 0},
        {"TableText", "3", "P", 0},
        {"Heading", "2", "H2", 0},
        {"heading", "9", "H6", 0},
        {"heading", "6", "H6", 0},
        {"heading", "-1", "H6", 0},
        {"heading", nullptr, "H", 0},
        {"heading", "x2", "H", 0},
        {"heading", "0", "H", 0},
        {"heading", "1", "H1", 0},
        {"headingNumber", "4", "H", 0},
        {"tableHeading", nullptr, "TH", 0},
        {"pictureCaption", nullptr, "Caption", 0},
        {"TABLECAPTION", nullptr, "Caption", 0},
        {"contents", nullptr, "P", 0},
        {"footnote", nullptr, "Note", 0},
        {"endnote", nullptr, "Note", 0},
        {"rt", nullptr, "Artifact", 1},
        {"garbage", nullptr, "Artifact", 1},
        {"other", nullptr, "Artifact", 1},
        {"sidebar", "2", "Artifact", 1},
        {"BARCODE", nullptr, "Figure", 0},
    };
    // Each row needs its own serial, since a repeated identifier would find the earlier row's
    // entry. All the identifiers end in 7F, so the rows also share one bucket and each lookup
    // walks a longer chain.
    unsigned serial = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.role) + " " + (row.level ? row.level : "(none)"));
        std::string id = StyleId(++serial, "7F");
        ASSERT_STATUS_OK(Insert(id, row.role, row.level));
        EXPECT_EQ(row.tag, Tag(id));
        EXPECT_EQ(row.artifact, PDF_Hidden_Text_IsArtifact(&tags, tags.count - 1));
        // Even artifacts carry an identifier when they come from a style; the figure test below
        // shows the opposite case.
        EXPECT_EQ(1, PDF_Hidden_Text_TagHasId(&tags, tags.count - 1));
    }
}

TEST_F(PdfParagraphStyles, IdentifiersAreCheckedAndBucketedByTheirLastTwoDigits) {
    uint32_t bucket = 0;
    // The last two digits are read as one hexadecimal byte in either case, so "a7" gives bucket
    // 0xA7, which is 167, and the possible buckets run from 0 to 255.
    ASSERT_STATUS_OK(PDF_Hidden_Text_GetParagraphStyleHashValue(StyleId(1, "a7").c_str(), &bucket));
    EXPECT_EQ(0xA7u, bucket);
    ASSERT_STATUS_OK(PDF_Hidden_Text_GetParagraphStyleHashValue(StyleId(1, "00").c_str(), &bucket));
    EXPECT_EQ(0u, bucket);
    std::string good = StyleId(1, "FF");
    // In order: one character short (37), one too long (39), empty, a last pair with a letter that
    // is no hexadecimal digit, and a last pair ending in a space. Hashing and insertion give -252,
    // while the lookup has no status and answers null.
    for (const std::string& bad :
         {good.substr(0, 37), good + "}", std::string(), StyleId(1, "G0"), StyleId(1, "0 ")}) {
        SCOPED_TRACE(bad);
        EXPECT_STATUS(-252, PDF_Hidden_Text_GetParagraphStyleHashValue(bad.c_str(), &bucket));
        EXPECT_STATUS(-252, Insert(bad, "text", nullptr));
        EXPECT_EQ(nullptr, PDF_Hidden_Text_GetParagraphStyleEntry(&table, bad.c_str()));
    }
    // Refused insertions must not use up an entry, otherwise bad identifiers would slowly fill the
    // table.
    EXPECT_EQ(0u, table.used);
    // Absent styles cannot be tagged.
    EXPECT_EQ("status -252", Tag(good));
    // `good` is well formed but was never inserted; the failed lookup must come before anything is
    // appended to the tag list.
    EXPECT_EQ(0u, tags.count);
}

TEST_F(PdfParagraphStyles, SameBucketAndDuplicatesAreChainedInOrder) {
    // The tails "3C" and "3c" differ only in case, so both styles land in bucket 0x3C with
    // different serials.
    std::string a = StyleId(1, "3C");
    std::string b = StyleId(2, "3c");
    ASSERT_STATUS_OK(Insert(a, "heading", "1"));
    ASSERT_STATUS_OK(Insert(b, "footnote", nullptr));
    ASSERT_STATUS_OK(Insert(a, "heading", "3"));  // a duplicate: the first stays found
    // Buckets hold entry indexes, counted from 1. The bucket still points at the first insertion,
    // so later entries were linked at the end of the chain and not at its head.
    EXPECT_EQ(table.buckets[0x3C], 1u);
    EXPECT_EQ("H1", Tag(a));
    EXPECT_EQ("Note", Tag(b));
    // Lookups ignore case.
    std::string lower = a;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto* entry = PDF_Hidden_Text_GetParagraphStyleEntry(&table, lower.c_str());
    ASSERT_NE(nullptr, entry);
    // Level 1 comes from the first insertion; a 3 here would mean that the duplicate had hidden
    // it.
    EXPECT_EQ(1, entry->headingLevel);
    // The chain runs 1 to 2 to 3: entry 1 is `a`, its next is 2 for `b`, and the next of 2 is the
    // duplicate of `a`. The duplicate is stored but not reached by a lookup.
    EXPECT_EQ(3u, table.entries[table.entries[1].next].next);
}

TEST_F(PdfParagraphStyles, TableGrowsAtThe512thInsertion) {
    // Since entries start at index 1, 511 insertions fill indexes 1 to 511 of a capacity of 512
    // without growth. The next one needs index 512, which is the first outside the array.
    for (unsigned i = 1; i <= 511; ++i) ASSERT_STATUS_OK(Insert(StyleId(i, "01"), "text", nullptr));
    EXPECT_EQ(512u, table.capacity);
    ASSERT_STATUS_OK(Insert(StyleId(512, "02"), "heading", "5"));
    EXPECT_EQ(1024u, table.capacity);
    // Bucket 0x02 was empty until now, so it points straight at the new entry, whose index 512
    // exists only in the grown array.
    EXPECT_EQ(512u, table.buckets[2]);
    EXPECT_EQ("H5", Tag(StyleId(512, "02")));
    EXPECT_EQ("P", Tag(StyleId(300, "01")));  // a 300-link chain is still walked
}

TEST_F(PdfParagraphStyles, RefusedGrowthKeepsTheOldEntries) {
    for (unsigned i = 1; i <= 511; ++i) ASSERT_STATUS_OK(Insert(StyleId(i, "0A"), "text", nullptr));
    // The table is full, so the next allocation is the one for growth, and that is the one
    // refused.
    allocator.failAt = allocator.calls + 1;
    EXPECT_STATUS(-7, Insert(StyleId(512, "0B"), "text", nullptr));
    allocator.failAt = 0;
    // The count and capacity are unchanged after the refusal, and the lookups below show that
    // neither the bucket nor the old chain was altered.
    EXPECT_EQ(511u, table.used);
    EXPECT_EQ(512u, table.capacity);
    EXPECT_EQ(nullptr, PDF_Hidden_Text_GetParagraphStyleEntry(&table, StyleId(512, "0B").c_str()));
    EXPECT_EQ("P", Tag(StyleId(511, "0A")));
    // A later insertion grows and succeeds.
    ASSERT_STATUS_OK(Insert(StyleId(512, "0B"), "rt", nullptr));
    // The refused insertion had the role "text", which would give P. Artifact therefore proves
    // that the entry found comes from the second attempt.
    EXPECT_EQ("Artifact", Tag(StyleId(512, "0B")));
}

TEST_F(PdfParagraphStyles, TagListGrowsAtCapacityLessOneAndKeepsItsArraysWhenRefused) {
    // The list starts at 256 slots, and 255 additions still fit without growth.
    for (int i = 0; i < 255; ++i)
        ASSERT_STATUS_OK(PDF_Hidden_Text_TagsArrayAddDummy(memory, &tags));
    EXPECT_EQ(256u, tags.capacity);
    ASSERT_STATUS_OK(PDF_Hidden_Text_TagsArrayAddDummy(memory, &tags));  // at count 255
    // The list grows by 256 slots each time here, 256 to 512 and later 512 to 768, once the count
    // reaches capacity less one.
    EXPECT_EQ(512u, tags.capacity);
    while (tags.count < 511) ASSERT_STATUS_OK(PDF_Hidden_Text_TagsArrayAddDummy(memory, &tags));
    EXPECT_EQ(512u, tags.capacity);
    // Each of the four arrays refused in turn: the list stays as it was.
    for (size_t refused = 1; refused <= 4; ++refused) {
        SCOPED_TRACE(refused);
        // The array's address is kept to show that a refusal leaves the list using the very same
        // array, even when other allocations of the same call had succeeded.
        int32_t* roles = tags.roles;
        allocator.failAt = allocator.calls + refused;
        EXPECT_STATUS(-7, PDF_Hidden_Text_TagsArrayAddDummy(memory, &tags));
        allocator.failAt = 0;
        EXPECT_EQ(511u, tags.count);
        EXPECT_EQ(512u, tags.capacity);
        EXPECT_EQ(roles, tags.roles);
        // Index 510 is the last of the 511 tags; reading it shows that the old contents are still
        // there. Dummy tags count as having an identifier.
        EXPECT_EQ(1, PDF_Hidden_Text_TagHasId(&tags, 510));
    }
    // With refusals off, the same addition goes through, so the four failures left the list fit
    // for use.
    ASSERT_STATUS_OK(PDF_Hidden_Text_TagsArrayAddDummy(memory, &tags));
    EXPECT_EQ(768u, tags.capacity);
    EXPECT_EQ(512u, tags.count);
}

TEST_F(PdfParagraphStyles, FiguresKeepTheirBoxAndQueriesPastTheCountAreNeutral) {
    PDF_Array_S* box = nullptr;
    ASSERT_STATUS_OK(PDF_Array__New(&box, file));
    for (double v : {10.0, 20.0, 110.0, 220.0})
        ASSERT_STATUS_OK(PDF_Array__Add_Number(box, file, 0, v));
    // The list takes over the box: the test never deletes it, and it is released with the list or
    // when its slot is reused.
    ASSERT_STATUS_OK(PDF_Hidden_Text_TagsArrayAddFigure(file, nullptr, &tags, box));
    ASSERT_STATUS_OK(PDF_Hidden_Text_TagsArrayAddDummy(memory, &tags));
    EXPECT_STREQ("Figure", PDF_Hidden_Text_GetTagText(&tags, 0));
    EXPECT_EQ(box, PDF_Hidden_Text_GetBBoxArray(&tags, 0));
    EXPECT_EQ(0, PDF_Hidden_Text_TagHasId(&tags, 0));
    EXPECT_EQ(0, PDF_Hidden_Text_IsArtifact(&tags, 0));
    EXPECT_EQ(nullptr, PDF_Hidden_Text_GetBBoxArray(&tags, 1));
    // The count is 2, so index 2 is the first one past the end, still inside the allocated slots,
    // while 100000 lies far outside them. Both must be judged by the count.
    for (uint64_t past : {uint64_t{2}, uint64_t{100000}}) {
        EXPECT_STREQ("P", PDF_Hidden_Text_GetTagText(&tags, past));
        EXPECT_EQ(nullptr, PDF_Hidden_Text_GetBBoxArray(&tags, past));
        EXPECT_EQ(0, PDF_Hidden_Text_TagHasId(&tags, past));
        EXPECT_EQ(0, PDF_Hidden_Text_IsArtifact(&tags, past));
    }
    // A dropped figure's slot reused by a paragraph: its box is released then
    // (the leak check at the end sees it), not left behind.
    tags.count = 0;
    ASSERT_STATUS_OK(PDF_Hidden_Text_TagsArrayAddDummy(memory, &tags));
    // Slot 0 held the figure before the count was reset. A box left there would make the new
    // paragraph report the old figure's bounds.
    EXPECT_EQ(nullptr, PDF_Hidden_Text_GetBBoxArray(&tags, 0));
    EXPECT_STREQ("P", PDF_Hidden_Text_GetTagText(&tags, 0));
}

TEST(PdfParagraphStylesMemory, EveryRefusedAllocationLeavesNothing) {
    paperon::test::SweepAllocationFailures(
        [](CountingAllocator& allocator) -> long {
            PDF_Memory_S* memory = nullptr;
            long status = PDF_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                         CountingAllocator::free, &allocator);
            if (status != 0) return status;
            // Both structures start zeroed because the clears below run even when an
            // initialization failed or was skipped.
            PDF_Hidden_Text_Paragraph_Styles_S table{};
            PDF_Hidden_Text_Tags_S tags{};
            status = PDF_Hidden_Text_InitializeParagraphStylesTable(memory, &table);
            if (status == 0) status = PDF_Hidden_Text_InitializeTagsArray(memory, &tags);
            // 600 insertions pass the growth at the 512th, so the sweep also refuses that
            // allocation. The shared tail 5A keeps them all in one chain.
            for (unsigned i = 1; status == 0 && i <= 600; ++i)
                status = PDF_Hidden_Text_InsertParagraphStyleEntry(
                    memory, &table, StyleId(i, "5A").c_str(), "heading", "3");
            const char* name = nullptr;
            // 300 tags pass the list's growth at count 255. Each loop stops at the first failure
            // and keeps its status for the return.
            for (int i = 0; status == 0 && i < 300; ++i)
                status = PDF_Hidden_Text_TagsArrayAdd(memory, &table, &tags,
                                                      StyleId(7, "5A").c_str(), &name);
            PDF_Hidden_Text_ClearParagraphStylesTable(memory, &table);
            PDF_Hidden_Text_ClearTagsArray(memory, &tags);
            // The memory object goes last, since both clears hand their arrays back through it.
            PDF_Memory_Delete(&memory);
            return status;
        },
        -7);
}

}  // namespace
