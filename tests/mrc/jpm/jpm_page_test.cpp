// Page and layout boxes: header fields read and written byte for byte, the
// page orientation and its properties, the page and layout indexes, the
// colour and size walks over a page.
#include <string>
#include <vector>

#include "jpm/jpm_page_fixture.h"

namespace jpm_page_test {

namespace {

using mrc_test::Bytes;
using mrc_test::Join;
using mrc_test::U16;
using mrc_test::U32;

// Builds the 14 body bytes of a page header: 2 for the layout count, 4 for height, 4 for width, 2
// for orientation, 2 for colour. Height comes before width, so keep that order when passing
// arguments.
Bytes Phdr(uint16_t nlobj, uint32_t height, uint32_t width, uint16_t orientation, uint16_t colour) {
    return Join({U16(nlobj), U32(height), U32(width), U16(orientation), U16(colour)});
}

// Builds the 19 body bytes of a layout header: 2 for the id, four fields of 4, and 1 for the
// style. The vertical measure precedes the horizontal one in both the size and the offsets.
Bytes Lhdr(uint16_t id, uint32_t height, uint32_t width, uint32_t vOff, uint32_t hOff,
           unsigned char style) {
    return Join({U16(id), U32(height), U32(width), U32(vOff), U32(hOff), {style}});
}

// A colour box body of 7 bytes: three leading bytes, the first being method 1 (enumerated), then
// the EnumCS number.
Bytes EnumColr(uint32_t enumCS) { return Join({{1, 0, 0}, U32(enumCS)}); }

// Fixture for the tests below: Layout builds a layout subtree under a page or on its own, and
// Property reads one page property while checking the status it returns.
class JpmPage : public mrc_test::JpmBoxes {
  protected:
    // A layout object holding one image object per colour (EnumCS of its
    // JP2 header, -1 for none) with the scale `scal` (empty: none).
    JPM_Box_S* Layout(JPM_Box_S* page, const std::vector<int>& colours, unsigned char style = 2,
                      const std::vector<Bytes>& scales = {}) {
        // With a null page the layout object stands alone, as the tests that query a lobj directly
        // need it.
        JPM_Box_S* lobj = page != nullptr ? Add(page, "lobj") : Make("lobj");
        // The header goes in first, so the object for colours[i] is child i + 1. Tests that call
        // Sub(lobj, 1) and up depend on this order.
        Add(lobj, "lhdr", Lhdr(1, 50, 100, 0, 0, style));
        for (size_t i = 0; i < colours.size(); ++i) {
            JPM_Box_S* objc = Add(lobj, "objc");
            // Two bytes set to 1 and 22 zeros give a 24-byte object header body. It is child 0 of
            // the objc, and the JP2 header, when present, is child 1.
            Add(objc, "ohdr", Join({{1, 1}, Bytes(22, 0)}));
            // A negative entry leaves out the whole JP2 header, not just the colour box, so such
            // an object has nothing but its ohdr and perhaps a scale.
            if (colours[i] >= 0) {
                JPM_Box_S* jp2h = Add(objc, "jp2h");
                // In this JP2 image header the first 7 stands for 8 bits per component, stored
                // less one, and the second is the compression type, JPEG 2000.
                Add(jp2h, "ihdr", Join({U32(8), U32(8), U16(1), {7, 7, 0, 0}}));
                Add(jp2h, "colr", EnumColr(static_cast<uint32_t>(colours[i])));
            }
            // The scales list may be shorter than the colours list; objects past its end, and
            // those with an empty entry, get no scale box.
            if (i < scales.size() && !scales[i].empty()) Add(objc, "scal", scales[i]);
        }
        return lobj;
    }
    // Starts from 0xDEAD and returns whatever the call left there, so a caller can tell a written
    // value from one left alone, for instance for an unknown id or a failing status.
    uint64_t Property(JPM_Box_S* page, long id, long status = 0) {
        uint64_t value = 0xDEAD;
        EXPECT_STATUS(status, JPM_Box_page_Get_Property(page, memory_, nullptr, id, &value));
        return value;
    }
};

TEST_F(JpmPage, PageHeaderFieldsReadAndWritten) {
    // Height 2000 and width 1000 differ so that swapping the two fields would show in the final
    // byte comparison.
    const Bytes bytes = Phdr(3, 2000, 1000, 2, 255);
    JPM_Box_S* read = Read(mrc_test::Box("phdr", bytes));
    uint16_t nlobj = 0, orientation = 0, colour = 0;
    uint64_t height = 0, width = 0;
    EXPECT_STATUS_OK(JPM_Box_phdr_Get_NLobj(read, memory_, Last(), &nlobj));
    EXPECT_STATUS_OK(JPM_Box_phdr_Get_PHeight(read, memory_, Last(), &height));
    EXPECT_STATUS_OK(JPM_Box_phdr_Get_PWidth(read, memory_, Last(), &width));
    EXPECT_STATUS_OK(JPM_Box_phdr_Get_OR(read, memory_, Last(), &orientation));
    EXPECT_STATUS_OK(JPM_Box_phdr_Get_PColour(read, memory_, Last(), &colour));
    EXPECT_STATUS_OK(JPM_Box_phdr_Check(read, memory_, Last()));
    JPM_Box_S* made = Make("phdr");
    // The last field of the box is set first, on a box made without data. The comparison below
    // then shows that the setters give the full 14 bytes whatever order they run in.
    EXPECT_STATUS_OK(JPM_Box_phdr_Set_PColour(made, memory_, nullptr, colour));
    EXPECT_STATUS_OK(JPM_Box_phdr_Set_NLobj(made, memory_, nullptr, nlobj));
    EXPECT_STATUS_OK(JPM_Box_phdr_Set_PHeight(made, memory_, nullptr, height));
    EXPECT_STATUS_OK(JPM_Box_phdr_Set_PWidth(made, memory_, nullptr, width));
    EXPECT_STATUS_OK(JPM_Box_phdr_Set_OR(made, memory_, nullptr, orientation));
    EXPECT_EQ(bytes, Data(made));

    // One side is zero in each of these two checks, first the height and then the width; either is
    // enough for the check to refuse the values.
    EXPECT_STATUS(JPM_ERROR_BOX_VALUES,
                  JPM_Box_phdr_Check(Make("phdr", Phdr(0, 0, 10, 1, 0)), memory_, nullptr));
    EXPECT_STATUS(JPM_ERROR_BOX_VALUES,
                  JPM_Box_phdr_Check(Make("phdr", Phdr(0, 10, 0, 1, 0)), memory_, nullptr));
    // Drops the last byte, leaving 13 of 14, so the colour field is incomplete.
    const Bytes cut(bytes.begin(), bytes.end() - 1);
    EXPECT_STATUS(JPM_ERROR_SHORT_READ, JPM_Box_phdr_Check(Make("phdr", cut), memory_, nullptr));
}

TEST_F(JpmPage, RotationAndDisplayedSize) {
    // Orientations 1 to 4 are quarter-turn positions, and turning wraps round: 3 plus 3 turns
    // gives (3 - 1 + 3) % 4 + 1 = 2. A stored 0 counts as 1, so two turns give 3. Turns outside 0
    // to 3 are refused.
    struct Row {
        uint16_t orientation;
        long turns;
        long status;
        uint16_t rotated;
    } rotations[] = {{4, 1, 0, 1},
                     {0, 2, 0, 3},
                     {1, 3, 0, 4},
                     {2, 0, 0, 2},
                     {3, 3, 0, 2},
                     {1, 4, JPM_ERROR_VALUE_RANGE, 1},
                     {1, -1, JPM_ERROR_VALUE_RANGE, 1}};
    for (const Row& row : rotations) {
        JPM_Box_S* phdr = Make("phdr", Phdr(0, 10, 10, row.orientation, 0));
        EXPECT_STATUS(row.status, JPM_Box_phdr_Rotate_Page(phdr, memory_, nullptr, row.turns));
        uint16_t orientation = 0;
        EXPECT_STATUS_OK(JPM_Box_phdr_Get_OR(phdr, memory_, nullptr, &orientation));
        // A refused turn must leave the stored orientation as it was, so failing rows compare with
        // the starting value.
        EXPECT_EQ(row.status == 0 ? row.rotated : row.orientation, orientation)
            << row.orientation << " + " << row.turns;
    }
    // Expected results for a page stored 1000 wide and 2000 high. Orientations 2 and 4 swap the
    // sides, and the turn count is the orientation less one. The values 0 and 7 lie outside 1 to 4
    // and are treated as unturned.
    struct Size {
        uint16_t orientation;
        uint64_t width;
        uint64_t height;
        uint64_t turns;
    } sizes[] = {{1, 1000, 2000, 0}, {2, 2000, 1000, 1}, {3, 1000, 2000, 2},
                 {4, 2000, 1000, 3}, {0, 1000, 2000, 0}, {7, 1000, 2000, 0}};
    for (const Size& row : sizes) {
        SCOPED_TRACE(row.orientation);
        JPM_Box_S* phdr = Make("phdr", Phdr(5, 2000, 1000, row.orientation, 0));
        uint64_t value = 0;
        // Property 10 is the displayed width and 11 the displayed height, both after the swap; 100
        // is the layout count, here 5, and 104 the number of quarter turns.
        EXPECT_STATUS_OK(JPM_Box_phdr_Get_Property(phdr, memory_, nullptr, 10, &value));
        EXPECT_EQ(row.width, value);
        EXPECT_STATUS_OK(JPM_Box_phdr_Get_Property(phdr, memory_, nullptr, 11, &value));
        EXPECT_EQ(row.height, value);
        EXPECT_STATUS_OK(JPM_Box_phdr_Get_Property(phdr, memory_, nullptr, 100, &value));
        EXPECT_EQ(5u, value);
        EXPECT_STATUS_OK(JPM_Box_phdr_Get_Property(phdr, memory_, nullptr, 104, &value));
        EXPECT_EQ(row.turns, value);
        // Id 12 is answered with success but without a value, so the 77 set here must survive.
        // Callers cannot rely on the status alone to know that a value was written.
        value = 77;
        EXPECT_STATUS_OK(JPM_Box_phdr_Get_Property(phdr, memory_, nullptr, 12, &value));
        EXPECT_EQ(77u, value);
    }
}

TEST_F(JpmPage, LayoutHeaderAndLocatorFieldsReadAndWritten) {
    // The vertical offset has four different bytes and differs from the horizontal one, so a lost
    // byte or an exchange of the two offsets shows when the rebuilt header is compared.
    const Bytes lhdr = Lhdr(7, 50, 100, 0x12345678, 3, 2);
    JPM_Box_S* read = Read(mrc_test::Box("lhdr", lhdr));
    uint16_t id = 0;
    uint64_t height = 0, width = 0, vOff = 0, hOff = 0;
    unsigned char style = 0;
    EXPECT_STATUS_OK(JPM_Box_lhdr_Check(read, memory_, Last()));
    EXPECT_STATUS_OK(JPM_Box_lhdr_Get_LObjID(read, memory_, Last(), &id));
    EXPECT_STATUS_OK(JPM_Box_lhdr_Get_LHeight(read, memory_, Last(), &height));
    EXPECT_STATUS_OK(JPM_Box_lhdr_Get_LWidth(read, memory_, Last(), &width));
    EXPECT_STATUS_OK(JPM_Box_lhdr_Get_LVoff(read, memory_, Last(), &vOff));
    EXPECT_STATUS_OK(JPM_Box_lhdr_Get_LHoff(read, memory_, Last(), &hOff));
    EXPECT_STATUS_OK(JPM_Box_lhdr_Get_Style(read, memory_, Last(), &style));
    JPM_Box_S* layout = Make("lobj");
    // An object is already in the layout before the header is added, so the later check against
    // Sub(layout, 0) proves that the header is put in front and not appended.
    Add(layout, "objc");
    // The arguments run width, height, horizontal offset, vertical offset, the reverse of each
    // pair in the box. The byte comparison below catches a mix-up.
    EXPECT_STATUS_OK(JPM_Box_Add_Layout_Object_Header(layout, memory_, nullptr, nullptr, width,
                                                      height, hOff, vOff, id, style));
    JPM_Box_S* made = nullptr;
    EXPECT_STATUS_OK(JPM_Box_lobj_Get_lhdr(layout, memory_, nullptr, &made));
    EXPECT_EQ(Sub(layout, 0), made);
    EXPECT_EQ(lhdr, Data(made));
    // A width of zero beside a height of 5 is turned down as an invalid argument.
    EXPECT_STATUS(
        JPM_ERROR_INVALID_ARGUMENT,
        JPM_Box_Add_Layout_Object_Header(layout, memory_, nullptr, nullptr, 0, 5, 0, 0, 1, 2));
    EXPECT_STATUS(
        JPM_ERROR_SHORT_READ,
        JPM_Box_lhdr_Check(Make("lhdr", Bytes(lhdr.begin(), lhdr.end() - 1)), memory_, nullptr));

    // Primary locator: pointer to its collection and PIx.
    const Bytes ppcl = Join({U32(0), U32(42), U32(38), U16(0), U32(7)});
    // The body has 18 bytes: 4 + 4 + 4 + 2 for the pointer and 4 for PIx. The 42 and 38 in it are
    // matched further down by a locator built from a collection box.
    JPM_Box_S* locator = Read(mrc_test::Box("ppcl", ppcl));
    uint64_t pix = 0;
    EXPECT_STATUS_OK(JPM_Box_ppcl_Check(locator, memory_, Last()));
    EXPECT_STATUS_OK(JPM_Box_ppcl_Get_PIx(locator, memory_, Last(), &pix));
    EXPECT_EQ(7u, pix);
    JPM_Box_S* collection = Make("pcol");
    // The collection's contents are placed at 50 with a length of 30. The pointer also covers its
    // 8-byte header, so it holds 50 - 8 = 42 and 30 + 8 = 38, as in the bytes above.
    EXPECT_STATUS_OK(JPM_Box_Set_Output_Location(collection, memory_, nullptr, 50, 30));
    JPM_Box_S* fresh = Make("ppcl");
    EXPECT_STATUS_OK(JPM_Box_ppcl_Set_PIx(fresh, memory_, nullptr, pix));
    EXPECT_STATUS_OK(JPM_Box_ppcl_Set_PPC(fresh, memory_, nullptr, collection));
    // The pointer was given as a box and not as numbers, so the data and the links are brought up
    // to date before the bytes are compared.
    EXPECT_STATUS_OK(JPM_Box_Update_Data(fresh, memory_, nullptr));
    EXPECT_STATUS_OK(JPM_Box_Update_Links(fresh, memory_, nullptr));
    EXPECT_EQ(ppcl, Data(fresh));
    JPM_Box_S* linked = nullptr;
    EXPECT_STATUS_OK(JPM_Box_ppcl_Get_PPC(fresh, memory_, nullptr, &linked));
    EXPECT_EQ(collection, linked);
    // A locator of another length holds no structure.
    JPM_Box_S* odd = Make("ppcl", Bytes(17, 0));
    // At 17 bytes the body is one short of 18. Unlike the page and layout headers, whose cut
    // bodies give a short read, a locator reports a structure error, from the getter as well as
    // from the check.
    EXPECT_STATUS(JPM_ERROR_BOX_STRUCTURE, JPM_Box_ppcl_Get_PIx(odd, memory_, nullptr, &pix));
    EXPECT_STATUS(JPM_ERROR_BOX_STRUCTURE, JPM_Box_ppcl_Check(odd, memory_, nullptr));
}

TEST_F(JpmPage, PageIndexRefusesSecondHeaderOrLocator) {
    // Each pass doubles one kind of box and expects the error that belongs to that kind.
    for (const char* twice : {"phdr", "ppcl"}) {
        SCOPED_TRACE(twice);
        const long expected =
            std::string(twice) == "phdr" ? JPM_ERROR_BOX_SECOND_PHDR : JPM_ERROR_BOX_SECOND_PPCL;
        JPM_Box_S* page = Make("page");
        Add(page, "phdr", Phdr(1, 10, 10, 1, 0));
        Add(page, "ppcl", Bytes(18, 0));
        Layout(page, {16});
        // The children are now phdr 0, ppcl 1, lobj 2 and the second copy at 3, the position
        // removed later.
        Add(page, twice, std::string(twice) == "phdr" ? Phdr(1, 10, 10, 1, 0) : Bytes(18, 0));
        uint64_t count = 0;
        long space = 0;
        JPM_Box_S* sub = nullptr;
        // Queries that have nothing to do with the doubled box fail too, even the count of layout
        // objects, so one bad child blocks the index for the page as a whole.
        EXPECT_STATUS(expected, JPM_Box_page_Get_lobj_Num(page, memory_, nullptr, &count));
        EXPECT_STATUS(expected, JPM_Box_page_Get_phdr(page, memory_, nullptr, &sub));
        EXPECT_STATUS(expected, JPM_Box_page_Get_Colourspace(page, memory_, nullptr, &space));
        Property(page, JPM_PAGE_PROPERTY_UUID, expected);
        // Removing the second one mends the page.
        EXPECT_STATUS_OK(JPM_Box_Remove_Sub_Box(page, memory_, nullptr, 3));
        // The same page object is asked again, so neither the earlier failure nor an index from
        // before the removal may stick.
        EXPECT_STATUS_OK(JPM_Box_page_Get_lobj_Num(page, memory_, nullptr, &count));
        EXPECT_EQ(1u, count);
        EXPECT_STATUS_OK(JPM_Box_page_Get_Colourspace(page, memory_, nullptr, &space));
        EXPECT_EQ(JPM_COLOURSPACE_SRGB, space);
    }
}

TEST_F(JpmPage, PageMetadataCountsAndPositions) {
    // Sixteen identifier bytes and one byte of content. The identifier alone sets this box apart
    // from the plain uuid box, whose sixteen bytes are all 1.
    const Bytes iptc = {0x33, 0xC7, 0xA4, 0xD2, 0xB8, 0x1D, 0x47, 0x23, 0xA0,
                        0xBA, 0xF1, 0xA3, 0xE0, 0x97, 0xAD, 0x38, 'x'};
    // The order of the additions matters, since the checks below use child positions: phdr 0, uuid
    // 1, xml 2, res 3, tagged uuid 4, xml 5, jp2i 6, lbl 7, free 8.
    JPM_Box_S* page = Make("page");
    Add(page, "phdr", Phdr(0, 10, 10, 1, 0));
    Add(page, "uuid", Bytes(16, 1));
    Add(page, "xml ", {'<', 'a', '/', '>'});
    Add(page, "res ");
    JPM_Box_S* tagged = Add(page, "uuid", iptc);
    Add(page, "xml ", {'<', 'b', '/', '>'});
    JPM_Box_S* ipr = Add(page, "jp2i", {1});
    JPM_Box_S* label = Add(page, "lbl ", {'p'});
    JPM_Box_S* other = Add(page, "free", {0});
    EXPECT_EQ(1u, Property(page, JPM_PAGE_PROPERTY_LABELS));
    EXPECT_EQ(2u, Property(page, JPM_PAGE_PROPERTY_XML));
    // The tagged box counts twice over, as one of the two uuid boxes here and as the single IPTC
    // box below.
    EXPECT_EQ(2u, Property(page, JPM_PAGE_PROPERTY_UUID));
    EXPECT_EQ(1u, Property(page, JPM_PAGE_PROPERTY_IPR));
    EXPECT_EQ(1u, Property(page, JPM_PAGE_PROPERTY_IPTC));
    // An unknown property id succeeds and leaves the preset value in place.
    EXPECT_EQ(0xDEADu, Property(page, 99));
    JPM_Box_S* sub = nullptr;
    EXPECT_STATUS_OK(JPM_Box_page_Get_iptc(page, memory_, nullptr, 0, &sub));
    EXPECT_EQ(tagged, sub);
    EXPECT_STATUS_OK(JPM_Box_page_Get_jp2i(page, memory_, nullptr, 0, &sub));
    EXPECT_EQ(ipr, sub);
    EXPECT_STATUS_OK(JPM_Box_page_Get_lbl_(page, memory_, nullptr, 0, &sub));
    EXPECT_EQ(label, sub);
    EXPECT_STATUS(JPM_ERROR_INDEX, JPM_Box_page_Get_iptc(page, memory_, nullptr, 1, &sub));
    uint64_t position = 0;
    // The index passed in counts within one kind, while the position returned counts among all
    // children of the page. The first IPTC box and the second uuid box are the same child, so both
    // give 4.
    EXPECT_STATUS_OK(JPM_Box_page_Get_iptc_Index(page, memory_, nullptr, 0, &position));
    EXPECT_EQ(4u, position);
    EXPECT_STATUS_OK(JPM_Box_page_Get_xml__Index(page, memory_, nullptr, 1, &position));
    EXPECT_EQ(5u, position);
    EXPECT_STATUS_OK(JPM_Box_page_Get_uuid_Index(page, memory_, nullptr, 1, &position));
    EXPECT_EQ(4u, position);
    EXPECT_STATUS(JPM_ERROR_INDEX,
                  JPM_Box_page_Get_lbl__Index(page, memory_, nullptr, 1, &position));
    uint64_t count = 0;
    // Only the free box is left for the remainder, because the other children belong to kinds the
    // page index knows.
    EXPECT_STATUS_OK(JPM_Box_page_Get_misc_Num(page, memory_, nullptr, &count));
    EXPECT_EQ(1u, count);
    EXPECT_STATUS_OK(JPM_Box_page_Get_misc(page, memory_, nullptr, 0, &sub));
    EXPECT_EQ(other, sub);
    EXPECT_STATUS_OK(JPM_Box_page_Get_res_(page, memory_, nullptr, &sub));
    EXPECT_EQ(Sub(page, 3), sub);
}

TEST_F(JpmPage, LayoutKeepsTwoObjectsAndTheRestAmongOthers) {
    // Children are the lhdr at 0 and objects at 1, 2 and 3, with sRGB, grey and Lab in turn.
    JPM_Box_S* lobj = Layout(nullptr, {16, 17, 14});
    uint64_t count = 0;
    // A layout holds at most two objects, so the third objc is left out of this count and turns up
    // among the other boxes, where it is still reachable.
    EXPECT_STATUS_OK(JPM_Box_lobj_Get_objc_Num(lobj, memory_, nullptr, &count));
    EXPECT_EQ(2u, count);
    JPM_Box_S* sub = nullptr;
    EXPECT_STATUS_OK(JPM_Box_lobj_Get_objc(lobj, memory_, nullptr, 1, &sub));
    EXPECT_EQ(Sub(lobj, 2), sub);
    EXPECT_STATUS(JPM_ERROR_INDEX, JPM_Box_lobj_Get_objc(lobj, memory_, nullptr, 2, &sub));
    EXPECT_STATUS_OK(JPM_Box_lobj_Get_misc_Num(lobj, memory_, nullptr, &count));
    EXPECT_EQ(1u, count);
    EXPECT_STATUS_OK(JPM_Box_lobj_Get_misc(lobj, memory_, nullptr, 0, &sub));
    EXPECT_EQ(Sub(lobj, 3), sub);
    // The third object, Lab, is not among the objects, so sRGB meets grey only.
    long space = 0;
    EXPECT_STATUS_OK(JPM_Box_lobj_Get_Colourspace(lobj, memory_, nullptr, &space));
    EXPECT_EQ(JPM_COLOURSPACE_SRGB, space);
    EXPECT_STATUS_OK(JPM_Box_lobj_Check(lobj, memory_, nullptr));
    uint64_t value = 5;
    // The value starts at 5, so reading 0 shows that the property was really written.
    EXPECT_STATUS_OK(JPM_Box_lobj_Get_Property(lobj, memory_, nullptr, 101, &value));
    EXPECT_EQ(0u, value);
    JPM_Box_S* headless = Make("lobj");
    Add(headless, "objc");
    // A missing header fails the check, yet the property calls below still succeed on the same
    // layout object.
    EXPECT_STATUS(JPM_ERROR_BOX_LOBJ_NO_LHDR, JPM_Box_lobj_Check(headless, memory_, nullptr));
    EXPECT_STATUS_OK(JPM_Box_lobj_Get_Property(headless, memory_, nullptr, 101, &value));
    EXPECT_EQ(1u, value);
    EXPECT_STATUS_OK(JPM_Box_lobj_Get_Property(headless, memory_, nullptr, 102, &value));
    EXPECT_EQ(0u, value);
}

TEST_F(JpmPage, UnscaledSizeOfALayoutObject) {
    // Each scale is two ratios, numerator before denominator. Unscaling divides by the ratio, so
    // 1/2 doubles a side of the 100 by 50 layout.
    const Bytes one = Join({U16(1), U16(1), U16(1), U16(1)});
    const Bytes twice = Join({U16(1), U16(2), U16(1), U16(2)});
    // Ratios 2/1 and 1/3 give the factors 1/2 and 3. The expected 300 by 150 is three times both
    // sides, matching the larger factor and not one factor per side.
    const Bytes wide = Join({U16(2), U16(1), U16(1), U16(3)});
    // Style 0 needs two objects, so with one it ends in an index error. A style above 3 succeeds
    // but yields 0 by 0, and a layout with no scale box keeps its header size of 100 by 50.
    struct Row {
        const char* name;
        unsigned char style;
        int objects;
        std::vector<Bytes> scales;
        long status;
        uint64_t width;
        uint64_t height;
    } rows[] = {
        {"two objects, one scaled twice", 0, 2, {one, twice}, 0, 200, 100},
        {"one object, both ratios apply to both sides", 2, 1, {wide}, 0, 300, 150},
        {"style 0 with one object", 0, 1, {one}, JPM_ERROR_INDEX, 0, 0},
        {"style above 3", 4, 1, {twice}, 0, 0, 0},
        {"zero s0", 1, 1, {Join({U16(0), U16(1), U16(1), U16(1)})}, JPM_ERROR_BOX_SCALE, 0, 0},
        {"no scale box", 3, 1, {}, 0, 100, 50},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The round brackets matter: they make row.objects copies of 17, where braces would make a
        // list of two numbers.
        JPM_Box_S* lobj = Layout(nullptr, std::vector<int>(row.objects, 17), row.style, row.scales);
        // Both start at 9, so the rows that expect 0 show that the sizes are cleared, on failure
        // as well as for a style out of range.
        uint64_t width = 9, height = 9;
        EXPECT_STATUS(row.status, JPM_Box_lobj_Get_Unscaled_Width_Height(lobj, memory_, nullptr,
                                                                         &width, &height));
        EXPECT_EQ(row.width, width);
        EXPECT_EQ(row.height, height);
    }
}

TEST_F(JpmPage, ColourSpaceWalkOverLayoutObjects) {
    // Each inner list is one layout and its objects. Grey (17) and bitonal (0) give way to any
    // colour, while sRGB (16) and Lab (14) exclude each other, whether they meet in one layout or
    // across two. With no colour found the answer is grey.
    struct Row {
        const char* name;
        std::vector<std::vector<int>> layouts;
        long status;
        long space;
        uint64_t bits;
    } rows[] = {
        {"no layout objects", {}, 0, JPM_COLOURSPACE_GREY, 8},
        {"grey, sRGB, grey", {{17}, {16}, {17}}, 0, JPM_COLOURSPACE_SRGB, 8},
        {"bitonal counts as grey", {{0}, {0, 17}}, 0, JPM_COLOURSPACE_GREY, 8},
        {"Lab then grey", {{14}, {17}}, 0, JPM_COLOURSPACE_CIELAB, 8},
        {"sRGB and Lab", {{16}, {14}}, JPM_ERROR_BOX_COLOURSPACES, 0, 0},
        {"sRGB and Lab in one layout", {{16, 14}}, JPM_ERROR_BOX_COLOURSPACES, 0, 0},
        {"object without header colour", {{-1}}, 0, JPM_COLOURSPACE_GREY, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        JPM_Box_S* page = Make("page");
        Add(page, "phdr", Phdr(0, 10, 10, 1, 0));
        for (const std::vector<int>& layout : row.layouts) Layout(page, layout);
        long space = 0;
        EXPECT_STATUS(row.status, JPM_Box_page_Get_Colourspace(page, memory_, nullptr, &space));
        EXPECT_EQ(row.space, space);
        // On success the property repeats the colour space from the direct call. On a conflict it
        // fails with the same status and leaves the 0xDEAD preset, whereas the direct call must
        // end with 0.
        EXPECT_EQ(row.status == 0 ? static_cast<uint64_t>(row.space) : 0xDEAD,
                  Property(page, JPM_PAGE_PROPERTY_COLOURSPACE, row.status));
        EXPECT_EQ(row.status == 0 ? row.bits : 0xDEAD,
                  Property(page, JPM_PAGE_PROPERTY_BITS_PER_SAMPLE, row.status));
    }
    // Without a memory context the walk writes nothing.
    JPM_Box_S* page = Make("page");
    long space = 5;
    // The status is still success, so only the untouched 5 tells that no walk took place.
    EXPECT_STATUS_OK(JPM_Box_page_Get_Colourspace(page, nullptr, nullptr, &space));
    EXPECT_EQ(5, space);
}

TEST_F(JpmPage, CoderFlagsOfAPage) {
    JPM_Box_S* page = Make("page");
    JPM_Box_S* lobj = Layout(page, {17});
    Layout(page, {16});
    // Make the first object a JBIG2 mask.
    JPM_Box_S* objc = Sub(lobj, 1);
    // Layout puts the ohdr at 0 and the jp2h at 1 of the object, with the ihdr first inside the
    // jp2h; the lookups here follow that order.
    JPM_Box_S* ohdr = Sub(objc, 0);
    EXPECT_STATUS_OK(JPM_Box_ohdr_Set_ObjType(ohdr, memory_, nullptr, 0));
    JPM_Box_S* ihdr = Sub(Sub(objc, 1), 0);
    // Compression type 8 replaces the 7 written by Layout. The second layout keeps 7, so the page
    // holds one mask and one image with different coders.
    EXPECT_STATUS_OK(JPM_Box_ihdr_Set_C(ihdr, memory_, nullptr, 8));
    uint64_t mask = 0, image = 0;
    // Masks and images are gathered into separate flag sets: the JBIG2 mask gives 32 in the first,
    // and the untouched JPEG 2000 image gives 16 in the second.
    EXPECT_STATUS_OK(JPM_Box_page_Get_Coder_Flags(page, memory_, nullptr, &mask, &image));
    EXPECT_EQ(32u, mask);
    EXPECT_EQ(16u, image);
}

TEST_F(JpmPage, PageSizeCountsHeadersDataAndCodestreams) {
    JPM_Box_S* empty = Make("page");
    Add(empty, "phdr");
    uint64_t size = 0;
    // Two boxes without data count as their headers alone, 8 + 8 = 16.
    EXPECT_STATUS_OK(JPM_Box_page_Get_Size(empty, memory_, nullptr, &size));
    EXPECT_EQ(16u, size);
    size = 100;  // the walk adds to the caller's total
    EXPECT_STATUS_OK(JPM_Box_page_Get_Size(empty, memory_, nullptr, &size));
    EXPECT_EQ(116u, size);

    JPM_Box_S* page = Make("page");
    Add(page, "phdr", Phdr(1, 10, 10, 1, 0));
    JPM_Box_S* lobj = Add(page, "lobj");
    Add(lobj, "lhdr", Lhdr(1, 10, 10, 0, 0, 2));
    JPM_Box_S* objc = Add(lobj, "objc");
    JPM_Box_S* codestream = Make("jp2c", Bytes(100, 3));
    // The length of 100 given here equals the data of the codestream box, and it is what the page
    // size takes in.
    EXPECT_STATUS_OK(JPM_Box_Set_Output_Location(codestream, memory_, nullptr, 508, 100));
    // The codestream is tied to the object through its header and is not added as a child, yet the
    // walk must find it. It adds its 100 bytes of content without another 8 for a box header.
    EXPECT_STATUS_OK(JPM_Box_Add_Object_Header(objc, memory_, nullptr, nullptr, 0, 1, codestream));
    // page 8, phdr 8 + 14, lobj 8, lhdr 8 + 19, objc 8, ohdr 8 + 24 and its codestream's 100.
    EXPECT_EQ(205u, Property(page, JPM_PAGE_PROPERTY_SIZE));
    // A box hung in the tree twice counts once.
    JPM_Box_S* phdr = Sub(page, 0);
    // The extra reference is for the second place in the tree, since the same box is about to be
    // listed by the page twice.
    EXPECT_STATUS_OK(JPM_Box_Add_Ref(phdr));
    EXPECT_STATUS_OK(JPM_Box_Insert_Sub_Box(page, memory_, nullptr, phdr, 2));
    EXPECT_EQ(205u, Property(page, JPM_PAGE_PROPERTY_SIZE));
}

TEST_F(JpmPage, PageSizeWalkStopsAtItsDepthCap) {
    JPM_Box_S* page = Make("page");
    JPM_Box_S* at = page;
    // Nests one layout object in another until the chain runs five levels past the cap, which the
    // walk must answer with an error instead of going on down.
    for (unsigned level = 0; level < JPM_PAGE_MAX_DEPTH + 5; ++level) at = Add(at, "lobj");
    uint64_t size = 0;
    EXPECT_STATUS(JPM_ERROR_BOX_STRUCTURE, JPM_Box_page_Get_Size(page, memory_, nullptr, &size));
    JPM_Box_S* shallow = Make("page");
    at = shallow;
    // Exactly the permitted number of levels below the page still passes, so the cap is inclusive.
    for (unsigned level = 0; level < JPM_PAGE_MAX_DEPTH; ++level) at = Add(at, "lobj");
    // Size must be reset because the walk adds to it, and the failed call above may have left a
    // partial total.
    size = 0;
    EXPECT_STATUS_OK(JPM_Box_page_Get_Size(shallow, memory_, nullptr, &size));
    // Every box in the chain is an empty one of 8 bytes; the one added to the depth is the page
    // itself.
    EXPECT_EQ(8u * (JPM_PAGE_MAX_DEPTH + 1), size);
}

}  // namespace

namespace {

TEST_F(JpmPage, ResolutionsOfPagesAndCodestreamHeaders) {
    // 'resc' of 11811/1 x 10^-2 vertically and 3937/2 x 10^0 horizontally.
    const Bytes capture = Join({U16(11811), U16(1), U16(3937), U16(2), {0xFE, 0x00}});
    // Pages and JP2 headers must give the same answers, so one body runs for both owners.
    for (const char* owner : {"page", "jp2h"}) {
        SCOPED_TRACE(owner);
        const bool page = std::string(owner) == "page";
        JPM_Box_S* box = Make(owner);
        // Hides which of the two getters is called. Kind 0 asks for the capture resolution and 1
        // for the display one; 2 is refused.
        auto get = [&](long kind, JPM_DPM_Resolution* record) {
            return page ? JPM_Box_page_Get_Resolution(box, memory_, nullptr, record, kind)
                        : JPM_Box_jp2h_Get_Resolution(box, memory_, nullptr, record, kind);
        };
        // The sevens make sure that the unknown result, 0 over 1, is written by the call and not
        // just left over.
        JPM_DPM_Resolution record = {7, 7, 7, 7, 7, 7};
        EXPECT_STATUS_OK(get(0, &record));  // no Resolution box: unknown
        EXPECT_EQ(0, record.vertical_numerator);
        EXPECT_EQ(1, record.vertical_denominator);
        EXPECT_EQ(0, record.horizontal_numerator);
        // The resolution box arrives after a first query has already reported none, so the next
        // call must notice the new child.
        JPM_Box_S* res = Add(box, "res ");
        Add(res, "resc", capture);
        EXPECT_STATUS_OK(get(0, &record));
        EXPECT_EQ(11811, record.vertical_numerator);
        EXPECT_EQ(1, record.vertical_denominator);
        // The exponent byte 0xFE is read as signed, giving -2 and not 254.
        EXPECT_EQ(-2, record.vertical_exponent);
        EXPECT_EQ(3937, record.horizontal_numerator);
        EXPECT_EQ(2, record.horizontal_denominator);
        EXPECT_EQ(0, record.horizontal_exponent);
        // Only a capture resolution: the display one stays unknown.
        EXPECT_STATUS_OK(get(1, &record));
        // The record still held the capture values, so a 0 here and a denominator of 1 in place of
        // 2 show that the display query overwrote them.
        EXPECT_EQ(0, record.vertical_numerator);
        EXPECT_EQ(1, record.horizontal_denominator);
        EXPECT_STATUS(JPM_ERROR_RESOLUTION_KIND, get(2, &record));
    }
}

}  // namespace

}  // namespace jpm_page_test
