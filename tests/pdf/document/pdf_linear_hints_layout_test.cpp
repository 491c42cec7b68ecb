// The hint data record filled from a numbered layout: a file written by hand
// whose numbers follow a linearised file's order (pages after the first, the
// shared object, the tree, then the first page's run closed by the hint
// stream and the parameter object), with write offsets assigned as the
// writer assigns them. Runs, lengths, locations and shared references are
// checked against the offsets themselves; the hint stream is inflated with
// zlib and read back.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "document/pdf_linear_hints.h"
#include "document/pdf_page_test_support.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "test_support.h"

namespace {

using pdftest::PageFile;
using pdftest::StreamObject;

// 1 catalog (AcroForm fields: 12), 2 page 1 (content 3, font 6, a link to
// page 0, which is no shared object of page 1), 4 page 2
// (content 5, fonts 6 and 12), 6 the shared font, 7 the tree [10 2 4], 8 a
// spare object, 9 the hint stream, 10 page 0 (content 11, font 12), 12 its
// font, 13 the parameter object. E = 14.
std::vector<std::string> Layout(int pageContentBytes) {
    std::string long_(static_cast<size_t>(pageContentBytes), 'x');
    return {
        "<</Type/Catalog/Pages 7 0 R/AcroForm<</Fields[12 0 R]>>>>",
        "<</Type/Page/Parent 7 0 R/Contents 3 0 R/Resources<</Font<</F1 6 0 R>>>>"
        "/Annots[<</Subtype/Link/Rect[0 0 9 9]/Dest[10 0 R/Fit]>>]>>",
        StreamObject("BT /F1 1 Tf ET"),
        "<</Type/Page/Parent 7 0 R/Contents 5 0 R/Resources<</Font<</F1 6 0 R/F2 12 0 R>>>>>>",
        StreamObject("BT /F2 1 Tf ET " + long_),
        "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
        "<</Type/Pages/Kids[10 0 R 2 0 R 4 0 R]/Count 3>>",
        "<</Spare true>>",
        StreamObject(""),
        "<</Type/Page/Parent 7 0 R/Contents 11 0 R/Resources<</Font<</F2 12 0 R>>>>>>",
        StreamObject("BT /F2 1 Tf ET"),
        "<</Type/Font/Subtype/Type1/BaseFont/Courier>>",
        "<</Linearized 1>>",
    };
}

class LinearHintsLayoutTest : public ::testing::Test {
  protected:
    void Open(int pageContentBytes = 0) {
        doc = std::make_unique<PageFile>(Layout(pageContentBytes));
        ASSERT_TRUE(doc->ok());
        file = doc->File();
        // Everything read now, so later steps allocate only for the hints.
        for (uint64_t n = 1; n <= 13; ++n) {
            ASSERT_NE(nullptr, PDF_Object__Get_Data(doc->Object(n))) << n;
        }
        ASSERT_STATUS_OK(PDF_Object__Set_Type(doc->Object(9), PDF_OBJECT_HINT_STREAM));
        ASSERT_STATUS_OK(PDF_Object__Set_Type(doc->Object(13), PDF_OBJECT_LINEAR_PARAMS));
        auto* stream = Stream(9);
        ASSERT_STATUS_OK(PdfStreamLoad(stream));
        Place();
    }
    PDF_Stream_S* Stream(uint64_t n) {
        return static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type(
            PDF_Object__Get_Data(doc->Object(n)), PDF_DATA_STREAM));
    }
    // Write offsets as the writer assigns them, after a 9-byte header.
    void Place() {
        uint64_t offset = 9;
        ASSERT_STATUS_OK(PDF_Xref_Trailer__Update_Offsets(file->mainSection, file, &offset));
    }
    uint64_t Offset(uint64_t n) {
        return PDF_Xref_Trailer__Get_Offset_Of_Object(file->mainSection, nullptr, n, 0);
    }
    // Bytes from object a to object b (b may be one past the last, 13).
    uint64_t Span(uint64_t a, uint64_t b) {
        uint64_t end = b <= 13 ? Offset(b) : Offset(13) + PDF_Object__Length(doc->Object(13), file);
        return end - Offset(a);
    }
    // New and what the layout builder fills.
    long Start(PDF_Hint_Data_S* h) {
        long status = PDF_Hint_Data__New(h, file);
        if (status != 0) return status;
        h->hintStream = Stream(9);
        h->hintObject = doc->Object(9);
        h->firstPageEnd = 14;
        h->firstSharedObject = 6;
        h->sharedObjectCount = 1;
        h->formValue = PDF_Dictionary__Get_Value(doc->Dictionary(1), "AcroForm");
        h->formGroup.group = {12, 1, 0, 50};
        return 0;
    }
    long Fill(PDF_Hint_Data_S* h) {
        long status = PDF_Hint_Data__Set_Shared_Objects(h, file);
        if (status == 0) status = PDF_Hint_Data__Set_Pages(h, file);
        if (status == 0) status = PDF_Hint_Data__Set_Shared_Object_References(h);
        if (status == 0) status = PDF_Hint_Data__Set_Thumbnails(h, file);
        if (status == 0) status = PDF_Hint_Data__Set_AcroForm_References(h, file);
        return status;
    }
    // The hint stream's bytes, inflated when Flate-encoded.
    std::vector<unsigned char> Decoded(bool* flate) {
        PDF_Stream_S* stream = Stream(9);
        std::vector<unsigned char> raw(stream->data, stream->data + stream->dataLength);
        PDF_Data_Object_S* filter = PDF_Stream__Get_Value(stream, "Filter");
        *flate = filter != nullptr;
        if (!filter) return raw;
        std::vector<unsigned char> out(1 << 16);
        uLongf size = out.size();
        EXPECT_EQ(Z_OK, uncompress(out.data(), &size, raw.data(), raw.size()));
        out.resize(size);
        return out;
    }

    std::unique_ptr<PageFile> doc;
    PDF_File_S* file = nullptr;
};

TEST_F(LinearHintsLayoutTest, RunsLengthsAndSharedReferencesFollowTheNumbering) {
    Open();
    PDF_Hint_Data_S h{};
    ASSERT_STATUS_OK(Start(&h));
    ASSERT_EQ(3u, h.pageCount);
    EXPECT_EQ(doc->Object(10), h.firstPage);
    EXPECT_EQ(doc->Object(7), h.pageTree);
    EXPECT_EQ(doc->Object(1), h.catalog);
    EXPECT_EQ(nullptr, h.outlines);
    ASSERT_STATUS_OK(Fill(&h));

    // Page 0's run is 10, 11, 12: the parameter object numbered at its end is
    // not the page's (E - P - 1 entries).
    EXPECT_EQ(3u, h.firstPageEntries);
    EXPECT_EQ(4u, h.sharedEntries);
    const uint64_t sharedNumbers[4] = {10, 11, 12, 6};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(doc->Object(sharedNumbers[k]), h.sharedObjects[k]) << k;
    EXPECT_EQ((std::vector<uint64_t>{3, 2, 2}),
              std::vector<uint64_t>(h.objectsPerPage, h.objectsPerPage + 3));
    // Lengths equal the distances between the written objects.
    EXPECT_EQ(Offset(13) - Offset(10), h.pageLengths[0]);
    EXPECT_EQ(Offset(4) - Offset(2), h.pageLengths[1]);
    EXPECT_EQ(Offset(6) - Offset(4), h.pageLengths[2]);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(Offset(sharedNumbers[k] + 1) - Offset(sharedNumbers[k]), h.sharedLengths[k]);
    EXPECT_EQ(2u, h.leastObjectsPerPage);
    EXPECT_EQ(1u, h.objectCountBits);  // 3 - 2
    // Page 1 uses the shared font (entry 3); page 2 that font and page 0's
    // font (entry 2); page 0 lists none.
    EXPECT_EQ(0u, h.sharedReferenceCounts[0]);
    ASSERT_EQ(1u, h.sharedReferenceCounts[1]);
    EXPECT_EQ(3u, h.sharedIdentifiers[h.sharedReferenceStarts[1]]);
    ASSERT_EQ(2u, h.sharedReferenceCounts[2]);
    EXPECT_EQ(2u, h.sharedIdentifiers[h.sharedReferenceStarts[2]]);
    EXPECT_EQ(3u, h.sharedIdentifiers[h.sharedReferenceStarts[2] + 1]);
    EXPECT_EQ(2u, h.sharedReferenceBits);
    EXPECT_EQ(2u, h.sharedIdentifierBits);
    // The form's fields reach page 0's font.
    ASSERT_EQ(1u, h.formGroup.sharedReferenceCount);
    EXPECT_EQ(2u, h.formGroup.identifiers[0]);
    EXPECT_STATUS_OK(PDF_Hint_Data__Delete(&h, file));
}

TEST_F(LinearHintsLayoutTest, UpdateWritesTheTablesWithLocationsLessTheHintStream) {
    Open(400);
    PDF_Hint_Data_S h{};
    ASSERT_STATUS_OK(Start(&h));
    ASSERT_STATUS_OK(Fill(&h));
    const uint64_t hintLength = 321;
    ASSERT_STATUS_OK(PDF_Hint_Data__Update(&h, file, hintLength));
    // Objects after the hint stream (9) count without it, those before as they are.
    EXPECT_EQ(Offset(10) - hintLength, h.firstPageLocation);
    EXPECT_EQ(Offset(6), h.firstSharedLocation);
    EXPECT_EQ(Offset(12) - hintLength, h.formGroup.group.location);

    bool flate = false;
    std::vector<unsigned char> data = Decoded(&flate);
    EXPECT_TRUE(flate) << "tables of 50 bytes and more are Flate-encoded";
    PDF_Hint_Offsets_S offsets{};
    ASSERT_STATUS_OK(PdfHintOffsetsRead(PDF_Stream__Dictionary(Stream(9)), &offsets));
    EXPECT_EQ(-1, offsets.thumbnails);
    EXPECT_EQ(-1, offsets.outlines);
    EXPECT_EQ(-1, offsets.threads);
    EXPECT_EQ(-1, offsets.destinations);
    ASSERT_GT(offsets.shared, 36);
    ASSERT_GT(offsets.form, offsets.shared);
    PDF_Hint_Tables_S t;
    ASSERT_STATUS_OK(PdfHintTablesRead(data.data(), data.size(), 3, &offsets, &t));
    EXPECT_EQ(h.firstPageLocation, t.pageHeader[1]);
    ASSERT_EQ(3u, t.pages.size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(h.objectsPerPage[i], t.pages[i].objectCount) << i;
        EXPECT_EQ(h.pageLengths[i], t.pages[i].pageLength) << i;
    }
    EXPECT_EQ((std::vector<uint64_t>{2, 3}), t.pages[2].sharedIdentifiers);
    EXPECT_EQ(6u, t.sharedHeader[0]);
    EXPECT_EQ(Offset(6), t.sharedHeader[1]);
    EXPECT_EQ(3u, t.sharedHeader[2]);
    EXPECT_EQ(4u, t.sharedHeader[3]);
    ASSERT_EQ(4u, t.shared.size());
    EXPECT_EQ(Offset(13) - Offset(12), t.shared[2].groupLength);
    EXPECT_EQ(12u, t.form.firstObject);
    EXPECT_EQ(Offset(12) - hintLength, t.form.location);
    EXPECT_EQ((std::vector<uint64_t>{2}), t.formIdentifiers);

    // A second pass with another hint length moves only the locations.
    ASSERT_STATUS_OK(PDF_Hint_Data__Update(&h, file, hintLength + 5));
    EXPECT_EQ(Offset(10) - hintLength - 5, h.firstPageLocation);
    data = Decoded(&flate);
    ASSERT_STATUS_OK(PdfHintTablesRead(data.data(), data.size(), 3, &offsets, &t));
    EXPECT_EQ(h.firstPageLocation, t.pageHeader[1]);
    EXPECT_STATUS_OK(PDF_Hint_Data__Delete(&h, file));
}

TEST_F(LinearHintsLayoutTest, TablesUnderFiftyBytesStayPlain) {
    Open();
    PDF_Hint_Data_S h{};
    ASSERT_STATUS_OK(Start(&h));
    ASSERT_STATUS_OK(Fill(&h));
    // Only the page table of three pages (46 bytes): not worth compressing.
    h.sharedEntries = 0;
    h.formGroup.group.objectCount = 0;
    ASSERT_STATUS_OK(PDF_Hint_Data__Update(&h, file, 100));
    bool flate = true;
    std::vector<unsigned char> data = Decoded(&flate);
    EXPECT_FALSE(flate);
    EXPECT_LT(data.size(), 50u);
    EXPECT_EQ(nullptr, PDF_Stream__Get_Value(Stream(9), "S"));
    PDF_Hint_Offsets_S offsets{};
    ASSERT_STATUS_OK(PdfHintOffsetsRead(PDF_Stream__Dictionary(Stream(9)), &offsets));
    PDF_Hint_Tables_S t;
    ASSERT_STATUS_OK(PdfHintTablesRead(data.data(), data.size(), 3, &offsets, &t));
    EXPECT_FALSE(t.hasShared);
    EXPECT_FALSE(t.hasForm);
    EXPECT_STATUS_OK(PDF_Hint_Data__Delete(&h, file));
}

// The thumbnail shared objects run up to the next group that has objects, or
// to the end of the numbering; without outlines that count must not wrap.
TEST_F(LinearHintsLayoutTest, ThumbnailSharedObjectsEndAtTheNextGroup) {
    Open();
    struct Case {
        const char* name;
        uint64_t outlineFirst, outlineCount, threadFirst, threadCount, others;
        uint64_t expected;
    };
    const std::vector<Case> cases = {
        {"no group follows: to the end of the numbering", 0, 0, 0, 0, 0, 14 - 7},
        {"outlines follow", 10, 2, 0, 0, 0, 3},
        {"no outlines, threads follow", 0, 0, 11, 1, 0, 4},
        {"an empty outline group does not count", 8, 0, 12, 1, 0, 5},
        {"the catalog's other objects follow", 0, 0, 0, 0, 9, 2},
        {"the nearest of several", 12, 1, 11, 1, 10, 3},
    };
    for (const auto& c : cases) {
        PDF_Hint_Data_S h{};
        ASSERT_STATUS_OK(Start(&h));
        h.formGroup.group = {};
        h.thumbnailCount = 1;
        h.firstThumbnail = 6;
        h.thumbnailObjects[0] = 1;
        h.lackingCounts[0] = 2;
        h.firstThumbnailShared = 7;
        h.outlineGroup = {c.outlineFirst, c.outlineCount, 0, 10};
        h.threadGroup = {c.threadFirst, c.threadCount, 0, 10};
        h.otherObjectsStart = c.others;
        ASSERT_STATUS_OK(PDF_Hint_Data__Set_Thumbnails(&h, file)) << c.name;
        EXPECT_EQ(c.expected, h.thumbnailSharedCount) << c.name;
        EXPECT_EQ(Span(7, 7 + c.expected), h.thumbnailSharedLength) << c.name;
        EXPECT_EQ(Offset(7) - Offset(6), h.thumbnailLengths[0]) << c.name;
        EXPECT_EQ(2u, h.lackingBits) << c.name;
        EXPECT_EQ(0u, h.thumbnailObjectBits) << "equal object counts take no bits";
        EXPECT_STATUS_OK(PDF_Hint_Data__Delete(&h, file));
    }
}

TEST_F(LinearHintsLayoutTest, NumberingThatIsNoLayoutIsRefused) {
    Open();
    PDF_Hint_Data_S h{};
    ASSERT_STATUS_OK(Start(&h));
    h.firstPageEnd = 10;  // E not after the first page
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Hint_Data__Set_Shared_Objects(&h, file));
    h.firstPageEnd = 14;
    h.firstSharedObject = 3;  // the last page's run would end before it starts
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Hint_Data__Set_Pages(&h, file));
    h.firstSharedObject = 40;  // no such objects
    h.sharedObjectCount = 2;
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Hint_Data__Set_Shared_Objects(&h, file));
    h.thumbnailCount = 4;  // more thumbnails than pages
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Hint_Data__Set_Thumbnails(&h, file));
    EXPECT_STATUS_OK(PDF_Hint_Data__Delete(&h, file));
    // No page: New refuses.
    PageFile bare(std::vector<std::string>{"<</Type/Catalog/Pages 2 0 R>>",
                                           "<</Type/Pages/Kids[]/Count 0>>"});
    ASSERT_TRUE(bare.ok());
    PDF_Hint_Data_S none{};
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Hint_Data__New(&none, bare.File()));
}

// Every allocation of the whole sequence refused in turn: -7, and nothing
// left once the record is deleted and the document ended.
TEST_F(LinearHintsLayoutTest, EveryRefusedAllocationGivesMinusSevenAndLeaksNothing) {
    for (size_t k = 1;; ++k) {
        Open(400);
        auto& allocator = doc->opened.allocator;
        allocator.failAt = allocator.calls + k;
        PDF_Hint_Data_S h{};
        long status = Start(&h);
        if (status == 0) status = Fill(&h);
        if (status == 0) status = PDF_Hint_Data__Update(&h, file, 200);
        bool reached = allocator.calls >= allocator.failAt;
        allocator.failAt = 0;
        EXPECT_STATUS_OK(PDF_Hint_Data__Delete(&h, file));
        if (!reached) {
            EXPECT_STATUS_OK(status);
            break;
        }
        EXPECT_STATUS(PDF_ERR_OUT_OF_MEMORY, status) << "refusal " << k;
        doc.reset();  // checks that every block went back
        ASSERT_LT(k, 1000u);
    }
}

}  // namespace
