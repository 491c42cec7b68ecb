// The page decoding driver through JB2_Document_Decompress_Page: striped
// pages of known and unknown height against libjbig2dec, rectangles cut from
// the page, scale and rectangle checks, decoding once per page selection,
// the output callback's veto, every tolerance bit, damaged or truncated
// files that fail cleanly, and pages bounded by the bytes they take.
#include <gtest/gtest.h>

#include "region_page_helper.h"
#include "test_support.h"
// Last: the C header of libjbig2dec.
#include "jbig2dec_oracle.h"

namespace page_decoder_test {

using namespace jbig2test;

namespace {

const GenericParams kTemplate0 = {0, false, true, nominalAt(0)};
const GenericParams kTemplate2Tp = {2, true, true, nominalAt(2)};

bool hasReport(const ApiPage& p, const std::string& text) {
    return std::find(p.reports.begin(), p.reports.end(), text) != p.reports.end();
}

bool received(const ApiPage& p, const std::string& text, long level) {
    return std::find(p.messages.begin(), p.messages.end(), std::make_pair(text, level)) !=
           p.messages.end();
}

const char* firstReport(const ApiPage& p) {
    return p.reports.empty() ? "" : p.reports.front().c_str();
}

// Three stripes of 16 rows with regions in each, one reaching past the right edge.
Bytes stripedFile(bool unknownHeight) {
    SegmentWriter w;
    w.page(70, unknownHeight ? 0xFFFFFFFF : 48, 0, 0x8000 | 16);
    w.add(38, genericRegionData(makePage(40, 16, 1), 3, 0, kTemplate0));
    w.endOfStripe(15);
    w.add(38, genericRegionData(makePage(50, 10, 2), 40, 18, kTemplate2Tp));
    w.endOfStripe(31);
    w.add(38, genericRegionData(makePage(70, 16, 3), 0, 32, kTemplate0));
    w.endOfStripe(47);
    return w.finish();
}

// Regions on every side of a 50 x 40 page, partly or wholly off it.
Bytes clippedFile() {
    SegmentWriter w;
    w.page(50, 40);
    w.add(38, genericRegionData(makePage(30, 12, 4), 35, 2, kTemplate0));     // past the right
    w.add(38, genericRegionData(makePage(20, 20, 5), 10, 30, kTemplate2Tp));  // past the bottom
    w.add(38, genericRegionData(makePage(8, 8, 6), 50, 5, kTemplate0));       // wholly right of it
    w.add(38, genericRegionData(makePage(9, 9, 7), 0, 0, kTemplate0));
    return w.finish();
}

Bitmap crop(const Bitmap& page, uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1) {
    Bitmap out(x1 - x0, y1 - y0);
    for (uint64_t y = y0; y < y1; ++y)
        for (uint64_t x = x0; x < x1; ++x)
            if (page.get(static_cast<int64_t>(x), static_cast<int64_t>(y))) out.set(x - x0, y - y0);
    return out;
}

// One document kept open across calls, to see what a second call decodes.
class OpenDocument {
  public:
    explicit OpenDocument(const Bytes& file) {
        source_.bytes = file;
        status = JB2_Document_Start(&document_, CountingAllocator::alloc, &allocator_,
                                    CountingAllocator::free, &allocator_, ByteSource::read,
                                    &source_, Messages::callback, &messages);
    }
    ~OpenDocument() {
        if (document_) {
            EXPECT_EQ(0, JB2_Document_End(&document_));
        }
        EXPECT_EQ(0u, allocator_.liveBlocks());
    }
    // Rows delivered with the whole page rectangle; the status of the call.
    long decode(unsigned long* rows,
                long (*output)(const unsigned char*, unsigned long, unsigned long, unsigned long,
                               void*) = countRow) {
        *rows = 0;
        return JB2_Document_Decompress_Page(document_, 1, 1, output, rows, 0, 0, 0, 0);
    }
    size_t count(const std::string& text) const {
        auto t = messages.texts();
        return static_cast<size_t>(std::count(t.begin(), t.end(), text));
    }
    static long countRow(const unsigned char*, unsigned long, unsigned long, unsigned long,
                         void* p) {
        ++*static_cast<unsigned long*>(p);
        return 0;
    }
    JB2_Handle_Document handle() { return document_; }
    long status = -1;
    Messages messages;

  private:
    CountingAllocator allocator_;
    ByteSource source_;
    JB2_Handle_Document document_ = nullptr;
};

const std::string kEofWarning = "End of file segment found before end of page for page 0!";
const std::string kUnknownWarning = "Ignoring unknown segment type (33)!";

}  // namespace

TEST(PageDecoder, StripedAndClippedPagesMatchTheOracle) {
    const std::pair<const char*, Bytes> files[] = {
        {"striped, known height", stripedFile(false)},
        {"striped, unknown height", stripedFile(true)},
        {"regions off every side", clippedFile()},
    };
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        ApiPage ours = decodePageWithApi(file);
        ASSERT_EQ(0, ours.status) << firstReport(ours);
        Bitmap theirs = decodeWithLibjbig2dec(file);
        ASSERT_EQ(theirs.width, ours.page.width);
        ASSERT_EQ(theirs.height, ours.page.height);
        EXPECT_EQ(ours.page.height, ours.rowsDelivered);
        EXPECT_TRUE(theirs.rows == ours.page.rows) << "differs from libjbig2dec";
    }
}

TEST(PageDecoder, RectanglesAreCutFromThePage) {
    Bytes file = clippedFile();
    ApiPage whole = decodePageWithApi(file);
    ASSERT_EQ(0, whole.status);
    struct Rect {
        unsigned long x0, x1, y0, y1;
    };
    // Byte-aligned and not, one pixel wide, the last column, whole rows.
    const Rect rects[] = {{3, 12, 5, 7},  {0, 50, 10, 11}, {8, 16, 0, 40}, {49, 50, 0, 40},
                          {13, 14, 3, 4}, {7, 49, 1, 39},  {0, 1, 39, 40}};
    for (const Rect& r : rects) {
        SCOPED_TRACE(std::to_string(r.x0) + "," + std::to_string(r.x1) + "," +
                     std::to_string(r.y0) + "," + std::to_string(r.y1));
        ApiPage cut = decodePageWithApi(file, {.x0 = r.x0, .x1 = r.x1, .y0 = r.y0, .y1 = r.y1});
        ASSERT_EQ(0, cut.status) << firstReport(cut);
        EXPECT_EQ(r.y1 - r.y0, cut.rowsDelivered);
        EXPECT_TRUE(crop(whole.page, r.x0, r.x1, r.y0, r.y1).rows == cut.page.rows);
    }
}

TEST(PageDecoder, RectangleBitsPastItsWidthAreZero) {
    SegmentWriter w;
    w.page(16, 8, 0x04);  // black default pixels
    Bytes file = w.finish();
    struct Seen {
        std::vector<Bytes> rows;
        static long keep(const unsigned char* row, unsigned long, unsigned long width,
                         unsigned long, void* p) {
            static_cast<Seen*>(p)->rows.emplace_back(row, row + (width + 7) / 8);
            return 0;
        }
    } seen;
    OpenDocument doc(file);
    ASSERT_EQ(0, doc.status);
    ASSERT_EQ(0, JB2_Document_Decompress_Page(doc.handle(), 1, 1, Seen::keep, &seen, 3, 12, 5, 7));
    ASSERT_EQ(2u, seen.rows.size());
    for (const Bytes& row : seen.rows) EXPECT_EQ((Bytes{0xFF, 0x80}), row);
}

TEST(PageDecoder, ScaleAndRectangleChecks) {
    Bytes file = clippedFile();
    struct Case {
        const char* name;
        ApiRequest request;
        long status;
        const char* report;
    };
    const Case cases[] = {
        {"1 over 2",
         {.scaleUp = 1, .scaleDown = 2},
         -22,
         "Scaling is not currently supported during decompression!"},
        {"scale down 0",
         {.scaleUp = 1, .scaleDown = 0},
         -22,
         "Scaling down factor may not be set to 0!"},
        {"scale up 0",
         {.scaleUp = 0, .scaleDown = 1},
         -22,
         "Scaling up factor may not be set to 0!"},
        {"3 over 3", {.scaleUp = 3, .scaleDown = 3}, 0, nullptr},
        {"rows without columns", {.y0 = 1, .y1 = 2}, -22, "Invalid decompress region!"},
        {"wider than the page",
         {.x0 = 0, .x1 = 51, .y0 = 0, .y1 = 1},
         -22,
         "Invalid decompress region!"},
        {"empty", {.x0 = 4, .x1 = 4, .y0 = 0, .y1 = 1}, -22, "Invalid decompress region!"},
        {"below the page",
         {.x0 = 0, .x1 = 1, .y0 = 40, .y1 = 41},
         -22,
         "Invalid decompress region!"},
    };
    ApiPage whole = decodePageWithApi(file);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ApiPage p = decodePageWithApi(file, k.request);
        EXPECT_EQ(k.status, p.status);
        if (k.report) {
            EXPECT_TRUE(hasReport(p, k.report)) << firstReport(p);
            EXPECT_EQ(0u, p.rowsDelivered);
        } else {
            EXPECT_TRUE(whole.page.rows == p.page.rows);
        }
    }
}

TEST(PageDecoder, PagesWithoutRegionsShowTheirDefaultPixel) {
    for (unsigned char flags : {0x00, 0x04}) {
        SegmentWriter w;
        w.page(21, 5, flags);
        ApiPage p = decodePageWithApi(w.finish());
        ASSERT_EQ(0, p.status);
        // Three bytes a row; the helper keeps the five pixels of the last one.
        Bytes row = flags ? Bytes{0xFF, 0xFF, 0xF8} : Bytes{0, 0, 0};
        for (uint64_t y = 0; y < 5; ++y)
            EXPECT_EQ(row, Bytes(p.page.row(y), p.page.row(y) + 3)) << int{flags};
    }
}

TEST(PageDecoder, EachPageIsDecodedOncePerSelection) {
    // The unknown segment inside page 0 gives one warning per decoding.
    SegmentWriter w;
    w.page(30, 10);
    w.add(38, genericRegionData(makePage(30, 10, 8), 0, 0, kTemplate0));
    w.add(33, {});
    w.add(49, {});
    w.page(20, 6, 0, 0, 2);
    w.add(38, genericRegionData(makePage(20, 6, 9), 0, 0, kTemplate0), 0xFFFFFFFE, 2);
    w.add(49, {}, 0xFFFFFFFE, 2);
    OpenDocument doc(w.bytes());
    ASSERT_EQ(0, doc.status);
    ASSERT_EQ(0, JB2_Document_Set_Property(doc.handle(), JB2_PROP_DOCUMENT_TOLERANCE, 0x02));
    unsigned long rows = 0;
    ASSERT_EQ(0, doc.decode(&rows));
    EXPECT_EQ(10u, rows);
    EXPECT_EQ(1u, doc.count(kUnknownWarning));
    ASSERT_EQ(0, JB2_Document_Set_Page(doc.handle(), 0));
    ASSERT_EQ(0, doc.decode(&rows));
    EXPECT_EQ(1u, doc.count(kUnknownWarning)) << "the same page is not decoded again";
    ASSERT_EQ(0, JB2_Document_Set_Page(doc.handle(), 1));
    ASSERT_EQ(0, doc.decode(&rows));
    EXPECT_EQ(6u, rows);
    ASSERT_EQ(0, JB2_Document_Set_Page(doc.handle(), 0));
    ASSERT_EQ(0, doc.decode(&rows));
    EXPECT_EQ(2u, doc.count(kUnknownWarning)) << "coming back decodes again";
}

TEST(PageDecoder, OutputCallbackEndsTheCallButKeepsThePage) {
    SegmentWriter w;
    w.page(30, 10);
    w.add(51, {});
    w.add(49, {});
    OpenDocument doc(w.bytes());
    ASSERT_EQ(0, doc.status);
    unsigned long rows = 0;
    auto refuse = [](const unsigned char*, unsigned long, unsigned long, unsigned long,
                     void* p) -> long {
        ++*static_cast<unsigned long*>(p);
        return 7;
    };
    EXPECT_EQ(7, doc.decode(&rows, refuse));
    EXPECT_EQ(1u, rows);
    EXPECT_EQ(1u, doc.count("Error code 7 returned by output callback function!"));
    EXPECT_EQ(0, doc.decode(&rows));
    EXPECT_EQ(10u, rows);
    EXPECT_EQ(1u, doc.count(kEofWarning)) << "the page stayed decoded";
}

TEST(PageDecoder, ToleranceBits) {
    Bitmap region = makePage(20, 10, 10);
    Bytes good = genericRegionData(region, 2, 3, kTemplate0);
    Bytes badOperator = genericRegionData(region, 0, 0, kTemplate0, 7);
    Bytes refinement = regionHeader(8, 8, 0, 0, 0);
    refinement.insert(refinement.end(), {0, 0xFF, 0xAC});
    Bytes other = genericRegionData(makePage(12, 6, 12), 25, 12, kTemplate2Tp);
    // The faulty segment between two good regions.
    auto pageWith = [&](unsigned char type, const Bytes& data) {
        SegmentWriter w;
        w.page(40, 20);
        w.add(38, other);
        w.add(type, data);
        w.add(38, good);
        return w.finish();
    };
    SegmentWriter both, first;
    both.page(40, 20);
    both.add(38, other);
    both.add(38, good);
    first.page(40, 20);
    first.add(38, other);
    ApiPage reference = decodePageWithApi(both.finish());
    ApiPage referenceA = decodePageWithApi(first.finish());
    ASSERT_EQ(0, reference.status);
    ASSERT_EQ(0, referenceA.status);
    struct Case {
        const char* name;
        Bytes file;
        unsigned long tolerance;
        long status;
        const char* error;    // level 91
        const char* warning;  // level 11
        bool readsOn = true;  // the file is read past the faulty segment
    };
    const Case cases[] = {
        {"end of file inside the page", pageWith(51, {}), 0, -14, kEofWarning.c_str(), nullptr},
        {"end of file inside the page", pageWith(51, {}), 0x01, 0, nullptr, kEofWarning.c_str(),
         false},
        {"unknown segment type", pageWith(33, {1, 2, 3}), 0, -19, "Unknown segment type (33)!",
         nullptr},
        {"unknown segment type", pageWith(33, {1, 2, 3}), 0x02, 0, nullptr,
         "Ignoring unknown segment type (33)!"},
        {"refinement region", pageWith(42, refinement), 0x01, -22,
         "Segment 2 is a generic refinement region, which this decoder does not support!",
         "Unsupported generic region segment!"},
        {"refinement region", pageWith(42, refinement), 0x02, 0, nullptr, nullptr},
        {"region operator 7", pageWith(38, badOperator), 0x01, -19, "Invalid region segment flags!",
         nullptr},
        {"region operator 7", pageWith(38, badOperator), 0x10, 0, nullptr,
         "Segment Decoding Error!"},
        {"truncated region", pageWith(38, Bytes(good.begin(), good.begin() + 24)), 0x00, -19,
         nullptr, nullptr},
        {"truncated region", pageWith(38, Bytes(good.begin(), good.begin() + 24)), 0x10, 0, nullptr,
         "continue..."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name) + " under " + std::to_string(k.tolerance));
        ApiPage p = decodePageWithApi(k.file, {.tolerance = k.tolerance});
        EXPECT_EQ(k.status, p.status) << firstReport(p);
        if (k.error) {
            EXPECT_TRUE(received(p, k.error, JB2_MESSAGE_ERROR) || hasReport(p, k.error))
                << ::testing::PrintToString(p.reports);
        }
        if (k.warning) {
            EXPECT_TRUE(received(p, k.warning, JB2_MESSAGE_WARNING));
        }
        // A skipped segment leaves the rest of the page as it would be without
        // it; reading stops at an end-of-file segment, so what follows is gone.
        if (k.status == 0) {
            const ApiPage& expected = k.readsOn ? reference : referenceA;
            EXPECT_TRUE(expected.page.rows == p.page.rows);
        }
    }
}

// A region whose data the file cuts short: a corpus file of eight regions on
// one page (libjbig2dec decodes it exactly) with the last one's data length,
// a halftone region's, set to 16,777,218 (so the end of page is swallowed
// too), and the same file cut inside that region's data. libjbig2dec never
// decodes a segment whose data has not all arrived, and shows the page of the
// regions before it; we refuse the page, or with tolerance 0x10 skip the
// region with a warning and give the peer's page.
TEST(PageDecoder, RegionCutShortIsRefusedOrSkippedAsThePeerDoes) {
    const Bytes whole = paperon::test::readFile(
        paperon::test::testdata("jbig2-streams/bitmap-composite-or-xor-replace-halftone.jbig2"));
    ASSERT_EQ(1134u, whole.size());
    ASSERT_EQ(9, whole[951]) << "the header of segment 9 starts at 948";
    ASSERT_EQ(163, whole[959]) << "its data length";
    Bytes longer = whole;
    const uint32_t declared = 16777218;
    for (int k = 0; k < 4; ++k)
        longer[956 + static_cast<size_t>(k)] = static_cast<unsigned char>(declared >> (24 - 8 * k));
    const Bytes cut(whole.begin(), whole.begin() + 960 + 60);
    const char* kCutShort = "Data of segment 9 ends before its declared length!";
    const ApiPage oursWhole = decodePageWithApi(whole);
    ASSERT_TRUE(decodeWithLibjbig2dec(whole).rows == oursWhole.page.rows);
    for (const auto& [name, file] : {std::pair{"length past the end", longer}, {"file cut", cut}}) {
        const Bitmap peer = decodeWithLibjbig2dec(file);
        ASSERT_EQ(399u, peer.width) << name;
        for (unsigned long tolerance : {0x00ul, 0x01ul}) {
            SCOPED_TRACE(std::string(name) + " under " + std::to_string(tolerance));
            ApiPage p = decodePageWithApi(file, {.tolerance = tolerance});
            EXPECT_EQ(JB2_ERROR_SHORT_READ, p.status);
            EXPECT_EQ(0u, p.rowsDelivered);
            EXPECT_TRUE(hasReport(p, kCutShort)) << ::testing::PrintToString(p.reports);
        }
        ApiPage skipped = decodePageWithApi(file, {.tolerance = 0x11});
        ASSERT_EQ(0, skipped.status) << name;
        EXPECT_TRUE(hasReport(skipped, kCutShort)) << name;
        EXPECT_TRUE(received(skipped, "Segment Decoding Error!", JB2_MESSAGE_WARNING)) << name;
        EXPECT_TRUE(peer.rows == skipped.page.rows) << name;
        EXPECT_FALSE(oursWhole.page.rows == skipped.page.rows)
            << name << ": the last region draws something";
    }
}

// The same in a random-access file (headers first, then the data in their
// order) whose pattern dictionary declares 16,777,218 bytes: the halftone
// region's data then lies past the end of the file.
TEST(PageDecoder, RegionPlacedPastTheEndByACutDictionaryIsRefusedAsCutShort) {
    const Bytes in =
        paperon::test::readFile(paperon::test::testdata("jbig2-streams/bitmap-halftone.jbig2"));
    ASSERT_EQ(573u, in.size());
    // Header start, data start and data length of page information, pattern
    // dictionary, halftone region and end of page.
    const size_t segments[4][3] = {{13, 24, 19}, {43, 54, 302}, {356, 368, 194}, {562, 573, 0}};
    Bytes file(in.begin(), in.begin() + 13);
    file[8] = 0;  // random-access organisation
    for (const auto& [header, data, length] : segments) {
        file.insert(file.end(), in.begin() + static_cast<long>(header),
                    in.begin() + static_cast<long>(data));
        if (header == 43)
            file.end()[-4] = 1, file.end()[-3] = 0, file.end()[-2] = 0, file.end()[-1] = 2;
    }
    file.insert(file.end(), {0, 0, 0, 4, 51, 0, 0, 0, 0, 0, 0});  // end of file
    for (const auto& [header, data, length] : segments)
        file.insert(file.end(), in.begin() + static_cast<long>(data),
                    in.begin() + static_cast<long>(data + length));
    for (unsigned long tolerance : {0x00ul, 0x01ul}) {
        ApiPage p = decodePageWithApi(file, {.tolerance = tolerance});
        EXPECT_EQ(JB2_ERROR_SHORT_READ, p.status);
        EXPECT_TRUE(hasReport(p, "Data of segment 2 ends before its declared length!"))
            << ::testing::PrintToString(p.reports);
    }
}

TEST(PageDecoder, FailedPageIsRenderedAgainFromTheStart) {
    SegmentWriter w;
    w.page(40, 20);
    w.add(38, genericRegionData(makePage(40, 20, 11), 0, 0, kTemplate0, 2));  // XOR onto the page
    w.add(33, {});
    OpenDocument doc(w.finish());
    ASSERT_EQ(0, doc.status);
    ASSERT_EQ(0, JB2_Document_Set_Property(doc.handle(), JB2_PROP_DOCUMENT_TOLERANCE, 0));
    unsigned long rows = 0;
    EXPECT_EQ(-19, doc.decode(&rows));
    EXPECT_EQ(0u, rows);
    ASSERT_EQ(0, JB2_Document_Set_Property(doc.handle(), JB2_PROP_DOCUMENT_TOLERANCE, 0x02));
    struct Page {
        Bitmap bitmap{40, 20};
        static long keep(const unsigned char* row, unsigned long i, unsigned long, unsigned long,
                         void* p) {
            auto* self = static_cast<Page*>(p);
            std::copy_n(row, self->bitmap.stride,
                        self->bitmap.rows.begin() + static_cast<long>(i * self->bitmap.stride));
            return 0;
        }
    } page;
    ASSERT_EQ(0, JB2_Document_Decompress_Page(doc.handle(), 1, 1, Page::keep, &page, 0, 0, 0, 0));
    // Drawn once more onto a half-drawn page, the XOR region would cancel itself out.
    EXPECT_TRUE(makePage(40, 20, 11).rows == page.bitmap.rows);
}

TEST(PageDecoder, SegmentsAfterTheEndOfPageAreNotLookedAt) {
    SegmentWriter w;
    w.page(16, 4);
    w.add(49, {});
    w.add(33, {});
    w.add(38, {1, 2, 3});
    ApiPage p = decodePageWithApi(w.finish(), {.tolerance = 0});
    EXPECT_EQ(0, p.status) << firstReport(p);
}

TEST(PageDecoder, ArgumentsAndPageSizeAreChecked) {
    SegmentWriter huge;
    huge.page(0x7FFFFFFF, 0x7FFFFFFF);
    ApiPage big = decodePageWithApi(huge.finish());
    EXPECT_EQ(-19, big.status);
    EXPECT_TRUE(
        hasReport(big, "Page of 2147483647 x 2147483647 pixels exceeds the decoder's limit!"))
        << firstReport(big);
    OpenDocument doc(clippedFile());
    ASSERT_EQ(0, doc.status);
    EXPECT_EQ(-7, JB2_Document_Decompress_Page(doc.handle(), 1, 1, nullptr, nullptr, 0, 0, 0, 0));
    EXPECT_EQ(1u, doc.count("Invalid output callback passed to JB2_Document_Decompress_Page!"));
    EXPECT_EQ(-1, JB2_Document_Decompress_Page(nullptr, 1, 1, OpenDocument::countRow, nullptr, 0, 0,
                                               0, 0));
}

// The page is held whole, (width + 7) / 8 bytes a row, so a row of one pixel
// costs a byte: a page taking more than JB2_MAX_PAGE_BYTES is refused in words
// before anything of its size is asked for, also when its height comes from
// its stripes. Narrow pages within the limit decode as libjbig2dec decodes them.
TEST(PageDecoder, PagesAreBoundedByTheBytesTheyTake) {
    const auto hostile = paperon::test::testdata("hostile");
    auto plain = [](uint32_t width, uint32_t height) {
        SegmentWriter w;
        w.page(width, height, 0x04);  // black by default
        return w.finish();
    };
    // A page of unknown height whose one stripe ends at lastRow.
    auto striped = [](uint32_t lastRow) {
        SegmentWriter w;
        w.page(1, 0xFFFFFFFF, 0, 0x8000 | 16);
        w.endOfStripe(lastRow);
        return w.finish();
    };
    auto tooLarge = [](const std::string& size, const std::string& bytes) {
        return "Page of " + size + " pixels is too large: it takes " + bytes +
               " bytes, more than the decoder's limit of 536870912!";
    };
    struct Case {
        const char* name;
        Bytes file;
        std::string report;
    };
    const Case refused[] = {
        {"1 x 2^31 without regions",
         paperon::test::readFile(hostile / "jbig2-page-1x2p31-noregion.jb2"),
         tooLarge("1 x 2147483648", "2147483648")},
        {"1 x 2^31 with an empty generic region",
         paperon::test::readFile(hostile / "jbig2-page-2p31-high.jb2"),
         tooLarge("1 x 2147483648", "2147483648")},
        {"1 x 2^32 - 2", plain(1, 0xFFFFFFFE), tooLarge("1 x 4294967294", "4294967294")},
        {"9 x 2^28 + 1, two bytes a row", plain(9, (1u << 28) + 1),
         tooLarge("9 x 268435457", "536870914")},
        {"unknown height, a stripe ending at row 2^31 - 1", striped(0x7FFFFFFF),
         tooLarge("1 x 2147483648", "2147483648")},
        {"unknown height, a stripe ending at row 2^32 - 1", striped(0xFFFFFFFF),
         tooLarge("1 x 4294967296", "4294967296")},
    };
    for (const Case& k : refused) {
        SCOPED_TRACE(k.name);
        ASSERT_FALSE(k.file.empty());
        ApiPage p = decodePageWithApi(k.file);
        EXPECT_EQ(-19, p.status);
        EXPECT_TRUE(hasReport(p, k.report)) << firstReport(p);
        EXPECT_EQ(0u, p.rowsDelivered);
        EXPECT_LT(p.largestRequest, 1u << 16) << "nothing of the page's size is asked for";
    }
    const std::pair<uint32_t, uint32_t> decoded[] = {{1, 1u << 16}, {9, 1u << 12}, {1u << 20, 2}};
    for (auto [width, height] : decoded) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        Bytes file = plain(width, height);
        ApiPage ours = decodePageWithApi(file);
        ASSERT_EQ(0, ours.status) << firstReport(ours);
        EXPECT_EQ(height, ours.rowsDelivered);
        EXPECT_TRUE(decodeWithLibjbig2dec(file).rows == ours.page.rows)
            << "differs from libjbig2dec";
    }
}

// Callers that hold or write a page ask the decoder's own test: 0 for what it
// decodes, -19 for what it refuses, counting bytes as the page is held.
TEST(PageDecoder, ThePublicPageSizeCheckCountsBytes) {
    const struct {
        unsigned long width, height;
        long status;
    } cases[] = {
        {8, 1ul << 29, 0},
        {8, (1ul << 29) + 1, -19},
        {1, 1ul << 29, 0},
        {1, (1ul << 29) + 1, -19},
        {9, 1ul << 28, 0},
        {9, (1ul << 28) + 1, -19},
        {1ul << 20, 1ul << 12, 0},
        {1ul << 20, (1ul << 12) + 1, -19},
        {(1ul << 20) + 1, 1, -19},
        {0, 1, -19},
        {1, 0, -19},
    };
    for (const auto& k : cases)
        EXPECT_EQ(k.status, JB2_Document_Check_Page_Size(k.width, k.height))
            << k.width << " x " << k.height;
}

TEST(PageDecoder, TruncatedFilesFailCleanly) {
    Bytes file = stripedFile(true);
    for (size_t keep = 9; keep < file.size(); keep += 5) {
        for (unsigned long tolerance : {0x00ul, 0x1Ful}) {
            Bytes cut(file.begin(), file.begin() + static_cast<long>(keep));
            ExpectStatusOrWholePage(decodePageWithApi(cut, {.tolerance = tolerance}),
                                    "keep " + std::to_string(keep));
        }
    }
}

TEST(PageDecoder, CorruptedHeadersFailCleanly) {
    // The page information and the first region's header set byte by byte to
    // extreme values: a listed status or the whole page, and no leak.
    Bytes file = stripedFile(true);
    const size_t headers = 13 + 11 + 19 + 11 + 18;
    for (unsigned char value : {0x00, 0x7F, 0x80, 0xFF}) {
        for (size_t at = 13; at < headers; ++at) {
            Bytes damaged = file;
            damaged[at] = value;
            ExpectStatusOrWholePage(decodePageWithApi(damaged, {.tolerance = 0x1F}),
                                    "byte " + std::to_string(at));
        }
    }
}

}  // namespace page_decoder_test
