// Image recoding: the PDF image handle, and the rules of the recoding loop on
// small PDF files written here (which image is asked about, kept, forced or
// replaced, and what the callbacks see).
#include "mrc/recode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pdfdoc/engine_listeners.h"
#include "recode/recode_fixtures.h"

namespace {

using recode_test::BuildImagePdf;
using recode_test::ImageObject;
using recode_test::OpenDocument;
using recode_test::RawGrey;
using recode_test::TestImage;

// Owns the memory object that the image handle calls draw on. Both callbacks are the library's
// standard ones and take no parameter of their own.
struct MemoryContext {
    JPM_Memory_S* memory = nullptr;
    MemoryContext() {
        JPM_Memory_New(&memory, JPM_Memory_Standard_Callback_Alloc, nullptr,
                       JPM_Memory_Standard_Callback_Free, nullptr);
    }
    ~MemoryContext() { JPM_Memory_Delete(&memory); }
};

// An image handle with the memory it was made from. The destructor body runs before the members
// are destroyed, so the image is deleted while context.memory is still alive; ending the context
// first would leave the delete call with a dead memory object.
struct ImageHandle {
    MemoryContext context;
    JPM_Handle_PDF_Image_S* image = nullptr;
    // ASSERT macros return from the enclosing function and do not compile in a constructor, so a
    // failure here is only recorded. The handle can still be null afterwards, which is why the
    // destructor tests it.
    ImageHandle() { EXPECT_STATUS_OK(JPM_Handle_PDF_Image_New(&image, context.memory)); }
    ~ImageHandle() {
        if (image != nullptr) JPM_Handle_PDF_Image_Delete(&image, context.memory);
    }
};

// All rows are applied in order to one handle, so a value accepted early must survive the refusals
// that follow it. The reads at the end depend on that order.
TEST(RecodePdfImage, PropertiesKeepTheirRanges) {
    ImageHandle h;
    ASSERT_NE(nullptr, h.image);
    // A value outside the property's range answers -4, a property that cannot be set answers -3,
    // and coder 7 has a status of its own, -31, although 0, 8 and 9 are accepted.
    const struct {
        long id;
        uint64_t value;
        long status;
    } rows[] = {
        {JPM_PDF_IMAGE_PROP_COLOURSPACE, 20, 0},  {JPM_PDF_IMAGE_PROP_COLOURSPACE, 70, 0},
        {JPM_PDF_IMAGE_PROP_COLOURSPACE, 60, -4}, {JPM_PDF_IMAGE_PROP_COLOURSPACE, 1, -4},
        {JPM_PDF_IMAGE_PROP_BITS, 16, 0},         {JPM_PDF_IMAGE_PROP_BITS, 17, -4},
        {JPM_PDF_IMAGE_PROP_WIDTH, 0, -4},        {JPM_PDF_IMAGE_PROP_HEIGHT, 0, -4},
        {JPM_PDF_IMAGE_PROP_CODER, 0, 0},         {JPM_PDF_IMAGE_PROP_CODER, 8, 0},
        {JPM_PDF_IMAGE_PROP_CODER, 9, 0},         {JPM_PDF_IMAGE_PROP_CODER, 7, -31},
        {JPM_PDF_IMAGE_PROP_PAGE_IMAGE, 2, -4},   {JPM_PDF_IMAGE_PROP_PLACEMENTS, 1, -3},
        {JPM_PDF_IMAGE_PROP_RATIO, 1, -3},        {8609, 1, -3},
    };
    for (const auto& row : rows)
        EXPECT_STATUS(row.status, JPM_Handle_PDF_Image_Set_Property(h.image, row.id, row.value))
            << row.id << " = " << row.value;
    uint64_t value = 0;
    // A null result slot is refused with -2 even though the property itself exists.
    EXPECT_STATUS(-2, JPM_PDF_Image_Get_Property(h.image, JPM_PDF_IMAGE_PROP_BITS, nullptr));
    EXPECT_STATUS_OK(JPM_PDF_Image_Get_Property(h.image, JPM_PDF_IMAGE_PROP_BITS, &value));
    EXPECT_EQ(16u, value);  // refused values left the accepted one
    // Colour space 20 and then 70 were accepted, while 60 and 1 were refused, so the last accepted
    // value, 70, must be read back.
    EXPECT_STATUS_OK(JPM_PDF_Image_Get_Property(h.image, JPM_PDF_IMAGE_PROP_COLOURSPACE, &value));
    EXPECT_EQ(70u, value);
    // 8700 is one of the per-placement ids that only the Reference_Property calls take; the plain
    // getter does not know it.
    EXPECT_STATUS(-3, JPM_PDF_Image_Get_Property(h.image, 8700, &value));
}

// The raw size comes from whole bytes per row. For 40 at 8 bits, 100 x 100 samples of three
// components make 30000 bytes, and 30000 / 3000 = 10. For 20 at 1 bit, a row of 9 pixels takes 2
// bytes, so two rows make 4; packing the 18 bits together would give 3 and fail the row.
TEST(RecodePdfImage, RatioIsRawSizeOverCodedSizeRoundedUp) {
    const struct {
        uint64_t colourspace, bits, width, height, coded, ratio;
    } rows[] = {
        {40, 8, 100, 100, 3000, 10},  // 30000 raw bytes
        {40, 8, 100, 100, 7000, 5},   // 4.29 rounds up
        {30, 8, 10, 10, 0, 0},        // nothing coded
        {20, 1, 9, 2, 1, 4},          // two rows of two bytes
        {70, 8, 100, 100, 10, 0},     // no component count for Lab
    };
    // A fresh handle per row keeps the size and colour space of one case from leaking into the
    // next.
    for (const auto& row : rows) {
        ImageHandle h;
        ASSERT_STATUS_OK(JPM_Handle_PDF_Image_Set_Property(h.image, JPM_PDF_IMAGE_PROP_COLOURSPACE,
                                                           row.colourspace));
        ASSERT_STATUS_OK(
            JPM_Handle_PDF_Image_Set_Property(h.image, JPM_PDF_IMAGE_PROP_BITS, row.bits));
        ASSERT_STATUS_OK(
            JPM_Handle_PDF_Image_Set_Property(h.image, JPM_PDF_IMAGE_PROP_WIDTH, row.width));
        ASSERT_STATUS_OK(
            JPM_Handle_PDF_Image_Set_Property(h.image, JPM_PDF_IMAGE_PROP_HEIGHT, row.height));
        ASSERT_STATUS_OK(
            JPM_Handle_PDF_Image_Set_Property(h.image, JPM_PDF_IMAGE_PROP_CODED_SIZE, row.coded));
        // Starts at a value no row expects, so the rows that want 0 also prove that the getter
        // wrote its result.
        uint64_t ratio = 99;
        ASSERT_STATUS_OK(JPM_PDF_Image_Get_Property(h.image, JPM_PDF_IMAGE_PROP_RATIO, &ratio));
        EXPECT_EQ(row.ratio, ratio) << row.colourspace << " " << row.coded;
    }
}

// The ids 8700 to 8703 are parallel arrays with one shared length. Writing any one of them at an
// index past the end lengthens all of them.
TEST(RecodePdfImage, PlacementArraysGrowPastTheIndex) {
    ImageHandle h;
    double value = -1;
    // No arrays yet: nothing to read, and no memory means no growth.
    EXPECT_STATUS(-5, JPM_PDF_Image_Get_Reference_Property(h.image, 8700, 0, &value));
    EXPECT_STATUS(-5, JPM_Handle_PDF_Image_Set_Reference_Property(h.image, nullptr, 8700, 0, 1.0));
    ASSERT_STATUS_OK(
        JPM_Handle_PDF_Image_Set_Reference_Property(h.image, h.context.memory, 8702, 250, 2.5));
    uint64_t placements = 0;
    ASSERT_STATUS_OK(
        JPM_PDF_Image_Get_Property(h.image, JPM_PDF_IMAGE_PROP_PLACEMENTS, &placements));
    // The count is the highest index written plus one, not the number of values set: a single
    // write at index 250 gives 251 placements.
    EXPECT_EQ(251u, placements);
    ASSERT_STATUS_OK(JPM_PDF_Image_Get_Reference_Property(h.image, 8702, 250, &value));
    EXPECT_EQ(2.5, value);
    // Only 8702 was written, yet 8700 can be read at index 17, because the arrays grew together
    // and the new entries were filled with zero.
    ASSERT_STATUS_OK(JPM_PDF_Image_Get_Reference_Property(h.image, 8700, 17, &value));
    EXPECT_EQ(0.0, value);
    // Within the grown capacity no memory is needed.
    EXPECT_STATUS_OK(JPM_Handle_PDF_Image_Set_Reference_Property(h.image, nullptr, 8701, 300, 4.0));
    // The write at index 300 made that the last placement, so 301 is out of range and answers -5,
    // the same status as reading from empty arrays.
    EXPECT_STATUS(-5, JPM_PDF_Image_Get_Reference_Property(h.image, 8701, 301, &value));
    // 8704 is the first id past the four arrays. An unknown id answers -3, to be told apart from
    // the -5 of a bad index.
    EXPECT_STATUS(-3, JPM_PDF_Image_Get_Reference_Property(h.image, 8704, 0, &value));
    EXPECT_STATUS(-2, JPM_PDF_Image_Get_Reference_Property(h.image, 8701, 0, nullptr));
}

// Each box is two corners, x0 y0 x1 y1, on which 600 x 1200 pixels are laid. The first is 2 wide
// and 4 high: area 8, densities 600 / 2 = 300 and 1200 / 4 = 300. The second is 0 wide and 2 high:
// area 0, horizontal density 0 instead of a division by zero, vertical density 1200 / 2 = 600. The
// last argument, 93.5, is stored unchanged as 8700 of every box.
TEST(RecodePdfImage, LayoutAreasGiveAreaAndDensities) {
    ImageHandle h;
    const double boxes[] = {1, 1, 3, 5, 2, 2, 2, 4};  // the second has no width
    ASSERT_STATUS_OK(JPM_Handle_PDF_Image_Add_Layout_Areas(h.image, h.context.memory, 600, 1200,
                                                           boxes, 2, 93.5));
    const struct {
        long id;
        uint64_t index;
        double value;
    } rows[] = {
        {8700, 0, 93.5}, {8701, 0, 8.0}, {8702, 0, 300.0}, {8703, 0, 300.0},
        {8700, 1, 93.5}, {8701, 1, 0.0}, {8702, 1, 0.0},   {8703, 1, 600.0},
    };
    for (const auto& row : rows) {
        double value = -1;
        ASSERT_STATUS_OK(JPM_PDF_Image_Get_Reference_Property(h.image, row.id, row.index, &value));
        EXPECT_DOUBLE_EQ(row.value, value) << row.id << "[" << row.index << "]";
    }
    // A null box pointer is accepted whatever count comes with it, and adds nothing: the two
    // placements from before remain.
    EXPECT_STATUS_OK(
        JPM_Handle_PDF_Image_Add_Layout_Areas(h.image, h.context.memory, 1, 1, nullptr, 3, 1.0));
    uint64_t placements = 0;
    JPM_PDF_Image_Get_Property(h.image, JPM_PDF_IMAGE_PROP_PLACEMENTS, &placements);
    EXPECT_EQ(2u, placements);
}

// The handle is checked ahead of the other arguments, so each call answers -1 for a null pointer
// and for memory that carries a different tag.
TEST(RecodePdfImage, BadHandlesAnswerMinusOne) {
    MemoryContext context;
    // Sixteen words rather than one, so that looking for the tag at the start of the supposed
    // handle stays inside the array.
    uint64_t fake[16] = {0x636f6d70};  // another handle's tag
    auto* wrong = reinterpret_cast<JPM_Handle_PDF_Image_S*>(fake);
    uint64_t value = 0;
    double number = 0;
    for (JPM_Handle_PDF_Image_S* h : {static_cast<JPM_Handle_PDF_Image_S*>(nullptr), wrong}) {
        EXPECT_STATUS(-1, JPM_Handle_PDF_Image_Set_Property(h, JPM_PDF_IMAGE_PROP_BITS, 1));
        EXPECT_STATUS(-1, JPM_PDF_Image_Get_Property(h, JPM_PDF_IMAGE_PROP_BITS, &value));
        EXPECT_STATUS(-1,
                      JPM_Handle_PDF_Image_Set_Reference_Property(h, context.memory, 8700, 0, 1));
        EXPECT_STATUS(-1, JPM_PDF_Image_Get_Reference_Property(h, 8700, 0, &number));
        EXPECT_STATUS(
            -1, JPM_Handle_PDF_Image_Add_Layout_Areas(h, context.memory, 1, 1, nullptr, 0, 1));
        // The fake handle lives on the stack, so the delete call has to refuse it before freeing
        // anything. It is given the address of the loop's own copy of the pointer.
        EXPECT_STATUS(-1, JPM_Handle_PDF_Image_Delete(&h, context.memory));
    }
    JPM_Handle_PDF_Image_S* none = nullptr;
    // Creating an image without memory reports success but leaves the pointer null. A caller has
    // to test the pointer as well as the status.
    EXPECT_STATUS_OK(JPM_Handle_PDF_Image_New(&none, nullptr));
    EXPECT_EQ(nullptr, none);
}

// ---- The recoding loop ---------------------------------------------------------

struct Outcome {
    // One of the JPM_RECODE_ codes, such as JPM_RECODE_REPLACED or JPM_RECODE_KEPT_TINY.
    long outcome;
    uint64_t old_size;
    // Also filled for an image that was coded and then kept because it gained nothing, which lets
    // a test compare both sizes.
    uint64_t new_size;
};

// Carries data both ways. A test fills the set_ and stop fields before the run to steer the
// callbacks; the callbacks fill outcomes, asked and progress while it runs.
struct Observed {
    // Keyed by PDF object number, so tests look entries up with ImageObject(i). The other maps go
    // by image width, which is why images that must be told apart in the decision callback get
    // widths such as 120, 121 and 122.
    std::map<uint64_t, Outcome> outcomes;
    std::vector<uint64_t> asked;  // image widths, in the order asked
    std::vector<double> progress;
    std::map<uint64_t, uint64_t> set_rule;  // width -> 8401 chosen by the callback
    std::map<uint64_t, uint64_t> set_method;
    // Returned by Decide. Zero lets the run go on; any other value ends it and becomes the status
    // of the whole run.
    long stop_with = 0;
    long progress_stop = 0;
};

// Where Report stores its results, since it ignores the parameter it is handed. It must point at a
// live Observed before images are recoded and is cleared afterwards, so two runs cannot overlap.
Observed* g_observed = nullptr;

void Report(uint64_t id, long outcome, uint64_t old_size, uint64_t new_size, uint64_t, void*) {
    g_observed->outcomes[id] = {outcome, old_size, new_size};
}

// The decision callback. It notes the image by its width, then may change the rule (8401) or the
// method (8400) on the document handle while the question is open, which is how a choice for this
// one image reaches the loop.
long Decide(JPM_Handle_PDF_Document_S* handle, JPM_Handle_PDF_Image_S* image, void* param) {
    auto* seen = static_cast<Observed*>(param);
    uint64_t width = 0;
    EXPECT_STATUS_OK(JPM_PDF_Image_Get_Property(image, JPM_PDF_IMAGE_PROP_WIDTH, &width));
    seen->asked.push_back(width);
    // An image without an entry leaves the handle's current rule alone, so the value given to
    // Recode applies to it.
    if (auto it = seen->set_rule.find(width); it != seen->set_rule.end())
        EXPECT_STATUS_OK(JPM_PDF_Document_Set_Recode_Property(handle, 8401, it->second));
    if (auto it = seen->set_method.find(width); it != seen->set_method.end())
        EXPECT_STATUS_OK(JPM_PDF_Document_Set_Recode_Property(handle, 8400, it->second));
    return seen->stop_with;
}

// Called once an image is finished, whether it was replaced or kept. A result other than zero ends
// the run with that status.
long Progress(void* param, double percent) {
    auto* seen = static_cast<Observed*>(param);
    seen->progress.push_back(percent);
    return seen->progress_stop;
}

// Recodes `images` through a document handle and reports what happened.
long Recode(const std::vector<TestImage>& images, Observed* seen,
            std::vector<unsigned char>* written = nullptr, uint64_t rule = 10, uint64_t method = 20,
            uint64_t quality = 50) {
    // Local to this function, so the handle is ended on return. The export below therefore has to
    // happen here and not in the calling test.
    OpenDocument document(BuildImagePdf(images));
    EXPECT_STATUS_OK(document.status());
    // ASSERT macros cannot be used in a function that returns a value, so a document that did not
    // open is signalled by a number that no test expects.
    if (document.handle() == nullptr) return -9999;
    // Set before the run because Report writes through it.
    g_observed = seen;
    // These three settings are the starting point for every image; Decide can override the rule
    // and the method for a single one.
    EXPECT_STATUS_OK(JPM_PDF_Document_Set_Recode_Property(document.handle(), 8401, rule));
    EXPECT_STATUS_OK(JPM_PDF_Document_Set_Recode_Property(document.handle(), 8400, method));
    EXPECT_STATUS_OK(JPM_PDF_Document_Set_Recode_Property(document.handle(), 8502, quality));
    EXPECT_STATUS_OK(
        JPM_PDF_Document_Set_Recode_Progress_Callback(document.handle(), Progress, seen));
    EXPECT_STATUS_OK(JPM_PDF_Document_Set_Recode_Report_Callback(document.handle(), Report, seen));
    const long status = JPM_PDF_Document_Recode_Images(document.handle(), Decide, seen);
    uint64_t rule_after = 0;
    EXPECT_STATUS_OK(JPM_PDF_Document_Get_Recode_Property(document.handle(), 8401, &rule_after));
    // Written only after a run that ended with status 0, so the caller's vector stays as it was
    // when a callback or an error stopped the run.
    if (written != nullptr && status == 0) *written = document.Export();
    g_observed = nullptr;
    return status;
}

TEST(RecodeLoop, SkipsAndKeepsWithoutAskingWhereTheRulesSay) {
    // The CMYK samples are complete, 50 x 50 x 4 = 10000 bytes, so it is the colour space and not
    // missing data that keeps that image.
    std::vector<TestImage> images = {
        RawGrey(120, 120),                  // recoded
        RawGrey(8, 8),                      // 64 bytes: too small
        RawGrey(121, 120, "/Mask [0 10]"),  // colour key
        {"/Width 50 /Height 50 /BitsPerComponent 8 /ColorSpace /DeviceCMYK",
         std::vector<unsigned char>(10000, 0x40)},  // CMYK: not decodable
        {"/Width 50 /Height 50 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /LZWDecode",
         std::vector<unsigned char>(200, 0x80)},  // LZW cannot be decoded here
        RawGrey(122, 120),                        // still method 20 after the colour key
    };
    Observed seen;
    std::vector<unsigned char> written;
    ASSERT_STATUS_OK(Recode(images, &seen, &written));
    // Tiny, colour-keyed and undecodable images are settled before the callback, so only the two
    // that are recoded are asked about.
    EXPECT_EQ((std::vector<uint64_t>{120, 122}), seen.asked);
    const struct {
        size_t image;
        long outcome;
    } rows[] = {
        {0, JPM_RECODE_REPLACED},         {1, JPM_RECODE_KEPT_TINY},
        {2, JPM_RECODE_KEPT_COLOUR_KEY},  {3, JPM_RECODE_KEPT_UNDECODABLE},
        {4, JPM_RECODE_KEPT_UNDECODABLE}, {5, JPM_RECODE_REPLACED},
    };
    // The count is asserted first because operator[] on a map would insert an empty Outcome for an
    // image that was never reported, hiding the omission.
    for (const auto& row : rows) {
        ASSERT_EQ(1u, seen.outcomes.count(ImageObject(row.image))) << row.image;
        EXPECT_EQ(row.outcome, seen.outcomes[ImageObject(row.image)].outcome) << row.image;
    }
    EXPECT_LT(seen.outcomes[ImageObject(0)].new_size, seen.outcomes[ImageObject(0)].old_size);
    // Progress moves on for kept images as well: six images give six calls, the third at 300 / 6 =
    // 50.
    EXPECT_EQ((std::vector<double>{100.0 / 6, 200.0 / 6, 300.0 / 6, 400.0 / 6, 500.0 / 6, 100.0}),
              seen.progress);
    // The written file is sound for an independent reader.
    paperon::test::ScopedTempDir dir;
    paperon::test::writeFile(dir.file("out.pdf"), written);
    const auto check = paperon::test::runCommand("qpdf --check '" + dir.file("out.pdf") + "'");
    EXPECT_EQ(0, check.exitCode) << check.output;
    const auto list = paperon::test::runCommand("pdfimages -list '" + dir.file("out.pdf") + "'");
    // pdfimages lists JPEG 2000 streams as jpx.
    EXPECT_NE(std::string::npos, list.output.find("jpx")) << list.output;
}

TEST(RecodeLoop, AnImageWhoseDataDoesNotDecodeIsKeptAndTheRunGoesOn) {
    // Noise under filters whose headers the data does not have: JPEG and
    // JPEG 2000 data without their markers, and a Flate stream past the
    // small-Flate limit whose deflate blocks are garbage.
    auto noise = [](const std::string& filter, size_t bytes, unsigned seed) {
        return TestImage{
            "/Width 300 /Height 300 /BitsPerComponent 8 /ColorSpace /DeviceGray "
            "/Filter /" +
                filter,
            paperon::test::randomBytes(bytes, seed)};
    };
    // 60000 bytes lie above the 51201 limit of the small-Flate rule. A shorter stream would be
    // kept under that rule and its broken data would never reach the decoder.
    TestImage flate = noise("FlateDecode", 60000, 3);
    // Together the two bytes read 0x789C = 30876 = 31 x 996; zlib accepts a header only when it is
    // a multiple of 31, so decoding gets as far as the blocks.
    flate.data[0] = 0x78;  // a valid zlib header in front of the garbage
    flate.data[1] = 0x9C;
    const std::vector<TestImage> images = {
        RawGrey(120, 120),
        noise("DCTDecode", 5000, 1),
        RawGrey(121, 120),
        noise("JPXDecode", 5000, 2),
        flate,
        RawGrey(122, 120),
    };
    Observed seen;
    std::vector<unsigned char> written;
    ASSERT_STATUS_OK(Recode(images, &seen, &written));
    // In the order of the images above. Good and broken ones alternate, so each failure is
    // followed by an image that must still be recoded or by another failure.
    const long outcomes[] = {JPM_RECODE_REPLACED,         JPM_RECODE_KEPT_UNDECODABLE,
                             JPM_RECODE_REPLACED,         JPM_RECODE_KEPT_UNDECODABLE,
                             JPM_RECODE_KEPT_UNDECODABLE, JPM_RECODE_REPLACED};
    for (size_t i = 0; i < images.size(); ++i) {
        ASSERT_EQ(1u, seen.outcomes.count(ImageObject(i))) << i;
        EXPECT_EQ(outcomes[i], seen.outcomes[ImageObject(i)].outcome) << i;
    }
    EXPECT_EQ(6u, seen.progress.size());
    // The broken images are in the written file byte for byte.
    for (size_t i : {1, 3, 4})
        EXPECT_NE(written.end(), std::search(written.begin(), written.end(), images[i].data.begin(),
                                             images[i].data.end()))
            << i;
    // poppler still finds every image: a page each, none lost.
    paperon::test::ScopedTempDir dir;
    paperon::test::writeFile(dir.file("out.pdf"), written);
    // Error output is dropped so that messages about the damaged streams cannot be counted as
    // rows.
    const auto list =
        paperon::test::runCommand("pdfimages -list '" + dir.file("out.pdf") + "' 2>/dev/null");
    // Each image has its own page, so the list should hold one row per image. The heading lines of
    // pdfimages do not contain the word searched for.
    size_t rows = 0;
    std::istringstream lines(list.output);
    for (std::string line; std::getline(lines, line);)
        rows += line.find(" image ") != std::string::npos ? 1 : 0;
    EXPECT_EQ(images.size(), rows) << list.output;
}

TEST(RecodeLoop, SmallFlateImagesFollowTheRuleOfTheirOwnImage) {
    // 200 x 200 grey samples as stored Flate blocks: 40011 bytes, under 51201.
    auto flate = [](uint64_t width, unsigned seed) {
        // 200 x 200 = 40000 samples fit into one stored block, which adds 2 header bytes, 5 block
        // bytes and 4 checksum bytes: 40011. Width 202 gives 40411, still under the limit. The
        // widths differ because set_rule is keyed by width.
        return TestImage{"/Width " + std::to_string(width) +
                             " /Height 200 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                             "/Filter /FlateDecode",
                         recode_test::StoredFlate(recode_test::GreyRamp(width, 200, seed))};
    };
    const std::vector<TestImage> images = {flate(200, 1), flate(201, 2), flate(202, 3)};
    {
        // Rule 10 from the handle: kept; the callback's rule 20 for the second
        // holds for it alone (the rule returns to 10 before each question).
        Observed seen;
        // The middle image gets the exception, so the third shows whether the rule leaked into the
        // next question.
        seen.set_rule[201] = 20;
        ASSERT_STATUS_OK(Recode(images, &seen));
        EXPECT_EQ(JPM_RECODE_KEPT_SMALL_FLATE, seen.outcomes[ImageObject(0)].outcome);
        EXPECT_EQ(JPM_RECODE_REPLACED, seen.outcomes[ImageObject(1)].outcome);
        EXPECT_EQ(JPM_RECODE_KEPT_SMALL_FLATE, seen.outcomes[ImageObject(2)].outcome);
    }
    {
        Observed seen;
        // Here rule 20 comes from the handle itself, with no choice made in the callback, and
        // holds for all three.
        ASSERT_STATUS_OK(Recode(images, &seen, nullptr, 20));
        for (size_t i = 0; i < images.size(); ++i)
            EXPECT_EQ(JPM_RECODE_REPLACED, seen.outcomes[ImageObject(i)].outcome) << i;
    }
}

// The same noise is recoded twice at quality 100 with only the rule changed, so a different
// outcome can come from nothing else.
TEST(RecodeLoop, RuleTwentyReplacesEvenWhenTheResultGrows) {
    // Noise codes badly: JPEG 2000 at quality 100 is larger than raw.
    TestImage noise{"/Width 100 /Height 100 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                    paperon::test::randomBytes(10000, 7)};
    Observed kept, replaced;
    ASSERT_STATUS_OK(Recode({noise}, &kept, nullptr, 10, 20, 100));
    ASSERT_STATUS_OK(Recode({noise}, &replaced, nullptr, 20, 20, 100));
    const Outcome& k = kept.outcomes[ImageObject(0)];
    // Guards the premise of the test: if the coder did make the noise smaller, rule 10 would
    // rightly replace it and the checks below would mean nothing.
    ASSERT_GE(k.new_size, k.old_size) << "noise coded smaller; the case needs another image";
    EXPECT_EQ(JPM_RECODE_KEPT_NO_GAIN, k.outcome);
    EXPECT_EQ(JPM_RECODE_REPLACED, replaced.outcomes[ImageObject(0)].outcome);
}

// Either callback can end the run, and its value comes back unchanged, whether negative (-4242) or
// positive (17).
TEST(RecodeLoop, CallbackStatusesStopTheRun) {
    const std::vector<TestImage> images = {RawGrey(120, 120), RawGrey(121, 120)};
    {
        // The question comes before the progress call for the same image, so a stop there leaves
        // progress empty and the second image unasked.
        Observed seen;
        seen.stop_with = -4242;
        EXPECT_STATUS(-4242, Recode(images, &seen));
        EXPECT_EQ(1u, seen.asked.size());
        EXPECT_TRUE(seen.progress.empty());
    }
    {
        // The first of two images is finished when progress reports 1 / 2 = 50 percent; stopping
        // there means that the second is never asked about.
        Observed seen;
        seen.progress_stop = 17;
        EXPECT_STATUS(17, Recode(images, &seen));
        EXPECT_EQ((std::vector<double>{50.0}), seen.progress);
        EXPECT_EQ(1u, seen.asked.size());
    }
}

TEST(RecodeLoop, MethodKeepHoldsAndLayeredNeedsAPageImage) {
    // An image with a soft mask is no page image: layered recoding is refused
    // unless segmentation mode 4 leaves no mask.
    TestImage masked = RawGrey(120, 120, "/SMask 8 0 R");
    // The mask is image 1 and so object 5 + 3 x 1 = 8, the number named in the /SMask entry of the
    // first image. Adding an image in front of it would break that reference.
    TestImage mask = RawGrey(120, 120);
    // Without a page of its own the mask is reached only through the first image. Null objects
    // take the place of its page and content, so its number stays 8.
    mask.painted = false;
    {
        Observed seen;
        EXPECT_STATUS(JPM_ERROR_RECODE_NOT_PAGE_IMAGE,
                      Recode({masked, mask}, &seen, nullptr, 10, 10));
    }
    {
        Observed seen;
        // The callback changes the method from layered (10) to keep (30) before the page-image
        // condition is enforced, so the run succeeds where the case above fails.
        seen.set_method[120] = 30;
        ASSERT_STATUS_OK(Recode({masked, mask}, &seen, nullptr, 10, 10));
        EXPECT_EQ(JPM_RECODE_KEPT_METHOD, seen.outcomes[ImageObject(0)].outcome);
    }
}

// The refusal of layered recoding for an image that is no page image is told
// to the document's listener in words, naming the image.
TEST(RecodeLoop, LayeredRefusalIsToldWithTheImage) {
    TestImage masked = RawGrey(120, 120, "/SMask 8 0 R");
    TestImage mask = RawGrey(120, 120);
    mask.painted = false;
    const std::vector<unsigned char> bytes = BuildImagePdf({masked, mask});
    // Declared before the handle because the engine is given a pointer to its data; it has to
    // outlive the document, which is ended at the close of the test.
    engine_test::LastError heard;
    JPM_Handle_PDF_Document_S* handle = nullptr;
    // Opens the document without OpenDocument because the listener has to be passed at the start.
    // It refers to the byte vector instead of copying it, so the vector must stay alive as long as
    // the handle.
    struct Source {
        const std::vector<unsigned char>& bytes;
        static uint64_t Read(unsigned char* buffer, uint64_t offset, uint64_t length, const char*,
                             void* param) {
            const auto& b = static_cast<const Source*>(param)->bytes;
            // Has to come before the subtraction below: the sizes are unsigned, so an offset past
            // the end would wrap to a huge length.
            if (offset >= b.size()) return 0;
            const uint64_t n = std::min<uint64_t>(length, b.size() - offset);
            std::memcpy(buffer, b.data() + offset, n);
            return n;
        }
    } source{bytes};
    ASSERT_STATUS_OK(JPM_PDF_Document_Start_Heard(&handle, nullptr, nullptr, nullptr, nullptr,
                                                  Source::Read, &source, 0, 20, &heard.data));
    // With no decision callback given, the handle's method applies to the image directly.
    ASSERT_STATUS_OK(JPM_PDF_Document_Set_Recode_Property(handle, 8400, 10));
    EXPECT_STATUS(JPM_ERROR_RECODE_NOT_PAGE_IMAGE,
                  JPM_PDF_Document_Recode_Images(handle, nullptr, nullptr));
    EXPECT_EQ(JPM_ERROR_RECODE_NOT_PAGE_IMAGE, heard.status);
    EXPECT_NE(std::string::npos,
              heard.text.find("Image " + std::to_string(ImageObject(0)) +
                              " cannot be split into layers: it is not a whole editable page"))
        << heard.text;
    EXPECT_STATUS_OK(JPM_PDF_Document_End(&handle));
}

// The image covers its whole page and has no mask of its own, so layered recoding is allowed. Rule
// 20 makes the replacement certain even if the layers together come out larger than the original.
TEST(RecodeLoop, LayeredPageImageBecomesMaskedLayersInGroups) {
    OpenDocument document(BuildImagePdf({RawGrey(300, 300)}));
    ASSERT_STATUS_OK(document.status());
    JPM_Handle_PDF_Document_S* h = document.handle();
    const struct {
        long id;
        uint64_t value;
    } settings[] = {{8400, 10}, {8401, 20}, {8003, 1}, {8004, 2}};
    for (const auto& s : settings)
        ASSERT_STATUS_OK(JPM_PDF_Document_Set_Recode_Property(h, s.id, s.value));
    ASSERT_STATUS_OK(JPM_PDF_Document_Recode_Images(h, nullptr, nullptr));
    const auto written = document.Export();
    paperon::test::ScopedTempDir dir;
    paperon::test::writeFile(dir.file("out.pdf"), written);
    const auto check = paperon::test::runCommand("qpdf --check '" + dir.file("out.pdf") + "'");
    EXPECT_EQ(0, check.exitCode) << check.output;
    const auto json = paperon::test::runCommand("qpdf --json '" + dir.file("out.pdf") + "'");
    // The group names are looked for in qpdf's JSON form of the file. On failure only its first
    // 2000 characters are printed, as the whole dump can be long.
    EXPECT_NE(std::string::npos, json.output.find("Text Color")) << json.output.substr(0, 2000);
    EXPECT_NE(std::string::npos, json.output.find("Background"));
    EXPECT_NE(std::string::npos, json.output.find("/AllOff"));
    // The page paints background, dummy and foreground; the mask is an smask.
    const auto list = paperon::test::runCommand("pdfimages -list '" + dir.file("out.pdf") + "'");
    EXPECT_NE(std::string::npos, list.output.find("smask")) << list.output;
}

TEST(RecodeLoop, ImageSizesBeyondThePixelCapAreKeptWithoutAllocating) {
    // A file may declare any size: 100000 x 100000 samples over 200 bytes of
    // data are refused by the size check before anything is decoded. That is
    // the file's fault, not a lack of memory: the image is kept and the
    // images on either side of it are replaced.
    const std::vector<TestImage> images = {
        RawGrey(120, 120),
        {"/Width 100000 /Height 100000 /BitsPerComponent 8 /ColorSpace /DeviceGray",
         std::vector<unsigned char>(200, 0x80)},
        RawGrey(120, 120),
    };
    // Both outer images are 120 wide, so they can be told apart only by object number, as the
    // checks below do.
    Observed seen;
    EXPECT_STATUS_OK(Recode(images, &seen));
    EXPECT_EQ(JPM_RECODE_REPLACED, seen.outcomes[ImageObject(0)].outcome);
    EXPECT_EQ(JPM_RECODE_KEPT_UNDECODABLE, seen.outcomes[ImageObject(1)].outcome);
    EXPECT_EQ(JPM_RECODE_REPLACED, seen.outcomes[ImageObject(2)].outcome);
}

// Memory that refuses blocks above `limit` bytes once armed, as a machine
// out of memory does for a large image's buffer.
struct RefusingMemory {
    // Off while the document is opened and ended, so that only the recoding meets the refusals.
    bool armed = false;
    size_t limit = 0;
    // Static because the engine takes plain function pointers; the object arrives through the
    // parameter given when the document is started. A block of exactly `limit` bytes is still
    // granted.
    static void* Alloc(size_t size, void* param) {
        const auto* self = static_cast<const RefusingMemory*>(param);
        return self->armed && size > self->limit ? nullptr : std::malloc(size);
    }
    static long Free(void* block, void*) {
        std::free(block);
        return 0;
    }
};

// Serves a file held in memory. With 1000 bytes, a read of 300 at offset 900 copies and returns
// 100, and a read at offset 1000 or beyond returns 0.
struct FileBytes {
    std::vector<unsigned char> data;
    static uint64_t Read(unsigned char* buffer, uint64_t offset, uint64_t length, const char*,
                         void* param) {
        const auto& bytes = static_cast<const FileBytes*>(param)->data;
        if (offset >= bytes.size()) return 0;
        const uint64_t n = std::min<uint64_t>(length, bytes.size() - offset);
        std::memcpy(buffer, bytes.data() + offset, n);
        return n;
    }
};

// Does not go through Recode because it needs an allocator of its own, so it sets and clears
// g_observed itself.
TEST(RecodeLoop, ALackOfMemoryStillEndsTheRun) {
    // The second image's 1.1 MB of samples cannot be held: unlike an image
    // the file declares too large, that stops the run, the images before
    // it staying replaced.
    FileBytes file{BuildImagePdf({RawGrey(120, 120), RawGrey(1100, 1000), RawGrey(121, 120)})};
    RefusingMemory memory;
    // Lies between the images: 1100 x 1000 = 1100000 bytes of samples are refused, while 120 x 120
    // = 14400 pass.
    memory.limit = 1000000;
    JPM_Handle_PDF_Document_S* h = nullptr;
    ASSERT_STATUS_OK(JPM_PDF_Document_Start_Ex(&h, RefusingMemory::Alloc, &memory,
                                               RefusingMemory::Free, nullptr, FileBytes::Read,
                                               &file, 0));
    Observed seen;
    g_observed = &seen;
    ASSERT_STATUS_OK(JPM_PDF_Document_Set_Recode_Report_Callback(h, Report, &seen));
    memory.armed = true;
    // Only an EXPECT, so that a wrong status still lets the lines below disarm the memory and
    // clear g_observed.
    EXPECT_STATUS(JPM_ERROR_OUT_OF_MEMORY, JPM_PDF_Document_Recode_Images(h, Decide, &seen));
    memory.armed = false;
    g_observed = nullptr;
    EXPECT_EQ(JPM_RECODE_REPLACED, seen.outcomes[ImageObject(0)].outcome);
    // The image that ran out of memory gets no report at all, not even as kept, and neither does
    // the one after it.
    EXPECT_EQ(0u, seen.outcomes.count(ImageObject(1)));
    EXPECT_EQ(0u, seen.outcomes.count(ImageObject(2)));
    EXPECT_STATUS_OK(JPM_PDF_Document_End(&h));
}

// A document started without a read function has no images, so neither the decision nor the
// progress callback may run and the status is still success.
TEST(RecodeLoop, DocumentWithoutImagesCallsNothing) {
    JPM_Handle_PDF_Document_S* h = nullptr;
    ASSERT_STATUS_OK(
        JPM_PDF_Document_Start_Ex(&h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    Observed seen;
    ASSERT_STATUS_OK(JPM_PDF_Document_Set_Recode_Progress_Callback(h, Progress, &seen));
    EXPECT_STATUS_OK(JPM_PDF_Document_Recode_Images(h, Decide, &seen));
    EXPECT_TRUE(seen.asked.empty());
    EXPECT_TRUE(seen.progress.empty());
    JPM_PDF_Document_End(&h);
}

TEST(RecodeHandle, ForwardersCheckTheirArguments) {
    JPM_Handle_PDF_Document_S* h = nullptr;
    ASSERT_STATUS_OK(
        JPM_PDF_Document_Start_Ex(&h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    uint64_t value = 0;
    const JPM_DPM_Resolution resolution = {11811, 1, 0, 11811, 1, 0};
    // The calls are made while the table is being filled, in the order written, so every status is
    // already fixed when the loop compares them. The accepted resolution call is the only one that
    // may change the handle.
    const struct {
        const char* what;
        long status;
        long expected;
    } rows[] = {
        {"get null slot", JPM_PDF_Document_Get_Recode_Property(h, 8400, nullptr), -2},
        {"get width id", JPM_PDF_Document_Get_Recode_Property(h, 10, &value), -3},
        {"set page size id", JPM_PDF_Document_Set_Recode_Property(h, 11, 5), -3},
        {"set method 40", JPM_PDF_Document_Set_Recode_Property(h, 8400, 40), -4},
        {"set rule 30", JPM_PDF_Document_Set_Recode_Property(h, 8401, 30), -4},
        {"resolution null", JPM_PDF_Document_Set_Recode_Resolution(h, nullptr, 0), -2},
        {"resolution kind 2", JPM_PDF_Document_Set_Recode_Resolution(h, &resolution, 2), -15},
        {"resolution display", JPM_PDF_Document_Set_Recode_Resolution(h, &resolution, 1), 0},
        {"PDF/A level 3",
         JPM_PDF_Document_Recode_Images_To_PDF_A(h, nullptr, nullptr, nullptr, nullptr, 0, 3),
         -335},
        {"PDF/A level 1",
         JPM_PDF_Document_Recode_Images_To_PDF_A(h, nullptr, nullptr, nullptr, nullptr, 0, 1),
         -335},
        {"bad handle", JPM_PDF_Document_Recode_Images(nullptr, nullptr, nullptr), -1},
        {"bad handle progress",
         JPM_PDF_Document_Set_Recode_Progress_Callback(nullptr, nullptr, nullptr), -1},
    };
    for (const auto& row : rows) EXPECT_STATUS(row.expected, row.status) << row.what;
    EXPECT_EQ(0, JPM_PDF_Document_Get_PDF_A_Conform(h));  // refused levels changed nothing
    // Method 40 was refused above and nothing else set the method, so this reads the value a new
    // handle starts with.
    ASSERT_STATUS_OK(JPM_PDF_Document_Get_Recode_Property(h, 8400, &value));
    EXPECT_EQ(20u, value);
    ASSERT_STATUS_OK(JPM_PDF_Document_Set_Recode_Property(h, 8502, 70));
    ASSERT_STATUS_OK(JPM_PDF_Document_Get_Recode_Property(h, 8502, &value));
    EXPECT_EQ(70u, value);
    JPM_PDF_Document_End(&h);
}

}  // namespace
