// The page check: its refusals in their order, the values it derives (kept
// when a later test fails), the layer boxes of a page, the page's size and
// resolution as a PDF page reads them, and the direct writers.
#include "pipeline/pipeline_harness.h"
#include "runtime/memory_fixture.h"

namespace pipeline_test {
namespace {

using paperon::test::CountingAllocator;

// Gives each test a fresh property record in record_. Boxes and sinks that a test leaves in the
// record go with its deletion, which has to come before the base class tears down because it needs
// memory_.
class PageCheck : public mrc_test::CountedMemory {
  protected:
    void SetUp() override {
        CountedMemory::SetUp();
        ASSERT_STATUS_OK(JPM_Props_Compress_New(&record_, memory_));
    }
    void TearDown() override {
        EXPECT_STATUS_OK(JPM_Props_Compress_Delete(&record_, memory_));
        CountedMemory::TearDown();
    }
    void Set(long id, uint64_t value) {
        ASSERT_STATUS_OK(JPM_Props_Compress_Set(record_, id, value)) << "id " << id;
    }
    // Sets the three properties the check asks for first. Without them it stops at -8, -9 or -13
    // and derives nothing that the tests could look at.
    void Page(uint64_t width, uint64_t height, uint64_t colourspace) {
        Set(JPM_COMPRESS_PROP_WIDTH, width);
        Set(JPM_COMPRESS_PROP_HEIGHT, height);
        Set(JPM_COMPRESS_PROP_COLOURSPACE, colourspace);
    }
    JPM_Props_Compress_S* record_ = nullptr;
};

// Reports all bytes as written, so a coder or exporter using it sees success. Most tests here need
// just its address, as a sink or writer that is not null.
uint64_t KeepBytes(const unsigned char*, uint64_t, uint64_t length, const char*, void*) {
    return length;
}

// Each row breaks several rules; the first in the check's order answers.
TEST_F(PageCheck, RefusalsComeInTheCheckOrder) {
    using Record = JPM_Props_Compress_S;
    // The setup changes a record with default properties. Some rows write fields such as
    // pdfa_conformance directly rather than through a property id.
    struct Case {
        const char* name;
        std::function<void(Record*)> setup;
        unsigned long mode;
        long expected;
    };
    auto set = [](Record* r, long id, uint64_t v) {
        ASSERT_STATUS_OK(JPM_Props_Compress_Set(r, id, v)) << id;
    };
    // Ids 10, 11 and 12 are width, height and colour space. The colour space values used in the
    // rows are 20 for bitonal, 30 for grey and 70 for Lab.
    auto page = [&](Record* r, uint64_t cs) { set(r, 10, 100), set(r, 11, 80), set(r, 12, cs); };
    // The rows fix this order of answers: -8, -9, -13, -500, -31, -39, -30, -331, -99. For
    // example, the row with JPEG 2000 under PDF/A-1 also has a rotation in a JPM file, which alone
    // gives -99, but -331 is tested earlier. Reordering the tests in the check changes the code a
    // caller gets. Modes 1 and 2 are JPM and PDF output; 0 and 4 are outside the range.
    const Case cases[] = {
        {"width before all", [](Record*) {}, 0, -8},
        {"height before colour space", [&](Record* r) { set(r, 10, 100); }, 7, -9},
        {"colour space before mode", [&](Record* r) { set(r, 10, 100), set(r, 11, 80); }, 0, -13},
        {"mode 0", [&](Record* r) { page(r, 30); }, 0, -500},
        {"mode 4", [&](Record* r) { page(r, 30); }, 4, -500},
        {"Flate in a JPM file before JPEG on Lab",
         [&](Record* r) { page(r, 70), set(r, 51, 100), set(r, 55, 6); }, 1, -31},
        {"raw mask in a JPM file", [&](Record* r) { page(r, 30), set(r, 50, 101); }, 1, -31},
        {"PNG mask in a JPM file", [&](Record* r) { page(r, 30), set(r, 50, 200); }, 1, -31},
        {"Flate thumbnail in a JPM file",
         [&](Record* r) { page(r, 30), set(r, 40, 4), set(r, 41, 100); }, 1, -31},
        {"the same Flate background in a PDF", [&](Record* r) { page(r, 30), set(r, 51, 100); }, 2,
         0},
        {"JPEG on Lab before no layer",
         [&](Record* r) {
             page(r, 70), set(r, 51, 0), set(r, 50, 0), set(r, 40, 2), set(r, 41, 6);
         },
         2, -39},
        {"JPEG background on Lab", [&](Record* r) { page(r, 70), set(r, 51, 6); }, 2, -39},
        {"JPEG on grey is fine", [&](Record* r) { page(r, 30), set(r, 51, 6); }, 2, 0},
        {"no layer before PDF/A-1",
         [&](Record* r) {
             page(r, 30), set(r, 51, 0), set(r, 50, 0), set(r, 40, 2), r->pdfa_conformance = 2;
         },
         2, -30},
        {"grey page with a foreground but no mask",
         [&](Record* r) { page(r, 30), set(r, 51, 0), set(r, 50, 0), set(r, 55, 9); }, 2, -30},
        {"bitonal page without segmentation", [&](Record* r) { page(r, 20), set(r, 60, 4); }, 2,
         -30},
        {"JPEG 2000 under PDF/A-1 before rotation",
         [&](Record* r) { page(r, 30), set(r, 15, 90000), r->pdfa_conformance = 1; }, 1, -331},
        {"a layering flag under PDF/A-1",
         [&](Record* r) {
             page(r, 30), set(r, 51, 6), set(r, 55, 6), set(r, 8005, 0), r->oc_text_colour = 1,
                                                                         r->pdfa_conformance = 2;
         },
         2, -331},
        {"the user unit under PDF/A-1",
         [&](Record* r) { page(r, 30), set(r, 51, 6), set(r, 55, 6), r->pdfa_conformance = 1; }, 2,
         -331},
        {"PDF/A-1 with JPEG and no flags",
         [&](Record* r) {
             page(r, 30), set(r, 51, 6), set(r, 55, 6), set(r, 8005, 0), r->pdfa_conformance = 1;
         },
         2, 0},
        {"rotation in a JPM file", [&](Record* r) { page(r, 30), set(r, 15, 1); }, 1, -99},
        {"rotation to another target",
         [&](Record* r) { page(r, 30), set(r, 15, 90000), set(r, 51, 6), set(r, 55, 6); }, 3, -99},
        {"rotation in a PDF page", [&](Record* r) { page(r, 30), set(r, 15, 90000); }, 2, 0},
    };
    // Each case needs a new record, because the check writes derived values into it even when it
    // refuses, and these would leak into the next case.
    for (const Case& c : cases) {
        JPM_Props_Compress_S* record = nullptr;
        ASSERT_STATUS_OK(JPM_Props_Compress_New(&record, memory_));
        c.setup(record);
        EXPECT_STATUS(c.expected, JPM_Props_Compress_Check(record, c.mode)) << c.name;
        EXPECT_STATUS_OK(JPM_Props_Compress_Delete(&record, memory_));
    }
}

TEST_F(PageCheck, DerivedValuesStayWhenALaterTestFails) {
    // A narrow page in a JPM file with a rotation: refused by the last test.
    Page(3, 2000, JPM_COLOURSPACE_GREY);
    // The factors are limited by the shorter side of the page. With a width of 3, the 5 set here
    // and the 9 for the thumbnail both become 3.
    Set(JPM_COMPRESS_PROP_BACKGROUND_FACTOR, 5);
    Set(JPM_COMPRESS_PROP_THUMBNAIL_FACTOR, 9);
    Set(JPM_COMPRESS_PROP_ROTATION, 180000);
    // The rotation is tested last, so everything the check derives is already in the record when
    // it returns -99.
    EXPECT_STATUS(-99, JPM_Props_Compress_Check(record_, JPM_CODER_OUTPUT_JPM));
    uint64_t value = 0;
    // The limited factor is read back through the property as well: the value the caller set, 5,
    // is replaced and not kept beside the derived one.
    ASSERT_STATUS_OK(JPM_Props_Compress_Get(record_, JPM_COMPRESS_PROP_BACKGROUND_FACTOR, &value));
    EXPECT_EQ(3u, value);
    EXPECT_EQ(3u, record_->thumbnail.reduction);
    EXPECT_EQ(3u, record_->foreground.reduction);
    EXPECT_EQ(8u, record_->bits);
    EXPECT_EQ(JPM_COLOURSPACE_BITONAL, record_->mask.colourspace);
    EXPECT_EQ(JPM_COLOURSPACE_GREY, record_->background.colourspace);
    // Counts the background, the foreground over its mask, and the thumbnail.
    EXPECT_EQ(3u, record_->layout_objects);
    EXPECT_EQ(JPM_CODER_OUTPUT_JPM, record_->output_mode);
    // Before the page was described nothing is derived.
    JPM_Props_Compress_S* fresh = nullptr;
    ASSERT_STATUS_OK(JPM_Props_Compress_New(&fresh, memory_));
    // A missing width stops the check at its first test, so even the output mode passed in is not
    // stored.
    EXPECT_STATUS(-8, JPM_Props_Compress_Check(fresh, 2));
    EXPECT_EQ(0u, fresh->bits);
    EXPECT_EQ(0u, fresh->output_mode);
    EXPECT_STATUS_OK(JPM_Props_Compress_Delete(&fresh, memory_));
}

// What the check makes of each kind of page and set of coders (PDF output).
TEST_F(PageCheck, DerivationsByPageAndCoders) {
    // The coders expected after the check, where 0 means the layer is off. They can differ from
    // the coders that were set, since a layer that is not needed is switched off.
    struct Expect {
        long thumbnail, preview, mask, background, foreground, second;
        int shortcut, jp2, jpx;
        // Counts the layers that make up the page: a foreground and its mask count as one, a
        // thumbnail adds one and a preview adds none. Grey defaults give 2, and with a thumbnail
        // 3.
        unsigned layouts;
        // Each is a set of bits, one bit for a coder in use. JPEG with JPEG 2000 gives 1 + 16 =
        // 17. Thumbnail and preview do not count: the bitonal row with a JPEG 2000 thumbnail still
        // expects 0 for the images.
        long maskBits, imageBits;
    };
    struct Case {
        const char* name;
        uint64_t colourspace;
        std::initializer_list<std::pair<long, uint64_t>> settings;
        // Whether an export sink is set. It gives a second mask only if the page has a mask at
        // all, as the two rows without one show.
        bool sink;
        Expect expect;
    };
    // The rows change one thing against the defaults where possible. Without a mask the foreground
    // goes off too, although its coder was left at 9. The JP2 and JPX flags follow the preview:
    // JPEG 2000 on grey sets both, on Lab just JPX, and a JPEG preview sets neither.
    const Case cases[] = {
        {"grey defaults", 30, {}, false, {0, 0, 3, 9, 9, 0, 0, 0, 0, 2, 4, 16}},
        {"grey with thumbnail, preview and export",
         30,
         {{40, 4}, {31, 8}},
         true,
         {9, 9, 3, 9, 9, 3, 0, 1, 1, 3, 4, 16}},
        {"Lab preview is no JP2", 70, {{31, 8}}, false, {0, 9, 3, 9, 9, 0, 0, 0, 1, 2, 4, 16}},
        {"JPEG preview", 40, {{31, 8}, {32, 6}}, false, {0, 6, 3, 9, 9, 0, 0, 0, 0, 2, 4, 16}},
        {"bitonal in mode 3", 20, {{60, 3}, {40, 2}}, true, {9, 0, 3, 0, 0, 3, 1, 0, 0, 2, 4, 0}},
        {"bitonal in mode 2", 20, {}, false, {0, 0, 3, 0, 0, 0, 0, 0, 0, 1, 4, 0}},
        {"no segmentation", 30, {{60, 4}}, true, {0, 0, 0, 9, 0, 0, 0, 0, 0, 1, 0, 16}},
        {"no mask coder", 40, {{50, 0}}, true, {0, 0, 0, 9, 0, 0, 0, 0, 0, 1, 0, 16}},
        {"JBIG2, JPEG and JPEG 2000",
         40,
         {{50, 8}, {51, 6}},
         false,
         {0, 0, 8, 6, 9, 0, 0, 0, 0, 2, 32, 17}},
        {"MH mask, foreground alone",
         30,
         {{50, 1}, {51, 0}},
         false,
         {0, 0, 1, 0, 9, 0, 0, 0, 0, 1, 1, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JPM_Props_Compress_S* r = nullptr;
        ASSERT_STATUS_OK(JPM_Props_Compress_New(&r, memory_));
        ASSERT_STATUS_OK(JPM_Props_Compress_Set(r, 10, 640));
        ASSERT_STATUS_OK(JPM_Props_Compress_Set(r, 11, 480));
        ASSERT_STATUS_OK(JPM_Props_Compress_Set(r, 12, c.colourspace));
        // The settings go in before the check, which reads them once and derives the rest from
        // them.
        for (auto [id, value] : c.settings) ASSERT_STATUS_OK(JPM_Props_Compress_Set(r, id, value));
        if (c.sink) {
            ASSERT_STATUS_OK(JPM_Props_Compress_Set_Export_Fax(r, memory_, KeepBytes, nullptr));
        }
        EXPECT_STATUS_OK(JPM_Props_Compress_Check(r, JPM_CODER_OUTPUT_PDF));
        const Expect& e = c.expect;
        EXPECT_EQ(e.thumbnail, r->thumbnail.coder);
        EXPECT_EQ(e.preview, r->preview.coder);
        EXPECT_EQ(e.mask, r->mask.coder);
        EXPECT_EQ(e.background, r->background.coder);
        EXPECT_EQ(e.foreground, r->foreground.coder);
        EXPECT_EQ(e.second, r->second_mask.coder);
        EXPECT_EQ(e.shortcut, r->bitonal_shortcut);
        EXPECT_EQ(e.jp2, r->jp2_compatible);
        EXPECT_EQ(e.jpx, r->jpx_compatible);
        EXPECT_EQ(e.layouts, r->layout_objects);
        EXPECT_EQ(e.maskBits, r->mask_coding_bits);
        EXPECT_EQ(e.imageBits, r->image_coding_bits);
        // The image layers of a bitonal page are grey: its thumbnail holds shades even though the
        // page has two colours. On other pages the layers keep the page's colour space.
        const long imageSpace = c.colourspace == 20 ? 30 : static_cast<long>(c.colourspace);
        for (const JPM_Layer_Props_S* layer :
             {&r->thumbnail, &r->preview, &r->background, &r->foreground})
            EXPECT_EQ(imageSpace, layer->colourspace);
        // The masks are bitonal in every row, also where their coder is 0.
        EXPECT_EQ(20, r->mask.colourspace);
        EXPECT_EQ(20, r->second_mask.colourspace);
        EXPECT_STATUS_OK(JPM_Props_Compress_Delete(&r, memory_));
    }
}

// Runs the check twice on one record. Values derived by the first run must not survive into the
// second when the input they came from has changed.
TEST_F(PageCheck, TheShortcutAndTheSecondMaskFollowEachCheck) {
    Page(64, 64, JPM_COLOURSPACE_BITONAL);
    Set(JPM_COMPRESS_PROP_SEGMENTATION_MODE, 3);
    ASSERT_STATUS_OK(JPM_Props_Compress_Set_Export_Fax(record_, memory_, KeepBytes, nullptr));
    ASSERT_STATUS_OK(JPM_Props_Compress_Check(record_, 2));
    EXPECT_EQ(1, record_->bitonal_shortcut);
    EXPECT_EQ(3, record_->second_mask.coder);
    // The sink goes (as a page that used it deletes it): no second mask next time.
    ASSERT_STATUS_OK(JPM_Write_Data_Delete(&record_->export_sink, memory_));
    Set(JPM_COMPRESS_PROP_COLOURSPACE, JPM_COLOURSPACE_GREY);
    Set(JPM_COMPRESS_PROP_BITS, 12);
    // The segmentation mode is still 3, but the shortcut also needs a bitonal page, so it has to
    // be reset and not just left unset.
    ASSERT_STATUS_OK(JPM_Props_Compress_Check(record_, 2));
    EXPECT_EQ(0, record_->bitonal_shortcut);
    EXPECT_EQ(0, record_->second_mask.coder);
    EXPECT_EQ(12u, record_->bits);
}

TEST_F(PageCheck, SetupPageOpensABoxPerActiveLayer) {
    // Colour page, thumbnail, preview and sink together make sure that each of the six layers has
    // a coder, so a missing box can be blamed on the setup.
    Page(300, 200, JPM_COLOURSPACE_SRGB);
    Set(JPM_COMPRESS_PROP_THUMBNAIL_FACTOR, 8);
    Set(JPM_COMPRESS_PROP_PREVIEW_FACTOR, 4);
    ASSERT_STATUS_OK(JPM_Props_Compress_Set_Export_Fax(record_, memory_, KeepBytes, nullptr));
    for (unsigned long mode : {JPM_CODER_OUTPUT_PDF, JPM_CODER_OUTPUT_JPM}) {
        SCOPED_TRACE(mode);
        // The check has to come before the setup: it settles the coders and stores the output
        // mode, from which the setup decides which boxes to open.
        ASSERT_STATUS_OK(JPM_Props_Compress_Check(record_, mode));
        ASSERT_STATUS_OK(JPM_PDF_Props_Compress_Setup_Page(record_, memory_));
        for (const JPM_Layer_Props_S* layer :
             {&record_->thumbnail, &record_->background, &record_->foreground, &record_->mask,
              &record_->second_mask}) {
            ASSERT_NE(nullptr, layer->box);
            uint64_t type = 0;
            EXPECT_STATUS_OK(JPM_Box_Get_Type(layer->box, memory_, nullptr, &type));
            EXPECT_EQ(JPM_BOX_TYPE_JP2C, type);
        }
        // The preview is a JPM file's, never a PDF page's.
        EXPECT_EQ(mode == JPM_CODER_OUTPUT_PDF, record_->preview.box == nullptr);
        // Both modes use the same record. Freeing the boxes in between makes sure that the second
        // round looks at boxes it opened itself.
        ASSERT_STATUS_OK(JPM_PDF_Props_Compress_Free_Codestreams(record_, memory_));
        for (const JPM_Layer_Props_S* layer :
             {&record_->thumbnail, &record_->background, &record_->foreground, &record_->mask,
              &record_->second_mask, &record_->preview})
            EXPECT_EQ(nullptr, layer->box);
    }
    // A foreground is coded only over a mask, whatever its own coder says.
    record_->mask.coder = 0;
    record_->second_mask.coder = 0;
    // No check runs after the coders were cleared by hand, as it would switch the foreground off
    // itself. This way the setup meets a foreground coder without a mask and has to skip it on its
    // own.
    ASSERT_STATUS_OK(JPM_PDF_Props_Compress_Setup_Page(record_, memory_));
    EXPECT_EQ(nullptr, record_->foreground.box);
    EXPECT_EQ(nullptr, record_->mask.box);
    EXPECT_NE(nullptr, record_->background.box);
    // A box an earlier page left behind is not reused with its old bytes.
    const unsigned char old[] = {1, 2, 3};
    uint64_t written = 0;
    // Plants three bytes in a box that is then not freed, as if a page had been given up halfway.
    ASSERT_STATUS_OK(
        JPM_Box_Set_Data(record_->background.box, memory_, nullptr, 0, 3, &written, old));
    ASSERT_STATUS_OK(JPM_PDF_Props_Compress_Setup_Page(record_, memory_));
    EXPECT_TRUE(BoxBytes(record_->background.box, memory_).empty());
    // The record's deletion takes the boxes no page record took over.
}

// With allocations failing, the setup may stop after any number of boxes. The boxes already opened
// must be reachable through the record, so that the two calls at the end release them.
TEST(PageCheckMemory, SetupPageFailuresLeaveNothingBehind) {
    paperon::test::SweepAllocationFailures(
        [](CountingAllocator& allocator) {
            JPM_Memory_S* memory = nullptr;
            JPM_Props_Compress_S* record = nullptr;
            long status = JPM_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                         CountingAllocator::free, &allocator);
            if (status != 0) return status;
            status = JPM_Props_Compress_New(&record, memory);
            // Just the first pair names its type, which gives the list its element type; the
            // others follow from it. The last pair turns the thumbnail on, so that one more box is
            // opened.
            for (auto [id, value] :
                 {std::pair<long, uint64_t>{10, 90}, {11, 70}, {12, 40}, {40, 4}})
                if (status == 0) status = JPM_Props_Compress_Set(record, id, value);
            if (status == 0)
                status = JPM_Props_Compress_Set_Export_Fax(record, memory, KeepBytes, nullptr);
            if (status == 0) status = JPM_Props_Compress_Check(record, 2);
            if (status == 0) status = JPM_PDF_Props_Compress_Setup_Page(record, memory);
            // Runs for any status. If the record could not be created it is null here, and both
            // calls must accept that.
            EXPECT_STATUS_OK(JPM_PDF_Props_Compress_Free_Codestreams(record, memory));
            EXPECT_STATUS_OK(JPM_Props_Compress_Delete(&record, memory));
            JPM_Memory_Delete(&memory);
            return status;
        },
        -72);
}

TEST_F(PageCheck, PageDimensionsInSinglePrecision) {
    Page(2480, 3508, JPM_COLOURSPACE_SRGB);
    Set(JPM_COMPRESS_PROP_ROTATION, 270000);
    ASSERT_STATUS_OK(JPM_Props_Compress_Check(record_, 2));
    struct Dimensions {
        uint64_t width = 0, height = 0;
        // Starting at -1 tells an output that was not written from a resolution reported as 0.
        float horizontal = -1, vertical = -1;
        long bits = 0, components = 0, colourspace = 0, rotation = 0;
    };
    auto read = [&]() {
        Dimensions d;
        EXPECT_STATUS_OK(JPM_PDF_Props_Compress_Get_Page_Dimensions(
            record_, &d.width, &d.height, &d.horizontal, &d.vertical, &d.bits, &d.components,
            &d.colourspace, &d.rotation));
        return d;
    };
    Dimensions d = read();
    // The rotation is reported separately and does not swap the sides: the page stays 2480 x 3508
    // although it is turned by 270000.
    EXPECT_EQ(2480u, d.width);
    EXPECT_EQ(3508u, d.height);
    EXPECT_EQ(8, d.bits);
    EXPECT_EQ(3, d.components);
    EXPECT_EQ(40, d.colourspace);
    EXPECT_EQ(270000, d.rotation);
    // No resolution was set in this test, so 300 dpi is what the record supplies by default.
    EXPECT_FLOAT_EQ(300.0f, d.horizontal);
    EXPECT_FLOAT_EQ(300.0f, d.vertical);

    // Horizontal first; exponents either way; 11811 pixels per metre is
    // 299.9994 dpi, not 300.
    const struct {
        // A resolution is a numerator, a denominator and a power of ten in pixels per metre, first
        // vertical and then horizontal. {1, 1, 5, 5, 2, 3} is 1 / 1 * 10^5 = 100000 vertically and
        // 5 / 2 * 10^3 = 2500 horizontally; times 0.0254 that is 2540 and 63.5 dpi.
        JPM_DPM_Resolution capture, display;
        float horizontal, vertical;
    } cases[] = {
        {{300, 254, 4, 600, 254, 4}, {}, 600.0f, 300.0f},
        {{11811, 1, 0, 11811, 1, 0}, {}, 299.99939f, 299.99939f},
        {{1, 1, 5, 5, 2, 3}, {}, 63.5f, 2540.0f},
        {{3937, 1, -2, 3937, 1, -2}, {}, 0.999998f, 0.999998f},
        // No complete capture resolution: the display one, else none.
        {{0, 1, 0, 300, 1, 0}, {72, 1, 3, 96, 1, 3}, 2438.4f, 1828.8f},
        {{0, 1, 0, 0, 1, 0}, {0, 1, 0, 96, 1, 0}, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        // The fields are written directly and no new check runs, so the resolution is worked out
        // at the time of the call. One zero numerator makes the whole capture resolution
        // incomplete: its valid horizontal 300 is not mixed with the display values.
        record_->capture_resolution = c.capture;
        record_->display_resolution = c.display;
        d = read();
        // The tolerance is relative, one part in a million. For 299.99939 it is about 0.0003,
        // while 300 is 0.0006 away, so a result rounded to 300 fails. An expected 0 must be met
        // exactly.
        EXPECT_NEAR(c.horizontal, d.horizontal, c.horizontal * 1e-6f);
        EXPECT_NEAR(c.vertical, d.vertical, c.vertical * 1e-6f);
    }
    // Null outputs are skipped.
    EXPECT_STATUS_OK(JPM_PDF_Props_Compress_Get_Page_Dimensions(
        record_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    const unsigned char* profile = nullptr;
    // Without a profile in the record the call returns 0 and the pointer stays null.
    EXPECT_EQ(0, JPM_PDF_Props_Compress_Get_ICC_Profile(record_, &profile));
    EXPECT_EQ(nullptr, profile);
}

// The pointers lead to the layer records inside the property record, not to copies. Whoever takes
// a box over through them can therefore clear the field in the record itself, and they are valid
// only as long as the record exists.
TEST_F(PageCheck, PageBoxesLendTheLayerRecords) {
    JPM_Layer_Props_S *background = nullptr, *foreground = nullptr, *mask = nullptr,
                      *thumbnail = nullptr, *preview = nullptr;
    ASSERT_STATUS_OK(JPM_PDF_Props_Compress_Get_Page_Boxes(record_, &background, &foreground, &mask,
                                                           &thumbnail, &preview));
    EXPECT_EQ(&record_->background, background);
    EXPECT_EQ(&record_->foreground, foreground);
    EXPECT_EQ(&record_->mask, mask);
    EXPECT_EQ(&record_->thumbnail, thumbnail);
    EXPECT_EQ(&record_->preview, preview);
    // A caller may leave out the layers it does not want.
    EXPECT_STATUS_OK(JPM_PDF_Props_Compress_Get_Page_Boxes(record_, nullptr, nullptr, nullptr,
                                                           nullptr, nullptr));
}

TEST_F(PageCheck, DirectWritersOnlyForLayersWithoutBoxes) {
    // Two variables whose addresses serve as distinguishable parameters; their values are not
    // used.
    int a = 0, b = 0;
    // Each writer is followed by its parameter, in the order background, foreground, mask.
    ASSERT_STATUS_OK(JPM_Props_Compress_Set_Codestream_Callbacks(record_, KeepBytes, &a, nullptr,
                                                                 nullptr, KeepBytes, &b));
    EXPECT_EQ(&a, record_->background.write_param);
    EXPECT_EQ(nullptr, record_->foreground.write);
    EXPECT_EQ(&b, record_->mask.write_param);
    // A later call without a background writer leaves the background without one.
    ASSERT_STATUS_OK(JPM_Props_Compress_Set_Codestream_Callbacks(record_, nullptr, nullptr,
                                                                 KeepBytes, &a, KeepBytes, &a));
    EXPECT_EQ(nullptr, record_->background.write);
    EXPECT_EQ(&a, record_->foreground.write_param);
    // With a codestream box in any of the three layers nothing changes.
    ASSERT_STATUS_OK(JPM_Box_New_Create(&record_->foreground.box, memory_, JPM_BOX_TYPE_JP2C));
    // Returns OK although it changes nothing, so the status does not tell the caller that the
    // writers were ignored. The mask's parameter, still the one from the call before, does.
    ASSERT_STATUS_OK(JPM_Props_Compress_Set_Codestream_Callbacks(record_, KeepBytes, &b, KeepBytes,
                                                                 &b, KeepBytes, &b));
    EXPECT_EQ(nullptr, record_->background.write);
    EXPECT_EQ(&a, record_->mask.write_param);
}

}  // namespace
}  // namespace pipeline_test
