// The compression handle and the engine PDF document handle: tag and null
// checks, creators, the property table, the end of a handle, the argument
// checks of the routes, and pages coded through the handle and read back by
// qpdf, pdfimages and pdfinfo.
#include "mrc/handles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "handles/handles_internal.h"
#include "pdfdoc/pdfdoc_fixtures.h"
#include "runtime/memory_fixture.h"
#include "test_support.h"

namespace {

using paperon::test::CountingAllocator;
using pdfdoc_test::ByteReader;
using pdfdoc_test::Bytes;
using pdfdoc_test::ByteWriter;
using pdfdoc_test::ImageRows;

// A compression handle over a counting allocator, ended (and checked for
// leaks) by the fixture.
class HandlesTest : public ::testing::Test {
  protected:
    // The counting allocator is handed over twice, as the user pointer of the allocating and of
    // the freeing callback, so what the compression handle takes and gives back is counted in one
    // place and TearDown can compare the two.
    void SetUp() override {
        ASSERT_STATUS_OK(JPM_Compress_Start(&comp_, CountingAllocator::alloc, &allocator_,
                                            CountingAllocator::free, &allocator_, nullptr,
                                            nullptr));
    }
    // Ends the tracked documents, then the compression handle, and counts the live blocks last,
    // since blocks still owned by an open handle would be counted as leaks. A test that changes a
    // handle's tag must put it back before this runs, because the End calls refuse a handle with a
    // foreign tag.
    void TearDown() override {
        // The loop variable is a reference to the stored pointer, as End takes the address of the
        // handle variable. Null entries occur because CompressPage also stores the result of a
        // failed page.
        for (auto*& document : documents_) {
            if (document != nullptr) {
                EXPECT_STATUS_OK(JPM_PDF_Document_End(&document));
            }
        }
        if (comp_ != nullptr) {
            EXPECT_STATUS_OK(JPM_Compress_End(&comp_));
        }
        EXPECT_EQ(0u, allocator_.liveBlocks()) << "blocks left behind";
    }
    // Sets size, colour space and resolution, which stay on the handle for later pages until they
    // are set again. The ASSERT macros here leave this helper only, not the test that called it.
    void SetPage(int width, int height, long colourspace, double dpi = 300) {
        ASSERT_STATUS_OK(JPM_Compress_Set_Property(comp_, JPM_COMPRESS_PROP_WIDTH, width));
        ASSERT_STATUS_OK(JPM_Compress_Set_Property(comp_, JPM_COMPRESS_PROP_HEIGHT, height));
        ASSERT_STATUS_OK(
            JPM_Compress_Set_Property(comp_, JPM_COMPRESS_PROP_COLOURSPACE, colourspace));
        // Dots per inch become dots per metre as numerator / denominator * 10^exponent: 300 dpi
        // gives 15000 / 127 * 100 = 11811, which is 300 / 0.0254. The numerator has 16 bits, so
        // dpi * 50 must stay within 65535, about 1310 dpi.
        const JPM_DPM_Resolution resolution = {static_cast<uint16_t>(dpi * 50), 127, 2,
                                               static_cast<uint16_t>(dpi * 50), 127, 2};
        ASSERT_STATUS_OK(JPM_Compress_Set_Resolution(comp_, &resolution, JPM_RESOLUTION_CAPTURE));
    }
    // Codes one page with the settings now on the handle and leaves the document to TearDown to
    // end. A failure is recorded with EXPECT, because ASSERT cannot be used in a function that
    // returns a value, so callers must check for null themselves.
    JPM_Handle_PDF_Document_S* CompressPage(const cv::Mat& image) {
        ImageRows rows{&image};
        JPM_Handle_PDF_Document_S* document = nullptr;
        EXPECT_STATUS_OK(
            JPM_PDF_Compress_Page(comp_, ImageRows::Line, &rows, nullptr, nullptr, &document));
        documents_.push_back(document);
        return document;
    }
    // Hands a document made elsewhere to TearDown. The caller must not end it through another copy
    // of the pointer, or it would be ended twice.
    JPM_Handle_PDF_Document_S* Track(JPM_Handle_PDF_Document_S* document) {
        documents_.push_back(document);
        return document;
    }

    // The compression handle keeps this object's address as its callback parameter, so it has to
    // live until the handle has been ended. Documents from NewEmpty are made without it, and their
    // blocks are not part of its count.
    CountingAllocator allocator_;
    JPM_Handle_Compress_S* comp_ = nullptr;
    std::vector<JPM_Handle_PDF_Document_S*> documents_;
};

// With no read callback Start_Ex makes a document without pages, where Start_Ext answers -82 to
// the same omission. The conformance is the level number that Get_PDF_A_Conform returns later, 0
// meaning no PDF/A. The result is null after a failure, and the caller owns the handle.
JPM_Handle_PDF_Document_S* NewEmpty(long conformance) {
    JPM_Handle_PDF_Document_S* handle = nullptr;
    EXPECT_STATUS_OK(JPM_PDF_Document_Start_Ex(&handle, nullptr, nullptr, nullptr, nullptr, nullptr,
                                               nullptr, conformance));
    return handle;
}

// Writes the whole document into memory. After a failed export the bytes written so far are still
// returned, with the failure recorded in the test.
Bytes Export(JPM_Handle_PDF_Document_S* document) {
    ByteWriter writer;
    EXPECT_STATUS_OK(JPM_PDF_Document_Export_Document(document, ByteWriter::Write, &writer));
    return writer.bytes;
}

// Accepts rows 0 to 39 without filling the buffer and fails at row 40. A page needs at least 41
// rows to reach the failure. The value -1234 is the callback's own, so seeing it come back shows
// that rows were really requested and that the callback's status is passed on unchanged.
long FailingRows(unsigned char*, uint64_t, uint64_t, uint64_t row, uint64_t, uint64_t, void*) {
    return row == 40 ? -1234 : 0;
}

// Adapts ByteWriter to the write callback with an extra string argument, which is dropped. The
// parameter has to be a ByteWriter wherever output is expected; the calls that pass null here are
// those expected to fail before they write.
uint64_t CollectWrite(const unsigned char* buffer, uint64_t offset, uint64_t length, const char*,
                      void* param) {
    return ByteWriter::Write(buffer, offset, length, nullptr, param);
}

// Accepts a line and discards it. It serves as a non-null output callback in calls that are
// expected to be refused.
long IgnoreLine(const unsigned char*, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, void*) {
    return 0;
}

// The counterpart for stamp input, where the callback would fill the buffer. It reports success
// and leaves the buffer as it is, which is enough for calls refused on their other arguments.
long IgnoreStampLine(unsigned char*, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, void*) {
    return 0;
}

// Every public function of both handles, called on a null handle and on a
// handle whose tag is gone, answers -1 and changes nothing.
TEST_F(HandlesTest, EveryFunctionRefusesANullOrUntaggedHandle) {
    // The valid partner in the calls that take two handles, so that a refusal there can only come
    // from the other one. It has no pages.
    JPM_Handle_PDF_Document_S* good = Track(NewEmpty(0));
    ASSERT_NE(nullptr, good);
    uint64_t value = 0;
    int flag = 0;
    PDF_Document_S* pdf = nullptr;
    const JPM_PDF_Watermark_Position position{JPM_PDF_ANCHOR_CENTRE, 1, 0, 0, 10, 10};
    // Each entry binds the other arguments and leaves the handle open, so one loop can run the
    // whole table with a null and with a wrongly tagged handle. The name is there to identify the
    // failing entry in the message.
    const std::vector<std::pair<const char*, std::function<long(JPM_Handle_PDF_Document_S*)>>>
        document_calls = {
            {"Set_Page", [](auto* h) { return JPM_PDF_Document_Set_Page(h, 0); }},
            {"Get_Property",
             [&](auto* h) { return JPM_PDF_Document_Get_Property(h, 8070, &value); }},
            {"Set_Property", [](auto* h) { return JPM_PDF_Document_Set_Property(h, 8003, 1); }},
            {"Get_PDF_A_Conform", [](auto* h) { return JPM_PDF_Document_Get_PDF_A_Conform(h); }},
            {"Get_Handle", [&](auto* h) { return JPM_PDF_Document_Get_Handle(h, &pdf); }},
            {"Add_Page as target",
             [&](auto* h) { return JPM_PDF_Document_Add_Page(h, good, 0, 0); }},
            {"Add_Page as source",
             [&](auto* h) { return JPM_PDF_Document_Add_Page(good, h, 0, 0); }},
            {"Move_Page", [](auto* h) { return JPM_PDF_Document_Move_Page(h, 0, 0); }},
            {"Delete_Page", [](auto* h) { return JPM_PDF_Document_Delete_Page(h, 0); }},
            {"Rotate_Page", [](auto* h) { return JPM_PDF_Document_Rotate_Page(h, 1); }},
            {"Get_Page_Rotate",
             [&](auto* h) { return JPM_PDF_Document_Get_Page_Rotate(h, &value); }},
            {"Page_Has_Text", [&](auto* h) { return JPM_PDF_Document_Page_Has_Text(h, &flag); }},
            {"Page_Consists_Of_Raster_Images",
             [&](auto* h) { return JPM_PDF_Document_Page_Consists_Of_Raster_Images(h, &flag); }},
            {"Set_Startup_Page",
             [](auto* h) { return JPM_PDF_Document_Set_Startup_Page(h, 0, 1); }},
            {"Set_Page_Property",
             [](auto* h) { return JPM_PDF_Document_Set_Page_Property(h, 104); }},
            {"Add_Hidden_Text",
             [](auto* h) {
                 return JPM_PDF_Document_Add_Hidden_Text(h, ByteReader::Read, nullptr, 0, 0);
             }},
            {"Set_Page_Text",
             [](auto* h) {
                 const unsigned char colour[3] = {0, 0, 0};
                 return JPM_PDF_Document_Set_Page_Text(h, "x", 0, 0, colour, 1, 0, 1, 1, 12, 0, 0,
                                                       100, 0);
             }},
            {"Add_Watermark",
             [&](auto* h) {
                 return JPM_PDF_Document_Add_Watermark(h, 30, IgnoreStampLine, nullptr, 0, 4, 4,
                                                       &position);
             }},
            {"Add_Watermark_To_Current_Page",
             [&](auto* h) {
                 return JPM_PDF_Document_Add_Watermark_To_Current_Page(h, 30, IgnoreStampLine,
                                                                       nullptr, 0, 4, 4, &position);
             }},
            {"Add_Page_Preview",
             [](auto* h) {
                 return JPM_PDF_Document_Add_Page_Preview(h, 30, IgnoreStampLine, nullptr, 4, 4);
             }},
            {"Export_Document_Ex",
             [](auto* h) {
                 ByteWriter w;
                 return JPM_PDF_Document_Export_Document_Ex(h, ByteWriter::Write, &w, 0);
             }},
            {"Export_Document",
             [](auto* h) {
                 ByteWriter w;
                 return JPM_PDF_Document_Export_Document(h, ByteWriter::Write, &w);
             }},
            {"Set_PDF_A_Conform", [](auto* h) { return JPM_PDF_Document_Set_PDF_A_Conform(h, 4); }},
            {"Unset_PDF_A_Conform",
             [](auto* h) { return JPM_PDF_Document_Unset_PDF_A_Conform(h); }},
            {"Replace_CMYK_Intent as target",
             [&](auto* h) { return JPM_PDF_Document_Replace_CMYK_Intent(h, good); }},
            {"Replace_CMYK_Intent as source",
             [&](auto* h) { return JPM_PDF_Document_Replace_CMYK_Intent(good, h); }},
            {"Fix_Usage_Of_Missing_Font_Resources",
             [](auto* h) { return JPM_PDF_Document_Fix_Usage_Of_Missing_Font_Resources(h); }},
        };
    // A real, live handle with only its tag changed. The memory stays valid to read, so the calls
    // meet a wrong tag and not a bad pointer.
    JPM_Handle_PDF_Document_S* forged = Track(NewEmpty(0));
    ASSERT_NE(nullptr, forged);
    forged->tag = JPM_HANDLE_TAG_COMPRESS;  // another handle's tag
    // Only EXPECT checks stand between changing the tag and restoring it. An ASSERT that returned
    // early would leave TearDown with a document that End refuses, and it would leak.
    for (const auto& [name, call] : document_calls) {
        EXPECT_EQ(-1L, call(nullptr)) << name;
        EXPECT_EQ(-1L, call(forged)) << name;
    }
    // End works on the address of a pointer and clears that pointer on success. Passing a copy
    // keeps the tracked pointer intact and lets the next check show that a refused End leaves the
    // variable alone.
    JPM_Handle_PDF_Document_S* slot = forged;
    EXPECT_EQ(-1L, JPM_PDF_Document_End(&slot));
    EXPECT_EQ(forged, slot) << "an untagged handle is not freed";
    // With its own tag back the handle is valid again, so its state can be read and TearDown can
    // end it.
    forged->tag = JPM_HANDLE_TAG_PDF_DOCUMENT;
    EXPECT_EQ(0L, JPM_PDF_Document_Get_Property(forged, 8070, &value));
    EXPECT_EQ(0u, value) << "nothing was added through the untagged handle";
    // Here the address of the handle variable itself is null, which is a different case from a
    // variable that holds a null handle.
    EXPECT_EQ(-1L, JPM_PDF_Document_End(nullptr));

    const JPM_DPM_Resolution resolution = {300, 1, 0, 300, 1, 0};
    // The same scheme for the compression handle. Callbacks and data are given where a call needs
    // them, yet the tag check has to answer first: -1 is expected even though no page size has
    // been set, which would otherwise give -8.
    const std::vector<std::pair<const char*, std::function<long(JPM_Handle_Compress_S*)>>>
        compress_calls = {
            {"Set_Property", [](auto* h) { return JPM_Compress_Set_Property(h, 10, 5); }},
            {"Get_Property", [&](auto* h) { return JPM_Compress_Get_Property(h, 10, &value); }},
            {"Set_Resolution",
             [&](auto* h) { return JPM_Compress_Set_Resolution(h, &resolution, 0); }},
            {"Set_PDF_A_Conform_Ex",
             [](auto* h) { return JPM_PDF_Compress_Set_PDF_A_Conform_Ex(h, 4); }},
            {"Set_PDF_A_Conform", [](auto* h) { return JPM_PDF_Compress_Set_PDF_A_Conform(h); }},
            {"Set_ICC",
             [](auto* h) {
                 const unsigned char p[4] = {};
                 return JPM_Compress_Set_ICC(h, p, 4);
             }},
            {"Set_Mask_Callback",
             [](auto* h) { return JPM_Compress_Set_Mask_Callback(h, IgnoreLine, nullptr); }},
            {"Set_Bitonal_Fax_Callbacks",
             [](auto* h) {
                 return JPM_Compress_Set_Bitonal_Fax_Callbacks(h, CollectWrite, nullptr);
             }},
            {"Use_External_Cache",
             [](auto* h) {
                 return JPM_Compress_Use_External_Cache(h, CollectWrite, nullptr, ByteReader::Read,
                                                        nullptr);
             }},
            {"PDF_Compress_Page",
             [](auto* h) {
                 JPM_Handle_PDF_Document_S* d = nullptr;
                 return JPM_PDF_Compress_Page(h, FailingRows, nullptr, nullptr, nullptr, &d);
             }},
            {"Segment_Page",
             [](auto* h) {
                 return JPM_Compress_Segment_Page(h, FailingRows, nullptr, nullptr, nullptr,
                                                  IgnoreLine, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr);
             }},
            {"Compress_Image",
             [](auto* h) {
                 return JPM_Compress_Image(h, FailingRows, nullptr, nullptr, nullptr, CollectWrite,
                                           nullptr, nullptr, nullptr, nullptr, nullptr);
             }},
            {"Recode_Image",
             [](auto* h) {
                 // The input is given as a start pointer and an end pointer one past the last
                 // byte, so data + 4 marks four bytes.
                 const unsigned char data[4] = {};
                 return JPM_Recode_Image(h, 3, data, data + 4, CollectWrite, nullptr, nullptr,
                                         nullptr, nullptr, nullptr);
             }},
        };
    // The fixture's own handle is used this time, with a document's tag. It must be restored
    // before the test ends, and again only EXPECT checks lie in between.
    comp_->tag = JPM_HANDLE_TAG_PDF_DOCUMENT;
    for (const auto& [name, call] : compress_calls) {
        EXPECT_EQ(-1L, call(nullptr)) << name;
        EXPECT_EQ(-1L, call(comp_)) << name;
    }
    JPM_Handle_Compress_S* comp_slot = comp_;
    EXPECT_EQ(-1L, JPM_Compress_End(&comp_slot));
    // From here on the handle is accepted again, which both the property read below and
    // JPM_Compress_End in TearDown depend on.
    comp_->tag = JPM_HANDLE_TAG_COMPRESS;
    EXPECT_STATUS_OK(JPM_Compress_Get_Property(comp_, JPM_COMPRESS_PROP_WIDTH, &value));
    EXPECT_EQ(0u, value) << "the untagged handle took no setting";
    // Ending a null handle is an error with status -1, unlike free(), which accepts null. TearDown
    // therefore tests its pointers before it calls End.
    JPM_Handle_Compress_S* null_handle = nullptr;
    EXPECT_EQ(-1L, JPM_Compress_End(&null_handle));
    EXPECT_EQ(-1L, JPM_Compress_End(nullptr));
    EXPECT_EQ(-1L,
              JPM_Compress_Start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

// These tests use no fixture, so each handle opened here has to be ended in the test itself.
TEST(HandlesCreate, OpenersCheckTheirArgumentsAndTakeTheFilesClaim) {
    JPM_Handle_PDF_Document_S* handle = nullptr;
    // The missing read callback gives -82, while a missing handle variable gives -1. The handle
    // variable must still be null after the refusal.
    EXPECT_EQ(-82L, JPM_PDF_Document_Start_Ext(&handle, nullptr, nullptr, nullptr, nullptr, nullptr,
                                               nullptr, JPM_PDF_OPEN_TYPE_STANDARD));
    EXPECT_EQ(nullptr, handle);
    EXPECT_EQ(-1L, JPM_PDF_Document_Start_Ext(nullptr, nullptr, nullptr, nullptr, nullptr,
                                              ByteReader::Read, nullptr, 10));
    EXPECT_EQ(-1L, JPM_PDF_Document_Start_Ex(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, 4));

    // An empty document of a chosen conformance.
    handle = NewEmpty(4);
    ASSERT_NE(nullptr, handle);
    // The level is the return value itself, so 0 and above is a level and a negative number an
    // error. That is why this result is compared with a number and not checked with
    // EXPECT_STATUS_OK.
    EXPECT_EQ(4L, JPM_PDF_Document_Get_PDF_A_Conform(handle));
    // Starts with a value that cannot be the right answer, so a call that reports success without
    // writing the count is noticed.
    uint64_t pages = 99;
    EXPECT_STATUS_OK(JPM_PDF_Document_Get_Property(handle, 8070, &pages));
    EXPECT_EQ(0u, pages);
    EXPECT_STATUS_OK(JPM_PDF_Document_End(&handle));
    EXPECT_EQ(nullptr, handle);

    // Files of the PDF/A corpus: conformance 0 takes the file's own claim.
    struct Case {
        const char* file;
        long open_type;
        long conformance;
        long expected;
    };
    // The expected numbers are the library's own level codes, not the PDF/A part: the file
    // claiming 2b gives 5 and the one claiming 2u gives 4. The last row opens the first file again
    // with level 8 requested, and 8 must come back instead of 5.
    const Case cases[] = {
        {"pdfa-corpus/PDF_A-2b/6.2 Graphics/6.2.2 Content streams/"
         "veraPDF test suite 6-2-2-t01-pass-a.pdf",
         10, 0, 5},
        {"pdfa-corpus/PDF_A-2u/6.2 Graphics/6.2.11 Fonts/6.2.11.7 Unicode character maps/"
         "6.2.11.7.2 Level A and Level U conformance/veraPDF test suite 6-2-11-7-2-t01-pass-a.pdf",
         30, 0, 4},
        // A conformance given by the caller wins over the claim.
        {"pdfa-corpus/PDF_A-2b/6.2 Graphics/6.2.2 Content streams/"
         "veraPDF test suite 6-2-2-t01-pass-a.pdf",
         20, 8, 8},
    };
    for (const Case& c : cases) {
        // The reader holds the file's bytes and is passed as the callback parameter. It outlives
        // the opened document, which is exported and ended within the same round.
        ByteReader reader{paperon::test::readFile(paperon::test::testdata(c.file))};
        ASSERT_FALSE(reader.bytes.empty()) << c.file;
        JPM_Handle_PDF_Document_S* opened = nullptr;
        // Start_Ext has a parameter for the open type and Start_Ex one for the conformance, so a
        // row can exercise just one of them. The first two rows go through Start_Ext with types 10
        // and 30; the third goes through Start_Ex, where its open type plays no part.
        if (c.conformance == 0 && c.open_type != 20) {
            ASSERT_STATUS_OK(JPM_PDF_Document_Start_Ext(&opened, nullptr, nullptr, nullptr, nullptr,
                                                        ByteReader::Read, &reader, c.open_type));
        } else {
            ASSERT_STATUS_OK(JPM_PDF_Document_Start_Ex(&opened, nullptr, nullptr, nullptr, nullptr,
                                                       ByteReader::Read, &reader, c.conformance));
        }
        EXPECT_EQ(c.expected, JPM_PDF_Document_Get_PDF_A_Conform(opened)) << c.file;
        uint64_t count = 0;
        EXPECT_STATUS_OK(JPM_PDF_Document_Get_Property(opened, 8070, &count));
        EXPECT_GE(count, 1u);
        // An opened file is exported as recoded.
        const Bytes out = Export(opened);
        const std::string text(out.begin(), out.end());
        EXPECT_NE(std::string::npos, text.find(JPM_PDF_PRODUCER_RECODED)) << c.file;
        EXPECT_STATUS_OK(JPM_PDF_Document_End(&opened));
    }

    // A file that is no PDF fails and leaves no handle.
    ByteReader junk{Bytes(300, 'x')};
    EXPECT_NE(0L, JPM_PDF_Document_Start(&handle, nullptr, nullptr, nullptr, nullptr,
                                         ByteReader::Read, &junk));
    EXPECT_EQ(nullptr, handle);
    // An open type other than 10, 20, 30.
    ByteReader pdf{paperon::test::readFile(paperon::test::testdata(cases[0].file))};
    EXPECT_EQ(-310L, JPM_PDF_Document_Start_Ext(&handle, nullptr, nullptr, nullptr, nullptr,
                                                ByteReader::Read, &pdf, 15));
    EXPECT_EQ(nullptr, handle);
}

// The corpus file's claim rewritten in place (same length): PDF/A-1a turns
// tagging on (the exported file gets MarkInfo and a structure tree, which the
// 2b original has not), a part the library cannot map refuses the file.
TEST(HandlesCreate, ClaimsOfAnOpenedFile) {
    const Bytes original = paperon::test::readFile(
        paperon::test::testdata("pdfa-corpus/PDF_A-2b/6.2 Graphics/6.2.2 Content streams/"
                                "veraPDF test suite 6-2-2-t01-pass-a.pdf"));
    const std::string claim = "pdfaid:part=\"2\" pdfaid:conformance=\"B\"";
    const std::string text(original.begin(), original.end());
    // The search works on the raw file, so it relies on the XMP packet being stored uncompressed.
    // The ASSERT that follows is needed because the offset is used for a memcpy.
    const size_t at = text.find(claim);
    ASSERT_NE(std::string::npos, at);
    struct Case {
        const char* replacement;
        long status;
        long conformance;
        bool tagged;
    };
    // The first row puts back the original text and is the control: status 0, level 5, no
    // structure tree. The level A claims give 1 for part 1 and 6 for part 3, both tagged. Part 7
    // is refused with -335.
    const Case cases[] = {
        {"pdfaid:part=\"2\" pdfaid:conformance=\"B\"", 0, 5, false},
        {"pdfaid:part=\"1\" pdfaid:conformance=\"A\"", 0, 1, true},
        {"pdfaid:part=\"3\" pdfaid:conformance=\"A\"", 0, 6, true},
        {"pdfaid:part=\"7\" pdfaid:conformance=\"B\"", -335, 0, false},
    };
    for (const Case& c : cases) {
        // An equal length keeps each later byte at its place, so the offsets in the
        // cross-reference table and the stream lengths still hold. It also keeps the memcpy from
        // writing past the claim.
        ASSERT_EQ(claim.size(), std::strlen(c.replacement));
        // Each round patches a fresh copy, so one replacement never builds on another and the
        // offset found in the original stays right.
        ByteReader reader{original};
        std::memcpy(reader.bytes.data() + at, c.replacement, claim.size());
        JPM_Handle_PDF_Document_S* handle = nullptr;
        EXPECT_EQ(c.status, JPM_PDF_Document_Start_Ex(&handle, nullptr, nullptr, nullptr, nullptr,
                                                      ByteReader::Read, &reader, 0))
            << c.replacement;
        // A refused file leaves no handle, so the checks that read and export the document must be
        // skipped.
        if (c.status != 0) {
            EXPECT_EQ(nullptr, handle);
            continue;
        }
        EXPECT_EQ(c.conformance, JPM_PDF_Document_Get_PDF_A_Conform(handle)) << c.replacement;
        const Bytes out = Export(handle);
        const std::string written(out.begin(), out.end());
        // The structure tree's key is the visible sign of tagging. Both outcomes are compared, so
        // a tree that appears for the 2b claim fails the test just as a missing one does for level
        // A.
        EXPECT_EQ(c.tagged, written.find("/StructTreeRoot") != std::string::npos) << c.replacement;
        EXPECT_STATUS_OK(JPM_PDF_Document_End(&handle));
    }
}

// Every allocation of making an empty PDF/A-2u handle is refused in turn: the
// creator answers the failure, hands out nothing and leaves nothing behind.
TEST(HandlesCreate, RefusedAllocationsLeaveNothingBehind) {
    bool succeeded = false;
    uint64_t refused = 0;
    // Round n refuses the n-th allocation of the creator. The rounds end when n exceeds what the
    // creator needs and it succeeds. The bound of 5000 keeps the loop finite should success never
    // come, and the check after the loop reports that case.
    for (uint64_t n = 1; n < 5000 && !succeeded; ++n) {
        // A new allocator and memory object for each round keep the counts independent, so blocks
        // lost in one round are not blamed on the next.
        CountingAllocator allocator;
        JPM_Memory_S* memory = nullptr;
        ASSERT_STATUS_OK(JPM_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                        CountingAllocator::free, &allocator));
        // Set after the memory object exists and relative to the calls made so far, so that its
        // own allocations are not the ones refused. If making it took 2 calls, n = 3 refuses call
        // 5, the creator's third.
        allocator.failAt = allocator.calls + n;
        JPM_Handle_PDF_Document_S* handle = nullptr;
        const long status = JPM_PDF_Document_New_Empty(&handle, memory, 4);
        if (status == 0) {
            ASSERT_NE(nullptr, handle);
            EXPECT_EQ(4L, JPM_PDF_Document_Get_PDF_A_Conform(handle));
            EXPECT_STATUS_OK(JPM_PDF_Document_End(&handle));
            succeeded = true;
        } else {
            EXPECT_EQ(nullptr, handle) << "allocation " << n;
            EXPECT_LT(status, 0) << "allocation " << n;
            ++refused;
        }
        // The memory object was passed in and still belongs to the test after the document has
        // ended. It is deleted in both branches, and after the handle whose blocks came from it;
        // only then must the live count be zero.
        EXPECT_STATUS_OK(JPM_Memory_Delete(&memory));
        EXPECT_EQ(0u, allocator.liveBlocks()) << "allocation " << n;
    }
    EXPECT_TRUE(succeeded);
    EXPECT_GT(refused, 20u) << "the handle, its record and the library document all allocate";
}

// Drives reads and writes of the property ids from one table. A status of -3 marks an id that the
// operation does not accept, so several ids can be written but not read and others read but not
// written.
TEST_F(HandlesTest, PropertyTableOfAUsLetterPage) {
    // 850 x 1100 pixels at 100 dpi: a US-letter page.
    SetPage(850, 1100, JPM_COLOURSPACE_SRGB, 100);
    JPM_Handle_PDF_Document_S* document =
        CompressPage(pdfdoc_test::Plain({200, 220, 240}, 850, 1100));
    ASSERT_NE(nullptr, document);
    struct Row {
        long id;
        long get_status;
        uint64_t value;
        long set_status;
    };
    // Page width and height come in thousandths of an inch: 850 pixels at 100 dpi are 8.5 inches,
    // hence 8500 for id 8071, and 1100 pixels give 11000 for 8072. Id 8070 counts the pages and
    // 8073 gives the current page's rotation.
    const Row rows[] = {
        {8001, -3, 0, 0},    {8002, -99, 0, 0},    {8003, -3, 0, 0},  {8070, 0, 1, -3},
        {8071, 0, 8500, -3}, {8072, 0, 11000, -3}, {8073, 0, 0, -3},  {8100, 0, 0, 0},
        {8130, 0, 1, 0},     {8131, 0, 0, 0},      {8000, -3, 0, -3}, {8074, -3, 0, -3},
        {7000, -3, 0, -3},
    };
    for (const Row& r : rows) {
        // Several rows expect 0, so the variable starts with a value that no row expects. A read
        // that succeeds without storing anything then fails the comparison.
        uint64_t value = 12345;
        EXPECT_EQ(r.get_status, JPM_PDF_Document_Get_Property(document, r.id, &value)) << r.id;
        if (r.get_status == 0) {
            EXPECT_EQ(r.value, value) << r.id;
        }
        // Set with the value just read (or 0), so the rows leave the document as it was.
        EXPECT_EQ(r.set_status,
                  JPM_PDF_Document_Set_Property(document, r.id, r.get_status == 0 ? value : 0))
            << r.id;
    }
    uint64_t value = 0;
    // The id is one that was just read successfully, so -2 can only come from the missing result
    // pointer.
    EXPECT_EQ(-2L, JPM_PDF_Document_Get_Property(document, 8071, nullptr));
    // The version limit is PDF 1.4 whatever value is given.
    PDF_Document_S* pdf = nullptr;
    // The engine document is borrowed from the handle, which remains its owner; the test uses it
    // only for the query below and does not end it.
    ASSERT_STATUS_OK(JPM_PDF_Document_Get_Handle(document, &pdf));
    EXPECT_STATUS_OK(JPM_PDF_Document_Set_Property(document, 8004, 7));
    unsigned long limit = 0;
    EXPECT_EQ(0L, PDF_Document_Get_Property(pdf, 111, &limit));
    EXPECT_EQ(4u, limit);
    // The rotation row follows the current page.
    ASSERT_STATUS_OK(JPM_PDF_Document_Rotate_Page(document, 3));
    EXPECT_STATUS_OK(JPM_PDF_Document_Get_Property(document, 8073, &value));
    EXPECT_EQ(3u, value);
    EXPECT_STATUS_OK(JPM_PDF_Document_Get_Page_Rotate(document, &value));
    EXPECT_EQ(3u, value);
    // A page that does not exist: the next page operation tells.
    EXPECT_STATUS_OK(JPM_PDF_Document_Set_Page(document, 5));
    EXPECT_NE(0L, JPM_PDF_Document_Get_Property(document, 8071, &value));
}

// Each refusal case spoils one thing in an otherwise usable call, so the status shows which check
// answered. The cases share two documents, and the checks after the table confirm that refusals
// left both unchanged.
TEST_F(HandlesTest, ForwardersCheckTheirArgumentsFirst) {
    SetPage(300, 200, JPM_COLOURSPACE_SRGB);
    // The plain document has a page and no PDF/A level, while the other has level 4 and no pages.
    // The table plays them against each other as target and source.
    JPM_Handle_PDF_Document_S* plain = CompressPage(pdfdoc_test::Plain({240, 240, 240}));
    ASSERT_NE(nullptr, plain);
    JPM_Handle_PDF_Document_S* pdfa = Track(NewEmpty(4));
    const unsigned char black[3] = {0, 0, 0};
    const JPM_PDF_Watermark_Position position{JPM_PDF_ANCHOR_CENTRE, 1, 0, 0, 10, 10};
    struct Case {
        const char* name;
        long expected;
        std::function<long()> call;
    };
    // The codes follow one scheme: -13 colour space, -8 width, -9 height, -84 missing input
    // callback, -83 missing write callback, -332 and -333 for clashes with PDF/A and -335 for a
    // level change that is not allowed. A few rows expect 0, where there is nothing to do or to
    // convert.
    const Case cases[] = {
        {"plain page into PDF/A", -332,
         [&] { return JPM_PDF_Document_Add_Page(pdfa, plain, 0, 0); }},
        {"text reserved word", -4100,
         [&] {
             // This call differs from the next one in the reserved argument, 1 here and 0 there,
             // as well as in the document. With 0 there, the PDF/A document gets past this check
             // and is refused for its level.
             return JPM_PDF_Document_Set_Page_Text(plain, "x", 0, 0, black, 1, 1, 1, 1, 12, 0, 0,
                                                   100, 0);
         }},
        {"text on PDF/A", -333,
         [&] {
             return JPM_PDF_Document_Set_Page_Text(pdfa, "x", 0, 0, black, 1, 0, 1, 1, 12, 0, 0,
                                                   100, 0);
         }},
        {"preview bitonal", -13,
         [&] {
             return JPM_PDF_Document_Add_Page_Preview(plain, 20, IgnoreStampLine, nullptr, 4, 4);
         }},
        {"preview width 0", -8,
         [&] {
             return JPM_PDF_Document_Add_Page_Preview(plain, 30, IgnoreStampLine, nullptr, 0, 4);
         }},
        {"preview height 0", -9,
         [&] {
             return JPM_PDF_Document_Add_Page_Preview(plain, 30, IgnoreStampLine, nullptr, 4, 0);
         }},
        {"preview no callback", -84,
         [&] { return JPM_PDF_Document_Add_Page_Preview(plain, 30, nullptr, nullptr, 4, 4); }},
        {"stamp current page bitonal", -13,
         [&] {
             // Colour space 20 is refused for the current page's stamp and for the preview, but
             // Add_Watermark accepts it: the rows below pass 20 and get as far as the width and
             // height checks.
             return JPM_PDF_Document_Add_Watermark_To_Current_Page(plain, 20, IgnoreStampLine,
                                                                   nullptr, 0, 4, 4, &position);
         }},
        {"stamp colour space 50", -13,
         [&] {
             return JPM_PDF_Document_Add_Watermark(plain, 50, IgnoreStampLine, nullptr, 0, 4, 4,
                                                   &position);
         }},
        {"stamp width 0", -8,
         [&] {
             return JPM_PDF_Document_Add_Watermark(plain, 20, IgnoreStampLine, nullptr, 0, 0, 4,
                                                   &position);
         }},
        {"stamp height 0", -9,
         [&] {
             return JPM_PDF_Document_Add_Watermark(plain, 20, IgnoreStampLine, nullptr, 0, 4, 0,
                                                   &position);
         }},
        {"stamp no callback", -84,
         [&] {
             return JPM_PDF_Document_Add_Watermark(plain, 40, nullptr, nullptr, 0, 4, 4, &position);
         }},
        {"export no callback", -83,
         [&] { return JPM_PDF_Document_Export_Document_Ex(plain, nullptr, nullptr, 0); }},
        {"PDF/A 4 to 3", -335, [&] { return JPM_PDF_Document_Set_PDF_A_Conform(pdfa, 3); }},
        {"PDF/A 0 to 2", -335, [&] { return JPM_PDF_Document_Set_PDF_A_Conform(plain, 2); }},
        {"page property 104", -99, [&] { return JPM_PDF_Document_Set_Page_Property(plain, 104); }},
        {"page property 105", -3, [&] { return JPM_PDF_Document_Set_Page_Property(plain, 105); }},
        {"CMYK, target without PDF/A", 0,
         [&] { return JPM_PDF_Document_Replace_CMYK_Intent(plain, pdfa); }},
        {"CMYK, source without PDF/A", -332,
         [&] { return JPM_PDF_Document_Replace_CMYK_Intent(pdfa, plain); }},
        {"unset without PDF/A", 0, [&] { return JPM_PDF_Document_Unset_PDF_A_Conform(plain); }},
    };
    // The rows run in table order on the same two documents, so a row that changed one of them
    // would disturb the rows after it.
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.call()) << c.name;
    EXPECT_EQ(4L, JPM_PDF_Document_Get_PDF_A_Conform(pdfa)) << "a refused change changes nothing";
    EXPECT_EQ(0L, JPM_PDF_Document_Get_PDF_A_Conform(plain));
    uint64_t pages = 9;
    EXPECT_STATUS_OK(JPM_PDF_Document_Get_Property(pdfa, 8070, &pages));
    EXPECT_EQ(0u, pages) << "the refused page was not copied";

    // Allowed changes: 4 to 7 and on to 8; the claim is written into the XMP.
    EXPECT_STATUS_OK(JPM_PDF_Document_Set_PDF_A_Conform(pdfa, 7));
    EXPECT_EQ(7L, JPM_PDF_Document_Get_PDF_A_Conform(pdfa));
    // Removing the level brings the answer back to 0, the same as for a document that had none.
    // The plain document in the table shows that the call also succeeds when there is nothing to
    // remove.
    EXPECT_STATUS_OK(JPM_PDF_Document_Unset_PDF_A_Conform(pdfa));
    EXPECT_EQ(0L, JPM_PDF_Document_Get_PDF_A_Conform(pdfa));
}

// Covers the argument checks first on a handle without a page size, then on one with a size, and
// finally the exchange of the external cache. The order matters because settings stay on the
// handle.
TEST_F(HandlesTest, CompressionSettersAndRouteFailures) {
    uint64_t value = 0;
    const JPM_DPM_Resolution resolution = {300, 1, 0, 300, 1, 0};
    // A non-null address that is not a document and is never dereferenced. It makes visible that a
    // failed page call sets the result to null, which a variable that began as null could not
    // show.
    JPM_Handle_PDF_Document_S* document = reinterpret_cast<JPM_Handle_PDF_Document_S*>(&value);
    struct Case {
        const char* name;
        long expected;
        std::function<long()> call;
    };
    // The handle has no width yet, which reveals the order of the checks. A missing input gives
    // -84 and a missing output -85 before the width is looked at; only a page call with its
    // callbacks in place reaches -8. None of the rows may return -1234, as that would mean rows
    // were read.
    const std::vector<Case> before_page = {
        {"id not accepted", -3, [&] { return JPM_Compress_Set_Property(comp_, 7000, 1); }},
        {"read-only id", -3, [&] { return JPM_Compress_Set_Property(comp_, 8400, 10); }},
        {"null result before the id", -2,
         [&] { return JPM_Compress_Get_Property(comp_, 7000, nullptr); }},
        {"get id not accepted", -3, [&] { return JPM_Compress_Get_Property(comp_, 8500, &value); }},
        {"null resolution", -2, [&] { return JPM_Compress_Set_Resolution(comp_, nullptr, 0); }},
        {"resolution kind 2", -15,
         [&] { return JPM_Compress_Set_Resolution(comp_, &resolution, 2); }},
        {"PDF/A 0", -335, [&] { return JPM_PDF_Compress_Set_PDF_A_Conform_Ex(comp_, 0); }},
        {"PDF/A 9", -335, [&] { return JPM_PDF_Compress_Set_PDF_A_Conform_Ex(comp_, 9); }},
        {"null profile", -2, [&] { return JPM_Compress_Set_ICC(comp_, nullptr, 10); }},
        {"fax without callback", -83,
         [&] { return JPM_Compress_Set_Bitonal_Fax_Callbacks(comp_, nullptr, nullptr); }},
        {"cache without write", -83,
         [&] {
             return JPM_Compress_Use_External_Cache(comp_, nullptr, nullptr, ByteReader::Read,
                                                    nullptr);
         }},
        {"cache without read", -82,
         [&] {
             return JPM_Compress_Use_External_Cache(comp_, CollectWrite, nullptr, nullptr, nullptr);
         }},
        {"page without input", -84,
         [&] {
             return JPM_PDF_Compress_Page(comp_, nullptr, nullptr, nullptr, nullptr, &document);
         }},
        {"page before the width", -8,
         [&] {
             return JPM_PDF_Compress_Page(comp_, FailingRows, nullptr, nullptr, nullptr, &document);
         }},
        {"image without input", -84,
         [&] {
             return JPM_Compress_Image(comp_, nullptr, nullptr, nullptr, nullptr, CollectWrite,
                                       nullptr, nullptr, nullptr, nullptr, nullptr);
         }},
        {"image without any output", -85,
         [&] {
             return JPM_Compress_Image(comp_, FailingRows, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr);
         }},
        {"segmentation without any output", -85,
         [&] {
             return JPM_Compress_Segment_Page(comp_, FailingRows, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
         }},
    };
    // Must run before the first SetPage below, because the row that expects -8 needs the width to
    // be unset.
    for (const Case& c : before_page) EXPECT_EQ(c.expected, c.call()) << c.name;
    EXPECT_EQ(nullptr, document) << "a failed page hands out no document";
    // The refused PDF/A levels left the JPEG 2000 coders alone (PDF/A-1 would not).
    EXPECT_STATUS_OK(JPM_Compress_Get_Property(comp_, JPM_COMPRESS_PROP_BACKGROUND_CODER, &value));
    EXPECT_EQ(static_cast<uint64_t>(JPM_CODER_JPEG2000), value);
    // The same property is read before and after, so the change from JPEG 2000 to JPEG is tied to
    // this call.
    EXPECT_STATUS_OK(JPM_PDF_Compress_Set_PDF_A_Conform(comp_));
    EXPECT_STATUS_OK(JPM_Compress_Get_Property(comp_, JPM_COMPRESS_PROP_BACKGROUND_CODER, &value));
    EXPECT_EQ(static_cast<uint64_t>(JPM_CODER_JPEG), value) << "PDF/A-1b codes with JPEG";

    // A bitonal page keeps only the mask: a background callback alone is -85.
    SetPage(64, 48, JPM_COLOURSPACE_BITONAL);
    // The page has 48 rows, enough to reach the failing row 40. A result of -85 and not -1234
    // therefore shows that the outputs are checked before any input is coded.
    EXPECT_EQ(-85L, JPM_Compress_Image(comp_, FailingRows, nullptr, nullptr, nullptr, CollectWrite,
                                       nullptr, CollectWrite, nullptr, nullptr, nullptr));
    // Segmentation mode 4 has no mask and no foreground.
    SetPage(64, 48, JPM_COLOURSPACE_SRGB);
    ASSERT_STATUS_OK(JPM_Compress_Set_Property(comp_, JPM_COMPRESS_PROP_SEGMENTATION_MODE, 4));
    // Two callbacks are given, but the first output pair, the background's, is null. The others
    // belong to layers that mode 4 does not produce, so the call counts as having no output at
    // all.
    EXPECT_EQ(-85L,
              JPM_Compress_Segment_Page(comp_, FailingRows, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, IgnoreLine, nullptr, IgnoreLine, nullptr));
    EXPECT_EQ(-85L, JPM_Compress_Image(comp_, FailingRows, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, CollectWrite, nullptr, CollectWrite, nullptr));

    // The external cache is swapped in twice; the old objects go, nothing leaks.
    ByteWriter store;
    ASSERT_STATUS_OK(
        JPM_Compress_Use_External_Cache(comp_, CollectWrite, &store, ByteReader::Read, nullptr));
    // The handle's own field is read directly, as the public functions offer no view of the cache
    // object.
    JPM_External_Cache_S* first = comp_->cache;
    ASSERT_NE(nullptr, first);
    ASSERT_STATUS_OK(
        JPM_Compress_Use_External_Cache(comp_, CollectWrite, &store, ByteReader::Read, nullptr));
    EXPECT_NE(nullptr, comp_->cache);
    // A refused allocation while making the new objects keeps the old ones.
    JPM_External_Cache_S* kept = comp_->cache;
    // Refuses the first, second and third allocation of the exchange in turn, counted from the
    // calls made so far. Each gives -72 with the same cache still in the handle, so the old
    // objects may be released only once the new ones are complete.
    for (int n = 1; n <= 3; ++n) {
        allocator_.failAt = allocator_.calls + n;
        EXPECT_EQ(-72L, JPM_Compress_Use_External_Cache(comp_, CollectWrite, &store,
                                                        ByteReader::Read, nullptr))
            << n;
        EXPECT_EQ(kept, comp_->cache) << n;
    }
    // Switches the refusals off so that ending the handle in TearDown is not affected.
    allocator_.failAt = 0;
}

// A page whose input fails half way: the failure comes back, no document,
// the record's boxes are freed, and the next page on the handle works.
TEST_F(HandlesTest, AFailedPageLeavesTheHandleUsable) {
    SetPage(300, 200, JPM_COLOURSPACE_SRGB);
    JPM_Handle_PDF_Document_S* document = nullptr;
    // The page has 200 rows, so the callback accepts 40 of them before it fails. Coding has begun
    // by then, and the cleanup under test has work to do.
    EXPECT_EQ(-1234L,
              JPM_PDF_Compress_Page(comp_, FailingRows, nullptr, nullptr, nullptr, &document));
    EXPECT_EQ(nullptr, document);
    // The result pointers that are not wanted are passed as null. The two records remain the
    // property of the compression handle and are only looked at.
    JPM_Layer_Props_S *background = nullptr, *mask = nullptr;
    ASSERT_STATUS_OK(JPM_PDF_Props_Compress_Get_Page_Boxes(comp_->properties, &background, nullptr,
                                                           &mask, nullptr, nullptr));
    // The boxes belong to the failed page. A pointer left here after they were freed would be
    // picked up by the next page on this handle.
    EXPECT_EQ(nullptr, background->box);
    EXPECT_EQ(nullptr, mask->box);
    // No setting is repeated before this call, so it also shows that the size, colour space and
    // resolution survive a failed page.
    JPM_Handle_PDF_Document_S* page = CompressPage(pdfdoc_test::Plain({250, 250, 250}));
    ASSERT_NE(nullptr, page);
    uint64_t count = 0;
    EXPECT_STATUS_OK(JPM_PDF_Document_Get_Property(page, 8070, &count));
    EXPECT_EQ(1u, count);
}

// The T.6 copy of the mask serves one page; a bitonal T.6 codestream recoded
// gives the same mask codestream as coding the page directly.
TEST_F(HandlesTest, FaxCopyForOnePageAndBitonalRecode) {
    const int width = 200, height = 120;
    // One byte per pixel, 0 for the ground and 255 for the letters. The strokes give the coder
    // real runs to work on, so the comparison of codestreams below is not one of blank pages.
    cv::Mat page(height, width, CV_8UC1, cv::Scalar(0));
    cv::putText(page, "T6", cv::Point(20, 90), cv::FONT_HERSHEY_SIMPLEX, 3, cv::Scalar(255), 8);
    SetPage(width, height, JPM_COLOURSPACE_BITONAL);
    ASSERT_STATUS_OK(JPM_Compress_Set_Property(comp_, JPM_COMPRESS_PROP_BITS, 1));
    // The value 3 selects T.6 for the mask, and the same 3 names the input's coder in the calls of
    // JPM_Recode_Image below.
    ASSERT_STATUS_OK(JPM_Compress_Set_Property(comp_, JPM_COMPRESS_PROP_MASK_CODER, 3));
    ImageRows rows{&page};
    ByteWriter direct;
    // Only the third output pair, the mask's, is given. It is the one layer a bitonal page keeps,
    // so this is enough to avoid -85.
    ASSERT_STATUS_OK(JPM_Compress_Image(comp_, ImageRows::Line, &rows, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, CollectWrite, &direct));
    ASSERT_FALSE(direct.bytes.empty());
    ByteWriter recoded;
    // The recoder takes its page size and mask coder from the handle, which still has the settings
    // of the direct coding. Equal settings and a lossless input are what make an exact comparison
    // of the bytes possible.
    ASSERT_STATUS_OK(JPM_Recode_Image(comp_, 3, direct.bytes.data(),
                                      direct.bytes.data() + direct.bytes.size(), nullptr, nullptr,
                                      nullptr, nullptr, CollectWrite, &recoded));
    EXPECT_EQ(direct.bytes, recoded.bytes);

    // The fax sink gets the mask of the next PDF page only.
    SetPage(300, 200, JPM_COLOURSPACE_SRGB);
    ASSERT_STATUS_OK(JPM_Compress_Set_Property(comp_, JPM_COMPRESS_PROP_MASK_CODER, 8));
    ByteWriter fax;
    ASSERT_STATUS_OK(JPM_Compress_Set_Bitonal_Fax_Callbacks(comp_, CollectWrite, &fax));
    ASSERT_NE(nullptr, CompressPage(pdfdoc_test::Plain({250, 250, 250})));
    const size_t first = fax.bytes.size();
    EXPECT_GT(first, 0u);
    // Emptied between the two pages, so that anything the second page sent to the sink would show.
    fax.bytes.clear();
    ASSERT_NE(nullptr, CompressPage(pdfdoc_test::Plain({250, 250, 250})));
    EXPECT_TRUE(fax.bytes.empty()) << "the sink served one page";

    // A page whose decoded size overflows is refused before any allocation.
    ASSERT_STATUS_OK(JPM_Compress_Set_Property(comp_, JPM_COMPRESS_PROP_WIDTH, 1ull << 33));
    ASSERT_STATUS_OK(JPM_Compress_Set_Property(comp_, JPM_COMPRESS_PROP_HEIGHT, 1ull << 33));
    EXPECT_EQ(-8L, JPM_Recode_Image(comp_, 3, direct.bytes.data(),
                                    direct.bytes.data() + direct.bytes.size(), nullptr, nullptr,
                                    nullptr, nullptr, CollectWrite, &recoded));
}

// A real scan through the handle into a PDF/A-2u document with two pages,
// read back by qpdf, pdfimages, pdfinfo.
TEST_F(HandlesTest, RealScanPagesExportedThroughTheHandle) {
    const cv::Mat scan = pdfdoc_test::Scan("dev07_huckfinn_c02-22.jpg", 600, 700);
    ASSERT_FALSE(scan.empty());
    // Must come before the page is coded: the page's document takes its level from the handle, and
    // a page without a level is refused by a PDF/A target with -332.
    ASSERT_STATUS_OK(JPM_PDF_Compress_Set_PDF_A_Conform_Ex(comp_, 4));
    SetPage(scan.cols, scan.rows, JPM_COLOURSPACE_SRGB, 200);
    JPM_Handle_PDF_Document_S* page = CompressPage(scan);
    ASSERT_NE(nullptr, page);
    EXPECT_EQ(4L, JPM_PDF_Document_Get_PDF_A_Conform(page));
    uint64_t width = 0;
    EXPECT_STATUS_OK(JPM_PDF_Document_Get_Property(page, 8071, &width));
    EXPECT_EQ(3000u, width);  // 600 pixels at 200 dpi

    JPM_Handle_PDF_Document_S* document = Track(NewEmpty(4));
    // The same page goes in twice, with the last argument moving from 0 to 1 for the second copy.
    // The source document keeps its page and is still ended on its own by TearDown.
    ASSERT_STATUS_OK(JPM_PDF_Document_Add_Page(document, page, 0, 0));
    ASSERT_STATUS_OK(JPM_PDF_Document_Add_Page(document, page, 0, 1));
    const Bytes bytes = Export(document);
    // Holds the exported file for the three tools below, so it has to stay in scope until the last
    // of them has run.
    paperon::test::ScopedTempDir dir;
    const std::string file = dir.file("two.pdf");
    paperon::test::writeFile(file, bytes);
    pdfdoc_test::RunTool("qpdf --check '" + file + "'");
    const std::string images = pdfdoc_test::RunTool("pdfimages -list '" + file + "'");
    // The default mask coder is T.6, which PDF carries as CCITTFax.
    EXPECT_EQ(2, [&] {
        int n = 0;
        // Each search starts one byte after the last hit, so the loop counts the lines' coder
        // names until none is left. Two pages with one mask each must give 2.
        for (size_t at = images.find("ccitt"); at != std::string::npos;
             at = images.find("ccitt", at + 1))
            ++n;
        return n;
    }()) << images;
    EXPECT_NE(std::string::npos, images.find("smask")) << images;
    // The level here is 4, not PDF/A-1b, so the handle's JPEG 2000 default is still in force and
    // the tool lists jpx images.
    EXPECT_NE(std::string::npos, images.find("jpx")) << images;
    const std::string info = pdfdoc_test::RunTool("pdfinfo '" + file + "'");
    // The label and the macro join into one string at compile time. The blanks between label and
    // value copy the column layout of pdfinfo and have to match it exactly.
    EXPECT_NE(std::string::npos, info.find("Producer:        " JPM_PDF_PRODUCER)) << info;
    EXPECT_NE(std::string::npos, info.find("Pages:           2")) << info;
    // The size in points confirms the resolution through an independent reader: 600 / 200 * 72 =
    // 216 and 700 / 200 * 72 = 252.
    EXPECT_NE(std::string::npos, info.find("216 x 252 pts")) << info;
}

}  // namespace
