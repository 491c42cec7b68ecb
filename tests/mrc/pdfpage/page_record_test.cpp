// The PDF page record: the layer chains a coded page gives, who owns the
// codestream boxes, deletion, text items, the XML record and the deep copy.
#include <string>
#include <vector>

#include "boxes/box_bytes.h"
#include "mrc/pdf_page.h"
#include "pdfpage/page_internal.h"
#include "runtime/memory_fixture.h"

namespace {

using mrc_test::Bytes;
using paperon::test::CountingAllocator;

// Neither side divides by 3, 4 or 8, the reductions the layers use, so a size that is rounded down
// shows up at once: 1001 / 4 is 250.25 and must give 251, where truncation would give 250.
constexpr uint64_t kWidth = 1001;
constexpr uint64_t kHeight = 701;

// Reads in two steps: the size is asked for first and sizes the buffer, then the whole content is
// fetched from offset 0. A size of 0 skips the read and gives an empty result, so an empty box
// compares equal to empty bytes.
Bytes BoxData(JPM_Box_S* box, JPM_Memory_S* memory) {
    uint64_t size = 0;
    JPM_Box_Get_Data_Size(box, memory, nullptr, &size);
    Bytes out(size);
    uint64_t n = 0;
    if (size > 0) {
        EXPECT_STATUS_OK(JPM_Box_Get_Data(box, memory, nullptr, 0, size, &n, out.data()));
    }
    return out;
}

// The box is stored in *box before its bytes are written. If the write fails the caller still
// holds a box and has to delete it. Empty data is no error: the box is created and left without
// content.
long NewBox(JPM_Memory_S* memory, const Bytes& data, JPM_Box_S** box,
            uint64_t type = JPM_BOX_TYPE_JP2C) {
    if (long status = JPM_Box_New_Create(box, memory, type)) return status;
    uint64_t n = 0;
    if (data.empty()) return 0;
    return JPM_Box_Set_Data(*box, memory, nullptr, 0, data.size(), &n, data.data());
}

// Value initialisation leaves the box pointer null. Layers::Free relies on that for layers whose
// box was not reached when Make stopped early.
JPM_Layer_Props_S Layer(long coder, long colourspace, long output, uint64_t reduction) {
    JPM_Layer_Props_S layer{};
    layer.coder = coder;
    layer.colourspace = colourspace;
    layer.segmentation_output = output;
    layer.reduction = reduction;
    return layer;
}

// The four layer records of a coded page, each with a box of its own bytes.
struct Layers {
    JPM_Layer_Props_S background{}, foreground{}, mask{}, thumbnail{};
    // The four contents differ in length as well as in bytes, so a box that ends up in the wrong
    // layer is caught by the length check alone: 2500 for the background against 700 for the
    // foreground.
    Bytes backgroundData = paperon::test::randomBytes(2500, 1);
    Bytes foregroundData = paperon::test::randomBytes(700, 2);
    Bytes maskData = paperon::test::randomBytes(300, 3);
    Bytes thumbnailData = paperon::test::randomBytes(90, 4);

    // Creates a box for all four layers, including those whose coder is 0, so that a test can see
    // that the box of a switched-off layer is left alone. The records are overwritten without
    // freeing, so boxes of an earlier call must be gone first. When a creation fails, the boxes
    // made so far stay in the records for Free.
    long Make(JPM_Memory_S* memory, long backgroundCoder, long maskCoder, long foregroundCoder,
              long thumbnailCoder) {
        // The last argument is the reduction. On the 1001 x 701 page, 3 gives a background of 334
        // x 234, 4 gives a foreground of 251 x 176, 1 leaves the mask at full size and 8 gives a
        // thumbnail of 126 x 88.
        background = Layer(backgroundCoder, JPM_COLOURSPACE_SRGB, 60, 3);
        foreground = Layer(foregroundCoder, JPM_COLOURSPACE_SRGB, 70, 4);
        mask = Layer(maskCoder, JPM_COLOURSPACE_BITONAL, 50, 1);
        thumbnail = Layer(thumbnailCoder, JPM_COLOURSPACE_SRGB, 40, 8);
        long status = NewBox(memory, backgroundData, &background.box);
        if (status == 0) status = NewBox(memory, foregroundData, &foreground.box);
        if (status == 0) status = NewBox(memory, maskData, &mask.box);
        if (status == 0) status = NewBox(memory, thumbnailData, &thumbnail.box);
        return status;
    }
    // Hands out pointers to the records, not copies: the page builder sets the box field to null
    // here when it takes a box over, and Free depends on seeing that.
    mrc::pdfpage::CodedLayers Coded() { return {&background, &foreground, &mask, &thumbnail}; }
    // Boxes no page took over stay with their layers.
    long Free(JPM_Memory_S* memory) {
        long status = 0;
        // The deletion sits in the initialiser of the if, so it runs for each layer even after one
        // has failed; the condition merely keeps the first failing status. Deletion goes through
        // the address of the field, which lets Free run again on the same layers, as TearDown does
        // after a test that has already freed them.
        for (JPM_Layer_Props_S* layer : {&background, &foreground, &mask, &thumbnail})
            if (long freed = JPM_Box_Delete(&layer->box, memory); status == 0) status = freed;
        return status;
    }
};

// Holds the page under test and the layers it is built from. A test stores its page in page_ to
// have it deleted at the end; a page kept in a local variable has to be deleted by the test
// itself.
class MrcPdfPage : public mrc_test::CountedMemory {
  protected:
    void TearDown() override {
        // The page and the leftover layer boxes are released before the base class tears down,
        // because both deletions still need memory_. A box is owned by the page or by its layer,
        // so the two calls together free it once.
        EXPECT_STATUS_OK(JPM_PDF_Page_Delete(&page_, memory_));
        EXPECT_STATUS_OK(layers_.Free(memory_));
        CountedMemory::TearDown();
    }
    // The caller owns the result. The three components set here come back in the colour images of
    // the layer nodes, while the mask has one component regardless.
    JPM_PDF_Page_S* Page() {
        JPM_PDF_Page_S* page = nullptr;
        EXPECT_STATUS_OK(JPM_PDF_Page_New(&page, memory_));
        page->width = kWidth;
        page->height = kHeight;
        page->components = 3;
        return page;
    }
    // Builds an item that belongs to the caller until JPM_PDF_Page_Add_Text accepts it. The block
    // comes raw from the allocator, so it is cleared as a whole before single fields are set; that
    // also makes both list links null.
    JPM_PDF_Page_Text_S* Text(const char* text, double x) {
        auto* item = static_cast<JPM_PDF_Page_Text_S*>(
            JPM_Memory_Alloc(memory_, sizeof(JPM_PDF_Page_Text_S)));
        *item = JPM_PDF_Page_Text_S{};
        EXPECT_STATUS_OK(JPM_String_New(&item->text, memory_, text));
        item->x = x;
        item->y = 2 * x;
        item->width = 30.5;
        item->height = 12;
        item->font_size = 9.5;
        item->angle = 90000;
        item->flags = 5;
        return item;
    }

    JPM_PDF_Page_S* page_ = nullptr;
    Layers layers_;
};

// What a node must hold: the layer its colour image came from (or none) and
// whether it has the mask.
struct NodeShape {
    // Both fields may be unset: {nullptr, false} describes a node that carries neither an image
    // nor a mask.
    const char* image;  // "background", "foreground" or nullptr
    bool mask;
};

struct ChainRow {
    const char* name;
    // A coder of 0 switches the layer off; any other value must reappear in the coder field of the
    // image or mask built from it.
    long background, mask, foreground;
    long status;
    std::vector<NodeShape> nodes;
};

TEST_F(MrcPdfPage, TheFiveChainsOfACodedPage) {
    // Two rows are easy to misread. A foreground without a mask is refused with JPM_ERROR_CODING,
    // yet the background node added before the refusal stays in the page. With nothing coded the
    // call succeeds and still adds one empty node.
    const ChainRow rows[] = {
        {"background only", 9, 0, 0, 0, {{"background", false}}},
        {"mask only", 0, 3, 0, 0, {{nullptr, true}}},
        {"mask and foreground", 0, 8, 9, 0, {{"foreground", true}}},
        {"background then mask", 6, 3, 0, 0, {{"background", false}, {nullptr, true}}},
        {"background then foreground with mask",
         9,
         3,
         6,
         0,
         {{"background", false}, {"foreground", true}}},
        {"foreground without mask", 9, 0, 9, JPM_ERROR_CODING, {{"background", false}}},
        {"nothing coded", 0, 0, 0, 0, {{nullptr, false}}},
    };
    for (const ChainRow& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_STATUS_OK(layers_.Make(memory_, row.background, row.mask, row.foreground, 0));
        // The pointers are saved before the page is built, since taking a box over clears the
        // layer's own pointer. Index 0 is the background, 1 the foreground and 2 the mask.
        JPM_Box_S* const boxes[] = {layers_.background.box, layers_.foreground.box,
                                    layers_.mask.box};
        page_ = Page();
        EXPECT_STATUS(row.status, mrc::pdfpage::AddLayerNodes(page_, memory_, layers_.Coded()));

        size_t index = 0;
        for (const JPM_PDF_Page_Layer_S* node = page_->layers; node != nullptr;
             node = node->next, ++index) {
            // Must be fatal: with a chain longer than expected, the next line would index past the
            // end of the row's nodes.
            ASSERT_LT(index, row.nodes.size());
            const NodeShape& shape = row.nodes[index];
            // The node's rectangle covers the full page whatever the reduction of its image is;
            // the reduced size is found in the image record.
            EXPECT_EQ(0u, node->x);
            EXPECT_EQ(0u, node->y);
            EXPECT_EQ(kWidth, node->width);
            EXPECT_EQ(kHeight, node->height);
            if (shape.image == nullptr) {
                EXPECT_EQ(nullptr, node->image);
            } else {
                ASSERT_NE(nullptr, node->image);
                const bool background = std::string(shape.image) == "background";
                const JPM_Layer_Props_S& layer =
                    background ? layers_.background : layers_.foreground;
                EXPECT_EQ(background ? boxes[0] : boxes[1], node->image->box);
                EXPECT_EQ(background ? 334u : 251u, node->image->width);  // ceil(1001 / 3), / 4
                // The height is rounded up on its own: 701 / 3 is 233.67 and gives 234, 701 / 4 is
                // 175.25 and gives 176.
                EXPECT_EQ(background ? 234u : 176u, node->image->height);
                EXPECT_EQ(3u, node->image->components);
                EXPECT_EQ(8u, node->image->bits);
                EXPECT_EQ(layer.coder, node->image->coder);
                EXPECT_EQ(JPM_COLOURSPACE_SRGB, node->image->colourspace);
                // The length is the byte count of the codestream in the box, 2500 or 700 here, and
                // has nothing to do with the pixel size.
                EXPECT_EQ((background ? layers_.backgroundData : layers_.foregroundData).size(),
                          node->image->length);
                EXPECT_EQ(nullptr, layer.box) << "the page took the box over";
            }
            if (!shape.mask) {
                EXPECT_EQ(nullptr, node->mask);
                continue;
            }
            ASSERT_NE(nullptr, node->mask);
            EXPECT_EQ(boxes[2], node->mask->box);
            EXPECT_EQ(kWidth, node->mask->width);
            EXPECT_EQ(kHeight, node->mask->height);
            EXPECT_EQ(1u, node->mask->components);
            EXPECT_EQ(1u, node->mask->bits);
            EXPECT_EQ(row.mask, node->mask->coder);
            EXPECT_EQ(JPM_COLOURSPACE_BITONAL, node->mask->colourspace);
            EXPECT_EQ(layers_.maskData.size(), node->mask->length);
            EXPECT_EQ(nullptr, layers_.mask.box);
        }
        // Catches a chain that ends too early, which the bound check inside the loop cannot see.
        EXPECT_EQ(row.nodes.size(), index);
        EXPECT_EQ(nullptr, page_->thumbnail);
        // Layers that are off keep their boxes.
        EXPECT_EQ(row.background == 0 ? boxes[0] : nullptr, layers_.background.box);
        EXPECT_EQ(row.mask == 0 ? boxes[2] : nullptr, layers_.mask.box);
        // The foreground moves to the page only together with a mask. In the refused row its box
        // therefore stays with the layer and is freed by layers_.Free below.
        EXPECT_EQ(row.mask == 0 || row.foreground == 0 ? boxes[1] : nullptr,
                  layers_.foreground.box);
        // The page goes before the next row, because page_ and layers_ are reused and their old
        // pointers would be overwritten. Freeing both here also makes the block count meaningful
        // row by row.
        EXPECT_STATUS_OK(JPM_PDF_Page_Delete(&page_, memory_));
        EXPECT_EQ(nullptr, page_);
        EXPECT_STATUS_OK(layers_.Free(memory_));
        EXPECT_EQ(1u, allocator_.liveBlocks()) << "only the memory context may remain";
    }
}

TEST_F(MrcPdfPage, TheThumbnailIsReducedByItsFactor) {
    // With only the mask and the thumbnail coded, the first layer node is the mask's, which is
    // what the last check of this test reads.
    ASSERT_STATUS_OK(layers_.Make(memory_, 0, 3, 0, 6));
    JPM_Box_S* box = layers_.thumbnail.box;
    page_ = Page();
    layers_.mask.reduction = 0;  // counts as 1
    ASSERT_STATUS_OK(mrc::pdfpage::AddLayerNodes(page_, memory_, layers_.Coded()));
    ASSERT_NE(nullptr, page_->thumbnail);
    EXPECT_EQ(box, page_->thumbnail->box);
    EXPECT_EQ(126u, page_->thumbnail->width);  // ceil(1001 / 8)
    // 701 / 8 is 87.625, rounded up to 88.
    EXPECT_EQ(88u, page_->thumbnail->height);
    EXPECT_EQ(6, page_->thumbnail->coder);
    EXPECT_EQ(layers_.thumbnailData.size(), page_->thumbnail->length);
    EXPECT_EQ(nullptr, layers_.thumbnail.box);
    // The mask's reduction was set to 0 above; the full width of 1001 shows that it was neither
    // divided by nor taken as a size of 0.
    EXPECT_EQ(kWidth, page_->layers->mask->width);
}

// Whatever step fails, each box must be in the page or still in its layer. A box held by both
// would be freed twice by the clean-up, and one held by neither would be left allocated.
TEST(MrcPdfPageAllocation, BuildingTheChainsLeavesEveryBoxWithOneOwner) {
    paperon::test::SweepAllocationFailures(
        [](CountingAllocator& allocator) -> long {
            JPM_Memory_S* memory = nullptr;
            if (long status = JPM_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                             CountingAllocator::free, &allocator))
                return status;
            Layers layers;
            JPM_PDF_Page_S* page = nullptr;
            long status = layers.Make(memory, 9, 3, 9, 9);
            if (status == 0) status = JPM_PDF_Page_New(&page, memory);
            if (status == 0) {
                page->width = kWidth;
                page->height = kHeight;
                status = mrc::pdfpage::AddLayerNodes(page, memory, layers.Coded());
            }
            // The clean-up runs for any status, so the page may still be null and the layers
            // partly made. The memory context goes last because the other two deletions allocate
            // and free through it.
            EXPECT_STATUS_OK(JPM_PDF_Page_Delete(&page, memory));
            EXPECT_STATUS_OK(layers.Free(memory));
            EXPECT_STATUS_OK(JPM_Memory_Delete(&memory));
            return status;
        },
        JPM_ERROR_OUT_OF_MEMORY);
}

TEST_F(MrcPdfPage, DeleteFreesEverythingTheRecordOwns) {
    ASSERT_STATUS_OK(layers_.Make(memory_, 9, 3, 9, 9));
    page_ = Page();
    ASSERT_STATUS_OK(mrc::pdfpage::AddLayerNodes(page_, memory_, layers_.Coded()));
    // A JPM object's colour specification: the image holds one reference.
    JPM_Box_S* colour = nullptr;
    ASSERT_STATUS_OK(
        NewBox(memory_, {1, 0, 0, 0, 0, 0, 16}, &colour, JPM_BOX_TYPE('c', 'o', 'l', 'r')));
    // Raises the count to two: one reference for the image, which gets the pointer on the next
    // line, and one for the test. Without it the page's deletion would free the box and the count
    // read afterwards would touch freed memory.
    JPM_Box_Add_Ref(colour);
    page_->layers->image->colour_box = colour;
    const Bytes profile = paperon::test::readFile("/usr/share/color/icc/sRGB.icc");
    ASSERT_STATUS_OK(mrc::pdfpage::AddIccProfile(page_, memory_, profile.data(), profile.size()));
    // The box returns exactly the bytes passed in, with nothing put before or after the profile.
    EXPECT_EQ(profile, BoxData(page_->icc, memory_));
    ASSERT_STATUS_OK(JPM_PDF_Page_Add_Text(page_, Text("one", 1)));
    // An item with empty text is included so that deletion also meets that case.
    ASSERT_STATUS_OK(JPM_PDF_Page_Add_Text(page_, Text("", 2)));
    auto* xml =
        static_cast<JPM_PDF_Page_XML_S*>(JPM_Memory_Alloc(memory_, sizeof(JPM_PDF_Page_XML_S)));
    *xml = {1, 2, nullptr};
    ASSERT_STATUS_OK(NewBox(memory_, {'<', 'x', '/', '>'}, &xml->box));
    ASSERT_STATUS_OK(JPM_PDF_Page_Add_XML(page_, xml, memory_));

    EXPECT_STATUS_OK(JPM_PDF_Page_Delete(&page_, memory_));
    EXPECT_EQ(nullptr, page_);
    uint64_t references = 0;
    JPM_Box_Get_Ref_Count(colour, &references);
    EXPECT_EQ(1u, references) << "the page's reference is dropped, ours stays";
    // Drops the test's own reference, the last one. After this only the memory context is still
    // allocated.
    EXPECT_STATUS_OK(JPM_Box_Delete(&colour, memory_));
    EXPECT_EQ(1u, allocator_.liveBlocks());
    // Null records and pointers do nothing.
    EXPECT_STATUS_OK(JPM_PDF_Page_Delete(nullptr, memory_));
    EXPECT_STATUS_OK(JPM_PDF_Page_Delete(&page_, memory_));
    EXPECT_STATUS_OK(JPM_PDF_Page_New(nullptr, memory_));
    FailNextAllocation();
    // A pointer that is not null shows that a failed creation resets it. If it were left as it is,
    // TearDown would try to delete a page at address 1.
    page_ = reinterpret_cast<JPM_PDF_Page_S*>(1);
    EXPECT_STATUS(JPM_ERROR_OUT_OF_MEMORY, JPM_PDF_Page_New(&page_, memory_));
    EXPECT_EQ(nullptr, page_);
}

TEST_F(MrcPdfPage, TextItemsAreAppendedInOrder) {
    page_ = Page();
    // Once added, the items belong to the page and go with it in TearDown; the array is kept just
    // to compare addresses.
    JPM_PDF_Page_Text_S* items[] = {Text("a", 1), Text("b", 2), Text("c", 3)};
    for (JPM_PDF_Page_Text_S* item : items) ASSERT_STATUS_OK(JPM_PDF_Page_Add_Text(page_, item));
    EXPECT_EQ(items[0], page_->first_text);
    EXPECT_EQ(items[2], page_->last_text);
    EXPECT_EQ(nullptr, items[0]->previous);
    EXPECT_EQ(items[1], items[0]->next);
    EXPECT_EQ(items[0], items[1]->previous);
    EXPECT_EQ(items[1], items[2]->previous);
    EXPECT_EQ(nullptr, items[2]->next);

    // A last item that already has a successor: -500, nothing changes.
    JPM_PDF_Page_Text_S* stray = Text("stray", 9);
    JPM_PDF_Page_Text_S* late = Text("late", 10);
    // Links a successor by hand without moving last_text, which breaks the rule that the last item
    // has no next item. Adding must notice this and not overwrite the link, or the stray item
    // would be lost.
    items[2]->next = stray;
    EXPECT_STATUS(JPM_ERROR_INVALID_ARGUMENT, JPM_PDF_Page_Add_Text(page_, late));
    EXPECT_EQ(items[2], page_->last_text);
    EXPECT_EQ(stray, items[2]->next);
    EXPECT_EQ(nullptr, late->previous);
    // Restores the list before the stray item is freed below; otherwise the page's deletion would
    // follow the link into freed memory.
    items[2]->next = nullptr;
    // The page took over neither item, so their strings and blocks are freed here, the string
    // first because its pointer lives in the block.
    for (JPM_PDF_Page_Text_S* item : {stray, late}) {
        JPM_String_Delete(&item->text, memory_);
        void* block = item;
        JPM_Memory_Free(memory_, &block);
    }
    // The item is already in page_, so this call with a null page must leave its links untouched.
    EXPECT_STATUS_OK(JPM_PDF_Page_Add_Text(nullptr, items[0]));
    EXPECT_STATUS_OK(JPM_PDF_Page_Add_Text(page_, nullptr));
}

TEST_F(MrcPdfPage, AnXmlRecordReplacesTheOneBefore) {
    page_ = Page();
    JPM_PDF_Page_XML_S* first = nullptr;
    JPM_PDF_Page_XML_S* second = nullptr;
    // Both records are complete before the first is added, so that the block count taken below
    // already includes the second one with its box.
    for (JPM_PDF_Page_XML_S** xml : {&first, &second}) {
        *xml =
            static_cast<JPM_PDF_Page_XML_S*>(JPM_Memory_Alloc(memory_, sizeof(JPM_PDF_Page_XML_S)));
        **xml = {7, 0, nullptr};
        ASSERT_STATUS_OK(NewBox(memory_, {'<', 'a', '/', '>'}, &(*xml)->box));
    }
    ASSERT_STATUS_OK(JPM_PDF_Page_Add_XML(page_, first, memory_));
    const size_t live = allocator_.liveBlocks();
    // Replacing without comparing the pointers would free the record and then store the freed
    // address.
    ASSERT_STATUS_OK(JPM_PDF_Page_Add_XML(page_, first, memory_));  // the same: kept
    EXPECT_EQ(live, allocator_.liveBlocks());
    EXPECT_EQ(first, page_->xml);
    ASSERT_STATUS_OK(JPM_PDF_Page_Add_XML(page_, second, memory_));
    EXPECT_EQ(second, page_->xml);
    // Looks the address up in the allocator's table without reading through it, as the record is
    // gone by now.
    EXPECT_EQ(0u, allocator_.live.count(first)) << "the first record went with its box";
    EXPECT_GT(live, allocator_.liveBlocks());
}

// A source record holding every kind of thing a record can own.
long FillSource(JPM_PDF_Page_S* page, JPM_Memory_S* memory, Layers* layers, JPM_Box_S** colour) {
    page->width = kWidth;
    page->height = kHeight;
    page->components = 3;
    page->bits = 8;
    page->colourspace = JPM_COLOURSPACE_ICC;
    page->rotation = 90000;
    page->orientation = 3;
    // Both resolutions have exact binary fractions, so the copy can be compared with plain
    // equality.
    page->horizontal_dpi = 300.5f;
    page->vertical_dpi = 150.25f;
    page->background_option = 2;
    page->text_colour_option = 1;
    page->user_unit_option = 1;
    // Coders 9, 3, 9 and 6 give two nodes, the background and the foreground with its mask, plus a
    // thumbnail.
    long status = layers->Make(memory, 9, 3, 9, 6);
    if (status == 0) status = mrc::pdfpage::AddLayerNodes(page, memory, layers->Coded());
    // Made straight into the image, which then holds its only reference.
    if (status == 0)
        status = NewBox(memory, {1, 2, 0, 0, 0, 0, 0}, &page->layers->image->colour_box,
                        JPM_BOX_TYPE('c', 'o', 'l', 'r'));
    // Lends the pointer without adding a reference: it is valid as long as some page still holds
    // the box.
    if (status == 0) *colour = page->layers->image->colour_box;
    const Bytes profile = paperon::test::randomBytes(3100, 8);
    if (status == 0)
        status = mrc::pdfpage::AddIccProfile(page, memory, profile.data(), profile.size());
    for (const char* text : {"Erste Zeile", "", "dritte"}) {
        if (status != 0) break;
        auto* item = static_cast<JPM_PDF_Page_Text_S*>(
            JPM_Memory_Alloc(memory, sizeof(JPM_PDF_Page_Text_S)));
        if (item == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
        *item = JPM_PDF_Page_Text_S{};
        item->x = 10.25;
        item->font_size = 11;
        item->angle = 45000;
        item->flags = 3;
        status = JPM_String_New(&item->text, memory, text);
        // The item is added even when its string could not be made. The page then owns the block
        // and frees it, and the loop ends on the status at its next turn.
        JPM_PDF_Page_Add_Text(page, item);
    }
    if (status != 0) return status;
    auto* xml =
        static_cast<JPM_PDF_Page_XML_S*>(JPM_Memory_Alloc(memory, sizeof(JPM_PDF_Page_XML_S)));
    if (xml == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    *xml = {4, 6, nullptr};
    // The record is added while its box is still null, and the box is then created inside it. A
    // failure of that last step leaves nothing outside the page.
    JPM_PDF_Page_Add_XML(page, xml, memory);
    return NewBox(memory, paperon::test::randomBytes(1500, 9), &xml->box);
}

void ExpectSameImage(const JPM_PDF_Page_Image_S* a, const JPM_PDF_Page_Image_S* b,
                     JPM_Memory_S* memory) {
    // Two null images are equal; if one alone is null, the comparison of the pointers fails and
    // the fields are not read.
    if (a == nullptr || b == nullptr) {
        EXPECT_EQ(a, b);
        return;
    }
    EXPECT_EQ(a->width, b->width);
    EXPECT_EQ(a->height, b->height);
    EXPECT_EQ(a->components, b->components);
    EXPECT_EQ(a->bits, b->bits);
    EXPECT_EQ(a->coder, b->coder);
    EXPECT_EQ(a->colourspace, b->colourspace);
    EXPECT_EQ(a->length, b->length);
    EXPECT_EQ(a->colour_box, b->colour_box);  // shared
    EXPECT_NE(a->box, b->box);                // copied
    EXPECT_EQ(BoxData(a->box, memory), BoxData(b->box, memory));
}

TEST_F(MrcPdfPage, ACopyOwnsCopiesOfEverything) {
    JPM_PDF_Page_S* source = nullptr;
    JPM_Box_S* colour = nullptr;
    // The source is kept in a local variable, as TearDown deletes page_ alone; this test deletes
    // it early on purpose.
    ASSERT_STATUS_OK(JPM_PDF_Page_New(&source, memory_));
    ASSERT_STATUS_OK(FillSource(source, memory_, &layers_, &colour));
    ASSERT_STATUS_OK(JPM_PDF_Page_New(&page_, memory_));
    ASSERT_STATUS_OK(JPM_PDF_Page_Copy_Page(page_, source, memory_));

    EXPECT_EQ(kWidth, page_->width);
    EXPECT_EQ(kHeight, page_->height);
    EXPECT_EQ(3u, page_->components);
    EXPECT_EQ(8u, page_->bits);
    EXPECT_EQ(JPM_COLOURSPACE_ICC, page_->colourspace);
    EXPECT_EQ(90000u, page_->rotation);
    EXPECT_EQ(3u, page_->orientation);
    EXPECT_EQ(300.5f, page_->horizontal_dpi);
    EXPECT_EQ(150.25f, page_->vertical_dpi);
    EXPECT_EQ(2, page_->background_option);
    EXPECT_EQ(1, page_->text_colour_option);
    EXPECT_EQ(1, page_->user_unit_option);
    const JPM_PDF_Page_Layer_S* a = source->layers;
    const JPM_PDF_Page_Layer_S* b = page_->layers;
    // The loop ends with the shorter chain. The two null checks after it are what prove that both
    // chains have the same number of nodes.
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
        EXPECT_NE(a, b);
        EXPECT_EQ(a->x, b->x);
        EXPECT_EQ(a->y, b->y);
        EXPECT_EQ(a->width, b->width);
        EXPECT_EQ(a->height, b->height);
        ExpectSameImage(a->image, b->image, memory_);
        ExpectSameImage(a->mask, b->mask, memory_);
    }
    EXPECT_EQ(nullptr, a);
    EXPECT_EQ(nullptr, b);
    ExpectSameImage(source->thumbnail, page_->thumbnail, memory_);
    ASSERT_NE(nullptr, page_->icc);
    EXPECT_NE(source->icc, page_->icc);
    EXPECT_EQ(BoxData(source->icc, memory_), BoxData(page_->icc, memory_));
    const JPM_PDF_Page_Text_S* ta = source->first_text;
    const JPM_PDF_Page_Text_S* tb = page_->first_text;
    const JPM_PDF_Page_Text_S* previous = nullptr;
    for (; ta != nullptr && tb != nullptr; ta = ta->next, tb = tb->next) {
        EXPECT_NE(ta, tb);
        EXPECT_NE(ta->text, tb->text);
        // The string getter may return null, and building a std::string from null is undefined, so
        // null is read as empty text on both sides.
        EXPECT_EQ(std::string(JPM_String_Get(ta->text) ? JPM_String_Get(ta->text) : ""),
                  std::string(JPM_String_Get(tb->text) ? JPM_String_Get(tb->text) : ""));
        EXPECT_EQ(ta->x, tb->x);
        EXPECT_EQ(ta->font_size, tb->font_size);
        EXPECT_EQ(ta->angle, tb->angle);
        EXPECT_EQ(ta->flags, tb->flags);
        // Tracks the items of the copy, so a back link that still points into the source list is
        // caught.
        EXPECT_EQ(previous, tb->previous);
        previous = tb;
    }
    EXPECT_EQ(nullptr, ta);
    EXPECT_EQ(nullptr, tb);
    EXPECT_EQ(previous, page_->last_text);
    ASSERT_NE(nullptr, page_->xml);
    EXPECT_NE(source->xml, page_->xml);
    EXPECT_EQ(4, page_->xml->kind);
    EXPECT_EQ(6u, page_->xml->options);
    EXPECT_EQ(BoxData(source->xml->box, memory_), BoxData(page_->xml->box, memory_));

    // The copy outlives its source, the shared colour box with it.
    ASSERT_STATUS_OK(JPM_PDF_Page_Delete(&source, memory_));
    uint64_t references = 0;
    JPM_Box_Get_Ref_Count(colour, &references);
    // The source and the copy each held one reference, two together; deleting the source leaves
    // the copy's.
    EXPECT_EQ(1u, references);
    EXPECT_EQ(layers_.backgroundData, BoxData(page_->layers->image->box, memory_));
}

TEST_F(MrcPdfPage, CopyingOntoARecordThatOwnsSomethingChangesNothing) {
    JPM_PDF_Page_S* source = nullptr;
    JPM_Box_S* colour = nullptr;
    ASSERT_STATUS_OK(JPM_PDF_Page_New(&source, memory_));
    ASSERT_STATUS_OK(FillSource(source, memory_, &layers_, &colour));
    // The target needs layers of its own, since the boxes of layers_ already went to the source.
    Layers own;
    ASSERT_STATUS_OK(own.Make(memory_, 0, 3, 0, 0));
    struct Row {
        const char* name;
        void (*own)(JPM_PDF_Page_S*, JPM_Memory_S*, Layers*);
    };
    const Row rows[] = {
        {"a layer node", [](JPM_PDF_Page_S* p, JPM_Memory_S* m,
                            Layers* l) { mrc::pdfpage::AddLayerNodes(p, m, l->Coded()); }},
        {"an ICC box",
         [](JPM_PDF_Page_S* p, JPM_Memory_S* m, Layers*) {
             const unsigned char icc[4] = {1, 2, 3, 4};
             mrc::pdfpage::AddIccProfile(p, m, icc, 4);
         }},
        {"an XML record",
         [](JPM_PDF_Page_S* p, JPM_Memory_S* m, Layers*) {
             auto* xml =
                 static_cast<JPM_PDF_Page_XML_S*>(JPM_Memory_Alloc(m, sizeof(JPM_PDF_Page_XML_S)));
             *xml = {0, 0, nullptr};
             JPM_PDF_Page_Add_XML(p, xml, m);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_STATUS_OK(JPM_PDF_Page_New(&page_, memory_));
        // A width other than the source's 1001 shows whether the copy touched even the plain
        // fields.
        page_->width = 5;
        row.own(page_, memory_, &own);
        // A shallow copy that serves to compare pointers; it owns nothing and must not be deleted
        // as a page.
        const JPM_PDF_Page_S before = *page_;
        const size_t calls = allocator_.calls;
        // The refusal returns OK, so a caller cannot tell from the status that nothing was copied.
        // The unchanged allocator count and fields are the evidence.
        EXPECT_STATUS_OK(JPM_PDF_Page_Copy_Page(page_, source, memory_));
        EXPECT_EQ(calls, allocator_.calls) << "nothing copied";
        EXPECT_EQ(5u, page_->width);
        EXPECT_EQ(before.layers, page_->layers);
        EXPECT_EQ(before.icc, page_->icc);
        EXPECT_EQ(before.xml, page_->xml);
        EXPECT_EQ(nullptr, page_->first_text);
        ASSERT_STATUS_OK(JPM_PDF_Page_Delete(&page_, memory_));
    }
    EXPECT_STATUS_OK(JPM_PDF_Page_Copy_Page(source, source, memory_));
    EXPECT_STATUS_OK(JPM_PDF_Page_Copy_Page(nullptr, source, memory_));
    // Frees the boxes that were not handed over: the first row gave just the mask's box to its
    // page.
    EXPECT_STATUS_OK(own.Free(memory_));
    EXPECT_STATUS_OK(JPM_PDF_Page_Delete(&source, memory_));
}

TEST_F(MrcPdfPage, ABoxThatCannotGiveItsWholeSizeStopsTheCopy) {
    ASSERT_STATUS_OK(layers_.Make(memory_, 9, 0, 0, 0));
    JPM_PDF_Page_S* source = Page();
    ASSERT_STATUS_OK(mrc::pdfpage::AddLayerNodes(source, memory_, layers_.Coded()));
    // Bytes written only at 2048 of a new box: its size counts the gap, which
    // holds nothing that could be read.
    JPM_Box_S* gappy = nullptr;
    const Bytes tail(10, 0xAB);
    uint64_t n = 0;
    ASSERT_STATUS_OK(JPM_Box_New_Create(&gappy, memory_, JPM_BOX_TYPE_JP2C));
    // Ten bytes at offset 2048 make the size 2058, but a read from 0 cannot deliver the first
    // 2048. The copy must notice that it did not get the whole size.
    ASSERT_STATUS_OK(JPM_Box_Set_Data(gappy, memory_, nullptr, 2048, tail.size(), &n, tail.data()));
    // The old box is deleted before its pointer is replaced, or it would have no owner. From the
    // next line on the source owns the box with the gap.
    ASSERT_STATUS_OK(JPM_Box_Delete(&source->layers->image->box, memory_));
    source->layers->image->box = gappy;
    ASSERT_STATUS_OK(JPM_PDF_Page_New(&page_, memory_));
    EXPECT_STATUS(JPM_ERROR_INVALID_ARGUMENT, JPM_PDF_Page_Copy_Page(page_, source, memory_));
    ASSERT_NE(nullptr, page_->layers) << "partly filled: the node is the target's";
    // The failed image is not attached. The node itself already belongs to page_, so TearDown
    // frees it with the page.
    EXPECT_EQ(nullptr, page_->layers->image);
    EXPECT_STATUS_OK(JPM_PDF_Page_Delete(&source, memory_));
}

// Covers failures while the source is filled and while it is copied. In both cases the two pages
// and the layers must be fit for deletion in whatever state they were left.
TEST(MrcPdfPageAllocation, ACopyFailingAnywhereLeavesNothing) {
    paperon::test::SweepAllocationFailures(
        [](CountingAllocator& allocator) -> long {
            JPM_Memory_S* memory = nullptr;
            if (long status = JPM_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                             CountingAllocator::free, &allocator))
                return status;
            Layers layers;
            JPM_Box_S* colour = nullptr;
            JPM_PDF_Page_S* source = nullptr;
            JPM_PDF_Page_S* copy = nullptr;
            long status = JPM_PDF_Page_New(&source, memory);
            if (status == 0) status = FillSource(source, memory, &layers, &colour);
            if (status == 0) status = JPM_PDF_Page_New(&copy, memory);
            if (status == 0) status = JPM_PDF_Page_Copy_Page(copy, source, memory);
            if (status == 0) {
                // Reached on complete success alone; before that either XML record could be
                // missing.
                EXPECT_EQ(BoxData(source->xml->box, memory), BoxData(copy->xml->box, memory));
            }
            EXPECT_STATUS_OK(JPM_PDF_Page_Delete(&copy, memory));
            EXPECT_STATUS_OK(JPM_PDF_Page_Delete(&source, memory));
            EXPECT_STATUS_OK(layers.Free(memory));
            EXPECT_STATUS_OK(JPM_Memory_Delete(&memory));
            return status;
        },
        JPM_ERROR_OUT_OF_MEMORY);
}

}  // namespace
