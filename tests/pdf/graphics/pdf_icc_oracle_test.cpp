// ICC profiles against LittleCMS: the built-in profiles open there with the
// version, class, spaces and tags they promise; every profile of the
// icc-profiles-free package and every profile embedded in the corpus files
// gets from our header check what LittleCMS reads from it; and a profile
// object made here, used as an image's ICCBased colour space and written
// through the section writer, passes qpdf --check and comes back out of qpdf
// as the profile LittleCMS opens.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "graphics/pdf_icc.h"
#include "graphics/pdf_image_test_support.h"
#include "pdf_test_support.h"
#include "pdf_written_page.h"
#include "support/pdf_misc.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Owns one LittleCMS handle for a scope. The handle is null when LittleCMS refuses the bytes, so
// callers test it before asking anything about the profile. Copying is deleted because two owners
// would close the same handle twice.
struct Lcms {
    cmsHPROFILE profile = nullptr;
    Lcms(const unsigned char* bytes, uint64_t length) {
        // LittleCMS takes a 32-bit length, so a profile handed in here has to be shorter than 4
        // GB.
        profile = cmsOpenProfileFromMem(bytes, static_cast<cmsUInt32Number>(length));
    }
    explicit Lcms(const Bytes& bytes) : Lcms(bytes.data(), bytes.size()) {}
    ~Lcms() {
        // A refused profile leaves a null handle, which must not reach the close call.
        if (profile) cmsCloseProfile(profile);
    }
    Lcms(const Lcms&) = delete;
    Lcms& operator=(const Lcms&) = delete;
    // Needs an opened profile; the tests assert that before they call it. The buffer starts
    // zeroed, so a profile without a description gives an empty string, and a longer text is cut
    // to fit 256 characters with its terminator.
    std::string Description() const {
        char text[256] = {};
        cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
        return text;
    }
};

// Lab of an 8-bit colour through a profile, by LittleCMS.
cmsCIELab LabOf(cmsHPROFILE profile, cmsUInt32Number format, const unsigned char* colour) {
    // A null white point asks LittleCMS for D50, the white of the profile connection space, so
    // both sides of a comparison are measured against the same white.
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // The output is Lab in doubles, so no rounding of an encoded Lab value adds to the differences
    // that the tests measure.
    cmsHTRANSFORM transform =
        cmsCreateTransform(profile, format, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsCIELab out{};
    // Without a transform the result stays at Lab 0, 0, 0, and the Lab profile is still closed
    // below.
    if (transform) {
        cmsDoTransform(transform, colour, &out, 1);
        cmsDeleteTransform(transform);
    }
    cmsCloseProfile(lab);
    return out;
}

// What one built-in profile must show once LittleCMS has opened it. The version is in the header's
// own encoding, where 0x02100000 stands for 2.1 and 0x02200000 for 2.2; the tags are those that
// must be present, and others may be there too.
struct PredefinedRow {
    int32_t kind;
    cmsUInt32Number version;
    cmsColorSpaceSignature space;
    std::vector<cmsTagSignature> tags;
};

TEST(PdfIccLittleCms, PredefinedProfilesOpenWithTheirProperties) {
    const std::vector<PredefinedRow> rows = {
        {PDF_ICC_SRGB,
         0x02100000,
         cmsSigRgbData,
         {cmsSigProfileDescriptionTag, cmsSigMediaWhitePointTag, cmsSigRedColorantTag,
          cmsSigGreenColorantTag, cmsSigBlueColorantTag, cmsSigRedTRCTag, cmsSigGreenTRCTag,
          cmsSigBlueTRCTag}},
        {PDF_ICC_GRAY,
         0x02200000,
         cmsSigGrayData,
         {cmsSigProfileDescriptionTag, cmsSigMediaWhitePointTag, cmsSigGrayTRCTag,
          cmsSigCopyrightTag, cmsSigProfileDescriptionMLTag}},
    };
    for (const PredefinedRow& row : rows) {
        SCOPED_TRACE(row.kind);
        const unsigned char* bytes = nullptr;
        uint64_t length = 0;
        const char* description = nullptr;
        // The last two outputs are not wanted here and are passed as null, which the call accepts.
        ASSERT_STATUS_OK(
            PDF_ICC__Get_Predefined(row.kind, &bytes, &length, &description, nullptr, nullptr));
        Lcms icc(bytes, length);
        // An assertion, not an expectation, since the queries below would otherwise run on a null
        // handle.
        ASSERT_NE(nullptr, icc.profile);
        EXPECT_EQ(row.version, cmsGetEncodedICCversion(icc.profile));
        EXPECT_EQ(cmsSigDisplayClass, cmsGetDeviceClass(icc.profile));
        EXPECT_EQ(row.space, cmsGetColorSpace(icc.profile));
        EXPECT_EQ(cmsSigXYZData, cmsGetPCS(icc.profile));
        // One side is a C string and the other a std::string, so this compares the text and not
        // the pointers.
        EXPECT_EQ(description, icc.Description());
        for (cmsTagSignature tag : row.tags)
            EXPECT_TRUE(cmsIsTag(icc.profile, tag)) << std::hex << tag;
        // For gray data LittleCMS asks here for the gray curve tag alone, for RGB data for the
        // three colorants and three curves, so the call suits both rows.
        EXPECT_TRUE(cmsIsMatrixShaper(icc.profile));
    }
}

// The sRGB profile maps colours as LittleCMS's own sRGB does, and the gray
// one as a gamma 2.2 gray profile does.
TEST(PdfIccLittleCms, PredefinedProfilesMapColoursAsReferenceProfiles) {
    const unsigned char* bytes = nullptr;
    uint64_t length = 0;
    ASSERT_STATUS_OK(
        PDF_ICC__Get_Predefined(PDF_ICC_SRGB, &bytes, &length, nullptr, nullptr, nullptr));
    Lcms srgb(bytes, length);
    cmsHPROFILE reference = cmsCreate_sRGBProfile();
    // The three primaries, white, a middle gray, a dark colour and a mixed one, so that errors in
    // the matrix and errors in the curves both have a place to show.
    const unsigned char colours[][3] = {{255, 0, 0},     {0, 255, 0},     {0, 0, 255},
                                        {255, 255, 255}, {128, 128, 128}, {10, 20, 30},
                                        {200, 150, 40}};
    for (const auto& colour : colours) {
        cmsCIELab ours = LabOf(srgb.profile, TYPE_RGB_8, colour);
        cmsCIELab theirs = LabOf(reference, TYPE_RGB_8, colour);
        // The colour difference is a distance in Lab. Half a unit leaves room for rounding in the
        // stored matrix and curves, yet is less than an eye would normally notice.
        EXPECT_LT(cmsDeltaE(&ours, &theirs), 0.5)
            << int(colour[0]) << " " << int(colour[1]) << " " << int(colour[2]);
    }
    cmsCloseProfile(reference);

    // The same two variables now take the gray profile; the sRGB handle was opened from the
    // earlier bytes and is not used again.
    ASSERT_STATUS_OK(
        PDF_ICC__Get_Predefined(PDF_ICC_GRAY, &bytes, &length, nullptr, nullptr, nullptr));
    Lcms gray(bytes, length);
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    // The reference profile keeps its own copy of the curve, which is why the curve is freed
    // separately below.
    cmsHPROFILE referenceGray = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    // The loop variable is a single byte, so its address serves directly as a one-pixel
    // TYPE_GRAY_8 buffer.
    for (unsigned char level : {0, 40, 128, 200, 255}) {
        cmsCIELab ours = LabOf(gray.profile, TYPE_GRAY_8, &level);
        cmsCIELab theirs = LabOf(referenceGray, TYPE_GRAY_8, &level);
        // Lightness alone is compared, as a gray profile has one channel and the level shows in L.
        EXPECT_NEAR(theirs.L, ours.L, 0.2) << int(level);
    }
    cmsCloseProfile(referenceGray);
    cmsFreeToneCurve(gamma);
}

// Colour kind and components our header check must give for what LittleCMS
// read; false for a data space the check does not know.
bool Expected(cmsColorSpaceSignature space, int32_t* kind, uint32_t* components) {
    *components = cmsChannelsOf(space);
    // The component count has been stored before this point, so it is filled in even when the
    // switch ends in false; callers look at it after true only.
    switch (space) {
        case cmsSigGrayData:
            *kind = PDF_CS_DEVICE_GRAY;
            return true;
        case cmsSigRgbData:
            *kind = PDF_CS_DEVICE_RGB;
            return true;
        case cmsSigLabData:
            *kind = PDF_CS_LAB;
            return true;
        case cmsSigCmykData:
        // Four unnamed colorants count as CMYK, so a 4CLR profile gives the same kind and the same
        // four components as a CMYK one.
        case cmsSig4colorData:
            *kind = PDF_CS_DEVICE_CMYK;
            return true;
        // From here on the kind says no more than "other", and the component count tells the
        // spaces apart: 3 for YCbCr, 2 for 2CLR, 15 for FCLR.
        case cmsSigXYZData:
        case cmsSigLuvData:
        case cmsSigYCbCrData:
        case cmsSigYxyData:
        case cmsSigHsvData:
        case cmsSigHlsData:
        case cmsSigCmyData:
        case cmsSig2colorData:
        case cmsSig3colorData:
        case cmsSig5colorData:
        case cmsSig6colorData:
        case cmsSig7colorData:
        case cmsSig8colorData:
        case cmsSig9colorData:
        case cmsSig10colorData:
        case cmsSig11colorData:
        case cmsSig12colorData:
        case cmsSig13colorData:
        case cmsSig14colorData:
        case cmsSig15colorData:
            *kind = PDF_CS_OTHER;
            return true;
        // Signatures such as 1CLR or the MCH family land here. The caller then asks for no
        // particular verdict from the header check.
        default:
            return false;
    }
}

// Whether LittleCMS sees an input profile usable as plain curves or matrix.
int ExpectedRestricted(cmsHPROFILE profile) {
    // Both conditions must hold: a display profile, or an input profile that connects through Lab,
    // gives 0 whatever tags it has.
    if (cmsGetDeviceClass(profile) != cmsSigInputClass || cmsGetPCS(profile) != cmsSigXYZData)
        return 0;
    cmsColorSpaceSignature space = cmsGetColorSpace(profile);
    // Gray is settled here because it has one channel and would fail the three-channel test that
    // follows.
    if (space == cmsSigGrayData) return cmsIsTag(profile, cmsSigGrayTRCTag) ? 1 : 0;
    // The test goes by channel count, not by RGB: YCbCr input data with all six tags gives 1,
    // while CMYK with four channels and Lab give 0.
    if (cmsChannelsOf(space) != 3 || space == cmsSigLabData) return 0;
    for (cmsTagSignature tag : {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag,
                                cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag})
        if (!cmsIsTag(profile, tag)) return 0;
    // Reached when none of the six tags was missing.
    return 1;
}

// Wraps profile bytes read from disk in stream objects, so that the header check meets them as it
// would meet a profile inside a PDF.
class PdfIccOracle : public pdftest::PdfTest {
  protected:
    PDF_Object_S* ProfileObject(const Bytes& bytes) {
        // The parsed text gives an empty stream, and the profile bytes are put in afterwards,
        // which spares the parser binary data. The caller deletes the object.
        PDF_Object_S* object = Parsed("<</Length 0>>stream\n\nendstream");
        EXPECT_STATUS_OK(PDF_Stream__Set_Stream(static_cast<PDF_Stream_S*>(object->value->data),
                                                bytes.data(), bytes.size()));
        return object;
    }
};

// What a profile's header check must give, when LittleCMS opens it: 0 with
// its colour kind, components and restricted-input verdict. Returns whether
// LittleCMS opened it.
bool CheckAgainstLittleCms(PDF_Object_S* object, const Bytes& bytes) {
    // The starting values of -1 are no valid result, so an output that the check leaves untouched
    // fails the comparisons at the end.
    int restricted = -1;
    int32_t kind = -1;
    uint32_t components = 0;
    long status = PDF_ICC__Check_Profile(object, &restricted, &kind, &components);
    Lcms icc(bytes);
    int32_t expectedKind = 0;
    uint32_t expectedComponents = 0;
    // The connection space is read from an open profile only; a refused one gets a zero value, and
    // the test below then turns it away.
    cmsColorSpaceSignature pcs = icc.profile ? cmsGetPCS(icc.profile) : cmsColorSpaceSignature{};
    bool known =
        icc.profile && Expected(cmsGetColorSpace(icc.profile), &expectedKind, &expectedComponents);
    // A connection space other than XYZ or Lab, as a device link has, is treated like a profile
    // that LittleCMS did not open.
    if (!known || (pcs != cmsSigXYZData && pcs != cmsSigLabData)) {
        // LittleCMS looks at more than the header, so a profile it refuses may still pass our
        // check. Any error other than the profile error would mean that something else broke, such
        // as the stream handling.
        EXPECT_TRUE(status == 0 || status == PDF_ERR_ICC_PROFILE) << status;
        return false;
    }
    EXPECT_STATUS_OK(status);
    EXPECT_EQ(expectedKind, kind);
    EXPECT_EQ(expectedComponents, components);
    EXPECT_EQ(ExpectedRestricted(icc.profile), restricted);
    return true;
}

TEST_F(PdfIccOracle, FreeProfilesParseAsLittleCmsReadsThem) {
    const std::filesystem::path folder = "/usr/share/color/icc";
    // The folder belongs to an optional package, so a machine without it skips the test instead of
    // failing it.
    if (!std::filesystem::exists(folder)) GTEST_SKIP() << "icc-profiles-free not installed";
    int opened = 0, input = 0;
    std::map<cmsColorSpaceSignature, int> spaces;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::string extension = entry.path().extension().string();
        // Lowering the case first lets files named .ICC or .ICM take part as well.
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (!entry.is_regular_file() || (extension != ".icc" && extension != ".icm")) continue;
        SCOPED_TRACE(entry.path().string());
        Bytes bytes = paperon::test::readFile(entry.path());
        PDF_Object_S* object = ProfileObject(bytes);
        // Profiles that LittleCMS does not open, or whose spaces the expectation does not cover,
        // are checked inside the call but not counted.
        if (CheckAgainstLittleCms(object, bytes)) {
            ++opened;
            // The check closes its own handle before it returns, so the profile is opened again to
            // find out its data space.
            Lcms icc(bytes);
            ++spaces[cmsGetColorSpace(icc.profile)];
            if (cmsGetDeviceClass(icc.profile) == cmsSigInputClass) ++input;
        }
        // Each object goes before the next file is read, so the profiles do not pile up in memory.
        PDF_Object__Delete(&object, file, PDF_DELETE_RELEASE);
    }
    // A floor on the count keeps the test from passing when the folder holds next to nothing or
    // the extension filter matches nothing.
    EXPECT_GE(opened, 20);
    EXPECT_GE(spaces.size(), 3u) << "gray, RGB and CMYK profiles at least";
}

// Objects of an opened file whose decoded stream carries an ICC header.
std::vector<PDF_Object_S*> ProfileStreams(PDF_File_S* file) {
    std::vector<PDF_Object_S*> found;
    uint64_t count = PDF_Xref_Trailer__Number_Of_Objects(file->mainSection);
    // Object 0 heads the free list of a PDF and carries no data, so counting starts at 1. The
    // upper limit bounds the work for a file that announces a huge number of objects.
    for (uint64_t number = 1; number < count && number < 100000; ++number) {
        PDF_Object_S* object = PDF_Xref_Trailer__Get_Object(file->mainSection, number);
        auto* stream = static_cast<PDF_Stream_S*>(
            PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(object), PDF_DATA_STREAM));
        // An ICC profile stream must state its component count in N, so streams without it are
        // passed over before their data is asked for.
        if (!stream || !PDF_Stream__Get_Value(stream, "N")) continue;
        const unsigned char* data = PDF_Stream__Get_Buffer(stream);
        // The length is tested first because the signature lies in bytes 36 to 39 of the 128-byte
        // header; shorter data would be read past its end.
        if (data && stream->dataLength >= 128 && std::equal(data + 36, data + 40, "acsp"))
            found.push_back(object);
    }
    return found;
}

TEST(PdfIccCorpus, EmbeddedProfilesParseAsLittleCmsReadsThem) {
    std::vector<std::filesystem::path> files;
    for (const char* name : {"deterministic-id-in.pdf", "minimal-signed-restricted.pdf",
                             "minimal-signed-restrictions-removed.pdf"})
        files.push_back(paperon::test::testdata("pdf-corpus") / name);
    const std::filesystem::path pdfa = paperon::test::testdata("pdfa-corpus/PDF_A-2b/6.2 Graphics");
    for (const char* folder : {"6.2.3 Output intent", "6.2.4.2 ICCBased colour spaces",
                               "6.2.4.3 Uncalibrated -Device colour spaces"})
        for (const auto& entry : std::filesystem::directory_iterator(pdfa / folder))
            files.push_back(entry.path());
    // Directory iteration has no fixed order; sorting makes runs visit the files in the same
    // sequence.
    std::sort(files.begin(), files.end());
    int profiles = 0, opened = 0, equalPairs = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        auto bytes = paperon::test::readFile(path);
        ASSERT_FALSE(bytes.empty());
        pdftest::OpenedDocument document(pdftest::Text(bytes), 4);
        // A corpus file that does not open is passed over; the minimum counts at the end notice if
        // too many are lost that way.
        if (document.status != 0) continue;
        std::vector<PDF_Object_S*> found = ProfileStreams(document.File());
        for (PDF_Object_S* object : found) {
            auto* stream = static_cast<PDF_Stream_S*>(PDF_Object__Get_Data(object)->data);
            // LittleCMS gets the bytes that the stream holds once ProfileStreams has fetched its
            // buffer, the same ones in which the signature was found.
            Bytes data(stream->data, stream->data + stream->dataLength);
            ++profiles;
            if (CheckAgainstLittleCms(object, data)) ++opened;
            uint32_t components = 0;
            int32_t kind = 0;
            uint64_t metadataId = 0;
            long status = PDF_ICC__Properties(object, &components, &kind, &metadataId);
            uint32_t checked = 0;
            // The two calls must agree on refused profiles as well, so the status is compared and
            // not required to be zero. Null is accepted for the outputs that are not wanted.
            EXPECT_EQ(status, PDF_ICC__Check_Profile(object, nullptr, nullptr, &checked));
            EXPECT_EQ(checked, components);
            // Byte-identical profiles compare equal; so does each with itself.
            EXPECT_EQ(PDF_ICC_EQUAL, PDF_ICC__Compare(object, object));
            // The outer and inner loops cover the same list, so each matching pair is compared in
            // both orders.
            for (PDF_Object_S* other : found) {
                auto* otherStream = static_cast<PDF_Stream_S*>(PDF_Object__Get_Data(other)->data);
                // Equal length is required first, which also keeps std::equal inside the other
                // stream's buffer.
                if (other == object || otherStream->dataLength != data.size() ||
                    !std::equal(data.begin(), data.end(), otherStream->data))
                    continue;
                EXPECT_EQ(PDF_ICC_EQUAL, PDF_ICC__Compare(object, other));
                ++equalPairs;
            }
        }
    }
    // Minimum counts, so that a change which makes files fail to open, or profiles go unfound,
    // cannot leave this test passing with nothing checked.
    EXPECT_GE(profiles, 40);
    EXPECT_GE(opened, 30);
}

// A profile object made here as the ICCBased colour space of images on a page
// written through the section writer.
class PdfIccWritten : public pdftest::WrittenPageTest {
  protected:
    void SetUp() override {
        WrittenPageTest::SetUp();
        // A skip in SetUp keeps the test body from running, so the body may rely on both tools.
        if (!paperon::test::hasTool("qpdf") || !paperon::test::hasTool("pdfimages"))
            GTEST_SKIP() << "qpdf or pdfimages (poppler-utils) missing";
        // StartFile returns no status; this wrapper stops SetUp if an assertion inside it fails.
        ASSERT_NO_FATAL_FAILURE(
            StartFile("<</Type/Catalog/Pages 2 0 R>>",
                      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]/Resources<</XObject<<>>>>"
                      "/Contents 4 0 R>>"));
        // The page names its contents as object 4, so this stream has to be registered before the
        // test makes any other object.
        content = NewStreamObject(PDF_OBJECT_STREAM);
    }
    PDF_Object_S* NewStreamObject(int32_t kind) {
        PDF_Object_S* object = Parsed("<</Length 0>>stream\n\nendstream");
        object->kind = kind;
        Register(object);
        return object;
    }
    // Enters the image in the page's resources and adds its drawing operators to the pending
    // content text. Images are 40 units wide and 50 apart: slots 0 to 3 start at 10, 60, 110 and
    // 160, so the fourth ends at 200, exactly the page width.
    void PaintImage(PDF_Object_S* image, int slot) {
        std::string name = "Im" + std::to_string(slot);
        ASSERT_STATUS_OK(
            PDF_Dictionary__Add_Reference(PageResources("XObject"), file, name.c_str(), image));
        contentText +=
            "q 40 0 0 40 " + std::to_string(10 + 50 * slot) + " 30 cm /" + name + " Do Q\n";
    }
    // To be called once all images are painted, because the collected operators enter the content
    // stream here and a later PaintImage would not reach the written file.
    std::string WriteFile() {
        auto* stream = static_cast<PDF_Stream_S*>(content->value->data);
        EXPECT_STATUS_OK(PDF_Stream__Set_Stream(
            stream, reinterpret_cast<const unsigned char*>(contentText.data()),
            contentText.size()));
        return WriteSection(true);
    }

    PDF_Object_S* content = nullptr;
    // Drawing operators gathered by PaintImage until WriteFile stores them.
    std::string contentText;
    paperon::test::ScopedTempDir dir;
};

TEST_F(PdfIccWritten, IccBasedImagesPassQpdfAndCarryTheProfile) {
    // One profile to embed. An alternate of 0 asks for no Alternate entry, so the two rows cover a
    // profile object with the entry and one without it.
    struct Row {
        int32_t kind;
        int32_t alternate;
        int components;
    };
    const Row rows[] = {{PDF_ICC_SRGB, PDF_CS_DEVICE_RGB, 3}, {PDF_ICC_GRAY, 0, 1}};
    std::vector<PDF_Object_S*> profiles;
    int slot = 0;
    for (const Row& row : rows) {
        const unsigned char* bytes = nullptr;
        uint64_t length = 0;
        ASSERT_STATUS_OK(
            PDF_ICC__Get_Predefined(row.kind, &bytes, &length, nullptr, nullptr, nullptr));
        PDF_Object_S* profile = nullptr;
        ASSERT_STATUS_OK(PDF_ICC__Create_Object(&profile, file, bytes, length,
                                                static_cast<uint32_t>(row.components),
                                                row.alternate, nullptr, nullptr, 0));
        // The same arguments a second time must give back the first object, so the file carries
        // one copy of each profile.
        PDF_Object_S* again = nullptr;
        ASSERT_STATUS_OK(PDF_ICC__Create_Object(&again, file, bytes, length,
                                                static_cast<uint32_t>(row.components),
                                                row.alternate, nullptr, nullptr, 0));
        EXPECT_EQ(profile, again);
        // Made objects wait in the section's list; numbering them is the
        // writer's step, done here by moving the profile into the table.
        PDF_Xref_Trailer_S* section = file->mainSection;
        // The removal below takes off the last slot, so the profile has to be the one in it.
        ASSERT_EQ(profile, section->objects[section->count - 1]);
        --section->count;
        Register(profile);
        profiles.push_back(profile);
        // Two images share the profile object.
        for (int copy = 0; copy < 2; ++copy) {
            PDF_Object_S* image = NewStreamObject(PDF_OBJECT_IMAGE);
            auto record = pdftest::Record(4, 4, 8, PDF_CS_ICC_BASED);
            record.colorSpaceObjectId = PDF_Object__ID(profile);
            // The record describes 4 by 4 pixels of 8 bits, so 16 samples for each component: 48
            // bytes for the RGB profile and 16 for the gray one.
            std::string samples(16 * static_cast<size_t>(row.components), '\x80');
            ASSERT_STATUS_OK(PDF_Image__Set_Stream(
                image, file, &record, reinterpret_cast<const unsigned char*>(samples.data()),
                samples.size(), nullptr, 0));
            PaintImage(image, slot++);
        }
    }
    std::string pdf = WriteFile();
    std::string path = dir.file("icc.pdf");
    paperon::test::writeFile(path, pdftest::Bytes(pdf));
    // qpdf ends with 0 when it has neither errors nor warnings to report; warnings alone already
    // give another code.
    auto check = paperon::test::runCommand("qpdf --check '" + path + "'");
    EXPECT_EQ(0, check.exitCode) << check.output;
    EXPECT_NE(std::string::npos, check.output.find("No syntax or stream encoding errors"))
        << check.output;

    auto listed = paperon::test::runCommand("pdfimages -list '" + path + "'");
    ASSERT_EQ(0, listed.exitCode) << listed.output;
    // pdfimages prints two heading lines and then one line for each image, so the 4 images give 6
    // line ends, less 2.
    EXPECT_EQ(4, std::count(listed.output.begin(), listed.output.end(), '\n') - 2) << listed.output;
    // The colour column reads icc when the image really uses the profile; the number after it is
    // the component count, here for the sRGB images and next for the gray ones.
    EXPECT_NE(std::string::npos, listed.output.find("icc     3")) << listed.output;
    EXPECT_NE(std::string::npos, listed.output.find("icc     1")) << listed.output;

    for (size_t i = 0; i < profiles.size(); ++i) {
        SCOPED_TRACE(i);
        uint64_t number = PDF_Object__Number(profiles[i]);
        // Number 0 would mean that the profile never received a place in the written file, and
        // qpdf could not be asked for it.
        ASSERT_NE(0u, number);
        std::string out = dir.file("profile" + std::to_string(i) + ".icc");
        // The stream comes out with its filters undone. It goes to a file of its own because it is
        // binary and has to be compared byte by byte.
        auto shown =
            paperon::test::runCommand("qpdf --show-object=" + std::to_string(number) +
                                      " --filtered-stream-data '" + path + "' > '" + out + "'");
        ASSERT_EQ(0, shown.exitCode) << shown.output;
        const unsigned char* bytes = nullptr;
        uint64_t length = 0;
        const char* description = nullptr;
        // Profiles were collected in row order, so the same index finds the kind each one was made
        // from.
        ASSERT_STATUS_OK(
            PDF_ICC__Get_Predefined(rows[i].kind, &bytes, &length, &description, nullptr, nullptr));
        Bytes extracted = paperon::test::readFile(out);
        EXPECT_EQ(Bytes(bytes, bytes + length), extracted);
        Lcms icc(extracted);
        ASSERT_NE(nullptr, icc.profile);
        EXPECT_EQ(description, icc.Description());
    }
}

}  // namespace
