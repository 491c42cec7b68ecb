// Image description boxes: the fields of 'ihdr', 'colr' and 'bcvl' read from
// box bytes and written back byte for byte, component depths, colour spaces,
// checks, and base colours converted to 8-bit samples (through ICC profiles
// as LittleCMS converts them).
#include <lcms2.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jpm/jpm_page_fixture.h"

namespace {

using mrc_test::Box;
using mrc_test::Bytes;
using mrc_test::Join;
using mrc_test::U16;
using mrc_test::U32;

// Fixture for boxes that describe an image's size, depth and colour. Tests either bind a box to
// file bytes with FromFile and pass Last() as its read data, or assemble boxes in memory with Make
// and Add and pass null. Tables of raw bytes then drive the getters, whose results are compared
// along with the status of the box's check. Checks and getters are judged apart, because many
// getters still answer for a box that its check refuses. Colour conversions through ICC profiles
// need the system's profile files and are measured against a direct LittleCMS transform.
class JpmImageDesc : public mrc_test::JpmBoxes {
  protected:
    // A box bound to its bytes as a file holds them.
    JPM_Box_S* FromFile(const std::string& type, const Bytes& data) {
        return Read(Box(type, data));
    }
};

// Fourteen bytes with height before width. Callers rely on that size to tell a whole header from a
// cut one.
Bytes Ihdr(uint64_t height, uint64_t width, uint64_t nc, unsigned char bpc, unsigned char c,
           unsigned char unkc = 0, unsigned char ipr = 0) {
    return Join({U32(height), U32(width), U16(nc), {bpc, c, unkc, ipr}});
}

// METH 1, precedence, approximation and a four-byte EnumCS: seven bytes in all.
Bytes EnumColr(uint32_t enumCS, unsigned char prec = 0, unsigned char approx = 0) {
    return Join({{1, prec, approx}, U32(enumCS)});
}

// A file that cannot be opened yields no bytes, so callers assert that the result is not empty
// before using it.
Bytes ReadProfile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// check is the status expected from JPM_Box_ihdr_Check alone; the getters are expected to succeed
// on any row of full length.
struct IhdrRow {
    const char* name;
    Bytes data;
    long check;
};

TEST_F(JpmImageDesc, ImageHeaderFieldsReadWriteAndCheck) {
    // The component count is accepted from 1 to 16384, so the rows sit on both sides of each
    // limit. The last row has 13 bytes, one short of IPR.
    const IhdrRow rows[] = {
        {"8-bit grey JPEG 2000", Ihdr(2000, 1000, 1, 0x07, 7, 0, 1), 0},
        {"16384 components", Ihdr(1, 1, 16384, 0x87, 5), 0},
        {"no components", Ihdr(10, 10, 0, 0x07, 7), JPM_ERROR_BOX_IHDR},
        {"16385 components", Ihdr(10, 10, 16385, 0x07, 7), JPM_ERROR_BOX_IHDR},
        {"zero height", Ihdr(0, 10, 1, 0x07, 7), JPM_ERROR_BOX_IHDR},
        {"zero width", Ihdr(10, 0, 1, 0x07, 7), JPM_ERROR_BOX_IHDR},
        {"IPR cut off", Bytes(13, 1), JPM_ERROR_SHORT_READ},
    };
    for (const IhdrRow& row : rows) {
        SCOPED_TRACE(row.name);
        JPM_Box_S* box = FromFile("ihdr", row.data);
        EXPECT_STATUS(row.check, JPM_Box_ihdr_Check(box, memory_, Last()));
        // A cut header ends after its check. Rows refused for their values go on, since their
        // fields must still read and write back unchanged.
        if (row.data.size() != 14) continue;
        uint64_t height = 0, width = 0;
        uint16_t nc = 0;
        unsigned char bpc = 0, c = 0, unkc = 0, ipr = 0;
        EXPECT_STATUS_OK(JPM_Box_ihdr_Get_Height(box, memory_, Last(), &height));
        EXPECT_STATUS_OK(JPM_Box_ihdr_Get_Width(box, memory_, Last(), &width));
        EXPECT_STATUS_OK(JPM_Box_ihdr_Get_NC(box, memory_, Last(), &nc));
        EXPECT_STATUS_OK(JPM_Box_ihdr_Get_BPC(box, memory_, Last(), &bpc));
        EXPECT_STATUS_OK(JPM_Box_ihdr_Get_C(box, memory_, Last(), &c));
        EXPECT_STATUS_OK(JPM_Box_ihdr_Get_UnkC(box, memory_, Last(), &unkc));
        EXPECT_STATUS_OK(JPM_Box_ihdr_Get_IPR(box, memory_, Last(), &ipr));
        // The same fields set on a new box give the same 14 bytes.
        JPM_Box_S* made = Make("ihdr");
        // IPR, the last byte of the layout, is set first: the result must not depend on the order
        // of the setters.
        EXPECT_STATUS_OK(JPM_Box_ihdr_Set_IPR(made, memory_, nullptr, ipr));
        EXPECT_STATUS_OK(JPM_Box_ihdr_Set_Height(made, memory_, nullptr, height));
        EXPECT_STATUS_OK(JPM_Box_ihdr_Set_Width(made, memory_, nullptr, width));
        EXPECT_STATUS_OK(JPM_Box_ihdr_Set_NC(made, memory_, nullptr, nc));
        EXPECT_STATUS_OK(JPM_Box_ihdr_Set_BPC(made, memory_, nullptr, bpc));
        EXPECT_STATUS_OK(JPM_Box_ihdr_Set_C(made, memory_, nullptr, c));
        EXPECT_STATUS_OK(JPM_Box_ihdr_Set_UnkC(made, memory_, nullptr, unkc));
        EXPECT_EQ(row.data, Data(made));
    }
}

// depth is negative for signed samples. On an error status the variable must still hold the 0 it
// was given before the call.
struct DepthRow {
    const char* name;
    unsigned char bpc;
    Bytes bpcc;  // empty: no 'bpcc' box
    uint64_t component;
    long status;
    long depth;
};

TEST_F(JpmImageDesc, ComponentDepthsAreSignedAndMayComeFromBpcc) {
    // The low seven bits hold the depth less one and the top bit the sign: 0x87 is 7 + 1 = 8 bits,
    // signed, so -8. The value 255 is no depth but sends the reader to the bpcc byte of that
    // component, where 0x8B gives 11 + 1 and so -12. A missing bpcc and one too short for the
    // component give the same error.
    const DepthRow rows[] = {
        {"07 is 8 bits", 0x07, {}, 0, 0, 8},
        {"87 is signed 8 bits", 0x87, {}, 2, 0, -8},
        {"00 is one bit", 0x00, {}, 0, 0, 1},
        {"8F is signed 16 bits", 0x8F, {}, 0, 0, -16},
        {"255 takes the bpcc byte", 255, {0x07, 0x8B, 0x00}, 1, 0, -12},
        {"255 without bpcc", 255, {}, 0, JPM_ERROR_SHORT_READ, 0},
        {"255 with a short bpcc", 255, {0x07}, 2, JPM_ERROR_SHORT_READ, 0},
        {"component beyond NC", 0x07, {}, 3, JPM_ERROR_INDEX, 0},
    };
    for (const DepthRow& row : rows) {
        SCOPED_TRACE(row.name);
        JPM_Box_S* jp2h = Make("jp2h");
        // Three components make indices 0 to 2 valid, so the row asking for component 3 fails on
        // the index even though its depth byte is usable.
        Add(jp2h, "ihdr", Ihdr(4, 4, 3, row.bpc, 7));
        Add(jp2h, "colr", EnumColr(16));
        if (!row.bpcc.empty()) Add(jp2h, "bpcc", row.bpcc);
        long depth = 0;
        EXPECT_STATUS(row.status, JPM_Box_jp2h_Get_Component_Depth(jp2h, memory_, nullptr,
                                                                   row.component, &depth));
        EXPECT_EQ(row.depth, depth);
        // The base colour box reads the same depth byte from its values box.
        JPM_Box_S* bclr = Make("bclr");
        // The values box starts with a count of 3 and the depth byte, followed by two bytes per
        // value. The count plays the part that NC has in the image header.
        Add(bclr, "bcvl", Join({U16(3), {row.bpc}, U16(1), U16(2), U16(3)}));
        Add(bclr, "colr", EnumColr(16));
        if (!row.bpcc.empty()) Add(bclr, "bpcc", row.bpcc);
        depth = 0;
        EXPECT_STATUS(row.status, JPM_Box_bclr_Get_Component_Depth(bclr, memory_, nullptr,
                                                                   row.component, &depth));
        EXPECT_EQ(row.depth, depth);
    }
}

// extra counts the bytes behind the three fixed ones, including EnumCS: 4 for a seven-byte box and
// 32 for one of 35. The fields after check are expected even where the check fails.
struct ColrRow {
    const char* name;
    Bytes data;
    long check;
    unsigned char meth;
    uint64_t enumCS;
    uint64_t extra;
    long channels;
    long space;
};

TEST_F(JpmImageDesc, ColourSpecificationsReadAndChecked) {
    // Seven bytes of specification and seven 32-bit parameters make 35 bytes.
    const Bytes lab = Join({EnumColr(14), U32(100), U32(0), U32(0x80), U32(0x7F), U32(0x80),
                            U32(0x7F), U32(0x00443530)});
    // With only three bytes behind the fixed part, EnumCS is incomplete and reads as 0, not 16.
    // Trailing bytes fail the check for sRGB, yet the getters still report three channels. A
    // colour space that is not recognised, or METH 3, falls back to one grey channel, and METH 3
    // reports EnumCS as 0 although the bytes hold 16.
    const ColrRow rows[] = {
        {"sRGB in 7 bytes", EnumColr(16), 0, 1, 16, 4, 3, JPM_COLOURSPACE_SRGB},
        {"sRGB in 6 bytes", {1, 0, 0, 0, 0, 16}, JPM_ERROR_BOX_COLR, 1, 0, 3, 1, 20},
        {"CIELab with parameters, 35 bytes", lab, 0, 1, 14, 32, 3, JPM_COLOURSPACE_CIELAB},
        {"CIELab alone", EnumColr(14), 0, 1, 14, 4, 3, JPM_COLOURSPACE_CIELAB},
        {"sRGB with trailing bytes", Join({EnumColr(16), U32(0)}), JPM_ERROR_BOX_COLR, 1, 16, 8, 3,
         JPM_COLOURSPACE_SRGB},
        {"bilevel", EnumColr(0), 0, 1, 0, 4, 1, JPM_COLOURSPACE_BITONAL},
        {"YCbCr", EnumColr(3), 0, 1, 3, 4, 3, JPM_COLOURSPACE_SYCC},
        {"greyscale", EnumColr(17), 0, 1, 17, 4, 1, JPM_COLOURSPACE_GREY},
        {"sYCC", EnumColr(18), 0, 1, 18, 4, 3, JPM_COLOURSPACE_SYCC},
        {"CMYK is not recognised", EnumColr(12), JPM_ERROR_BOX_COLR, 1, 12, 4, 1,
         JPM_COLOURSPACE_GREY},
        {"METH 3", {3, 0, 0, 0, 0, 0, 16}, JPM_ERROR_BOX_COLR, 3, 0, 4, 1, JPM_COLOURSPACE_GREY},
    };
    for (const ColrRow& row : rows) {
        SCOPED_TRACE(row.name);
        JPM_Box_S* box = FromFile("colr", row.data);
        EXPECT_STATUS(row.check, JPM_Box_colr_Check(box, memory_, Last()));
        unsigned char meth = 0;
        // Several rows expect 0, so the variables start at 99 to show that the getter wrote them.
        uint64_t enumCS = 99, extra = 99;
        long channels = 0, space = 0;
        EXPECT_STATUS_OK(JPM_Box_colr_Get_METH(box, memory_, Last(), &meth));
        EXPECT_STATUS_OK(JPM_Box_colr_Get_EnumCS(box, memory_, Last(), &enumCS));
        EXPECT_STATUS_OK(JPM_Box_colr_Get_Extra_Bytes(box, memory_, Last(), &extra));
        EXPECT_STATUS_OK(JPM_Box_colr_Get_Number_Colour_Channels(box, memory_, Last(), &channels));
        EXPECT_STATUS_OK(JPM_Box_colr_Get_Colourspace(box, memory_, Last(), &space));
        EXPECT_EQ(row.meth, meth);
        EXPECT_EQ(row.enumCS, enumCS);
        EXPECT_EQ(row.extra, extra);
        EXPECT_EQ(row.channels, channels);
        EXPECT_EQ(row.space, space);
        // Unaltered, the write-back leaves the bytes alone.
        EXPECT_STATUS_OK(JPM_Box_Update_Data(box, memory_, Last()));
        EXPECT_EQ(row.data, Data(box, Last()));
    }
}

TEST_F(JpmImageDesc, ColourSpecificationWrittenFromItsFields) {
    // A new box holds METH 0 and EnumCS 255 until set; the write-back gives 7 bytes.
    JPM_Box_S* box = Make("colr");
    uint64_t enumCS = 0;
    EXPECT_STATUS_OK(JPM_Box_colr_Get_EnumCS(box, memory_, nullptr, &enumCS));
    EXPECT_EQ(255u, enumCS);
    EXPECT_STATUS_OK(JPM_Box_colr_Set_METH(box, memory_, nullptr, 1));
    EXPECT_STATUS_OK(JPM_Box_colr_Set_PREC(box, memory_, nullptr, 2));
    EXPECT_STATUS_OK(JPM_Box_colr_Set_APPROX(box, memory_, nullptr, 1));
    EXPECT_STATUS_OK(JPM_Box_colr_Set_EnumCS(box, memory_, nullptr, 17));
    // The check already passes on the fields that were set, before the write-back has produced the
    // bytes.
    EXPECT_STATUS_OK(JPM_Box_colr_Check(box, memory_, nullptr));
    EXPECT_STATUS_OK(JPM_Box_Update_Data(box, memory_, nullptr));
    EXPECT_EQ(EnumColr(17, 2, 1), Data(box));

    // Changing the colour space of a 35-byte CIELab box cuts it to 7 bytes;
    // changing only its precedence keeps the Lab parameters.
    const Bytes params =
        Join({U32(100), U32(0), U32(0x80), U32(0x7F), U32(0x80), U32(0x7F), U32(0x00443530)});
    JPM_Box_S* lab = FromFile("colr", Join({EnumColr(14), params}));
    EXPECT_STATUS_OK(JPM_Box_colr_Set_PREC(lab, memory_, Last(), 3));
    EXPECT_STATUS_OK(JPM_Box_Update_Data(lab, memory_, Last()));
    EXPECT_EQ(Join({EnumColr(14, 3), params}), Data(lab, Last()));
    EXPECT_STATUS_OK(JPM_Box_colr_Set_EnumCS(lab, memory_, Last(), 16));
    EXPECT_STATUS_OK(JPM_Box_Update_Data(lab, memory_, Last()));
    EXPECT_EQ(EnumColr(16, 3), Data(lab, Last()));
    // The cut matters here: an sRGB box that kept the 28 parameter bytes would fail this check, as
    // the row with trailing bytes does above.
    EXPECT_STATUS_OK(JPM_Box_colr_Check(lab, memory_, Last()));

    // An ICC profile behind the three fixed bytes is left as it is.
    const Bytes profile = ReadProfile("/usr/share/color/icc/ghostscript/default_gray.icc");
    ASSERT_FALSE(profile.empty());
    JPM_Box_S* icc = FromFile("colr", Join({{2, 0, 0}, profile}));
    // Only the third byte changes, from 0 to 1; the profile behind it must come back byte for
    // byte.
    EXPECT_STATUS_OK(JPM_Box_colr_Set_APPROX(icc, memory_, Last(), 1));
    EXPECT_STATUS_OK(JPM_Box_Update_Data(icc, memory_, Last()));
    EXPECT_EQ(Join({{2, 0, 1}, profile}), Data(icc, Last()));
}

TEST_F(JpmImageDesc, ColourSpecificationTooShortForItsFields) {
    // Both are shorter than the three fixed bytes. METH itself is present, but the getter refuses
    // the whole box and leaves its output at 7.
    for (const Bytes& data : {Bytes{1}, Bytes{1, 0}}) {
        JPM_Box_S* box = FromFile("colr", data);
        unsigned char meth = 7;
        long channels = 0;
        EXPECT_STATUS(JPM_ERROR_BOX_COLR, JPM_Box_colr_Get_METH(box, memory_, Last(), &meth));
        EXPECT_STATUS(JPM_ERROR_BOX_COLR, JPM_Box_colr_Check(box, memory_, Last()));
        EXPECT_STATUS(JPM_ERROR_BOX_COLR,
                      JPM_Box_colr_Get_Number_Colour_Channels(box, memory_, Last(), &channels));
        EXPECT_EQ(7, meth);
    }
}

TEST_F(JpmImageDesc, IccProfilesGiveTheirChannels) {
    const Bytes rgb = ReadProfile("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
    const Bytes grey = ReadProfile("/usr/share/color/icc/ghostscript/default_gray.icc");
    const Bytes cmyk = ReadProfile("/usr/share/color/icc/ghostscript/default_cmyk.icc");
    ASSERT_FALSE(rgb.empty() || grey.empty() || cmyk.empty());
    struct Row {
        const Bytes* profile;
        long channels;
        // What the enclosing header reports for the profile. The colour box itself answers
        // JPM_COLOURSPACE_ICC for each of the three, while the header derives a space from the
        // channels: 3 give sRGB, 1 gives grey, and 4 fall back to grey.
        long headerSpace;
    } rows[] = {{&rgb, 3, JPM_COLOURSPACE_SRGB},
                {&grey, 1, JPM_COLOURSPACE_GREY},
                {&cmyk, 4, JPM_COLOURSPACE_GREY}};
    for (const Row& row : rows) {
        JPM_Box_S* jp2h = Make("jp2h");
        JPM_Box_S* colr = Add(jp2h, "colr", Join({{2, 0, 0}, *row.profile}));
        long channels = 0, space = 0;
        EXPECT_STATUS_OK(
            JPM_Box_colr_Get_Number_Colour_Channels(colr, memory_, nullptr, &channels));
        EXPECT_STATUS_OK(JPM_Box_colr_Check(colr, memory_, nullptr));
        EXPECT_EQ(row.channels, channels);
        EXPECT_STATUS_OK(JPM_Box_colr_Get_Colourspace(colr, memory_, nullptr, &space));
        EXPECT_EQ(JPM_COLOURSPACE_ICC, space);
        EXPECT_STATUS_OK(JPM_Box_jp2h_Get_Colourspace(jp2h, memory_, nullptr, &space));
        EXPECT_EQ(row.headerSpace, space);
    }
    // A cut profile is malformed; the profile's own size field disagrees.
    JPM_Box_S* cut = Make("colr", Join({{2, 0, 0}, Bytes(rgb.begin(), rgb.begin() + 200)}));
    long channels = 0;
    EXPECT_STATUS(JPM_ERROR_ICC_PROFILE,
                  JPM_Box_colr_Get_Number_Colour_Channels(cut, memory_, nullptr, &channels));
}

TEST_F(JpmImageDesc, HugeProfileLengthIsRefusedBeforeAllocating) {
    // The box claims 64 MiB of profile the file does not hold.
    Bytes file = Join({U32(8 + 3 + 0x4000000), U32(mrc_test::TypeCode("colr")), {2, 0, 0}});
    // Enough zero bytes for a profile header to be read. Its size field is then 0, which
    // contradicts the claimed 64 MiB and allows the refusal without loading the profile.
    file.resize(file.size() + 256, 0);
    JPM_Box_S* box = Read(file);
    long channels = 0;
    // Reading first would have ended in a short read (-70).
    EXPECT_STATUS(JPM_ERROR_ICC_PROFILE,
                  JPM_Box_colr_Get_Number_Colour_Channels(box, memory_, Last(), &channels));
}

// The last two fields are the spaces expected from an image header and from a base colour box that
// hold the same specification and depth byte.
struct HeaderSpaceRow {
    const char* name;
    Bytes colr;  // empty: no 'colr'
    unsigned char bpc;
    long jp2h;
    long bclr;
};

TEST_F(JpmImageDesc, ColourSpacesOfHeadersAndBaseColours) {
    // Grey at one bit counts as bilevel, whether signed or not, so the depth byte decides along
    // with EnumCS. The two boxes part on EnumCS 3 and 18: the image header keeps sYCC, while the
    // base colour reports sRGB. A missing, unknown or METH 0 specification gives grey in both,
    // without an error.
    const HeaderSpaceRow rows[] = {
        {"no colr", {}, 7, JPM_COLOURSPACE_GREY, JPM_COLOURSPACE_GREY},
        {"bilevel", EnumColr(0), 0, JPM_COLOURSPACE_BITONAL, JPM_COLOURSPACE_BITONAL},
        {"grey at one bit", EnumColr(17), 0x00, JPM_COLOURSPACE_BITONAL, JPM_COLOURSPACE_BITONAL},
        {"grey at signed one bit", EnumColr(17), 0x80, JPM_COLOURSPACE_BITONAL,
         JPM_COLOURSPACE_BITONAL},
        {"grey at 8 bits", EnumColr(17), 0x07, JPM_COLOURSPACE_GREY, JPM_COLOURSPACE_GREY},
        {"YCbCr", EnumColr(3), 7, JPM_COLOURSPACE_SYCC, JPM_COLOURSPACE_SRGB},
        {"sYCC", EnumColr(18), 7, JPM_COLOURSPACE_SYCC, JPM_COLOURSPACE_SRGB},
        {"sRGB", EnumColr(16), 7, JPM_COLOURSPACE_SRGB, JPM_COLOURSPACE_SRGB},
        {"CIELab", EnumColr(14), 7, JPM_COLOURSPACE_CIELAB, JPM_COLOURSPACE_CIELAB},
        {"unknown EnumCS", EnumColr(22), 7, JPM_COLOURSPACE_GREY, JPM_COLOURSPACE_GREY},
        {"METH 0", {0, 0, 0}, 7, JPM_COLOURSPACE_GREY, JPM_COLOURSPACE_GREY},
    };
    for (const HeaderSpaceRow& row : rows) {
        SCOPED_TRACE(row.name);
        JPM_Box_S* jp2h = Make("jp2h");
        Add(jp2h, "ihdr", Ihdr(4, 4, 1, row.bpc, 7));
        if (!row.colr.empty()) Add(jp2h, "colr", row.colr);
        long space = 0;
        EXPECT_STATUS_OK(JPM_Box_jp2h_Get_Colourspace(jp2h, memory_, nullptr, &space));
        EXPECT_EQ(row.jp2h, space);
        JPM_Box_S* bclr = Make("bclr");
        // Three values whatever the colour space: asking for the space does not compare their
        // number with the channels, which is left to JPM_Box_bclr_Check.
        Add(bclr, "bcvl", Join({U16(3), {row.bpc}, U16(0), U16(0), U16(0)}));
        if (!row.colr.empty()) Add(bclr, "colr", row.colr);
        EXPECT_STATUS_OK(JPM_Box_bclr_Get_Colourspace(bclr, memory_, nullptr, &space));
        EXPECT_EQ(row.bclr, space);
    }
}

TEST_F(JpmImageDesc, HeaderIndexFollowsItsSubBoxes) {
    JPM_Box_S* jp2h = Make("jp2h");
    JPM_Box_S* sub = nullptr;
    // A missing sub-box is not an error for these getters: they return OK and a null pointer,
    // which the caller has to test.
    EXPECT_STATUS_OK(JPM_Box_jp2h_Get_ihdr(jp2h, memory_, nullptr, &sub));
    EXPECT_EQ(nullptr, sub);
    JPM_Box_S* first = Add(jp2h, "colr", EnumColr(17));
    Add(jp2h, "colr", EnumColr(16));  // later ones are not indexed
    JPM_Box_S* ihdr = Add(jp2h, "ihdr", Ihdr(4, 4, 1, 7, 7));
    JPM_Box_S* res = Add(jp2h, "res ");
    EXPECT_STATUS_OK(JPM_Box_jp2h_Get_colr(jp2h, memory_, nullptr, &sub));
    EXPECT_EQ(first, sub);
    EXPECT_STATUS_OK(JPM_Box_jp2h_Get_ihdr(jp2h, memory_, nullptr, &sub));
    EXPECT_EQ(ihdr, sub);
    EXPECT_STATUS_OK(JPM_Box_jp2h_Get_res_(jp2h, memory_, nullptr, &sub));
    EXPECT_EQ(res, sub);
    // sub still points at the resolution box, so the first of these getters has to overwrite it
    // with null.
    for (auto getter : {JPM_Box_jp2h_Get_bpcc, JPM_Box_jp2h_Get_pclr, JPM_Box_jp2h_Get_cmap,
                        JPM_Box_jp2h_Get_cdef}) {
        EXPECT_STATUS_OK(getter(jp2h, memory_, nullptr, &sub));
        EXPECT_EQ(nullptr, sub);
    }
    // Removing the first colour specification promotes the second.
    EXPECT_STATUS_OK(JPM_Box_Remove_Sub_Box(jp2h, memory_, nullptr, 0));
    long space = 0;
    EXPECT_STATUS_OK(JPM_Box_jp2h_Get_Colourspace(jp2h, memory_, nullptr, &space));
    EXPECT_EQ(JPM_COLOURSPACE_SRGB, space);
    EXPECT_STATUS_OK(JPM_Box_Remove_Sub_Box(jp2h, memory_, nullptr, 1));
    uint16_t count = 0;
    // Unlike the plain getter for ihdr, which returns OK and null, the component count cannot be
    // given without the box and is an error.
    EXPECT_STATUS(JPM_ERROR_BOX_JP2H_MISSING,
                  JPM_Box_jp2h_Get_Num_Components(jp2h, memory_, nullptr, &count));
}

// values holds the raw samples, whose number becomes the count in the values box. The bytes a
// conversion does not write must keep their 0x55.
struct ConvertRow {
    const char* name;
    uint32_t enumCS;
    unsigned char bpc;
    std::vector<uint16_t> values;
    long target;
    Bytes expected;  // the three bytes after the call (each starts at 0x55)
};

TEST_F(JpmImageDesc, BaseColourConvertedToEightBitSamples) {
    // Below 8 bits a grey sample v becomes (v + 1) * 2^(8 - bits) - 1: 5 at four bits gives 6 * 16
    // - 1 = 95, and 0 at one bit gives 127. At 16 bits the upper byte is taken. Signed samples are
    // first shifted by half the range, so 0x0100 turns into 0x8100 and then 0x81. Bilevel does not
    // use the ramp: 0 is 255 and 1 is 0.
    const ConvertRow rows[] = {
        {"1-bit grey 1", 17, 0x00, {1}, JPM_COLOURSPACE_GREY, {255, 0x55, 0x55}},
        {"1-bit grey 0 gives 127", 17, 0x00, {0}, JPM_COLOURSPACE_GREY, {127, 0x55, 0x55}},
        {"4-bit grey 5", 17, 0x03, {5}, JPM_COLOURSPACE_GREY, {95, 0x55, 0x55}},
        {"16-bit grey", 17, 0x0F, {0x1234}, JPM_COLOURSPACE_GREY, {0x12, 0x55, 0x55}},
        {"signed 8-bit 0", 17, 0x87, {0}, JPM_COLOURSPACE_GREY, {128, 0x55, 0x55}},
        {"signed 16-bit 0x0100", 17, 0x8F, {0x0100}, JPM_COLOURSPACE_GREY, {0x81, 0x55, 0x55}},
        {"grey to sRGB", 17, 0x07, {200}, JPM_COLOURSPACE_SRGB, {200, 200, 200}},
        {"bilevel 0 is white", 0, 0x00, {0}, JPM_COLOURSPACE_SRGB, {255, 255, 255}},
        {"bilevel 1 is black", 0, 0x00, {1}, JPM_COLOURSPACE_SRGB, {0, 0, 0}},
        {"bilevel to grey", 0, 0x00, {0}, JPM_COLOURSPACE_GREY, {255, 0x55, 0x55}},
        {"sRGB stays", 16, 0x07, {10, 20, 30}, JPM_COLOURSPACE_SRGB, {10, 20, 30}},
        {"sRGB cannot become Lab",
         16,
         0x07,
         {10, 20, 30},
         JPM_COLOURSPACE_CIELAB,
         {0x55, 0x55, 0x55}},
        {"sRGB cannot become grey",
         16,
         0x07,
         {10, 20, 30},
         JPM_COLOURSPACE_GREY,
         {0x55, 0x55, 0x55}},
        {"neutral sYCC to sRGB", 18, 0x07, {200, 128, 128}, JPM_COLOURSPACE_SRGB, {200, 200, 200}},
        {"Lab stays", 14, 0x07, {50, 128, 128}, JPM_COLOURSPACE_CIELAB, {50, 128, 128}},
    };
    for (const ConvertRow& row : rows) {
        SCOPED_TRACE(row.name);
        JPM_Box_S* bclr = Make("bclr");
        Bytes bcvl = Join({U16(row.values.size()), {row.bpc}});
        // Each value takes two bytes even when the depth is 8 bits or less.
        for (uint16_t v : row.values) bcvl = Join({bcvl, U16(v)});
        Add(bclr, "bcvl", bcvl);
        Add(bclr, "colr", EnumColr(row.enumCS));
        unsigned char base[3] = {0x55, 0x55, 0x55};
        // A conversion that is not possible, such as sRGB to Lab, also returns OK. Only the
        // untouched bytes show it, so a caller must fill the buffer beforehand.
        EXPECT_STATUS_OK(
            JPM_Box_bclr_Get_Converted_Value(bclr, memory_, nullptr, row.target, base));
        EXPECT_EQ(row.expected, Bytes(base, base + 3));
    }
    // Grey to Lab: L is the grey sample and a, b are neutral.
    JPM_Box_S* bclr = Make("bclr");
    Add(bclr, "bcvl", Join({U16(1), {7}, U16(90)}));
    Add(bclr, "colr", EnumColr(17));
    unsigned char base[3] = {};
    // The grey sample stands in the first byte and is converted in place to three bytes, which
    // serve as the expected result.
    unsigned char expected[3] = {90};
    JPM_Misc_sGrey_to_LAB(expected, expected, 1);
    EXPECT_STATUS_OK(
        JPM_Box_bclr_Get_Converted_Value(bclr, memory_, nullptr, JPM_COLOURSPACE_CIELAB, base));
    EXPECT_EQ(Bytes(expected, expected + 3), Bytes(base, base + 3));
    EXPECT_EQ(90, base[0]);
}

// LittleCMS's conversion of one pixel from `profile` to sRGB, or to grey with
// sRGB's tone curve.
Bytes LittleCmsPixel(const Bytes& profile, bool grey, Bytes pixel) {
    // The profile is read from the caller's bytes, so these must stay alive until the transform
    // has run.
    cmsHPROFILE input =
        cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    // Parameters of LittleCMS's curve type 4: above 0.04045 the value is (a * x + b) ^ 2.4, and
    // below it the straight line x / 12.92.
    const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
    cmsHPROFILE output = grey ? cmsCreateGrayProfile(cmsD50_xyY(), curve) : cmsCreate_sRGBProfile();
    // Freed on both paths; a grey profile built from the curve holds its own copy.
    cmsFreeToneCurve(curve);
    // Input and output share one format, so the profile passed in must be a grey one when grey is
    // true and an RGB one otherwise. That is also why the output has as many bytes as the pixel.
    const cmsUInt32Number format = grey ? TYPE_GRAY_8 : TYPE_RGB_8;
    cmsHTRANSFORM transform =
        cmsCreateTransform(input, format, output, format, INTENT_RELATIVE_COLORIMETRIC, 0);
    Bytes out(pixel.size());
    EXPECT_NE(nullptr, transform);
    // A failed transform is reported by the expectation above, and the function still goes on to
    // close both profiles. The result is then all zeros.
    if (transform != nullptr) {
        cmsDoTransform(transform, pixel.data(), out.data(), 1);
        cmsDeleteTransform(transform);
    }
    cmsCloseProfile(input);
    cmsCloseProfile(output);
    return out;
}

TEST_F(JpmImageDesc, IccBaseColourConvertsAsLittleCmsDoes) {
    const Bytes rgb = ReadProfile("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
    const Bytes grey = ReadProfile("/usr/share/color/icc/ghostscript/default_gray.icc");
    ASSERT_FALSE(rgb.empty() || grey.empty());
    // Two saturated colours, a neutral one and one near the edge of the range, so that the
    // channels are tested both apart and together.
    const Bytes colours[] = {{200, 30, 60}, {10, 240, 90}, {128, 128, 128}, {250, 250, 10}};
    for (const Bytes& colour : colours) {
        JPM_Box_S* bclr = Make("bclr");
        Add(bclr, "bcvl", Join({U16(3), {7}, U16(colour[0]), U16(colour[1]), U16(colour[2])}));
        Add(bclr, "colr", Join({{2, 0, 0}, rgb}));
        unsigned char base[3] = {};
        EXPECT_STATUS_OK(
            JPM_Box_bclr_Get_Converted_Value(bclr, memory_, nullptr, JPM_COLOURSPACE_SRGB, base));
        const Bytes theirs = LittleCmsPixel(rgb, false, colour);
        // A difference of up to 3 steps per channel is accepted, as the two calculations may round
        // differently.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(theirs[c], base[c], 3) << int(colour[c]);
    }
    // Both ends of the range and three levels between them, since an error in the tone curve would
    // show in the middle and one in scaling at the ends.
    for (unsigned char level : {0, 40, 128, 200, 255}) {
        JPM_Box_S* bclr = Make("bclr");
        Add(bclr, "bcvl", Join({U16(1), {7}, U16(level)}));
        Add(bclr, "colr", Join({{2, 0, 0}, grey}));
        unsigned char base[3] = {};
        EXPECT_STATUS_OK(
            JPM_Box_bclr_Get_Converted_Value(bclr, memory_, nullptr, JPM_COLOURSPACE_SRGB, base));
        const Bytes theirs = LittleCmsPixel(grey, true, {level});
        // Only the first byte is compared with LittleCMS, whose grey output has a single channel;
        // the other two are checked against that byte below.
        EXPECT_NEAR(theirs[0], base[0], 2) << int(level);
        // A grey profile's result is replicated for an sRGB target.
        EXPECT_EQ(base[0], base[1]);
        EXPECT_EQ(base[0], base[2]);
    }
    // A four-channel profile converts nothing.
    const Bytes cmyk = ReadProfile("/usr/share/color/icc/ghostscript/default_cmyk.icc");
    JPM_Box_S* bclr = Make("bclr");
    Add(bclr, "bcvl", Join({U16(4), {7}, U16(1), U16(2), U16(3), U16(4)}));
    Add(bclr, "colr", Join({{2, 0, 0}, cmyk}));
    unsigned char base[3] = {9, 9, 9};
    // The call returns OK although nothing is converted, and the buffer keeps its 9s.
    EXPECT_STATUS_OK(
        JPM_Box_bclr_Get_Converted_Value(bclr, memory_, nullptr, JPM_COLOURSPACE_SRGB, base));
    EXPECT_EQ(Bytes({9, 9, 9}), Bytes(base, base + 3));
}

TEST_F(JpmImageDesc, BaseColourCheck) {
    struct Row {
        const char* name;
        bool bcvl;
        bool colr;
        uint16_t values;
        long status;
    } rows[] = {
        {"complete", true, true, 3, 0},
        {"no values", false, true, 3, JPM_ERROR_BOX_BCLR_NO_BCVL},
        {"no colour specification", true, false, 3, JPM_ERROR_BOX_BCLR_NO_COLR},
        {"too few values for sRGB", true, true, 1, JPM_ERROR_BOX_VALUES},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        JPM_Box_S* bclr = Make("bclr");
        Bytes bcvl = Join({U16(row.values), {7}});
        for (uint16_t i = 0; i < row.values; ++i) bcvl = Join({bcvl, U16(i)});
        if (row.bcvl) Add(bclr, "bcvl", bcvl);
        if (row.colr) Add(bclr, "colr", EnumColr(16));
        EXPECT_STATUS(row.status, JPM_Box_bclr_Check(bclr, memory_, nullptr));
        int checked = 0;
        JPM_Box_Get_Checked(bclr, &checked);
        // The checked mark is set by a passing check only; a failure leaves the box unmarked.
        EXPECT_EQ(row.status == 0 ? 1 : 0, checked);
    }
    // An empty base colour made in memory is not checked yet.
    JPM_Box_S* empty = Make("bclr");
    EXPECT_STATUS_OK(JPM_Box_bclr_Check(empty, memory_, nullptr));
    // Starts at 1 so that the expected 0 must come from the call. The check of an empty box
    // returns OK without marking it, so OK alone does not mean that the box was checked.
    int checked = 1;
    JPM_Box_Get_Checked(empty, &checked);
    EXPECT_EQ(0, checked);
    // Values cut short are refused by the values box's own check.
    JPM_Box_S* cut = FromFile("bcvl", Join({U16(3), {7}, U16(1), U16(2), {0}}));
    EXPECT_STATUS(JPM_ERROR_SHORT_READ, JPM_Box_bcvl_Check(cut, memory_, Last()));
    uint16_t value = 0;
    // Index 3 is out of range by the box's own count of 3, so the error concerns the index and not
    // the missing byte.
    EXPECT_STATUS(JPM_ERROR_INDEX, JPM_Box_bcvl_Get_Value(cut, memory_, Last(), 3, &value));
}

}  // namespace
