// Object boxes: the Object Header's fields and pointer read from bytes and
// written back byte for byte, the object's colour space, coder flags and
// supported compressions, and the bitmaps made for an object.
#include <string>
#include <vector>

#include "jpm/jpm_page_fixture.h"

namespace jpm_object_test {

namespace {

using mrc_test::Bytes;
using mrc_test::Join;
using mrc_test::U16;
using mrc_test::U32;

// The data is 24 bytes: type at 0, the no-codestream flag at 1, the two offsets at 2 and 6, and
// the 14-byte pointer from 10. The tests rely on these positions when they index into the bytes.
Bytes Ohdr(unsigned char type, unsigned char noCodestream, uint32_t vOff, uint32_t hOff,
           const Bytes& pointer) {
    return Join({{type, noCodestream}, U32(vOff), U32(hOff), pointer});
}

// The offset is 64 bits wide and is written as two 32-bit halves, high half first. For 0x1FFFFFFFF
// the halves are 1 and 0xFFFFFFFF. The length and the 16-bit `dr` follow, which makes 14 bytes,
// the size that callers otherwise fill with zeros.
Bytes Pointer(uint64_t offset, uint32_t length, uint16_t dr) {
    return Join({U32(offset >> 32), U32(offset & 0xFFFFFFFFu), U32(length), U16(dr)});
}

// The leading 1 marks the colour as given by an enumerated number, so the four bytes after the
// three single ones are read as that number and not as a profile.
Bytes EnumColr(uint32_t enumCS) { return Join({{1, 0, 0}, U32(enumCS)}); }

// Height comes before width, as in the JP2 image header. `bpc` holds the bit depth less one, so 7
// means 8 bits per component.
Bytes Ihdr(uint32_t height, uint32_t width, uint16_t nc, unsigned char bpc, unsigned char c) {
    return Join({U32(height), U32(width), U16(nc), {bpc, c, 0, 0}});
}

// Gives the tests a ready-made object box whose header, JP2 header and base colour can be varied
// one at a time. The header has its no-codestream flag set and a zero pointer; tests that need a
// linked codestream build their object by hand.
class JpmObject : public mrc_test::JpmBoxes {
  protected:
    // An object with a header of `type` and, when given, a JP2 header of
    // colour `jp2hEnumCS` and compression `c` and a base colour.
    JPM_Box_S* Object(unsigned char type, int jp2hEnumCS, unsigned char c = 7, int bclrEnumCS = -1,
                      const std::vector<uint16_t>& base = {}, unsigned char depth = 7) {
        JPM_Box_S* objc = Make("objc");
        Add(objc, "ohdr", Ohdr(type, 1, 0, 0, Bytes(14, 0)));
        // A negative colour leaves out the whole JP2 header, and with it the compression type, so
        // `c` has no effect then. Colour 0 is a real value (bilevel), which is why the test is for
        // >= 0.
        if (jp2hEnumCS >= 0) {
            JPM_Box_S* jp2h = Add(objc, "jp2h");
            Add(jp2h, "ihdr", Ihdr(8, 8, 1, depth, c));
            Add(jp2h, "colr", EnumColr(static_cast<uint32_t>(jp2hEnumCS)));
        }
        if (bclrEnumCS >= 0) {
            JPM_Box_S* bclr = Add(objc, "bclr");
            // The data is the number of values, the depth less one, then each value in 16 bits
            // even though the depth is 8. {10, 20, 30} becomes 00 03 07 00 0A 00 14 00 1E.
            Bytes bcvl = Join({U16(base.size()), {7}});
            for (uint16_t v : base) bcvl = Join({bcvl, U16(v)});
            Add(bclr, "bcvl", bcvl);
            Add(bclr, "colr", EnumColr(static_cast<uint32_t>(bclrEnumCS)));
        }
        return objc;
    }
};

// `status` is what both the type getter and the box check must return for `data`. A row with a
// non-zero status is not taken further.
struct OhdrRow {
    const char* name;
    Bytes data;
    long status;
};

// Each valid row makes a round trip: parse the bytes, read the fields, set them on a new box and
// compare what that box writes. The offsets are not compared on their own; a wrong one shows up as
// a difference in the written bytes.
TEST_F(JpmObject, HeaderFieldsReadAndWrittenByteForByte) {
    const OhdrRow rows[] = {
        {"no codestream: 14 zero bytes", Ohdr(1, 1, 5, 7, Bytes(14, 0)), 0},
        {"image and mask", Ohdr(2, 0, 0xFFFFFFFF, 0x10000, Pointer(100, 108, 0)), 0},
        {"in a second file", Ohdr(0, 0, 0, 0, Pointer(0x1FFFFFFFFull, 20, 3)), 0},
        {"23 bytes", Bytes(23, 0), JPM_ERROR_BOX_STRUCTURE},
        {"25 bytes", Bytes(25, 0), JPM_ERROR_BOX_STRUCTURE},
    };
    for (const OhdrRow& row : rows) {
        SCOPED_TRACE(row.name);
        JPM_Box_S* box = Read(mrc_test::Box("ohdr", row.data));
        // 9 is not a value in the valid rows, so a getter that reports success but leaves its
        // output alone is noticed.
        unsigned char type = 9, noCodestream = 9;
        uint64_t vOff = 0, hOff = 0;
        EXPECT_STATUS(row.status, JPM_Box_ohdr_Get_ObjType(box, memory_, Last(), &type));
        EXPECT_STATUS(row.status, JPM_Box_ohdr_Check(box, memory_, Last()));
        // This must come before the pointer bytes are looked at: the 23-byte row has no element
        // 23.
        if (row.status != 0) continue;
        EXPECT_STATUS_OK(JPM_Box_ohdr_Get_NoCodestream(box, memory_, Last(), &noCodestream));
        EXPECT_STATUS_OK(JPM_Box_ohdr_Get_OVoff(box, memory_, Last(), &vOff));
        EXPECT_STATUS_OK(JPM_Box_ohdr_Get_OHoff(box, memory_, Last(), &hOff));
        EXPECT_EQ(row.data[0], type);
        EXPECT_EQ(row.data[1], noCodestream);
        // A new header with the same fields, and a codestream where the
        // pointer says one lies, is written as the same bytes.
        JPM_Box_S* made = Make("ohdr");
        EXPECT_STATUS_OK(JPM_Box_ohdr_Set_ObjType(made, memory_, nullptr, type));
        EXPECT_STATUS_OK(JPM_Box_ohdr_Set_OVoff(made, memory_, nullptr, vOff));
        EXPECT_STATUS_OK(JPM_Box_ohdr_Set_OHoff(made, memory_, nullptr, hOff));
        // Byte 23 is the low byte of the pointer's `dr`. Zero means the codestream lies in the
        // same file, so only the image-and-mask row comes through here.
        if (noCodestream == 0 && row.data[23] == 0) {
            JPM_Box_S* codestream = Make("jp2c", Bytes(100, 1));
            // The location has to match the row's Pointer(100, 108, 0): 100 bytes of data and an
            // 8-byte box header give the length 108, and the box starts at 100. It must be set
            // before the links are updated, since the pointer is taken from it.
            EXPECT_STATUS_OK(JPM_Box_Set_Output_Location(codestream, memory_, nullptr, 108, 100));
            EXPECT_STATUS_OK(JPM_Box_ohdr_Set_Codestream(made, memory_, nullptr, codestream));
        } else {
            EXPECT_STATUS_OK(JPM_Box_ohdr_Set_NoCodestream(made, memory_, nullptr, noCodestream));
        }
        // The pointer is filled in by the second call, from the output location of the linked
        // codestream. Both calls are needed before the data can be compared.
        EXPECT_STATUS_OK(JPM_Box_Update_Data(made, memory_, nullptr));
        EXPECT_STATUS_OK(JPM_Box_Update_Links(made, memory_, nullptr));
        if (noCodestream == 0 && row.data[23] != 0) continue;  // pointer into another file
        EXPECT_EQ(row.data, Data(made));
    }
    // An empty header box fails on its first field.
    JPM_Box_S* empty = Read(mrc_test::Box("ohdr", {}));
    // A header without any data gives a short read, whereas one with 23 or 25 bytes gives a
    // structure error.
    unsigned char type = 0;
    EXPECT_STATUS(JPM_ERROR_SHORT_READ, JPM_Box_ohdr_Get_ObjType(empty, memory_, Last(), &type));
}

TEST_F(JpmObject, NewHeaderDefaultsAndObjectHeaderBuilder) {
    JPM_Box_S* fresh = Make("ohdr");
    EXPECT_STATUS_OK(JPM_Box_Update_Data(fresh, memory_, nullptr));
    EXPECT_STATUS_OK(JPM_Box_Update_Links(fresh, memory_, nullptr));
    // A header nobody has set anything on is type 0, says that it has no codestream, and has zero
    // offsets and a zero pointer.
    EXPECT_EQ(Ohdr(0, 1, 0, 0, Bytes(14, 0)), Data(fresh));

    JPM_Box_S* objc = Make("objc");
    JPM_Box_S* codestream = Make("jp2c", Bytes(10, 7));
    // This box is added first on purpose. The builder must still put the object header in front of
    // it, which is checked below by asking for sub-box 0.
    Add(objc, "jp2h");
    EXPECT_STATUS_OK(JPM_Box_Add_Object_Header(objc, memory_, nullptr, nullptr, 0, 2, codestream));
    JPM_Box_S* ohdr = nullptr;
    EXPECT_STATUS_OK(JPM_Box_objc_Get_ohdr(objc, memory_, nullptr, &ohdr));
    ASSERT_NE(nullptr, ohdr);
    EXPECT_EQ(ohdr, Sub(objc, 0));
    JPM_Box_S* linked = nullptr;
    EXPECT_STATUS_OK(JPM_Box_ohdr_Get_Codestream(ohdr, memory_, nullptr, &linked));
    EXPECT_EQ(codestream, linked);
    uint64_t references = 0;
    EXPECT_STATUS_OK(JPM_Box_Get_Ref_Count(codestream, &references));
    // The codestream is not a sub-box of anything here, so the count of 2 shows that the header's
    // link holds a reference of its own.
    EXPECT_EQ(2u, references);
    unsigned char type = 0, noCodestream = 1;
    EXPECT_STATUS_OK(JPM_Box_ohdr_Get_ObjType(ohdr, memory_, nullptr, &type));
    EXPECT_STATUS_OK(JPM_Box_ohdr_Get_NoCodestream(ohdr, memory_, nullptr, &noCodestream));
    EXPECT_EQ(2, type);
    // Linking a codestream clears the no-codestream flag, which is 1 in a new header. The local
    // starts at 1 so that the change has to come from the getter.
    EXPECT_EQ(0, noCodestream);
    // The codestream has no place yet: its pointer cannot be written.
    EXPECT_STATUS(JPM_ERROR_BOX_OUTPUT_POSITION, JPM_Box_Update_Links(ohdr, memory_, nullptr));
}

struct SpaceRow {
    const char* name;
    int jp2h;  // EnumCS, -1 none
    int bclr;
    long status;
    long space;
};

// The wider of the two colour spaces wins, whichever box it is in: bilevel gives way to grey and
// grey to sRGB. sYCC counts as sRGB. Lab stands alone but cannot be joined with sRGB or sYCC, and
// with neither box present the answer is grey.
TEST_F(JpmObject, ColourSpaceJoinsHeaderAndBaseColour) {
    const SpaceRow rows[] = {
        {"neither", -1, -1, 0, JPM_COLOURSPACE_GREY},
        {"only sRGB base colour", -1, 16, 0, JPM_COLOURSPACE_SRGB},
        {"bilevel header, sRGB base colour", 0, 16, 0, JPM_COLOURSPACE_SRGB},
        {"bilevel header, grey base colour", 0, 17, 0, JPM_COLOURSPACE_GREY},
        {"sRGB header, bilevel base colour", 16, 0, 0, JPM_COLOURSPACE_SRGB},
        {"sRGB header, grey base colour", 16, 17, 0, JPM_COLOURSPACE_SRGB},
        {"grey header, sRGB base colour", 17, 16, 0, JPM_COLOURSPACE_SRGB},
        {"sYCC header alone is sRGB", 18, -1, 0, JPM_COLOURSPACE_SRGB},
        {"Lab header alone", 14, -1, 0, JPM_COLOURSPACE_CIELAB},
        {"sRGB header, Lab base colour", 16, 14, JPM_ERROR_BOX_COLOURSPACES, 0},
        {"Lab header, sRGB base colour", 14, 16, JPM_ERROR_BOX_COLOURSPACES, 0},
        {"Lab header, sYCC base colour", 14, 18, JPM_ERROR_BOX_COLOURSPACES, 0},
        {"sYCC header, Lab base colour", 18, 14, JPM_ERROR_BOX_COLOURSPACES, 0},
    };
    for (const SpaceRow& row : rows) {
        SCOPED_TRACE(row.name);
        JPM_Box_S* objc = Object(1, row.jp2h, 7, row.bclr, {0, 0, 0});
        // The failing rows expect 0, so they also check that the output is left as it was on an
        // error.
        long space = 0;
        EXPECT_STATUS(row.status, JPM_Box_objc_Get_Colourspace(objc, memory_, nullptr, &space));
        EXPECT_EQ(row.space, space);
    }
}

// Runs compression types 0 to 9 against object types 0 to 3. Support depends on the compression
// type alone, while the flags also depend on the object type: 0 touches only the mask flags, 1
// only the image flags, 2 both and 3 neither.
TEST_F(JpmObject, CompressionTypesAndCoderFlags) {
    struct Row {
        unsigned char c;
        int supported;
        uint64_t maskBit;   // for ObjType 0
        uint64_t imageBit;  // for ObjType 1
    } rows[] = {{0, 0, 0, 0}, {1, 1, 1, 0}, {2, 1, 2, 0},   {3, 1, 4, 0},  {4, 0, 0, 0},
                {5, 1, 0, 1}, {6, 0, 0, 0}, {7, 1, 16, 16}, {8, 1, 32, 0}, {9, 0, 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.c));
        for (unsigned char type : {0, 1, 2, 3}) {
            JPM_Box_S* objc = Object(type, 17, row.c);
            int supported = -1;
            EXPECT_STATUS_OK(
                JPM_Box_objc_Compression_Supported(objc, memory_, nullptr, &supported));
            EXPECT_EQ(row.supported, supported);
            uint64_t mask = 0x100, image = 0x200;  // flags are ORed into what is there
            EXPECT_STATUS_OK(JPM_Box_objc_Get_Coder_Flags(objc, memory_, nullptr, &mask, &image));
            // Compression 7 on an object of type 2 gives 0x100 | 16 = 0x110 for the mask and 0x200
            // | 16 = 0x210 for the image. Compression 5 on the same type leaves the mask at 0x100
            // and gives 0x201 for the image.
            EXPECT_EQ(0x100 | (type == 0 || type == 2 ? row.maskBit : 0), mask) << int(type);
            EXPECT_EQ(0x200 | (type == 1 || type == 2 ? row.imageBit : 0), image) << int(type);
        }
    }
    // Without a JP2 header anything goes and nothing is flagged.
    JPM_Box_S* bare = Object(2, -1);
    int supported = 0;
    uint64_t mask = 0, image = 0;
    EXPECT_STATUS_OK(JPM_Box_objc_Compression_Supported(bare, memory_, nullptr, &supported));
    EXPECT_STATUS_OK(JPM_Box_objc_Get_Coder_Flags(bare, memory_, nullptr, &mask, &image));
    EXPECT_EQ(1, supported);
    EXPECT_EQ(0u, mask | image);
}

// The two object headers differ in type, 1 and then 0, so the test can tell which one the index
// returns. Getters for kinds that may repeat take a position within that kind, not within the
// object: the uuid box is the fifth sub-box but number 0 of its kind.
TEST_F(JpmObject, IndexKeepsFirstOfEachKindAndListsTheRest) {
    JPM_Box_S* objc = Make("objc");
    JPM_Box_S* ohdr = Add(objc, "ohdr", Ohdr(1, 1, 0, 0, Bytes(14, 0)));
    JPM_Box_S* xml = Add(objc, "xml ", {'<', 'a', '/', '>'});
    Add(objc, "ohdr", Ohdr(0, 1, 0, 0, Bytes(14, 0)));  // not indexed anywhere
    JPM_Box_S* free = Add(objc, "free", {0});
    JPM_Box_S* uuid = Add(objc, "uuid", Bytes(16, 1));
    JPM_Box_S* lbl = Add(objc, "lbl ", {'x'});
    JPM_Box_S* sub = nullptr;
    EXPECT_STATUS_OK(JPM_Box_objc_Get_ohdr(objc, memory_, nullptr, &sub));
    EXPECT_EQ(ohdr, sub);
    uint64_t count = 0;
    EXPECT_STATUS_OK(JPM_Box_objc_Get_xml__Num(objc, memory_, nullptr, &count));
    EXPECT_EQ(1u, count);
    EXPECT_STATUS_OK(JPM_Box_objc_Get_xml_(objc, memory_, nullptr, 0, &sub));
    EXPECT_EQ(xml, sub);
    EXPECT_STATUS(JPM_ERROR_INDEX, JPM_Box_objc_Get_xml_(objc, memory_, nullptr, 1, &sub));
    EXPECT_STATUS_OK(JPM_Box_objc_Get_uuid(objc, memory_, nullptr, 0, &sub));
    EXPECT_EQ(uuid, sub);
    EXPECT_STATUS_OK(JPM_Box_objc_Get_lbl_(objc, memory_, nullptr, 0, &sub));
    EXPECT_EQ(lbl, sub);
    EXPECT_STATUS_OK(JPM_Box_objc_Get_uinf_Num(objc, memory_, nullptr, &count));
    EXPECT_EQ(0u, count);
    EXPECT_STATUS_OK(JPM_Box_objc_Get_misc_Num(objc, memory_, nullptr, &count));
    // Only the 'free' box counts as miscellaneous. The second object header is of a known kind, so
    // it does not land in this list either.
    EXPECT_EQ(1u, count);
    EXPECT_STATUS_OK(JPM_Box_objc_Get_misc(objc, memory_, nullptr, 0, &sub));
    EXPECT_EQ(free, sub);
    EXPECT_STATUS(JPM_ERROR_INDEX, JPM_Box_objc_Get_misc(objc, memory_, nullptr, 1, &sub));
    // The check needs a header; after removing the first, the second serves.
    EXPECT_STATUS_OK(JPM_Box_objc_Check(objc, memory_, nullptr));
    // Sub-box 0 is the first object header. The index has to follow the removal, or the getter
    // below would still hand out the removed box.
    EXPECT_STATUS_OK(JPM_Box_Remove_Sub_Box(objc, memory_, nullptr, 0));
    unsigned char type = 9;
    EXPECT_STATUS_OK(JPM_Box_objc_Get_ohdr(objc, memory_, nullptr, &sub));
    EXPECT_STATUS_OK(JPM_Box_ohdr_Get_ObjType(sub, memory_, nullptr, &type));
    EXPECT_EQ(0, type);
    JPM_Box_S* headless = Make("objc");
    Add(headless, "jp2h");
    EXPECT_STATUS(JPM_ERROR_BOX_OBJC_NO_OHDR, JPM_Box_objc_Check(headless, memory_, nullptr));
}

// The defaults describe a row that yields no bitmaps, so a failing row can end at its status and
// still has both pointers checked for null.
struct BitmapRow {
    const char* name;
    unsigned char type;
    int jp2h;  // EnumCS of the JP2 header, -1 none
    unsigned char c;
    int bclr;     // EnumCS of the base colour, -1 none
    Bytes scale;  // 'scal' data, empty for none
    long status;
    bool mask = false;
    bool image = false;
    uint64_t width = 0;
    uint64_t height = 0;
    long maskSpace = 0;
    long imageSpace = 0;
    Bytes imageBase = {};
    Bytes maskBase = {};
};

// None of these objects has a codestream, so the bitmaps take their size from the 40 by 30 passed
// in and their colour from the base colour box. The JPEG-LS row shows that an unsupported
// compression in the JP2 header is refused even so.
TEST_F(JpmObject, BitmapsWithoutCodestream) {
    // Each pair scales one direction by its second number over its first: 2/1 turns 40 by 30 into
    // 80 by 60. That is why a zero s0 or s2 is an error. With 65535/1 the size would be 2621400 by
    // 1966050, far over the pixel limit.
    const Bytes doubled = Join({U16(1), U16(2), U16(1), U16(2)});
    const BitmapRow rows[] = {
        {"image and mask in the base colour",
         2,
         -1,
         7,
         16,
         {},
         0,
         true,
         true,
         40,
         30,
         JPM_COLOURSPACE_BITONAL,
         JPM_COLOURSPACE_SRGB,
         {10, 20, 30},
         {0, 20, 30}},
        {"image, scaled twice",
         1,
         -1,
         7,
         16,
         doubled,
         0,
         false,
         true,
         80,
         60,
         0,
         JPM_COLOURSPACE_SRGB,
         {10, 20, 30},
         {}},
        {"grey mask",
         0,
         -1,
         7,
         17,
         {},
         0,
         true,
         false,
         40,
         30,
         JPM_COLOURSPACE_GREY,
         0,
         {},
         {10, 0, 0}},
        {"scale with zero s0", 1, -1, 7, 16, Join({U16(0), U16(2), U16(1), U16(2)}),
         JPM_ERROR_BOX_SCALE},
        {"scale with zero s2", 1, -1, 7, 16, Join({U16(1), U16(2), U16(0), U16(2)}),
         JPM_ERROR_BOX_SCALE},
        {"scale cut short", 1, -1, 7, 16, Join({U16(1), U16(2), U16(1)}), JPM_ERROR_SHORT_READ},
        {"colour mask", 0, -1, 7, 16, {}, JPM_ERROR_BOX_VALUES},
        {"JPEG-LS", 1, 16, 6, -1, {}, JPM_ERROR_CODER},
        {"scaled beyond the pixel limit", 1, -1, 7, 16,
         Join({U16(1), U16(65535), U16(1), U16(65535)}), JPM_ERROR_OUT_OF_MEMORY},
        {"object type 3 has no bitmaps", 3, -1, 7, 16, {}, 0, false, false},
    };
    for (const BitmapRow& row : rows) {
        SCOPED_TRACE(row.name);
        JPM_Box_S* objc = Object(row.type, row.jp2h, row.c, row.bclr, {10, 20, 30});
        // An object without a 'scal' box keeps the size passed in, so the box is added only for
        // rows that carry data for it.
        if (!row.scale.empty()) Add(objc, "scal", row.scale);
        JPM_Object_Image_S* mask = nullptr;
        JPM_Object_Image_S* image = nullptr;
        EXPECT_STATUS(row.status,
                      JPM_Box_objc_Create_Bitmaps(objc, memory_, nullptr, 40, 30, &mask, &image));
        EXPECT_EQ(row.mask, mask != nullptr);
        EXPECT_EQ(row.image, image != nullptr);
        unsigned char base[3] = {};
        if (image != nullptr) {
            EXPECT_EQ(row.width, JPM_Object_Image_Get_Width(image));
            EXPECT_EQ(row.height, JPM_Object_Image_Get_Height(image));
            EXPECT_EQ(row.imageSpace, JPM_Object_Image_Get_Colourspace(image));
            // With no codestream there are no pixels to hold, so the bitmap has no buffer and is
            // described by its base colour alone.
            EXPECT_EQ(nullptr, JPM_Object_Image_Get_Buffer(image));
            JPM_Object_Image_Get_Base(image, base);
            EXPECT_EQ(row.imageBase, Bytes(base, base + 3));
        }
        if (mask != nullptr) {
            EXPECT_EQ(row.width, JPM_Object_Image_Get_Width(mask));
            EXPECT_EQ(row.maskSpace, JPM_Object_Image_Get_Colourspace(mask));
            EXPECT_EQ(nullptr, JPM_Object_Image_Get_Buffer(mask));
            JPM_Object_Image_Get_Base(mask, base);
            // The masks here are bitonal or grey and have one component, so only the first base
            // value means anything. The grey mask takes the first of the three values in the box,
            // 10.
            EXPECT_EQ(row.maskBase[0], base[0]);
        }
        // Runs for failed rows as well, where both pointers are null; deleting a null image must
        // succeed.
        EXPECT_STATUS_OK(JPM_Object_Image_Delete(&mask, memory_));
        EXPECT_STATUS_OK(JPM_Object_Image_Delete(&image, memory_));
    }
}

TEST_F(JpmObject, BitmapsOfAMissingCodestreamDescription) {
    // The header says a codestream is linked, but the JP2 header is missing.
    JPM_Box_S* objc = Make("objc");
    JPM_Box_S* ohdr = Add(objc, "ohdr", Ohdr(2, 1, 0, 0, Bytes(14, 0)));
    JPM_Box_S* codestream = Make("jp2c", Bytes(16, 0));
    // The header was built with its no-codestream flag set; linking the box clears it, which sends
    // the bitmap creation down the path that needs a JP2 header.
    EXPECT_STATUS_OK(JPM_Box_ohdr_Set_Codestream(ohdr, memory_, nullptr, codestream));
    JPM_Object_Image_S* mask = nullptr;
    JPM_Object_Image_S* image = nullptr;
    EXPECT_STATUS(JPM_ERROR_BOX_JP2H_MISSING,
                  JPM_Box_objc_Create_Bitmaps(objc, memory_, nullptr, 8, 8, &mask, &image));
    // The image bitmap made before the failure is the caller's.
    EXPECT_NE(nullptr, image);
    // For an image-and-mask object the image is made first and the failure comes at the mask, so a
    // caller has to delete the image even when the call returns an error.
    EXPECT_EQ(nullptr, mask);
    EXPECT_STATUS_OK(JPM_Object_Image_Delete(&image, memory_));
}

// What is missing is told to the read wrapper's listener, each in its words.
TEST_F(JpmObject, MissingJp2HeadersAreToldToTheListener) {
    // Receives what the listener is told. The listener is a lambda without captures, so it reaches
    // this through its `param` pointer, and the struct must outlive the read data.
    struct Heard {
        long code = 0;
        std::string text;
    } heard;
    JPM_Read_Data_S* readData = nullptr;
    // The boxes in this test are built in memory, so the read callback has nothing to deliver. It
    // is there because the read data is created with one.
    auto nothing = [](unsigned char*, uint64_t, uint64_t, const char*, void*) -> uint64_t {
        return 0;
    };
    ASSERT_STATUS_OK(JPM_Read_Data_New(&readData, memory_, nothing, nullptr));
    JPM_Read_Data_Set_Listener(
        readData,
        [](long, long code, const char* text, void* param) -> long {
            *static_cast<Heard*>(param) = {code, text};
            return 0;
        },
        &heard);
    const struct {
        unsigned char type;  // of the object: 1 image, 2 image and mask
        const char* text;
    } rows[] = {
        {1, "an object with a codestream has no JP2 header box"},
        {2, "an image-and-mask object has no JP2 header box for its mask"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // Cleared for each row, so that a message left from the row before cannot pass for a new
        // one.
        heard = {};
        JPM_Box_S* objc = Make("objc");
        JPM_Box_S* ohdr = Add(objc, "ohdr", Ohdr(row.type, 1, 0, 0, Bytes(14, 0)));
        JPM_Box_S* codestream = Make("jp2c", Bytes(16, 0));
        EXPECT_STATUS_OK(JPM_Box_ohdr_Set_Codestream(ohdr, memory_, nullptr, codestream));
        JPM_Object_Image_S* mask = nullptr;
        JPM_Object_Image_S* image = nullptr;
        EXPECT_STATUS(JPM_ERROR_BOX_JP2H_MISSING,
                      JPM_Box_objc_Create_Bitmaps(objc, memory_, readData, 8, 8, &mask, &image));
        // The listener must hear the same code that the call returns; the text is what tells the
        // two cases apart.
        EXPECT_EQ(JPM_ERROR_BOX_JP2H_MISSING, heard.code);
        EXPECT_EQ(row.text, heard.text);
        EXPECT_STATUS_OK(JPM_Object_Image_Delete(&mask, memory_));
        EXPECT_STATUS_OK(JPM_Object_Image_Delete(&image, memory_));
    }
    heard = {};
    // A JP2 header that is present but lacks its image header gives the same error code as a
    // missing one. Only the text says which box was not found.
    JPM_Box_S* jp2h = Make("jp2h");
    Add(jp2h, "colr", EnumColr(17));
    uint16_t count = 0;
    EXPECT_STATUS(JPM_ERROR_BOX_JP2H_MISSING,
                  JPM_Box_jp2h_Get_Num_Components(jp2h, memory_, readData, &count));
    EXPECT_EQ("a JP2 header box has no image header box to count components in", heard.text);
    EXPECT_STATUS_OK(JPM_Read_Data_Delete(&readData, memory_));
}

}  // namespace

}  // namespace jpm_object_test
