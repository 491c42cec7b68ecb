// PDF/A check of image XObjects: for tables of small broken image
// dictionaries, the status, the findings the message callback receives (text,
// code, severity), the dictionaries as written afterwards and the device
// colour marks, with and without each fix bit. Soft masks turned into stencil
// masks, image masks, the bits a filter needs, and loops of masks.
#include "pdfa/pdf_pdfa_image.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "document/pdf_file_pages_internal.h"
#include "graphics/pdf_image_test_support.h"
#include "pdf_test_support.h"
#include "test_support.h"

namespace {

using pdftest::ImageDocument;
using pdftest::Message;
using pdftest::StreamText;

// Short names that fill the third field of a Message. In these tables a finding carries W when the
// check repairs the entry or goes on past it, and E when the finding ends the check.
constexpr long W = PDF_SEVERITY_WARNING;
constexpr long E = PDF_SEVERITY_ERROR;
// Conformance values handed over in the context. The level changes the verdict on the same
// dictionary: Decode[0 40000] fails with -137 under kLevel1 and passes under kLevel2, and an OC
// entry is refused outright under kLevel1 but has its group checked under kLevel2.
constexpr long kLevel1 = 2, kLevel2 = 4;
// Fix bits for the context's fixFlags. The check also writes its device colour marks into that
// field, in the top three bits (0xE000), so a fix bit must stay within 0x1fff. Rows that pass
// 0x1fff switch on every fix bit at once, to show that a finding has no repair at all.
constexpr uint16_t kAdd = 0x01, kMasks = 0x04, kUndefined = 0x20, kInvalid = 0x40, kIllegal = 0x80,
                   kOptional = 0x100;

const std::string kImage = "Image Dictionary";

// The -135 belongs to the message alone; the status returned can differ. A wrong Type reports -135
// in its message while the call returns -78, and a Decode of three values reports -135 while the
// call returns -137. Rows therefore state the two separately.
Message Corrupted(const std::string& key, const std::string& detail, long severity = E) {
    return {kImage + " entry '" + key + "' is corrupted: " + detail, -135, severity};
}
// The severity defaults to E, the case without a matching fix bit. Rows that expect a repair, or a
// further finding after this one, pass W.
Message Illegal(const std::string& key, const std::string& detail, long severity = E) {
    return {kImage + " entry '" + key + "' is illegal: " + detail, -134, severity};
}
Message Missing(const std::string& key, long severity = E) {
    return {kImage + " entry '" + key + "' is missing.", -136, severity};
}
// The code is a parameter because it follows the reason for the removal: -134 for an illegal
// entry, -137 for a corrupted Interpolate or Decode, -135 for the ColorSpace of an image mask and
// -133 for an unknown entry. The severity is W in each case, since the check goes on afterwards.
Message Removed(const std::string& key, long code) {
    return {kImage + " entry '" + key + "' will be removed.", code, W};
}
// The severity has no default here, so each row says whether 0x20 was set (W, followed by a
// removal) or not (E, and the check stops).
Message Unknown(const std::string& key, long severity) {
    return {"Unsupported entry '" + key + "' found in " + kImage + ".", -133, severity};
}

// Turns a list of findings into one line per message. Comparing two such strings checks text,
// code, severity, number and order together, and a failure prints both lists in readable form. An
// empty list gives an empty string, so a row without messages also proves that nothing was
// reported.
std::string Shown(const std::vector<Message>& messages) {
    std::string text;
    for (const auto& m : messages)
        text += m.text + " | " + std::to_string(m.code) + " | " + std::to_string(m.severity) + "\n";
    return text;
}

// Stops before BitsPerComponent, so that a row can give it another value, as in BitsPerComponent
// 3, or place it after other entries.
const std::string kGray = "/Type/XObject/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceGray";
// Passes at both levels without a finding. Whatever a row reports after appending to it therefore
// comes from the appended entry.
const std::string kGray8 = kGray + "/BitsPerComponent 8";
// A stencil mask that passes as it stands: it has neither ColorSpace nor BitsPerComponent, and
// rows append the entry under test.
const std::string kStencil = "/Type/XObject/Subtype/Image/Width 2/Height 2/ImageMask true";

// Holds copies only, because the document that the check worked on is gone once Validate returns.
struct Result {
    long status;
    std::vector<Message> messages;
    std::string dictionary;  // of object 3 afterwards
    // The context's fixFlags after the call: the device colour marks, together with the fix bits
    // the caller passed in. A caller that passes 0 can read it as the marks alone.
    uint16_t flags;
    uint8_t imageMask;
};

// Validates object 3 of a file of the given objects (image streams given by
// their dictionary entries; objects 1 and 2 are the catalog and its pages).
Result Validate(const std::map<uint64_t, std::string>& streams, long conformance, uint16_t fix,
                std::map<uint64_t, std::string> others = {}) {
    // The streams are merged into the by-value copy of others, so a table's shared map stays
    // unchanged from row to row. A number present in both ends up as the stream. The two-byte body
    // "ab" is the source of the "/Length 2" in the expected dictionaries.
    for (const auto& [number, entries] : streams) others[number] = StreamText(entries, "ab");
    ImageDocument document(others);
    // Drops whatever was logged while the file was opened, so that the messages left are the
    // findings of the check alone.
    document.log.messages.clear();
    PDF_PdfA_Context_S context{conformance, fix};
    uint8_t imageMask = 0;
    long status = PDF_Image__PdfA_Validate_And_Fix(document.Object(3), document.Object(1),
                                                   document.File(), &context, &imageMask);
    // The dictionary is written out after the call and so shows any repair. Reading it before the
    // check would make the "after" comparisons meaningless.
    return {status, document.log.messages, document.Dictionary(document.Object(3)),
            context.fixFlags, imageMask};
}

// Most rows come down to one choice. With a fix bit that covers the entry, the finding is a
// warning, a removal usually follows and the status is 0; with another bit or none, the same
// finding is an error and the status is negative. For OPI, 0x80 removes the entry and returns 0,
// while 0x40 leaves it in place and returns -134.
TEST(PdfaImageTest, EntryTableAndRemovalDecision) {
    const struct {
        std::string entries;
        long conformance;
        uint16_t fix;
        // The return value of the check, which need not equal the code of the last message.
        long status;
        // In the order reported. One entry can give two findings: an OC group of the wrong type
        // first gives a warning about the type, then the error that ends the check.
        std::vector<Message> messages;
        std::string after;  // empty: unchanged
    } rows[] = {
        {kGray8, kLevel1, 0, 0, {}, ""},
        // Interpolate true: illegal, removed under 0x80 or 0x100 with a "will be removed".
        {kGray8 + "/Interpolate true",
         kLevel1,
         kOptional,
         0,
         {Illegal("Interpolate", "Must be absent or false.", W), Removed("Interpolate", -134)},
         "<</Type/XObject/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceGray/BitsPerComponent "
         "8/Length 2>>"},
        {kGray8 + "/Interpolate true",
         kLevel2,
         kInvalid,
         -134,
         {Illegal("Interpolate", "Must be absent or false.")},
         ""},
        {kGray8 + "/Interpolate false", kLevel1, 0, 0, {}, ""},
        // A non-boolean Interpolate is corrupted: only 0x40 removes it.
        {kGray8 + "/Interpolate 1",
         kLevel2,
         kInvalid,
         0,
         {Corrupted("Interpolate", "Entry must have boolean type value.", W),
          Removed("Interpolate", -137)},
         "<</Type/XObject/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceGray/BitsPerComponent "
         "8/Length 2>>"},
        // Decode: three values are removed under 0x40, else -137.
        {kGray8 + "/Decode[0 1 0]",
         kLevel2,
         kInvalid,
         0,
         {Corrupted("Decode", "Invalid number of array components.", W), Removed("Decode", -137)},
         "<</Type/XObject/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceGray/BitsPerComponent "
         "8/Length 2>>"},
        {kGray8 + "/Decode[0 1 0]",
         kLevel2,
         0,
         -137,
         {Corrupted("Decode", "Invalid number of array components.")},
         ""},
        {kGray8 + "/Decode 5", kLevel2, 0, -137, {Corrupted("Decode", "Array expected.")}, ""},
        // The level's number range: 40000 is out of PDF/A-1's.
        {kGray8 + "/Decode[0 40000]",
         kLevel1,
         0,
         -137,
         {Corrupted("Decode", "Valid number expected in array.")},
         ""},
        {kGray8 + "/Decode[0 40000]", kLevel2, 0, 0, {}, ""},
        // Metadata: removed silently with any of 0x20, 0x40, 0x100.
        {kGray8 + "/Metadata 9 0 R",
         kLevel2,
         0,
         -142,
         {{"Unsupported entry 'Metadata' found in Image Dictionary: Image meta data not "
           "supported.",
           -142, E}},
         ""},
        {kGray8 + "/Metadata 9 0 R",
         kLevel2,
         kOptional,
         0,
         {},
         "<</Type/XObject/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceGray/BitsPerComponent "
         "8/Length 2>>"},
        {kGray8 + "/Alternates[]/OPI<<>>",
         kLevel2,
         kIllegal,
         0,
         {Illegal("Alternates", "Not allowed.", W), Removed("Alternates", -134),
          Illegal("OPI", "Not allowed.", W), Removed("OPI", -134)},
         "<</Type/XObject/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceGray/BitsPerComponent "
         "8/Length 2>>"},
        {kGray8 + "/OPI<<>>", kLevel2, kInvalid, -134, {Illegal("OPI", "Not allowed.")}, ""},
        // F, FFilter, FDecodeParms: only 0x80, never 0x100. (They are checked by the
        // stream-dictionary check first, which owns their repair there.)
        // Unknown entries: 0x20 removes them.
        {kGray8 + "/Foo 1/Bar 2",
         kLevel2,
         kUndefined,
         0,
         {Unknown("Foo", W), Removed("Foo", -133), Unknown("Bar", W), Removed("Bar", -133)},
         "<</Type/XObject/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceGray/BitsPerComponent "
         "8/Length 2>>"},
        {kGray8 + "/Foo 1", kLevel2, kInvalid, -133, {Unknown("Foo", E)}, ""},
        // Type, Subtype, Width, Height, BitsPerComponent, ImageMask: no repair.
        {"/Type/Image/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceGray/BitsPerComponent 8",
         kLevel2,
         0x1fff,
         -78,
         {Corrupted("Type", "Value must be 'XObject'.")},
         ""},
        {"/Type/XObject/Subtype/Form/Width 2/Height 2/ColorSpace/DeviceGray/BitsPerComponent 8",
         kLevel2,
         0,
         -78,
         {Corrupted("Subtype", "Value must be 'Image'.")},
         ""},
        {"/Type/XObject/Subtype/Image/Width 2.5/Height 2/ColorSpace/DeviceGray/BitsPerComponent 8",
         kLevel2,
         0,
         -78,
         {Corrupted("Width", "Entry must have valid integer type value.")},
         ""},
        {kGray + "/BitsPerComponent 3",
         kLevel2,
         0x1fff,
         -78,
         {Corrupted("BitsPerComponent", "Valid values are 1, 2, 4 and 8.")},
         ""},
        {kGray8 + "/ImageMask 1",
         kLevel2,
         0,
         -78,
         {Corrupted("ImageMask", "Entry must have boolean type value.")},
         ""},
        // Missing entries after the walk.
        {"/Type/XObject/Width 2/Height 2/ColorSpace/DeviceGray/BitsPerComponent 8",
         kLevel2,
         kAdd,
         0,
         {Missing("Subtype", W)},
         "<</Type/XObject/Width 2/Height 2/ColorSpace/DeviceGray/BitsPerComponent 8/Length "
         "2/Subtype/Image>>"},
        {"/Type/XObject/Width 2/Height 2/ColorSpace/DeviceGray/BitsPerComponent 8",
         kLevel2,
         kInvalid,
         -136,
         {Missing("Subtype")},
         ""},
        {"/Subtype/Image/Height 2/ColorSpace/DeviceGray/BitsPerComponent 8",
         kLevel2,
         0,
         -136,
         {Missing("Width")},
         ""},
        {"/Subtype/Image/Width 2/Height 2/BitsPerComponent 8",
         kLevel2,
         0,
         -136,
         {Missing("ColorSpace")},
         ""},
        {"/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceRGB",
         kLevel2,
         0,
         -136,
         {Missing("BitsPerComponent")},
         ""},
        // Level-1 OC goes as Alternates; level 2 checks the group.
        {kGray8 + "/OC 9 0 R",
         kLevel1,
         kOptional,
         0,
         {Illegal("OC", "Not allowed.", W), Removed("OC", -134)},
         "<</Type/XObject/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceGray/BitsPerComponent "
         "8/Length 2>>"},
        {kGray8 + "/OC 10 0 R", kLevel2, 0, 0, {}, ""},
        {kGray8 + "/OC 11 0 R",
         kLevel2,
         kInvalid,
         -135,
         {Corrupted("OC", "OC dictionary type is neither 'OCG' nor 'OCMD'.", W),
          Corrupted("OC", "Cannot fix optional content corruption.")},
         ""},
        {kGray8 + "/OC<</Name(x)>>",
         kLevel2,
         0,
         -135,
         {Corrupted("OC", "Entry 'Type' is missing."),
          Corrupted("OC", "Cannot fix optional content corruption.")},
         ""},
        {kGray8 + "/OC 5",
         kLevel2,
         0,
         -135,
         {Corrupted("OC", "Cannot fix optional content corruption.")},
         ""},
    };
    // Objects 9 and 10 are the same valid group. The level 1 row that points at 9 is thus refused
    // for having OC at all, not for a fault in the group, while 10 shows such a group passing at
    // level 2. Object 11 has a Type that is neither OCG nor OCMD.
    const std::map<uint64_t, std::string> others = {
        {9, "<</Type/OCG/Name(g)>>"}, {10, "<</Type/OCG/Name(g)>>"}, {11, "<</Type/Foo>>"}};
    for (const auto& row : rows) {
        // The fix bits are part of the trace because the same entries appear in several rows with
        // different bits.
        SCOPED_TRACE(row.entries + " fix " + std::to_string(row.fix));
        Result result = Validate({{3, row.entries}}, row.conformance, row.fix, others);
        EXPECT_EQ(row.status, result.status);
        EXPECT_EQ(Shown(row.messages), Shown(result.messages));
        if (!row.after.empty()) {
            // Removing an entry keeps the order of the others, and an added one goes to the end:
            // the missing Subtype is written after Length. The comparison is on text, so order
            // counts.
            EXPECT_EQ(row.after, result.dictionary);
        } else {
            // Length is not part of a row's entries, so it is added here. This branch also proves
            // that a failing check leaves the dictionary as it was, even under 0x1fff.
            EXPECT_EQ("<<" + row.entries + "/Length 2>>", result.dictionary);
        }
    }
}

// Shows how far the check gets by what it leaves behind. An accepted stencil mask sets the output
// flag and no colour mark; an accepted image with a device colour space sets a mark and leaves the
// flag at 0. DeviceRGB gives 0x2000 and DeviceGray 0x4000.
TEST(PdfaImageTest, BitsPerComponentByFilterAndDeviceMarks) {
    const struct {
        std::string entries;
        long status;
        std::vector<Message> messages;
        // Compared with the whole of fixFlags, which works only because these rows pass 0 as fix
        // bits.
        uint16_t marks;
        // Becomes 1 only for stencil masks that pass. The DCTDecode row is a stencil mask too, but
        // it fails on its bits and the flag keeps its initial 0.
        uint8_t imageMask;
    } rows[] = {
        // An image mask ends with the filter check; DCT needs 8 bits.
        {kStencil + "/BitsPerComponent 1/Filter/DCTDecode",
         -78,
         {Corrupted("BitsPerComponent", "Value must be 8 for filter DCTDecode.")},
         0,
         0},
        {kStencil + "/Filter/CCITTFaxDecode", 0, {}, 0, 1},
        {kStencil + "/Filter/JBIG2Decode", 0, {}, 0, 1},
        {kStencil + "/Filter/FlateDecode", 0, {}, 0, 1},
        // Images with a colour space end with the colour-space check.
        {"/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceRGB/BitsPerComponent 1/Filter/"
         "DCTDecode",
         0,
         {},
         0x2000,
         0},
        {kGray8, 0, {}, 0x4000, 0},
        {"/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceGray/BitsPerComponent 2/Filter/"
         "JBIG2Decode",
         0,
         {},
         0x4000,
         0},
        // JPX without ColorSpace and BitsPerComponent: 1 bit assumed, passes.
        {"/Subtype/Image/Width 2/Height 2/Filter/JPXDecode", 0, {}, 0, 0},
        {"/Subtype/Image/Width 2/Height 2/BitsPerComponent 8/Filter/JPXDecode", 0, {}, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.entries);
        // Without fix bits every finding is final, and a value left in flags must have been set by
        // the check.
        Result result = Validate({{3, row.entries}}, kLevel2, 0);
        EXPECT_EQ(row.status, result.status);
        EXPECT_EQ(Shown(row.messages), Shown(result.messages));
        EXPECT_EQ(row.marks, result.flags);
        EXPECT_EQ(row.imageMask, result.imageMask);
    }
}

// Entries that an image may have but a stencil mask may not, or only with certain values.
// ColorSpace can be removed under 0x80 and BitsPerComponent set to 1 under 0x04, while a Decode of
// the wrong size or with values such as 0 and 0.5 fails even under 0x1fff.
TEST(PdfaImageTest, ImageMaskChecks) {
    const struct {
        std::string entries;
        uint16_t fix;
        long status;
        std::vector<Message> messages;
        // Always written in full here, also when nothing changes. The repaired BitsPerComponent
        // shows why: it comes after Length, not in its old place.
        std::string after;
    } rows[] = {
        {kStencil + "/ColorSpace/DeviceGray",
         kIllegal,
         0,
         {Corrupted("ColorSpace", "Not allowed for image masks.", W), Removed("ColorSpace", -135)},
         "<<" + kStencil + "/Length 2>>"},
        {kStencil + "/ColorSpace/DeviceGray",
         kInvalid,
         -134,
         {Corrupted("ColorSpace", "Not allowed for image masks.")},
         "<<" + kStencil + "/ColorSpace/DeviceGray/Length 2>>"},
        {kStencil + "/BitsPerComponent 8",
         kMasks,
         0,
         {Corrupted("BitsPerComponent", "Must be 1 for image masks.", W)},
         "<<" + kStencil + "/Length 2/BitsPerComponent 1>>"},
        {kStencil + "/BitsPerComponent 8",
         0,
         -137,
         {Corrupted("BitsPerComponent", "Must be 1 for image masks.")},
         "<<" + kStencil + "/BitsPerComponent 8/Length 2>>"},
        {kStencil + "/Decode[1 0]", 0, 0, {}, "<<" + kStencil + "/Decode[1 0]/Length 2>>"},
        {kStencil + "/Decode[0 1 0 1]",
         0x1fff,
         -78,
         {Corrupted("Decode", "Invalid number of decode array elements.")},
         "<<" + kStencil + "/Decode[0 1 0 1]/Length 2>>"},
        {kStencil + "/Decode[0 0.5]",
         0x1fff,
         -78,
         {Illegal("Decode", "Illegal decode array values for Mask Image.")},
         "<<" + kStencil + "/Decode[0 0.5]/Length 2>>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.entries + " fix " + std::to_string(row.fix));
        Result result = Validate({{3, row.entries}}, kLevel2, row.fix);
        EXPECT_EQ(row.status, result.status);
        EXPECT_EQ(Shown(row.messages), Shown(result.messages));
        EXPECT_EQ(row.after, result.dictionary);
    }
    // A stencil mask that carries a Mask of its own.
    Result result = Validate({{3, kStencil + "/Mask 4 0 R"}, {4, kStencil}}, kLevel2, kIllegal);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(Shown({Corrupted("Mask", "Not allowed for image masks.", W)}),
              Shown(result.messages));
    EXPECT_EQ("<<" + kStencil + "/Length 2>>", result.dictionary);
}

// Follows a Mask reference to its target. The target is checked as an image in its own right, so
// its findings and status become those of the outer image: an unknown Foo in object 4 makes the
// check of object 3 return -133.
TEST(PdfaImageTest, MaskEntries) {
    const struct {
        // Must hold object 3, the image under test; the trace below reads it with at(), which
        // throws when the key is absent.
        std::map<uint64_t, std::string> streams;
        // Gives object 4 as a plain dictionary, which is how a row makes Mask point at something
        // that is neither a stream nor an array. A row must not define 4 in streams as well, since
        // Validate would put the stream in its place.
        std::string direct;  // object 4 when not a stream
        long status;
        std::vector<Message> messages;
    } rows[] = {
        {{{3, kGray8 + "/Mask 4 0 R"}, {4, kStencil}}, "", 0, {}},
        {{{3, kGray8 + "/Mask[0 1]"}},
         "",
         -500,
         {Corrupted("Mask", "Validation of Color Key Masking not supported.")}},
        {{{3, kGray8 + "/Mask 4 0 R"}},
         "<</Foo 1>>",
         -78,
         {Corrupted("Mask", "Must have stream or array type value.")}},
        {{{3, kGray8 + "/Mask 4 0 R"}, {4, kGray8}},
         "",
         -135,
         {Corrupted("Mask", "Refered image XObject must have entry ImageMask set true.")}},
        // The mask's own findings end the image's check.
        {{{3, kGray8 + "/Mask 4 0 R"}, {4, kStencil + "/Foo 1"}}, "", -133, {Unknown("Foo", E)}},
        // A loop of masks ends instead of recursing.
        {{{3, kStencil + "/Mask 4 0 R"}, {4, kStencil + "/Mask 3 0 R"}},
         "",
         -135,
         {Corrupted("Mask", "Refers to an image that already contains this entry.")}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.streams.at(3));
        std::map<uint64_t, std::string> others;
        // Left out when empty, so that object 4 is either the row's stream or not defined at all.
        if (!row.direct.empty()) others[4] = row.direct;
        Result result = Validate(row.streams, kLevel2, 0, others);
        EXPECT_EQ(row.status, result.status);
        EXPECT_EQ(Shown(row.messages), Shown(result.messages));
    }
}

// Soft masks by level. Object 3 is the image, object 4 its soft mask.
TEST(PdfaImageTest, SoftMasks) {
    // The image of most rows. After a conversion its SMask is gone and "/Mask 4 0 R" stands at the
    // end, pointing at the same object.
    const std::string kImage3 = kGray8 + "/SMask 4 0 R";
    // One bit per sample is what makes a conversion possible, as a stencil mask can only paint or
    // not paint. The same mask with 8 bits is refused even under 0x04.
    const std::string kGrayMask1 =
        "/Type/XObject/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceGray/BitsPerComponent 1";
    const std::string kProhibited = "Soft masks are prohibited in PDF/A conforming documents.";
    // Reported after the warning that names the problem, so a successful conversion gives two
    // warnings and status 0. The code stays -134, that of the illegal SMask.
    const Message kChanged{kImage + " entry 'SMask' was fixed: Changed to Mask entry.", -134, W};
    // Conversion has to invert the mask. In a soft mask a sample of 1 is opaque, while a stencil
    // mask by default paints where the sample is 0. A mask without Decode therefore gets Decode[1
    // 0], and an existing Decode[0 1] becomes 1-0 and 1-1, again [1 0]. ColorSpace and Interpolate
    // are dropped from the mask.
    const struct {
        long conformance;
        std::string image;
        std::string mask;
        uint16_t fix;
        long status;
        std::vector<Message> messages;
        // Empty means the image must be unchanged, which is checked.
        std::string image_after;
        // Empty means the mask is not compared at all, unlike an empty image_after.
        std::string mask_after;
    } rows[] = {
        // Level 1: an 8-bit gray soft mask cannot become a stencil mask.
        {kLevel1,
         kImage3,
         kGray8,
         kMasks,
         -134,
         {Illegal("SMask", kProhibited, W),
          Illegal("SMask", "SMask image is not bitonal, can not convert to Mask.")},
         "",
         ""},
        {kLevel1, kImage3, kGrayMask1, 0, -134, {Illegal("SMask", kProhibited)}, "", ""},
        // A 1-bit one becomes a stencil mask with an inverted Decode; the image gets Mask.
        {kLevel1,
         kImage3,
         kGrayMask1 + "/Interpolate false",
         kMasks,
         0,
         {Illegal("SMask", kProhibited, W), kChanged},
         "<<" + kGray8 + "/Length 2/Mask 4 0 R>>",
         "<</Type/XObject/Subtype/Image/Width 2/Height 2/BitsPerComponent 1/Length "
         "2/ImageMask true/Decode[1 0]>>"},
        // Its existing Decode is inverted value by value.
        {kLevel1,
         kImage3,
         kGrayMask1 + "/Decode[0 1]",
         kMasks,
         0,
         {Illegal("SMask", kProhibited, W), kChanged},
         "<<" + kGray8 + "/Length 2/Mask 4 0 R>>",
         "<</Type/XObject/Subtype/Image/Width 2/Height 2/BitsPerComponent 1/Decode[1 0]/Length "
         "2/ImageMask true>>"},
        // An earlier Mask is replaced, the walk goes on with the entry after SMask.
        {kLevel1,
         kGray + "/Mask 5 0 R/SMask 4 0 R/BitsPerComponent 8",
         kGrayMask1,
         kMasks,
         0,
         {Illegal("SMask", kProhibited, W), kChanged},
         "<<" + kGray + "/BitsPerComponent 8/Length 2/Mask 4 0 R>>",
         ""},
        {kLevel1,
         kImage3,
         "<</Foo 1>>",
         kMasks,
         -135,
         {Illegal("SMask", kProhibited, W),
          Corrupted("SMask", "Soft mask does not refer to image XObject.")},
         "",
         ""},
        // Level 2: a gray soft mask passes unchanged.
        {kLevel2, kImage3, kGray8, 0, 0, {}, "", ""},
        {kLevel2,
         kImage3,
         "/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceRGB/BitsPerComponent 8",
         0,
         -134,
         {Illegal("SMask", "Soft mask color space is not DeviceGray.")},
         "",
         ""},
        {kLevel2,
         kImage3,
         kGray8 + "/Matte[0]",
         0,
         -142,
         {{"Unsupported entry 'Matte' found in Image Dictionary: Preblended soft masks not yet "
           "supported.",
           -142, E}},
         "",
         ""},
        // Matte of an image that is no soft mask is unknown there.
        {kLevel2,
         kGray8 + "/Matte[0]",
         kGray8,
         0,
         -133,
         {{"Unsupported entry 'Matte' found in Image Dictionary.", -133, E}},
         "",
         ""},
        {kLevel2,
         kImage3,
         kGray8 + "/Mask 5 0 R",
         0,
         -134,
         {Illegal("SMask", "Soft mask must not contain Mask entry.")},
         "",
         ""},
        // An image-mask soft mask: refused without 0x04, made Mask with it.
        {kLevel2,
         kImage3,
         kStencil,
         0,
         -134,
         {Illegal("SMask", "ImageMask not allowed as Soft mask.")},
         "",
         ""},
        {kLevel2,
         kImage3,
         kStencil,
         kMasks,
         0,
         {Illegal("SMask", "ImageMask not allowed as Soft mask.", W), kChanged},
         "<<" + kGray8 + "/Length 2/Mask 4 0 R>>",
         ""},
        // An image that is its own soft mask.
        {kLevel2,
         kGray8 + "/SMask 3 0 R",
         kGray8,
         0,
         -135,
         {Corrupted("SMask", "Refers to an image that already contains this entry.")},
         "",
         ""},
        {kLevel2,
         kImage3,
         kGray8 + "/SMask 3 0 R",
         0,
         -135,
         {Corrupted("SMask", "Refers to an image that already contains this entry.")},
         "",
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.image + " / " + row.mask + " fix " + std::to_string(row.fix));
        // Object 5 is a valid stencil mask in every row, so the rows with "/Mask 5 0 R" have a
        // real target. The other rows do not refer to it.
        std::map<uint64_t, std::string> streams = {{3, row.image}, {5, kStencil}};
        std::map<uint64_t, std::string> others;
        // The first character tells the two forms apart. Stream entries start with '/', while a
        // full dictionary starts with '<' and is stored as a plain object, so that SMask refers to
        // something that is no image.
        if (row.mask[0] == '<')
            others[4] = row.mask;
        else
            streams[4] = row.mask;
        for (auto& [number, text] : streams) others[number] = StreamText(text, "ab");
        // The document is kept in the test instead of going through Validate, because object 4 has
        // to be read after the check as well as object 3.
        ImageDocument document(others);
        document.log.messages.clear();
        PDF_PdfA_Context_S context{row.conformance, row.fix};
        uint8_t imageMask = 0;
        EXPECT_EQ(row.status,
                  PDF_Image__PdfA_Validate_And_Fix(document.Object(3), document.Object(1),
                                                   document.File(), &context, &imageMask));
        EXPECT_EQ(Shown(row.messages), Shown(document.log.messages));
        // The first "<<" belongs to the unchanged case only; a given image_after already contains
        // its brackets.
        EXPECT_EQ(row.image_after.empty() ? "<<" + row.image + "/Length 2>>" : row.image_after,
                  document.Dictionary(document.Object(3)));
        if (!row.mask_after.empty()) {
            EXPECT_EQ(row.mask_after, document.Dictionary(document.Object(4)));
        }
        // The soft mask's DeviceGray is no page colour.
        if (row.status == 0) {
            // The mask 0xE000 keeps the three mark bits and drops fix bits that share the field.
            // With 0x04 passed in and a gray image, 0x4004 is reduced to 0x4000. Failing rows are
            // left out because the check can stop before it reaches the colour space.
            EXPECT_EQ(0x4000, context.fixFlags & 0xE000);
        }
    }
}

// A soft mask painted by a page as an image of its own stays a soft mask.
TEST(PdfaImageTest, SoftMaskAlsoPaintedDirectly) {
    // The same 1-bit gray mask that the table above converts under 0x04. The refusal here can
    // therefore only come from its second use.
    const std::string mask =
        "/Type/XObject/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceGray/BitsPerComponent 1";
    // Object 2 replaces the default pages so that there is a page to paint from. Its resources
    // name object 4 as M and object 3 as I, which gives the mask two references: one from the page
    // and one from the image's SMask. Turning it into a stencil mask would change what /M paints.
    std::map<uint64_t, std::string> objects = {
        {2, "<</Type/Pages/Kids[6 0 R]/Count 1>>"},
        {3, StreamText(kGray8 + "/SMask 4 0 R", "ab")},
        {4, StreamText(mask, "ab")},
        {6,
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]/Resources<</XObject<</M 4 0 R/I 3 0 "
         "R>>>>/Contents 7 0 R>>"},
        {7, StreamText("", "q 10 0 0 10 0 0 cm /M Do Q q 10 0 0 10 0 0 cm /I Do Q")},
    };
    ImageDocument document(objects);
    // As the conversion does first: every reference counts on its target.
    ASSERT_EQ(0, PdfFilePagesLink(document.File()));
    // Cleared after the linking step, so that only the findings of the check are compared.
    document.log.messages.clear();
    // Level 1 with 0x04 is the combination that would convert the mask. Hence the first finding is
    // only a warning, and the second, an error, ends the check with -134.
    PDF_PdfA_Context_S context{kLevel1, kMasks};
    uint8_t imageMask = 0;
    EXPECT_EQ(-134, PDF_Image__PdfA_Validate_And_Fix(document.Object(3), document.Object(1),
                                                     document.File(), &context, &imageMask));
    EXPECT_EQ(
        Shown({Illegal("SMask", "Soft masks are prohibited in PDF/A conforming documents.", W),
               Illegal("SMask",
                       "SMask image is also used as direct image, can not convert to Mask.")}),
        Shown(document.log.messages));
    // The mask must be untouched: a refusal after ColorSpace was removed or ImageMask was added
    // would damage the image that the page paints directly.
    EXPECT_EQ("<<" + mask + "/Length 2>>", document.Dictionary(document.Object(4)));
}

TEST(PdfaImageTest, NullArguments) {
    // A valid image, so that each -500 below is due to the one argument that is null, or to the
    // first of them.
    ImageDocument document({{3, StreamText(kGray8, "ab")}});
    PDF_PdfA_Context_S context{kLevel2, 0};
    uint8_t flag = 0;
    // The object, the file, the context and the output flag are each required. A null one gives
    // -500, which differs from the -78 for an object that exists but holds no stream.
    EXPECT_EQ(-500,
              PDF_Image__PdfA_Validate_And_Fix(nullptr, nullptr, document.File(), &context, &flag));
    EXPECT_EQ(-500, PDF_Image__PdfA_Validate_And_Fix(document.Object(3), nullptr, nullptr, &context,
                                                     &flag));
    EXPECT_EQ(-500, PDF_Image__PdfA_Validate_And_Fix(document.Object(3), nullptr, document.File(),
                                                     nullptr, &flag));
    EXPECT_EQ(-500, PDF_Image__PdfA_Validate_And_Fix(document.Object(3), nullptr, document.File(),
                                                     &context, nullptr));
    // A catalog is optional.
    EXPECT_EQ(0, PDF_Image__PdfA_Validate_And_Fix(document.Object(3), nullptr, document.File(),
                                                  &context, &flag));
    // Not a stream.
    EXPECT_EQ(-78, PDF_Image__PdfA_Validate_And_Fix(document.Object(1), nullptr, document.File(),
                                                    &context, &flag));
}

}  // namespace
