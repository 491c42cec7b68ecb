// ICC profile streams: the header check over damaged and hostile headers,
// properties, byte-wise comparison with and without profile IDs, and new
// profile objects with their reuse of an equal object.
#include "graphics/pdf_icc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "graphics/pdf_image_test_support.h"
#include "pdf_test_support.h"
#include "support/pdf_misc.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Writes the most significant byte first, as ICC headers store numbers: 0x02100000 becomes 02 10
// 00 00. The four bytes must already exist, since the vector is not grown.
void PutBE32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// Copies four characters and no terminator. Shorter names need their padding blank, as in "RGB "
// or "Lab ", because it is part of the signature.
void PutSignature(Bytes& bytes, size_t at, const char* text) {
    std::memcpy(bytes.data() + at, text, 4);
}

// Returns a copy, so tests can damage it freely while the library's own bytes stay as they are.
Bytes Predefined(int32_t kind) {
    const unsigned char* profile = nullptr;
    uint64_t length = 0;
    EXPECT_STATUS_OK(PDF_ICC__Get_Predefined(kind, &profile, &length, nullptr, nullptr, nullptr));
    return Bytes(profile, profile + length);
}

// A header with a tag table of the given signatures (tag data is never read
// by the check, so offsets and sizes stay 0); the size field holds the length.
Bytes MakeProfile(const char* deviceClass, const char* space, const char* connection,
                  const std::vector<std::string>& tags) {
    // 128 bytes of header, 4 for the tag count and 12 for each table entry: the seven matrix tags
    // give 132 + 84 = 216 bytes.
    Bytes bytes(132 + 12 * tags.size(), 0);
    PutBE32(bytes, 0, static_cast<uint32_t>(bytes.size()));
    PutBE32(bytes, 8, 0x02100000);
    PutSignature(bytes, 12, deviceClass);
    PutSignature(bytes, 16, space);
    PutSignature(bytes, 20, connection);
    PutSignature(bytes, 36, "acsp");
    // The tag count follows the header directly, and the entries start at 132. The first four
    // bytes of an entry are its signature.
    PutBE32(bytes, 128, static_cast<uint32_t>(tags.size()));
    for (size_t i = 0; i < tags.size(); ++i) PutSignature(bytes, 132 + 12 * i, tags[i].c_str());
    return bytes;
}

// The six tags that make an RGB input profile count as restricted, behind a leading "desc" that
// the search has to step over.
const std::vector<std::string> kMatrixTags = {"desc", "rXYZ", "gXYZ", "bXYZ",
                                              "rTRC", "gTRC", "bTRC"};

// Produces zlib data, the format that the Flate filter of a PDF expects.
Bytes Deflate(const Bytes& bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    Bytes out(size);
    // The size goes in as the room available and comes out as the bytes written, hence the resize
    // after it.
    EXPECT_EQ(Z_OK, compress(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size())));
    out.resize(size);
    return out;
}

// Fixture that deletes the objects a test makes. ProfileObject and Kept enter them in a list;
// objects that were added to the file's own section must not be entered there too, or they would
// have two owners.
class PdfIcc : public pdftest::PdfTest {
  protected:
    void TearDown() override {
        // Newest first: later objects may refer to earlier ones.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            PDF_Object__Delete(&*it, file, PDF_DELETE_RELEASE);
        // The base class goes last because the deletions above still need the file.
        PdfTest::TearDown();
    }

    // A stream object holding exactly these bytes (so the sanitizer sees any
    // read past them), optionally under one filter; deleted by the fixture.
    PDF_Object_S* ProfileObject(const Bytes& bytes, uint8_t filter = 0,
                                const std::string& entries = "") {
        PDF_Object_S* object = Parsed("<<" + entries + "/Length 0>>stream\n\nendstream");
        if (!object) return nullptr;
        // Listed before the stream is filled, so the object is deleted even if a later step fails.
        made.push_back(object);
        auto* stream = static_cast<PDF_Stream_S*>(object->value->data);
        EXPECT_STATUS_OK(PDF_Stream__Set_Stream(stream, bytes.data(), bytes.size()));
        if (filter) {
            // The filter is only declared; the bytes stay as given. Callers must encode them
            // beforehand, or leave them raw on purpose to get a stream that does not match its
            // filter.
            PDF_Filter_S descriptor = pdftest::Filter(filter);
            EXPECT_STATUS_OK(PdfStreamSetFilter(stream, &descriptor, 1));
        }
        return object;
    }
    // Hands an object parsed by the test itself to the fixture for deletion.
    PDF_Object_S* Kept(PDF_Object_S* object) {
        made.push_back(object);
        return object;
    }
    std::string DictionaryText(PDF_Object_S* object) {
        auto* stream = static_cast<PDF_Stream_S*>(object->value->data);
        // Emptied first, so the text returned is that of this dictionary and not of earlier ones
        // as well.
        written = pdftest::ByteSink{};
        uint64_t length = 0;
        EXPECT_STATUS_OK(PDF_Dictionary__Write(PDF_Stream__Dictionary(stream), file, object, output,
                                               0, &length));
        return written.text();
    }

    // Objects to delete, in the order they were made.
    std::vector<PDF_Object_S*> made;
};

TEST_F(PdfIcc, PredefinedProfilesAndTheirOutputs) {
    const unsigned char* profile = nullptr;
    uint64_t length = 0;
    const char* description = nullptr;
    int32_t code = -1;
    uint32_t components = 0;
    ASSERT_STATUS_OK(
        PDF_ICC__Get_Predefined(PDF_ICC_SRGB, &profile, &length, &description, &code, &components));
    EXPECT_STREQ("sRGB IEC61966-2.1", description);
    EXPECT_EQ(PDF_CS_DEVICE_RGB, code);
    EXPECT_EQ(3u, components);
    ASSERT_GE(length, 128u);
    EXPECT_EQ(0, std::memcmp(profile + 36, "acsp", 4));
    ASSERT_STATUS_OK(
        PDF_ICC__Get_Predefined(PDF_ICC_GRAY, &profile, &length, &description, &code, &components));
    EXPECT_STREQ("Generic Gray", description);
    EXPECT_EQ(PDF_CS_DEVICE_GRAY, code);
    EXPECT_EQ(1u, components);
    // Each output is optional, so a call with none of them still succeeds for a known kind.
    EXPECT_STATUS_OK(
        PDF_ICC__Get_Predefined(PDF_ICC_GRAY, nullptr, nullptr, nullptr, nullptr, nullptr));
    // Values that name no built-in profile. The getter reports an error for them, while the
    // comparison has no error result and answers "different".
    for (int32_t kind : {2, -1, 100}) {
        profile = nullptr;
        EXPECT_EQ(PDF_ERR_ICC_KIND, PDF_ICC__Get_Predefined(kind, &profile, &length, &description,
                                                            &code, &components));
        EXPECT_EQ(PDF_ICC_DIFFERENT,
                  PDF_ICC__Compare_To_Predefined(ProfileObject(Predefined(PDF_ICC_SRGB)), kind));
    }
}

// One profile and the four results expected for it. The bytes come from a function, so they are
// built inside the test's scope for that row. Refused profiles expect 0 in all three outputs.
struct HeaderRow {
    const char* name;
    std::function<Bytes()> bytes;
    long status;
    int32_t kind;
    uint32_t components;
    int restricted;
};

TEST_F(PdfIcc, HeaderCheckTable) {
    auto srgb = [] { return Predefined(PDF_ICC_SRGB); };
    // Changes the size field alone and leaves the data. The row with 2561 lies one past the end,
    // which takes the sRGB profile to be 2560 bytes long; a field smaller than the data, such as
    // 200, is accepted.
    auto withSize = [&](uint32_t size) {
        Bytes b = srgb();
        PutBE32(b, 0, size);
        return b;
    };
    // Offsets used with it are 16 for the data space, 20 for the connection space and 36 for the
    // file signature.
    auto withSignature = [&](size_t at, const char* text) {
        Bytes b = srgb();
        PutSignature(b, at, text);
        return b;
    };
    // Claims more tags than the table has. For the 216-byte input profile a count of 8 needs 132 +
    // 96 = 228 bytes and is refused. For 0xFFFFFFFF the sum cut to 32 bits would be 120, which
    // looks as if it fitted, so the check has to calculate with more bits.
    auto withCount = [](Bytes b, uint32_t count) {
        PutBE32(b, 128, count);
        return b;
    };
    // An input profile with XYZ connection and all matrix tags, the base case for a restricted
    // verdict of 1.
    auto scnrRgb = [] { return MakeProfile("scnr", "RGB ", "XYZ ", kMatrixTags); };
    const std::vector<HeaderRow> rows = {
        {"predefined sRGB", srgb, 0, PDF_CS_DEVICE_RGB, 3, 0},
        {"predefined gray", [] { return Predefined(PDF_ICC_GRAY); }, 0, PDF_CS_DEVICE_GRAY, 1, 0},
        {"size field one beyond the data", [&] { return withSize(2561); }, PDF_ERR_ICC_PROFILE, 0,
         0, 0},
        {"size field 4 GB", [&] { return withSize(0xFFFFFFFFu); }, PDF_ERR_ICC_PROFILE, 0, 0, 0},
        {"size field below the data", [&] { return withSize(200); }, 0, PDF_CS_DEVICE_RGB, 3, 0},
        {"header cut to 127 bytes",
         [&] {
             Bytes b = srgb();
             b.resize(127);
             // The size field is lowered along with the data, so the refusal comes from the
             // missing header byte and not from a size beyond the end.
             PutBE32(b, 0, 127);
             return b;
         },
         PDF_ERR_ICC_PROFILE, 0, 0, 0},
        {"empty data", [] { return Bytes{}; }, PDF_ERR_ICC_PROFILE, 0, 0, 0},
        {"unknown data colour space", [&] { return withSignature(16, "ABCD"); },
         PDF_ERR_ICC_PROFILE, 0, 0, 0},
        {"connection space RGB", [&] { return withSignature(20, "RGB "); }, PDF_ERR_ICC_PROFILE, 0,
         0, 0},
        {"no acsp", [&] { return withSignature(36, "ascp"); }, PDF_ERR_ICC_PROFILE, 0, 0, 0},
        {"Lab connection space", [&] { return withSignature(20, "Lab "); }, 0, PDF_CS_DEVICE_RGB, 3,
         0},
        {"CMYK", [&] { return withSignature(16, "CMYK"); }, 0, PDF_CS_DEVICE_CMYK, 4, 0},
        {"4CLR", [&] { return withSignature(16, "4CLR"); }, 0, PDF_CS_DEVICE_CMYK, 4, 0},
        {"Lab data", [&] { return withSignature(16, "Lab "); }, 0, PDF_CS_LAB, 3, 0},
        {"YCbr data", [&] { return withSignature(16, "YCbr"); }, 0, PDF_CS_OTHER, 3, 0},
        {"2CLR data", [&] { return withSignature(16, "2CLR"); }, 0, PDF_CS_OTHER, 2, 0},
        {"9CLR data", [&] { return withSignature(16, "9CLR"); }, 0, PDF_CS_OTHER, 9, 0},
        {"FCLR data", [&] { return withSignature(16, "FCLR"); }, 0, PDF_CS_OTHER, 15, 0},
        {"GCLR data", [&] { return withSignature(16, "GCLR"); }, PDF_ERR_ICC_PROFILE, 0, 0, 0},
        {"input RGB with colorants and curves", scnrRgb, 0, PDF_CS_DEVICE_RGB, 3, 1},
        {"input RGB without bTRC",
         [] {
             // Five of the six matrix tags: the profile stays valid, but the restricted verdict
             // drops to 0.
             return MakeProfile("scnr", "RGB ", "XYZ ", {"rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC"});
         },
         0, PDF_CS_DEVICE_RGB, 3, 0},
        {"input RGB, Lab connection",
         [] { return MakeProfile("scnr", "RGB ", "Lab ", kMatrixTags); }, 0, PDF_CS_DEVICE_RGB, 3,
         0},
        {"display RGB with colorants and curves",
         [] { return MakeProfile("mntr", "RGB ", "XYZ ", kMatrixTags); }, 0, PDF_CS_DEVICE_RGB, 3,
         0},
        {"input gray with kTRC", [] { return MakeProfile("scnr", "GRAY", "XYZ ", {"kTRC"}); }, 0,
         PDF_CS_DEVICE_GRAY, 1, 1},
        {"input gray with rTRC only", [] { return MakeProfile("scnr", "GRAY", "XYZ ", {"rTRC"}); },
         0, PDF_CS_DEVICE_GRAY, 1, 0},
        {"input YCbr with colorants and curves",
         [] { return MakeProfile("scnr", "YCbr", "XYZ ", kMatrixTags); }, 0, PDF_CS_OTHER, 3, 1},
        {"input CMYK: table not read",
         [&] { return withCount(MakeProfile("scnr", "CMYK", "XYZ ", {}), 0xFFFFFFFFu); }, 0,
         PDF_CS_DEVICE_CMYK, 4, 0},
        {"input RGB, table one entry beyond the data", [&] { return withCount(scnrRgb(), 8); },
         PDF_ERR_ICC_PROFILE, 0, 0, 0},
        {"display RGB, same count: table not read",
         [&] {
             // The same count of 8 that is refused for an input profile passes here, because a
             // display profile can never be restricted and its tag table is not consulted.
             Bytes b = withCount(scnrRgb(), 8);
             PutSignature(b, 12, "mntr");
             return b;
         },
         0, PDF_CS_DEVICE_RGB, 3, 0},
        // 12 n + 132 wraps to 128 in 32 bits.
        {"input RGB, tag count wrapping 32 bits", [&] { return withCount(scnrRgb(), 0x15555555u); },
         PDF_ERR_ICC_PROFILE, 0, 0, 0},
        {"input RGB, tag count 2^32 - 1", [&] { return withCount(scnrRgb(), 0xFFFFFFFFu); },
         PDF_ERR_ICC_PROFILE, 0, 0, 0},
        {"input RGB, data ends inside the tag count",
         [] {
             Bytes b = MakeProfile("scnr", "RGB ", "XYZ ", {});
             // The count occupies bytes 128 to 131, so 130 bytes hold just half of it. An input
             // RGB profile needs the count and is refused.
             b.resize(130);
             PutBE32(b, 0, 130);
             return b;
         },
         PDF_ERR_ICC_PROFILE, 0, 0, 0},
        {"display RGB of 130 bytes",
         [] {
             Bytes b = MakeProfile("mntr", "RGB ", "XYZ ", {});
             // Cut at the same place as the input profile above, yet accepted, since the 128-byte
             // header is complete and nothing behind it is needed.
             b.resize(130);
             PutBE32(b, 0, 130);
             return b;
         },
         0, PDF_CS_DEVICE_RGB, 3, 0},
    };
    for (const HeaderRow& row : rows) {
        SCOPED_TRACE(row.name);
        PDF_Object_S* object = ProfileObject(row.bytes());
        // None of the starting values -1, -1 and 99 is expected by a row, so the check has to
        // write all three outputs, on refusal too.
        int restricted = -1;
        int32_t kind = -1;
        uint32_t components = 99;
        EXPECT_EQ(row.status, PDF_ICC__Check_Profile(object, &restricted, &kind, &components));
        EXPECT_EQ(row.kind, kind);
        EXPECT_EQ(row.components, components);
        EXPECT_EQ(row.restricted, restricted);
    }
}

TEST_F(PdfIcc, HeaderCheckDecodesAndRefusesNonStreams) {
    Bytes srgb = Predefined(PDF_ICC_SRGB);
    // The check must look at the decoded profile; the compressed bytes themselves have no header
    // to find.
    PDF_Object_S* flate = ProfileObject(Deflate(srgb), PDF_FILTER_FLATE);
    int32_t kind = 0;
    uint32_t components = 0;
    EXPECT_STATUS_OK(PDF_ICC__Check_Profile(flate, nullptr, &kind, &components));
    EXPECT_EQ(PDF_CS_DEVICE_RGB, kind);
    EXPECT_EQ(3u, components);

    Bytes broken = Deflate(srgb);
    // Half of the compressed data cannot be decoded to its end. The decoder's own error is passed
    // on and not turned into a profile error.
    broken.resize(broken.size() / 2);
    EXPECT_EQ(PDF_ERR_FLATE_DATA, PDF_ICC__Check_Profile(ProfileObject(broken, PDF_FILTER_FLATE),
                                                         nullptr, &kind, &components));
    // The successful call before left 3 here, so 0 shows that a failing call clears the output.
    EXPECT_EQ(0u, components);
    // An image filter cannot yield profile bytes, and this too is reported as the filter's error.
    EXPECT_EQ(PDF_ERR_FILTER_UNSUPPORTED,
              PDF_ICC__Check_Profile(ProfileObject(srgb, PDF_FILTER_DCT), nullptr, &kind, nullptr));
    // An object without a stream counts as a bad profile, whereas a null object is a bad argument.
    EXPECT_EQ(PDF_ERR_ICC_PROFILE,
              PDF_ICC__Check_Profile(Kept(Parsed("<</N 3>>")), nullptr, &kind, &components));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_ICC__Check_Profile(nullptr, nullptr, &kind, &components));
}

TEST_F(PdfIcc, PropertiesGiveMetadataAndHeaderStatus) {
    // Made before the profile that refers to it, so the fixture, which deletes the newest first,
    // removes the profile before its target.
    PDF_Object_S* metadata =
        Kept(Parsed("<</Type/Metadata/Subtype/XML/Length 0>>stream\n\nendstream"));
    PDF_Object_S* profile = ProfileObject(Predefined(PDF_ICC_GRAY));
    auto* stream = static_cast<PDF_Stream_S*>(profile->value->data);
    ASSERT_STATUS_OK(PDF_Stream__Set_Reference(stream, "Metadata", metadata));
    uint32_t components = 0;
    int32_t kind = 0;
    uint64_t metadataId = 0;
    ASSERT_STATUS_OK(PDF_ICC__Properties(profile, &components, &kind, &metadataId));
    EXPECT_EQ(1u, components);
    EXPECT_EQ(PDF_CS_DEVICE_GRAY, kind);
    EXPECT_EQ(PDF_Object__ID(metadata), metadataId);

    // Metadata given directly names no object.
    PDF_Object_S* direct =
        ProfileObject(Predefined(PDF_ICC_SRGB), 0, "/Metadata<</Type/Metadata>>");
    ASSERT_STATUS_OK(PDF_ICC__Properties(direct, &components, &kind, &metadataId));
    // The variable still holds the ID from the first profile, so 0 shows that it is reset when
    // there is no reference to report.
    EXPECT_EQ(0u, metadataId);
    EXPECT_EQ(3u, components);

    // A size field beyond the data fails the properties too; outputs stay cleared.
    Bytes large = Predefined(PDF_ICC_SRGB);
    // One byte more than the data holds, the smallest excess that must be refused.
    PutBE32(large, 0, static_cast<uint32_t>(large.size() + 1));
    PDF_Object_S* damaged = ProfileObject(large);
    ASSERT_STATUS_OK(PDF_Stream__Set_Reference(static_cast<PDF_Stream_S*>(damaged->value->data),
                                               "Metadata", metadata));
    EXPECT_EQ(PDF_ERR_ICC_PROFILE, PDF_ICC__Properties(damaged, &components, &kind, &metadataId));
    // The call before left 3 components and an RGB kind, so these two lines show that a failure
    // overwrites old results.
    EXPECT_EQ(0u, components);
    EXPECT_EQ(0, kind);

    EXPECT_EQ(PDF_ERR_ICC_PROFILE,
              PDF_ICC__Properties(Kept(Parsed("[1 2]")), &components, &kind, &metadataId));
    // These three outputs are all required, unlike those of the header check, which accepts null
    // for any that are not wanted.
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_ICC__Properties(profile, nullptr, &kind, &metadataId));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_ICC__Properties(profile, &components, nullptr, &metadataId));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_ICC__Properties(profile, &components, &kind, nullptr));
}

// Two edits applied to separate copies of the sRGB profile, and the verdict expected for the pair.
struct CompareRow {
    const char* name;
    std::function<void(Bytes&)> editA, editB;
    int expected;
};

TEST_F(PdfIcc, CompareTable) {
    auto none = [](Bytes&) {};
    // Fills the 16-byte profile ID at offsets 84 to 99 of the header. Any fill other than zero
    // makes an ID that counts as present.
    auto setId = [](unsigned char fill) {
        return [fill](Bytes& b) { std::memset(b.data() + 84, fill, 16); };
    };
    // The value has to differ from the byte already there, or the row would compare unchanged
    // profiles.
    auto setByte = [](size_t at, unsigned char value) {
        return [at, value](Bytes& b) { b[at] = value; };
    };
    // Runs the edits in the order given, so a cut placed first is followed by changes to the
    // shortened data.
    auto both = [](std::function<void(Bytes&)> f, std::function<void(Bytes&)> g) {
        return [f, g](Bytes& b) {
            f(b);
            g(b);
        };
    };
    auto cut = [](size_t length) { return [length](Bytes& b) { b.resize(length); }; };
    // The rows fix these rules. Data below 128 bytes never matches. With two IDs, differing IDs
    // decide at once, and equal ones leave bytes 128 to 211 to compare, so a change at 200 counts
    // and one at 1000 does not. With one ID or none, the header is ignored and everything from
    // byte 128 on must agree, in length as well.
    const std::vector<CompareRow> rows = {
        {"same bytes", none, none, PDF_ICC_EQUAL},
        {"creation date differs, no IDs", none, setByte(30, 0x17), PDF_ICC_EQUAL},
        {"header flags differ, no IDs", none, setByte(44, 1), PDF_ICC_EQUAL},
        {"a tag byte differs, no IDs", none, setByte(1000, 0x55), PDF_ICC_DIFFERENT},
        {"last byte differs", none, [](Bytes& b) { b.back() ^= 1; }, PDF_ICC_DIFFERENT},
        {"lengths differ", none, [](Bytes& b) { b.push_back(0); }, PDF_ICC_DIFFERENT},
        {"equal IDs, tag data differs beyond 212", setId(7), both(setId(7), setByte(1000, 0x55)),
         PDF_ICC_EQUAL},
        {"equal IDs, tag table differs before 212", setId(7), both(setId(7), setByte(200, 0x55)),
         PDF_ICC_DIFFERENT},
        {"IDs differ", setId(7), setId(8), PDF_ICC_DIFFERENT},
        {"one ID only, same tags", setId(7), none, PDF_ICC_EQUAL},
        {"below 128 bytes", cut(100), cut(100), PDF_ICC_DIFFERENT},
        {"150 bytes, equal IDs", both(cut(150), setId(7)), both(cut(150), setId(7)), PDF_ICC_EQUAL},
        {"150 bytes, equal IDs, last byte differs", both(cut(150), setId(7)),
         both(cut(150), both(setId(7), setByte(149, 0xEE))), PDF_ICC_DIFFERENT},
        {"128 bytes, equal IDs", both(cut(128), setId(7)), both(cut(128), setId(7)), PDF_ICC_EQUAL},
        {"128 bytes, no IDs, headers differ", cut(128), both(cut(128), setByte(30, 1)),
         PDF_ICC_EQUAL},
    };
    for (const CompareRow& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes a = Predefined(PDF_ICC_SRGB), b = Predefined(PDF_ICC_SRGB);
        row.editA(a);
        row.editB(b);
        // Compared in both orders, since the verdict must not depend on which profile comes first.
        EXPECT_EQ(row.expected, PDF_ICC__Compare(ProfileObject(a), ProfileObject(b)));
        EXPECT_EQ(row.expected, PDF_ICC__Compare(ProfileObject(b), ProfileObject(a)));
    }
}

TEST_F(PdfIcc, CompareDecodesAndTreatsUnreadableAsDifferent) {
    Bytes srgb = Predefined(PDF_ICC_SRGB);
    PDF_Object_S* raw = ProfileObject(srgb);
    PDF_Object_S* flate = ProfileObject(Deflate(srgb), PDF_FILTER_FLATE);
    // The stored bytes differ completely, so equality here means that both sides were decoded
    // before the comparison.
    EXPECT_EQ(PDF_ICC_EQUAL, PDF_ICC__Compare(raw, flate));
    EXPECT_EQ(PDF_ICC_EQUAL, PDF_ICC__Compare_To_Predefined(flate, PDF_ICC_SRGB));
    EXPECT_EQ(PDF_ICC_DIFFERENT, PDF_ICC__Compare_To_Predefined(flate, PDF_ICC_GRAY));
    EXPECT_EQ(PDF_ICC_EQUAL, PDF_ICC__Compare_To_Predefined(ProfileObject(Predefined(PDF_ICC_GRAY)),
                                                            PDF_ICC_GRAY));
    // The stored bytes are identical, but one side names a filter that yields no profile data, and
    // a side that cannot be read never counts as equal.
    EXPECT_EQ(PDF_ICC_DIFFERENT, PDF_ICC__Compare(raw, ProfileObject(srgb, PDF_FILTER_DCT)));
    EXPECT_EQ(PDF_ICC_DIFFERENT, PDF_ICC__Compare(raw, Kept(Parsed("<</N 3>>"))));
    EXPECT_EQ(PDF_ICC_DIFFERENT, PDF_ICC__Compare(raw, nullptr));
    EXPECT_EQ(PDF_ICC_DIFFERENT, PDF_ICC__Compare(nullptr, raw));
    EXPECT_EQ(PDF_ICC_DIFFERENT, PDF_ICC__Compare_To_Predefined(nullptr, PDF_ICC_SRGB));
}

TEST_F(PdfIcc, CreateObjectRefusals) {
    Bytes gray = Predefined(PDF_ICC_GRAY);
    // A non-null marker that is never followed. It lets the checks below see that a refused call
    // sets the output to null.
    PDF_Object_S* out = reinterpret_cast<PDF_Object_S*>(&gray);
    size_t before = file->mainSection->count;
    // The component counts accepted are 1, 3 and 4. The value 2 lies between them, and 15 would be
    // possible in an ICC header but not here.
    for (uint32_t n : {0u, 2u, 5u, 15u}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(PDF_ERR_ICC_COMPONENTS,
                  PDF_ICC__Create_Object(&out, file, gray.data(), gray.size(), n, 0, nullptr,
                                         nullptr, 0));
        EXPECT_EQ(nullptr, out);
        // The marker is put back, so the next refusal has to clear the output by itself.
        out = reinterpret_cast<PDF_Object_S*>(&gray);
    }
    // These alternates are refused with an error, in contrast to 0 and 50, which the next test
    // shows to be accepted without writing an Alternate entry.
    for (int32_t alternate : {4, 10, 13, 21, -1}) {
        SCOPED_TRACE(alternate);
        EXPECT_EQ(PDF_ERR_ICC_ALTERNATE,
                  PDF_ICC__Create_Object(&out, file, gray.data(), gray.size(), 1, alternate,
                                         nullptr, nullptr, 0));
        EXPECT_EQ(nullptr, out);
    }
    // The output, the file and the profile bytes are each left out in turn, with the other
    // arguments valid.
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_ICC__Create_Object(nullptr, file, gray.data(), gray.size(), 1,
                                                       1, nullptr, nullptr, 0));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_ICC__Create_Object(&out, nullptr, gray.data(), gray.size(), 1,
                                                       1, nullptr, nullptr, 0));
    EXPECT_EQ(PDF_ERR_ARGUMENT,
              PDF_ICC__Create_Object(&out, file, nullptr, gray.size(), 1, 1, nullptr, nullptr, 0));
    // None of the refused calls may have added an object to the file.
    EXPECT_EQ(before, file->mainSection->count);
}

TEST_F(PdfIcc, CreateObjectWritesEntriesInOrder) {
    PDF_Object_S* metadata = Parsed("<</Type/Metadata/Subtype/XML/Length 0>>stream\n\nendstream");
    // The section takes over the metadata object here, so it is not entered in the fixture's list.
    ASSERT_STATUS_OK(PDF_Xref_Trailer__Add_Object(file->mainSection, file, metadata));
    // A fixed number makes the reference predictable as "9 0 R" in the expected texts.
    ASSERT_STATUS_OK(PDF_Object__Set_Number(metadata, 9));
    Bytes srgb = Predefined(PDF_ICC_SRGB);
    Bytes packed = Deflate(srgb);
    PDF_Filter_S flate = pdftest::Filter(PDF_FILTER_FLATE);
    // Arguments of one creation and the exact dictionary text it must produce. Compressed rows
    // pass the deflated data along with a Flate descriptor.
    struct Row {
        uint32_t n;
        int32_t alternate;
        PDF_Object_S* metadata;
        bool compressed;
        std::string dictionary;
    };
    const std::string length = std::to_string(srgb.size());
    const std::string packedLength = std::to_string(packed.size());
    // Entries come in the order N, Alternate, Metadata, Length, Filter, and Length counts the
    // stored bytes, so the packed row has the smaller compressed size. N is taken from the caller
    // and not checked against the profile: the same sRGB data is accepted with 1 and 4.
    const std::vector<Row> rows = {
        {3, PDF_CS_DEVICE_RGB, nullptr, false,
         "<</N 3/Alternate/DeviceRGB/Length " + length + ">>"},
        {3, 0, nullptr, false, "<</N 3/Length " + length + ">>"},
        {3, 50, nullptr, false, "<</N 3/Length " + length + ">>"},
        {1, PDF_CS_DEVICE_GRAY, metadata, false,
         "<</N 1/Alternate/DeviceGray/Metadata 9 0 R/Length " + length + ">>"},
        {4, PDF_CS_DEVICE_CMYK, metadata, true,
         "<</N 4/Alternate/DeviceCMYK/Metadata 9 0 R/Length " + packedLength +
             "/Filter/FlateDecode>>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dictionary);
        PDF_Object_S* out = nullptr;
        const Bytes& data = row.compressed ? packed : srgb;
        ASSERT_STATUS_OK(PDF_ICC__Create_Object(
            &out, file, data.data(), data.size(), row.n, row.alternate, row.metadata,
            row.compressed ? &flate : nullptr, row.compressed ? 1 : 0));
        ASSERT_NE(nullptr, out);
        EXPECT_EQ(PDF_OBJECT_STREAM, PDF_Object__Type(out));
        EXPECT_EQ(row.dictionary, DictionaryText(out));
        // Holds for the packed row as well, because the comparison decodes the stream first.
        EXPECT_EQ(PDF_ICC_EQUAL, PDF_ICC__Compare_To_Predefined(out, PDF_ICC_SRGB));
    }
}

TEST_F(PdfIcc, CreatingAnEqualProfileReusesTheObject) {
    Bytes srgb = Predefined(PDF_ICC_SRGB);
    Bytes gray = Predefined(PDF_ICC_GRAY);
    PDF_Object_S* metadata = Parsed("<</Type/Metadata/Subtype/XML/Length 0>>stream\n\nendstream");
    ASSERT_STATUS_OK(PDF_Xref_Trailer__Add_Object(file->mainSection, file, metadata));
    // Creates an unfiltered profile object and returns it, be it new or an earlier one; the tests
    // below tell the two apart by the pointer and the object count.
    auto create = [&](const Bytes& bytes, uint32_t n, int32_t alternate, PDF_Object_S* meta) {
        PDF_Object_S* out = nullptr;
        EXPECT_STATUS_OK(PDF_ICC__Create_Object(&out, file, bytes.data(), bytes.size(), n,
                                                alternate, meta, nullptr, 0));
        return out;
    };
    PDF_Object_S* first = create(srgb, 3, PDF_CS_DEVICE_RGB, metadata);
    // Both figures are taken after the first creation, so the repeated call has to leave them
    // exactly as they are.
    size_t count = file->mainSection->count;
    uint64_t live = allocator.live.size();
    EXPECT_EQ(first, create(srgb, 3, PDF_CS_DEVICE_RGB, metadata));
    EXPECT_EQ(count, file->mainSection->count);
    // Whatever the search for an equal object allocated must be released again.
    EXPECT_EQ(live, allocator.live.size());
    // The reused object already holds the reference to the metadata; the second call must not add
    // another.
    EXPECT_EQ(1u, PDF_Object__Num_Referencings(metadata));

    // Any difference in N, Alternate, Metadata or data makes a new object.
    PDF_Object_S* others[] = {
        create(srgb, 3, PDF_CS_DEVICE_RGB, nullptr), create(srgb, 3, 0, metadata),
        create(srgb, 4, PDF_CS_DEVICE_RGB, metadata), create(gray, 3, PDF_CS_DEVICE_RGB, metadata)};
    for (PDF_Object_S* other : others) EXPECT_NE(first, other);
    EXPECT_EQ(count + 4, file->mainSection->count);
    // An alternate of 50 writes no entry, just like 0, so this request equals the second object of
    // the list and returns it.
    EXPECT_EQ(others[1], create(srgb, 3, 50, metadata));
    EXPECT_EQ(count + 4, file->mainSection->count);
}

// Every allocation of a creation refused in turn: a refusal fails the call
// and leaves nothing behind; a run that absorbs one (a comparison that could
// not load, a filter name) still gives a whole object, which is then taken
// out again so every run starts from the same file.
TEST_F(PdfIcc, FailedCreationLeavesNothingBehind) {
    Bytes gray = Predefined(PDF_ICC_GRAY);
    PDF_Object_S* metadata = Parsed("<</Type/Metadata/Subtype/XML/Length 0>>stream\n\nendstream");
    ASSERT_STATUS_OK(PDF_Xref_Trailer__Add_Object(file->mainSection, file, metadata));
    PDF_Xref_Trailer_S* section = file->mainSection;
    // Each round refuses a later allocation than the one before: step 1 the first, step 2 the
    // second, and so on. The loop ends when a creation finishes without having reached the refused
    // one, which means that all of them had their turn.
    for (size_t step = 1;; ++step) {
        SCOPED_TRACE(step);
        // Stops the loop if creation never runs without reaching the refusal.
        ASSERT_LT(step, 200u);
        size_t count = section->count;
        size_t live = allocator.live.size();
        // The allocator counts calls over its whole life, so the step is added to the count so
        // far.
        allocator.failAt = allocator.calls + step;
        PDF_Object_S* out = nullptr;
        long status = PDF_ICC__Create_Object(&out, file, gray.data(), gray.size(), 1,
                                             PDF_CS_DEVICE_GRAY, metadata, nullptr, 0);
        // Read before the failure point is cleared, since the comparison needs both values.
        bool reached = allocator.calls >= allocator.failAt;
        // Turned off at once, so that writing the dictionary and deleting the object below can
        // allocate normally.
        allocator.failAt = 0;
        if (status != PDF_OK) {
            // A creation may fail for no other reason than the refused allocation.
            EXPECT_TRUE(reached);
            EXPECT_EQ(nullptr, out);
            EXPECT_EQ(count, section->count);
            EXPECT_EQ(live, allocator.live.size());
            // A half-made profile must also give back its reference to the metadata, or the count
            // would grow with each failed round.
            EXPECT_EQ(0u, PDF_Object__Num_Referencings(metadata));
            continue;
        }
        ASSERT_NE(nullptr, out);
        ASSERT_EQ(count + 1, section->count);
        ASSERT_EQ(out, section->objects[count]);
        // The metadata object was never given a number in this test, so its reference is written
        // as "0 0 R".
        EXPECT_EQ("<</N 1/Alternate/DeviceGray/Metadata 0 0 R/Length " +
                      std::to_string(gray.size()) + ">>",
                  DictionaryText(out));
        // Taken out of the section before the deletion, so the section keeps no pointer to a
        // deleted object; the profile is known to be in the last slot from the assertion above.
        --section->count;
        PDF_Object__Delete(&out, file, PDF_DELETE_RELEASE);
        // After the deletion the live allocations are back at the figure from the start of the
        // round, so the next step begins from the same state.
        EXPECT_EQ(live, allocator.live.size());
        if (!reached) break;
    }
}

}  // namespace
