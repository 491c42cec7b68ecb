// The compression property record: every id's default, accepted range and
// refusal, the two id lists, the quality-mode flag, the PDF/A-1 guard and
// downgrades, the derived read-only ids, resolutions, ICC profiles, copying
// and deletion.
#include "pipeline/props_record.h"

#include <array>
#include <climits>
#include <set>

#include "mrc/boxes.h"
#include "mrc/compress_props.h"
#include "runtime/memory_fixture.h"
#include "runtime/memory_helpers.h"

namespace {

using paperon::test::CountingAllocator;

// Fixture that gives each test one fresh record on the base class's counted memory context. The
// record lives strictly inside the life of that context: the base is set up before the record is
// made and torn down after it is deleted, so whatever a test leaves in the record must be released
// by the record's own Delete.
class PropsRecord : public mrc_test::CountedMemory {
  protected:
    // The base comes first because it supplies memory_. The assertions are fatal, so a test body
    // never runs on a null record.
    void SetUp() override {
        CountedMemory::SetUp();
        ASSERT_STATUS_OK(JPM_Props_Compress_New(&record_, memory_));
        ASSERT_NE(nullptr, record_);
    }
    // The record goes back before the context it was allocated from. A test that has already
    // deleted it leaves record_ null, and deleting a null record through a valid pointer must
    // again succeed here.
    void TearDown() override {
        EXPECT_STATUS_OK(JPM_Props_Compress_Delete(&record_, memory_));
        EXPECT_EQ(nullptr, record_);
        CountedMemory::TearDown();
    }
    // Reads one property as a value so it can stand inside an expectation. The marker 0xDEADBEEF
    // makes a Get that reports success without writing anything show up in the caller's
    // comparison. The check is non-fatal because a fatal one cannot be used in a function that
    // returns a value.
    uint64_t Get(long id) {
        uint64_t value = 0xDEADBEEF;
        EXPECT_STATUS_OK(JPM_Props_Compress_Get(record_, id, &value)) << "id " << id;
        return value;
    }
    // Owned by the fixture. Tests also read and write its fields directly, for state that the
    // property ids do not expose.
    JPM_Props_Compress_S* record_ = nullptr;
};

// Both names hold the same number and differ by column: kAny in `high` is really set and read
// back, while kNone in `below` or `above` tells the loop to skip the refusal check on that side.
constexpr uint64_t kAny = UINT64_MAX;   // the id takes any value
constexpr uint64_t kNone = UINT64_MAX;  // no value below / above the range

// One row per settable id: its default, the ends of the accepted range, a
// value just outside each end (kNone when every value on that side is
// accepted) and the status such a value gives.
struct RangeRow {
    long id;
    // May lie outside the accepted range: ids 10, 11 and 13 start at 0 but refuse a Set of 0.
    uint64_t defaultValue;
    // Both ends are inclusive.
    uint64_t low, high;
    uint64_t below, above;
    // Used only where `below` or `above` holds a value; the rows that accept everything carry 0
    // here.
    long refusal;
};

// Reading the row for id 13: a new record gives 0, Set takes 1 and then 16, and both 0 and 17 are
// refused with -4 while the stored value stays 16.
const RangeRow kRanges[] = {
    {10, 0, 1, kAny, 0, kNone, -4},
    {11, 0, 1, kAny, 0, kNone, -4},
    {13, 0, 1, 16, 0, 17, -4},
    {14, 0, 0, kAny, kNone, kNone, 0},
    {15, 0, 0, 360000, kNone, 360001, -4},
    {31, 0, 0, kAny, kNone, kNone, 0},
    {33, 0, 0, kAny, kNone, kNone, 0},
    {2033, 60, 0, 100, kNone, 101, -4},
    {40, 0, 0, kAny, kNone, kNone, 0},
    {42, 0, 0, kAny, kNone, kNone, 0},
    {2042, 60, 0, 100, kNone, 101, -4},
    {52, 3, 1, kAny, 0, kNone, -4},
    {53, 0, 0, kAny, kNone, kNone, 0},
    {2053, 35, 0, 100, kNone, 101, -4},
    {56, 3, 1, kAny, 0, kNone, -4},
    {57, 0, 0, kAny, kNone, kNone, 0},
    {2057, 15, 0, 100, kNone, 101, -4},
    {59, 256, 0, 256, kNone, 257, -4},
    {60, 2, 1, 4, 0, 5, -4},
    {61, 50, 0, 100, kNone, 101, -4},
    {3001, 1, 0, 2, kNone, 3, -4},
    {3002, 0, 0, 1, kNone, 2, -4},
    {8003, 0, 0, 2, kNone, 3, -4},
    {8004, 0, 0, 2, kNone, 3, -4},
    {8005, 1, 0, 1, kNone, 2, -4},
    {8502, 50, 0, 100, kNone, 101, -4},
    {8503, 0, 0, kAny, kNone, kNone, 0},
};

// All rows run on the same record, so the test also shows that setting one id does not disturb
// another: 33 is driven to its maximum before 2033 is read, and 2033 must still give its default
// of 60.
TEST_F(PropsRecord, EveryRangedIdHasItsDefaultRangeAndRefusal) {
    for (const RangeRow& row : kRanges) {
        SCOPED_TRACE("id " + std::to_string(row.id));
        // Has to precede the Sets below, which overwrite the default.
        EXPECT_EQ(row.defaultValue, Get(row.id));
        EXPECT_STATUS_OK(JPM_Props_Compress_Set(record_, row.id, row.low));
        EXPECT_EQ(row.low, Get(row.id));
        // The high end is set last, which makes it the value that both refusal checks expect to
        // find unchanged.
        EXPECT_STATUS_OK(JPM_Props_Compress_Set(record_, row.id, row.high));
        EXPECT_EQ(row.high, Get(row.id));
        // A refused value leaves the last accepted one.
        if (row.below != kNone) {
            EXPECT_STATUS(row.refusal, JPM_Props_Compress_Set(record_, row.id, row.below));
            EXPECT_EQ(row.high, Get(row.id));
        }
        if (row.above != kNone) {
            EXPECT_STATUS(row.refusal, JPM_Props_Compress_Set(record_, row.id, row.above));
            EXPECT_EQ(row.high, Get(row.id));
        }
    }
}

TEST_F(PropsRecord, DefaultsOfTheSettingsWithoutARange) {
    // Set does not accept 10, so once another colour space has been stored this initial state
    // cannot be restored through the property.
    EXPECT_EQ(10u, Get(JPM_COMPRESS_PROP_COLOURSPACE));
    // The default follows the machine the test runs on, so the expectation is computed and not
    // written as a constant.
    EXPECT_EQ(static_cast<uint64_t>(JPM_Misc_Is_Native_Big_Endian()),
              Get(JPM_COMPRESS_PROP_BIG_ENDIAN));
    // The five image coder ids share one default. The mask coder, id 50, is left out because it
    // starts at 3.
    for (long id : {32, 41, 51, 55, 8501}) EXPECT_EQ(9u, Get(id)) << id;
    EXPECT_EQ(3u, Get(JPM_COMPRESS_PROP_MASK_CODER));
    EXPECT_EQ(20u, Get(JPM_COMPRESS_PROP_RECODE_TREATMENT));
    EXPECT_EQ(10u, Get(JPM_COMPRESS_PROP_RECODE_OPTION));
    EXPECT_EQ(1u, Get(JPM_COMPRESS_PROP_RECODE_QUALITY_MODE));
    // Layer settings the record fixes rather than exposes as properties.
    EXPECT_EQ(1u, record_->mask.reduction);
    EXPECT_EQ(100, record_->mask.quality);
    EXPECT_EQ(1u, record_->mask.jbig2_symbol_matching);
    EXPECT_EQ(0u, record_->mask.jbig2_lossy);
    EXPECT_EQ(JPM_CODER_T6_MMR, record_->second_mask.coder);
    EXPECT_EQ(JPM_SEGMENTATION_OUTPUT_MASK_COPY_2, record_->second_mask.segmentation_output);
    // The image layers start in quality mode, the state that setting a target size later switches
    // off.
    for (const JPM_Layer_Props_S* layer :
         {&record_->thumbnail, &record_->preview, &record_->background, &record_->foreground})
        EXPECT_EQ(1, layer->quality_given);
    EXPECT_EQ(0, record_->mask.quality_given);
    EXPECT_EQ(0, record_->second_mask.quality_given);
    // 300 dpi both ways as 300 / 254 x 10^4 pixels per metre; no display resolution.
    const JPM_DPM_Resolution& c = record_->capture_resolution;
    // An inch is 0.0254 m, so 300 dots an inch is 300 / 0.0254, about 11811 a metre, which the
    // fields hold exactly as 300 / 254 x 10000.
    EXPECT_EQ(300, c.vertical_numerator);
    EXPECT_EQ(254, c.vertical_denominator);
    EXPECT_EQ(4, c.vertical_exponent);
    EXPECT_EQ(300, c.horizontal_numerator);
    EXPECT_EQ(254, c.horizontal_denominator);
    EXPECT_EQ(4, c.horizontal_exponent);
    // Zero marks the display resolution as absent. Resolution_Set refuses zero numerators and
    // denominators, so a caller cannot store this state by hand.
    EXPECT_EQ(0, record_->display_resolution.vertical_numerator);
    EXPECT_EQ(0, record_->display_resolution.horizontal_denominator);
}

// Accepted coder ids of each coder property over 0..300 and one huge value.
TEST_F(PropsRecord, CoderPropertiesAcceptTheirCodersOnly) {
    // The two sets overlap but neither contains the other: 6 is only for images, while 1, 2, 3, 8
    // and 200 are only for the mask. A value taken from one set cannot be assumed to work for the
    // other.
    const std::set<uint64_t> image = {0, 6, 9, 100, 101};
    const std::set<uint64_t> mask = {0, 1, 2, 3, 8, 9, 100, 101, 200};
    for (long id : {32, 41, 50, 51, 55, 8501}) {
        const std::set<uint64_t>& accepted = id == 50 ? mask : image;
        std::vector<uint64_t> values;
        for (uint64_t v = 0; v <= 300; ++v) values.push_back(v);
        // As a signed 64-bit number this is -9, so it would slip through a check that dropped the
        // sign and compared with the valid coder 9.
        values.push_back(UINT64_MAX - 8);
        for (uint64_t v : values) {
            // Read again for each value, because every accepted value changes what a later refusal
            // has to leave in place.
            uint64_t before = Get(id);
            long status = JPM_Props_Compress_Set(record_, id, v);
            if (accepted.count(v)) {
                EXPECT_STATUS_OK(status) << id << " = " << v;
                EXPECT_EQ(v, Get(id));
            } else {
                EXPECT_STATUS(-31, status) << id << " = " << v;
                EXPECT_EQ(before, Get(id));
            }
        }
    }
}

TEST_F(PropsRecord, ColourSpacesAndTheirComponentCounts) {
    for (uint64_t v = 0; v <= 100; ++v) {
        // The default 10 is not among them, and neither is 60, which only a profile can bring
        // about.
        const bool accepted = v == 20 || v == 30 || v == 40 || v == 50 || v == 70;
        long status = JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_COLOURSPACE, v);
        if (accepted) {
            EXPECT_STATUS_OK(status) << v;
            EXPECT_EQ(v, Get(JPM_COMPRESS_PROP_COLOURSPACE));
            // 20 and 30 have one component; 40, 50 and 70 have three. The count is updated by the
            // same Set, so the two cannot drift apart.
            EXPECT_EQ(v <= 30 ? 1 : 3, record_->components) << v;
        } else {
            // 60 gets a status of its own because it is the value Set_ICC stores: it needs a
            // profile and cannot be chosen by number alone.
            EXPECT_STATUS(v == 60 ? -32 : -4, status) << v;
        }
    }
    ASSERT_STATUS_OK(JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_COLOURSPACE, 20));
    EXPECT_EQ(20u, Get(JPM_COMPRESS_PROP_COLOURSPACE));
    // The stored and the effective colour space are separate answers: 20 reads back as 20 but is
    // worked with as 30.
    EXPECT_EQ(30u, Get(JPM_COMPRESS_PROP_EFFECTIVE_COLOURSPACE));
    EXPECT_STATUS(-4, JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_COLOURSPACE, 25));
    EXPECT_EQ(20u, Get(JPM_COMPRESS_PROP_COLOURSPACE));
}

TEST_F(PropsRecord, StoredFormsOfSensitivityAndByteOrder) {
    ASSERT_STATUS_OK(JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_TEXT_SENSITIVITY, 30));
    EXPECT_EQ(30u, Get(JPM_COMPRESS_PROP_TEXT_SENSITIVITY));
    // The field holds 100 minus the property, so 30 is stored as 70 and Get turns it back. Code
    // that reads the field directly has to allow for this.
    EXPECT_EQ(70u, record_->inverted_sensitivity);
    ASSERT_STATUS_OK(JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_BIG_ENDIAN, 7));
    // Any non-zero value is stored as 1, so 7 does not read back as 7.
    EXPECT_EQ(1u, Get(JPM_COMPRESS_PROP_BIG_ENDIAN));
    ASSERT_STATUS_OK(JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_BIG_ENDIAN, 0));
    EXPECT_EQ(0u, Get(JPM_COMPRESS_PROP_BIG_ENDIAN));
    ASSERT_STATUS_OK(JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_RECODE_TREATMENT, 30));
    // The two recode ids have different value lists: 30 is valid for the treatment and refused for
    // the option. Each refusal leaves the earlier value, 30 and 10.
    EXPECT_STATUS(-4, JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_RECODE_TREATMENT, 25));
    EXPECT_STATUS(-4, JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_RECODE_OPTION, 30));
    EXPECT_EQ(30u, Get(JPM_COMPRESS_PROP_RECODE_TREATMENT));
    EXPECT_EQ(10u, Get(JPM_COMPRESS_PROP_RECODE_OPTION));
}

TEST_F(PropsRecord, ReadOnlyAndUnknownIds) {
    // Writing a read-only id gives the same -3 as an id that does not exist, so the status of Set
    // alone cannot tell the two apart.
    for (long id : {6001, 6002, 6003, 6004, 6005, 6006, 6007, 8500})
        EXPECT_STATUS(-3, JPM_Props_Compress_Set(record_, id, 1)) << id;
    EXPECT_EQ(1u, Get(JPM_COMPRESS_PROP_RECODE_QUALITY_MODE));
    // Many of these sit right beside valid ids, such as 16 after 15, 62 after 61 and 6008 after
    // 6007, where a range test that is off by one would let them in.
    for (long id : {0L, 9L, 16L, 29L, 34L, 43L, 54L, 58L, 62L, 2034L, 3003L, 6000L, 6008L, 7000L,
                    8006L, 8402L, 8504L, -10L}) {
        // A failed Get must not touch the caller's variable, so 77 has to survive.
        uint64_t value = 77;
        EXPECT_STATUS(-3, JPM_Props_Compress_Set(record_, id, 1)) << id;
        EXPECT_STATUS(-3, JPM_Props_Compress_Get(record_, id, &value)) << id;
        EXPECT_EQ(77u, value);
    }
}

// The two id lists, spelled out as ranges and compared over every id up to 9000.
TEST(PropsIdLists, CompressionAndRecodingListsAreExactly) {
    // Both ends of a pair are included, so {10, 15} adds six ids and {2033, 2033} adds one.
    auto expand = [](std::initializer_list<std::pair<long, long>> ranges) {
        std::set<long> ids;
        for (auto [low, high] : ranges)
            for (long id = low; id <= high; ++id) ids.insert(id);
        return ids;
    };
    // The preview and thumbnail ids, such as 2033 and 2042, belong to this list only.
    const std::set<long> compression = expand({{10, 15},
                                               {30, 33},
                                               {40, 42},
                                               {50, 53},
                                               {55, 57},
                                               {59, 61},
                                               {2033, 2033},
                                               {2042, 2042},
                                               {2053, 2053},
                                               {2057, 2057},
                                               {3001, 3002},
                                               {6001, 6007},
                                               {8003, 8005}});
    // 8400, 8401 and 8501 to 8503 appear only here, and 8500 is in neither list. Ids from 59 to 61
    // and 6001 to 6007 are in both.
    const std::set<long> recoding = expand({{50, 52},
                                            {55, 56},
                                            {59, 61},
                                            {2053, 2053},
                                            {2057, 2057},
                                            {3001, 3002},
                                            {6001, 6007},
                                            {8003, 8004},
                                            {8400, 8401},
                                            {8501, 8503}});
    // Running through the gaps as well as the listed ids means an id wrongly added to a list fails
    // just as one wrongly removed does. A new property has to be entered in the sets above.
    for (long id = -5; id <= 9000; ++id) {
        EXPECT_STATUS(compression.count(id) ? 0 : -3,
                      JPM_Props_Compress_Check_Compression_Property(id))
            << id;
        EXPECT_STATUS(recoding.count(id) ? 0 : -3, JPM_Props_Compress_Check_Recoding_Property(id))
            << id;
    }
}

// Quality and target size decide a layer's mode, whichever came last.
TEST_F(PropsRecord, QualityModeFollowsTheLastOfQualityAndTargetSize) {
    // Each row ties a quality id and a size id to the flag they share. The flag pointers reach
    // into record_, so the record must not be replaced while the table is in use.
    const struct {
        long quality, size;
        const int* flag;
    } layers[] = {
        {2033, 33, &record_->preview.quality_given},
        {2042, 42, &record_->thumbnail.quality_given},
        {2053, 53, &record_->background.quality_given},
        {2057, 57, &record_->foreground.quality_given},
        {8502, 8503, &record_->recode_quality_mode},
    };
    for (const auto& layer : layers) {
        SCOPED_TRACE(layer.quality);
        EXPECT_EQ(1, *layer.flag);
        // Any accepted size switches the layer to size mode; the quality it had is kept.
        ASSERT_STATUS_OK(JPM_Props_Compress_Set(record_, layer.size, 20000));
        EXPECT_EQ(0, *layer.flag);
        // A refused quality does not switch the mode back.
        EXPECT_STATUS(-4, JPM_Props_Compress_Set(record_, layer.quality, 101));
        EXPECT_EQ(0, *layer.flag);
        ASSERT_STATUS_OK(JPM_Props_Compress_Set(record_, layer.quality, 40));
        EXPECT_EQ(1, *layer.flag);
        // Switching the mode discards nothing: the size is still 20000 after quality has taken
        // over again, so the flag alone says which of the two numbers counts.
        EXPECT_EQ(20000u, Get(layer.size));
        EXPECT_EQ(40u, Get(layer.quality));
    }
    // The same switch once more, this time observed through the read-only property and not the
    // field.
    ASSERT_STATUS_OK(JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_RECODE_SIZE, 5));
    EXPECT_EQ(0u, Get(JPM_COMPRESS_PROP_RECODE_QUALITY_MODE));
    ASSERT_STATUS_OK(JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_RECODE_QUALITY, 5));
    EXPECT_EQ(1u, Get(JPM_COMPRESS_PROP_RECODE_QUALITY_MODE));
    // Symbol matching and lossiness belong to the mask layer.
    ASSERT_STATUS_OK(JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_JBIG2_MATCHING, 2));
    ASSERT_STATUS_OK(JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_JBIG2_LOSSY, 1));
    EXPECT_EQ(2u, record_->mask.jbig2_symbol_matching);
    EXPECT_EQ(1u, record_->mask.jbig2_lossy);
}

// Under levels 1 and 2 an extra check runs ahead of the normal one and answers -331. The test
// separates the values it stops from those that still reach each id's own rule.
TEST_F(PropsRecord, PdfA1GuardComesBeforeTheIdsOwnRange) {
    for (long conformance : {1L, 2L}) {
        SCOPED_TRACE(conformance);
        // On the second round level 1 is still in force from the first, so it is lifted before the
        // setup below.
        JPM_Props_Compress_Unset_PDF_A_Conform(record_);
        ASSERT_STATUS_OK(JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_BACKGROUND_CODER, 101));
        ASSERT_STATUS_OK(JPM_Props_Compress_Set_PDF_A_Conform(record_, conformance));
        EXPECT_EQ(conformance, JPM_Props_Compress_Get_PDF_A_Conform(record_));
        for (long id : {32, 41, 50, 51, 55, 8501}) {
            uint64_t before = Get(id);
            // 9 is valid for all six ids without the guard, so -331 can only come from the
            // conformance level.
            EXPECT_STATUS(-331, JPM_Props_Compress_Set(record_, id, 9)) << id;
            EXPECT_EQ(before, Get(id));
            // The mask does not accept 6 and the image layers do not accept 8, hence the different
            // replacement for id 50.
            EXPECT_STATUS_OK(JPM_Props_Compress_Set(record_, id, id == 50 ? 8 : 6)) << id;
        }
        for (long id : {8003, 8004, 8005}) {
            EXPECT_STATUS(-331, JPM_Props_Compress_Set(record_, id, 1)) << id;
            // Out of range too, but the guard answers first.
            EXPECT_STATUS(-331, JPM_Props_Compress_Set(record_, id, 5)) << id;
            // Zero passes the guard because it means no layering, so a caller may still switch
            // these off.
            EXPECT_STATUS_OK(JPM_Props_Compress_Set(record_, id, 0)) << id;
        }
        // Other ids keep their own rules.
        EXPECT_STATUS(-4, JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_BITS, 17));
        // Coder 3 is wrong for an image layer at any level. The guard does not claim it, so the
        // ordinary -31 comes through.
        EXPECT_STATUS(-31, JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_BACKGROUND_CODER, 3));
    }
    // PDF/A-2 and later take JPEG 2000 and layering.
    ASSERT_STATUS_OK(JPM_Props_Compress_Set_PDF_A_Conform(record_, 4));
    EXPECT_STATUS_OK(JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_BACKGROUND_CODER, 9));
    EXPECT_STATUS_OK(JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_OC_BACKGROUND, 2));
    EXPECT_EQ(1, JPM_PDF_Handle_Is_PdfA1(1));
    EXPECT_EQ(1, JPM_PDF_Handle_Is_PdfA1(2));
    // 0 is what a record without conformance reports, so it must not count as PDF/A-1.
    for (long level : {0L, 3L, 4L, 5L, 6L, 7L, 8L, -1L})
        EXPECT_EQ(0, JPM_PDF_Handle_Is_PdfA1(level));
}

// Shows that setting the level also rewrites settings made earlier, where the guard only stops
// later ones.
TEST_F(PropsRecord, PdfA1ConformanceDowngradesJpeg2000AndClearsLayering) {
    // These have to be stored before the level is set, since afterwards the guard would refuse 9
    // and the non-zero layering values.
    ASSERT_STATUS_OK(JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_MASK_CODER, 9));
    ASSERT_STATUS_OK(JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_FOREGROUND_CODER, 100));
    ASSERT_STATUS_OK(JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_OC_BACKGROUND, 2));
    ASSERT_STATUS_OK(JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_OC_TEXT_COLOUR, 1));
    // A level that is not PDF/A-1 changes nothing.
    ASSERT_STATUS_OK(JPM_Props_Compress_Set_PDF_A_Conform(record_, 5));
    EXPECT_EQ(9u, Get(JPM_COMPRESS_PROP_MASK_CODER));
    EXPECT_EQ(2u, Get(JPM_COMPRESS_PROP_OC_BACKGROUND));

    ASSERT_STATUS_OK(JPM_Props_Compress_Set_PDF_A_Conform(record_, 1));
    // These four still held their default 9, so values the caller never set are changed too.
    for (long id : {32, 41, 51, 8501}) EXPECT_EQ(6u, Get(id)) << id;
    // Only JPEG 2000 coders are replaced; 100 is left alone.
    EXPECT_EQ(100u, Get(JPM_COMPRESS_PROP_FOREGROUND_CODER));
    // The mask goes from 9 to 8 and not to 6, which its property does not accept.
    EXPECT_EQ(8u, Get(JPM_COMPRESS_PROP_MASK_CODER));
    // 8005 was not set in this test; its default of 1 is cleared along with the others.
    for (long id : {8003, 8004, 8005}) EXPECT_EQ(0u, Get(id)) << id;
    ASSERT_STATUS_OK(JPM_Props_Compress_Unset_PDF_A_Conform(record_));
    EXPECT_EQ(0, JPM_Props_Compress_Get_PDF_A_Conform(record_));
    // The value itself is not range-tested here.
    ASSERT_STATUS_OK(JPM_Props_Compress_Set_PDF_A_Conform(record_, 42));
    EXPECT_EQ(42, JPM_Props_Compress_Get_PDF_A_Conform(record_));
}

TEST_F(PropsRecord, DerivedSizesFollowTheCurrentSettings) {
    ASSERT_STATUS_OK(JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_WIDTH, 1000));
    ASSERT_STATUS_OK(JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_HEIGHT, 701));
    ASSERT_STATUS_OK(JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_FOREGROUND_FACTOR, 7));
    // Sizes round up. With the default background factor 3, 1000 / 3 gives 334 and 701 / 3 gives
    // 234; with foreground factor 7 they are 143 and 101. The last pair is the full page.
    const uint64_t expected[] = {334, 234, 143, 101, 1000, 701};
    for (long id = 6001; id <= 6006; ++id) EXPECT_EQ(expected[id - 6001], Get(id)) << id;
    ASSERT_STATUS_OK(JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_BACKGROUND_FACTOR, 1));
    // The derived ids are worked out from the settings of the moment: factor 1 gives the full
    // width at once, with width and height not set again.
    EXPECT_EQ(1000u, Get(JPM_COMPRESS_PROP_BACKGROUND_WIDTH));
    // Without a mask there is no foreground either.
    ASSERT_STATUS_OK(JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_SEGMENTATION_MODE, 4));
    EXPECT_EQ(701u, Get(JPM_COMPRESS_PROP_BACKGROUND_HEIGHT));
    // Both the foreground pair and the full-size pair drop to zero, while the background keeps its
    // size.
    for (long id = 6003; id <= 6006; ++id) EXPECT_EQ(0u, Get(id)) << id;
    // The largest width divides without overflowing.
    ASSERT_STATUS_OK(JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_WIDTH, UINT64_MAX));
    ASSERT_STATUS_OK(JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_BACKGROUND_FACTOR, 2));
    // Adding factor - 1 before dividing would wrap round: UINT64_MAX + 1 is 0, and the width would
    // come out as 0. The right result is half rounded up, 2^63.
    EXPECT_EQ(UINT64_MAX / 2 + 1, Get(JPM_COMPRESS_PROP_BACKGROUND_WIDTH));
}

TEST_F(PropsRecord, ResolutionsRefuseZeroFieldsBeforeTheKind) {
    // Vertical and horizontal differ, 600 against 300, so a setter that mixed up the axes would be
    // noticed.
    const JPM_DPM_Resolution good = {600, 254, 4, 300, 254, 4};
    JPM_DPM_Resolution zero = good;
    // Only numerators and denominators are tried. A zero exponent is legitimate, meaning a factor
    // of 1, and the copy test below relies on it.
    for (int field = 0; field < 4; ++field) {
        zero = good;
        (field == 0   ? zero.vertical_numerator
         : field == 1 ? zero.vertical_denominator
         : field == 2 ? zero.horizontal_numerator
                      : zero.horizontal_denominator) = 0;
        EXPECT_STATUS(-14, JPM_Props_Compress_Resolution_Set(record_, &zero, 0)) << field;
        // Kind 7 is invalid as well, yet the answer is -14 and not -15: the fields are checked
        // before the kind.
        EXPECT_STATUS(-14, JPM_Props_Compress_Resolution_Set(record_, &zero, 7)) << field;
    }
    EXPECT_STATUS(-15, JPM_Props_Compress_Resolution_Set(record_, &good, 2));
    EXPECT_STATUS(-15, JPM_Props_Compress_Resolution_Set(record_, &good, -1));
    // A null resolution counts as nothing to do: it succeeds and leaves the capture values as they
    // were.
    EXPECT_STATUS_OK(JPM_Props_Compress_Resolution_Set(record_, nullptr, 0));
    EXPECT_EQ(300, record_->capture_resolution.vertical_numerator);
    ASSERT_STATUS_OK(JPM_Props_Compress_Resolution_Set(record_, &good, JPM_RESOLUTION_DISPLAY));
    EXPECT_EQ(600, record_->display_resolution.vertical_numerator);
    EXPECT_EQ(300, record_->capture_resolution.vertical_numerator);
    // Six different numbers, one of them negative, so a swapped or dropped field or a lost sign
    // shows in the comparison below.
    const JPM_DPM_Resolution other = {1, 2, -3, 4, 5, 6};
    ASSERT_STATUS_OK(JPM_Props_Compress_Resolution_Set(record_, &other, JPM_RESOLUTION_CAPTURE));
    const JPM_DPM_Resolution& c = record_->capture_resolution;
    // The outer parentheses are needed: without them the preprocessor would split the macro's
    // arguments at the commas inside the angle brackets and braces.
    EXPECT_EQ((std::array<long, 6>{1, 2, -3, 4, 5, 6}),
              (std::array<long, 6>{c.vertical_numerator, c.vertical_denominator,
                                   c.vertical_exponent, c.horizontal_numerator,
                                   c.horizontal_denominator, c.horizontal_exponent}));
}

std::vector<unsigned char> ReadProfile(const char* path) { return paperon::test::readFile(path); }

TEST_F(PropsRecord, IccProfilesSetTheColourSpaceAndComponents) {
    // A length without data is refused before anything is read.
    EXPECT_STATUS(-2, JPM_Props_Compress_Set_ICC(record_, memory_, nullptr, 500));
    // Longer than the 128-byte header of an ICC profile, but without the signature a real header
    // carries.
    std::vector<unsigned char> junk(300, 0x41);
    EXPECT_STATUS(-18, JPM_Props_Compress_Set_ICC(record_, memory_, junk.data(), junk.size()));
    EXPECT_EQ(10, record_->colourspace);

    // The effective colour space follows the number of channels: one gives 30, and three give 40
    // even for the Lab profile. The files are read from the system's colour directory, so the test
    // depends on their being installed.
    const struct {
        const char* path;
        long components, effective;
    } profiles[] = {
        {"/usr/share/color/icc/Gray.icc", 1, 30},
        {"/usr/share/color/icc/sRGB.icc", 3, 40},
        {"/usr/share/color/icc/ITULab.icc", 3, 40},
    };
    for (const auto& p : profiles) {
        SCOPED_TRACE(p.path);
        std::vector<unsigned char> profile = ReadProfile(p.path);
        ASSERT_STATUS_OK(
            JPM_Props_Compress_Set_ICC(record_, memory_, profile.data(), profile.size()));
        EXPECT_EQ(60, record_->colourspace);
        EXPECT_EQ(p.components, record_->components);
        EXPECT_EQ(static_cast<uint64_t>(p.effective), Get(JPM_COMPRESS_PROP_EFFECTIVE_COLOURSPACE));
        const unsigned char* stored = nullptr;
        ASSERT_EQ(static_cast<long>(profile.size()),
                  JPM_PDF_Props_Compress_Get_ICC_Profile(record_, &stored));
        EXPECT_EQ(profile, std::vector<unsigned char>(stored, stored + profile.size()));
        // The record holds its own copy, so the caller may free its buffer after the call; the
        // vector here dies at the end of each round.
        EXPECT_NE(profile.data(), stored);
    }
    // Only the last copy is held (the fixture's leak check sees the others freed).
    EXPECT_EQ(3u, allocator_.liveBlocks());  // memory context, record, profile

    // A four-channel profile would be read as three-sample pixels: refused,
    // the record keeps the profile it had.
    std::vector<unsigned char> cmyk =
        ReadProfile("/usr/share/color/icc/ghostscript/default_cmyk.icc");
    EXPECT_STATUS(-18, JPM_Props_Compress_Set_ICC(record_, memory_, cmyk.data(), cmyk.size()));
    EXPECT_EQ(3, record_->components);
    EXPECT_EQ(60, record_->colourspace);
    // A refused copy leaves the record as it was.
    std::vector<unsigned char> grey = ReadProfile("/usr/share/color/icc/Gray.icc");
    FailNextAllocation();
    EXPECT_STATUS(-72, JPM_Props_Compress_Set_ICC(record_, memory_, grey.data(), grey.size()));
    // The grey profile would have made this 1, so the count must not be changed until the copy has
    // been allocated.
    EXPECT_EQ(3, record_->components);
    // Setting a plain colour space again keeps the profile until the record dies.
    ASSERT_STATUS_OK(JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_COLOURSPACE, 30));
    // The component count follows the colour space again and no longer the profile, which stays
    // allocated until TearDown deletes the record.
    EXPECT_EQ(1, record_->components);
}

TEST_F(PropsRecord, NullRecordAndNullResultDoNothing) {
    uint64_t value = 5;
    EXPECT_STATUS_OK(JPM_Props_Compress_Set(nullptr, 10, 0));
    EXPECT_STATUS_OK(JPM_Props_Compress_Get(nullptr, 10, &value));
    EXPECT_STATUS_OK(JPM_Props_Compress_Get(record_, 10, nullptr));
    // 7000 is an unknown id and would give -3, but the null result is answered first.
    EXPECT_STATUS_OK(JPM_Props_Compress_Get(record_, 7000, nullptr));
    EXPECT_EQ(5u, value);
    EXPECT_EQ(0, JPM_Props_Compress_Get_PDF_A_Conform(nullptr));
    // The null record is noticed before the null data, which on a real record gives -2.
    EXPECT_STATUS_OK(JPM_Props_Compress_Set_ICC(nullptr, memory_, nullptr, 0));
    EXPECT_STATUS_OK(JPM_Props_Compress_New(nullptr, memory_));
    EXPECT_STATUS_OK(JPM_Props_Compress_Delete(nullptr, memory_));
}

TEST(PropsRecordMemory, NewFailsCleanlyWhenMemoryRunsOut) {
    // The body may be cut short at any allocation, so each way out has to release what it got and
    // hand back the failing status, expected to be -72.
    paperon::test::SweepAllocationFailures(
        [](CountingAllocator& allocator) {
            JPM_Memory_S* memory = nullptr;
            long status = JPM_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                         CountingAllocator::free, &allocator);
            if (status != 0) return status;
            // A non-null junk value, so that New must itself clear the pointer on failure; a
            // caller could otherwise go on to delete garbage.
            JPM_Props_Compress_S* record = reinterpret_cast<JPM_Props_Compress_S*>(1);
            status = JPM_Props_Compress_New(&record, memory);
            if (status != 0) {
                EXPECT_EQ(nullptr, record);
                JPM_Memory_Delete(&memory);
                return status;
            }
            // The record is deleted before the context that its memory came from, and its status
            // is what the sweep sees.
            status = JPM_Props_Compress_Delete(&record, memory);
            JPM_Memory_Delete(&memory);
            return status;
        },
        -72);
}

// A fax coder that never received its rows fails when it is finished.
JPM_Coder_S* UnfedFaxCoder(JPM_Memory_S* memory, JPM_Layer_Props_S* layer) {
    JPM_Coder_S* coder = nullptr;
    JPM_Callback_Line callback = nullptr;
    void* param = nullptr;
    EXPECT_STATUS_OK(JPM_Coder_New(&coder, 64, 8, JPM_COLOURSPACE_GREY, &callback, &param, layer,
                                   JPM_CODER_OUTPUT_PDF, memory));
    return coder;
}

// Claims the full length as written, so no failure can come from the output side and the -51 below
// is due to the missing rows.
uint64_t DiscardBytes(const unsigned char*, uint64_t, uint64_t length, const char*, void*) {
    return length;
}

TEST_F(PropsRecord, DeleteFinishesEveryCoderAndReturnsTheFirstFailure) {
    // Coders as a page that failed midway leaves them: two fax coders that
    // got no rows (each fails with -51 when finished) in the mask slots,
    // plus a box and an export sink.
    record_->mask.write = DiscardBytes;
    record_->second_mask.write = DiscardBytes;
    record_->coders[JPM_PROPS_CODER_MASK] = UnfedFaxCoder(memory_, &record_->mask);
    record_->coders[JPM_PROPS_CODER_SECOND_MASK] = UnfedFaxCoder(memory_, &record_->second_mask);
    ASSERT_STATUS_OK(JPM_Box_New_Create(&record_->second_mask.box, memory_, JPM_BOX_TYPE_JP2C));
    ASSERT_STATUS_OK(JPM_Box_New_Create(&record_->background.box, memory_, JPM_BOX_TYPE_JP2C));
    ASSERT_STATUS_OK(JPM_Props_Compress_Set_Export_Fax(record_, memory_, DiscardBytes, nullptr));
    // Replacing the sink frees the old one.
    ASSERT_STATUS_OK(JPM_Props_Compress_Set_Export_Fax(record_, memory_, DiscardBytes, nullptr));
    // The status reports the failure but does not stop the clean-up: the second coder, the boxes,
    // the sink and the record are released all the same, and the caller's pointer is cleared.
    EXPECT_STATUS(-51, JPM_Props_Compress_Delete(&record_, memory_));
    EXPECT_EQ(nullptr, record_);
    // TearDown finds nothing left allocated.
}

// A copy duplicates plain settings, so pointers with an owner must not be among them. Each kind of
// owned object is put into the source, seen to block the copy, and removed before the next, so
// that every refusal has a single cause.
TEST_F(PropsRecord, CopyTakesEverySettingOnlyFromARecordThatOwnsNothing) {
    JPM_Props_Compress_S* source = nullptr;
    ASSERT_STATUS_OK(JPM_Props_Compress_New(&source, memory_));
    // Chosen to stand out from a new record, for instance 3001 is set to 0 where the default is 1,
    // so a setting that was not copied shows.
    const std::pair<long, uint64_t> settings[] = {
        {10, 640},  {11, 480}, {12, 40}, {13, 12}, {15, 90000}, {51, 6},   {52, 5},   {2053, 80},
        {57, 9000}, {59, 100}, {60, 3},  {61, 20}, {3001, 0},   {8004, 2}, {8401, 20}};
    for (auto [id, value] : settings)
        ASSERT_STATUS_OK(JPM_Props_Compress_Set(source, id, value)) << id;
    const JPM_DPM_Resolution display = {72, 1, 0, 96, 1, 0};
    ASSERT_STATUS_OK(JPM_Props_Compress_Resolution_Set(source, &display, 1));
    ASSERT_STATUS_OK(JPM_Props_Compress_Set_PDF_A_Conform(source, 4));

    // Each thing a record can own blocks the copy; the target stays as it was.
    std::vector<unsigned char> grey = ReadProfile("/usr/share/color/icc/Gray.icc");
    ASSERT_STATUS_OK(JPM_Props_Compress_Set_ICC(source, memory_, grey.data(), grey.size()));
    // A blocked copy still returns success. The caller learns of it only from the target, whose
    // width is 0 here and not 640.
    EXPECT_STATUS_OK(JPM_Props_Compress_Copy(record_, source));
    EXPECT_EQ(0u, Get(JPM_COMPRESS_PROP_WIDTH));
    // Freeing the profile does not undo what Set_ICC did to the other fields, so the length,
    // colour space and component count are put back by hand to match the 40 in the settings table.
    ASSERT_STATUS_OK(mrc::FreeAndClear(memory_, &source->icc_profile));
    source->icc_length = 0;
    source->colourspace = 40;
    source->components = 3;

    ASSERT_STATUS_OK(JPM_Props_Compress_Set_Export_Fax(source, memory_, DiscardBytes, nullptr));
    EXPECT_STATUS_OK(JPM_Props_Compress_Copy(record_, source));
    EXPECT_EQ(0u, Get(JPM_COMPRESS_PROP_WIDTH));
    ASSERT_STATUS_OK(JPM_Write_Data_Delete(&source->export_sink, memory_));

    // A codestream box of any layer, shared by two records, would be freed twice.
    ASSERT_STATUS_OK(JPM_Box_New_Create(&source->foreground.box, memory_, JPM_BOX_TYPE_JP2C));
    EXPECT_STATUS_OK(JPM_Props_Compress_Copy(record_, source));
    EXPECT_EQ(0u, Get(JPM_COMPRESS_PROP_WIDTH));
    ASSERT_STATUS_OK(JPM_Box_Delete(&source->foreground.box, memory_));

    source->mask.write = DiscardBytes;
    source->coders[JPM_PROPS_CODER_MASK] = UnfedFaxCoder(memory_, &source->mask);
    EXPECT_STATUS_OK(JPM_Props_Compress_Copy(record_, source));
    EXPECT_EQ(0u, Get(JPM_COMPRESS_PROP_WIDTH));
    // The coder got no rows, so deleting it reports -51, but it is gone afterwards and no longer
    // blocks the copy.
    EXPECT_STATUS(-51, JPM_Coder_Delete(&source->coders[JPM_PROPS_CODER_MASK], memory_));
    source->mask.write = nullptr;

    // Owning nothing, everything comes across; the target's layers keep its context.
    JPM_Memory_S* other = reinterpret_cast<JPM_Memory_S*>(0x1234);
    source->background.memory = other;
    EXPECT_STATUS_OK(JPM_Props_Compress_Copy(record_, source));
    for (auto [id, value] : settings) {
        uint64_t copied = 0;
        ASSERT_STATUS_OK(JPM_Props_Compress_Get(record_, id, &copied));
        EXPECT_EQ(value, copied) << id;
    }
    EXPECT_EQ(96, record_->display_resolution.horizontal_numerator);
    EXPECT_EQ(4, JPM_Props_Compress_Get_PDF_A_Conform(record_));
    // Had the copy taken the source's pointer, this layer would hold the made-up address and later
    // allocate from or free to the wrong context.
    EXPECT_EQ(memory_, record_->background.memory);
    // The real context has to be back in place before the source is deleted.
    source->background.memory = memory_;
    EXPECT_STATUS_OK(JPM_Props_Compress_Delete(&source, memory_));
}

}  // namespace
