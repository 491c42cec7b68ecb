// PDF/A check of colour spaces and ICC profile streams: for tables of small
// broken values, the status, the findings (text, code, severity), the colour
// code and component count, the device marks of Indexed bases, and the repairs
// of an ICC stream's N and Alternate with and without their fix bits. The
// profiles are the library's own two predefined ones and damaged copies.
#include "pdfa/pdf_pdfa_colour.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "graphics/pdf_icc.h"
#include "graphics/pdf_image_test_support.h"
#include "pdf_test_support.h"
#include "pdfa/pdf_pdfa_icc.h"
#include "test_support.h"

namespace pdf_pdfa_colour_test {

namespace {

using pdftest::ImageDocument;
using pdftest::Message;
using pdftest::StreamText;

// Both are long so they can stand in a Message's severity in the tables. A finding carries E when
// the fault stays, and W when a fix bit let the check repair it.
constexpr long W = PDF_SEVERITY_WARNING;
constexpr long E = PDF_SEVERITY_ERROR;
// The conformance value decides the number range: a WhitePoint of 40000 fails under kLevel1 and
// passes under kLevel2 in the CalGray rows.
constexpr long kLevel1 = 1, kLevel2 = 5;
// Fix bits, combined by OR in a row's fix field. As the ICC rows show, kCorrupted lets N be
// rewritten, kUndefined lets an unknown key be dropped, and kInvalid lets an unfit Alternate be
// dropped. One bit does not stand in for another: Foo under kInvalid alone is still an error.
constexpr uint16_t kCorrupted = 0x02, kUndefined = 0x20, kInvalid = 0x40;

// Handed to the colour space check as the label of the owning dictionary, so it comes back inside
// the expected findings.
const std::string kImage = "Image Dictionary";
// Not handed in by the tests: the ICC check puts this label into its findings itself, so the text
// must match the library's letter for letter.
const std::string kIcc = "ICC profile stream dictionary";

// The profile with a size field one byte beyond its data.
std::string Oversized(std::string profile) {
    // The parameter is a copy, so the caller's profile keeps its true size. The string must hold
    // at least four bytes, as the loop below writes to indexes 0 to 3.
    uint32_t size = static_cast<uint32_t>(profile.size() + 1);
    // Writes the size big-endian, highest byte first, as ICC headers store numbers. With 3144
    // bytes of data the size is 3145, or 0x00000C49, so the bytes become 00 00 0C 49.
    for (int i = 0; i < 4; ++i) profile[i] = static_cast<char>(size >> (24 - 8 * i));
    return profile;
}

// A dictionary's text without its Length: the profile check stores the
// decoded data, which the writer codes anew.
std::string WithoutLength(const std::string& text) {
    // Works on a copy and cuts out the key together with its number: "<</N 3/Length 3144>>"
    // becomes "<</N 3>>". Text without the key is returned unchanged.
    std::string out = text;
    size_t at = out.find("/Length ");
    if (at == std::string::npos) return out;
    // Skips the eight characters of "/Length " and then the digits. If the digits run to the end
    // of the text, end is npos and the erase below removes everything from the key on.
    size_t end = out.find_first_not_of("0123456789", at + 8);
    return out.erase(at, end - at);
}

// Flattens the findings into one line each, so that a single string comparison covers their
// number, order, text, code and severity, and a failure prints both lists readably. No findings
// give an empty string.
std::string Shown(const std::vector<Message>& messages) {
    std::string text;
    for (const auto& m : messages)
        text += m.text + " | " + std::to_string(m.code) + " | " + std::to_string(m.severity) + "\n";
    return text;
}

// Kind 0 gives the profile the tests pair with N 3, kind 1 the one paired with N 1.
std::string Profile(int32_t kind) {
    const unsigned char* bytes = nullptr;
    uint64_t length = 0;
    EXPECT_EQ(0, PDF_ICC__Get_Predefined(kind, &bytes, &length, nullptr, nullptr, nullptr));
    // The length is passed explicitly because profile data contains zero bytes, at which a plain C
    // string would end. The result is a copy that the tests may damage freely.
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

// Objects 5 to 9 of the colour tests: an sRGB and a gray profile stream, a
// dictionary, a CalRGB array and a profile whose Alternate names itself.
std::map<uint64_t, std::string> ColourObjects() {
    // The rows name these objects by number, as in "5 0 R", so renumbering one means changing the
    // rows too. Object 7 has an N but no stream, which makes it a valid reference to the wrong
    // type. Object 9 leads back to itself, so following its Alternate would never end without a
    // depth limit.
    return {{5, StreamText("/N 3", Profile(0))},
            {6, StreamText("/N 1", Profile(1))},
            {7, "<</N 3>>"},
            {8, "[/CalRGB<</WhitePoint[0.9505 1 1.089]>>]"},
            {9, StreamText("/N 3/Alternate[/ICCBased 9 0 R]", Profile(0))}};
}

// What one call of the colour space check left behind, gathered so that the test can compare it
// after the value has been deleted.
struct Outcome {
    long status;
    std::vector<Message> messages;
    int32_t code;
    uint32_t components;
    // The context's flags after the call. The check reports its device marks in the same field
    // that carries the fix bits in.
    uint16_t flags;
};

// Parses the written value, runs the check on it and returns the results. The document's bytes are
// swapped out only while the value is parsed, so one document can serve many calls.
Outcome CheckColour(ImageDocument& document, const std::string& written, long conformance,
                    uint16_t fix = 0) {
    pdftest::ByteSource& input = document.input;
    // The value is read from its text in the document's file, so references resolve.
    std::string saved = pdftest::Text(input.bytes);
    // From here until the bytes are restored, the input holds only the value's text, which is why
    // the read below starts at offset 0.
    input.bytes = pdftest::Bytes(written);
    PDF_Read_Data_S* source = nullptr;
    EXPECT_EQ(0, PDF_Read_Data_New(&source, document.File()->memory, pdftest::ReadBytes, &input,
                                   nullptr));
    PDF_Data_Object_S* value = nullptr;
    // Success is a result above 0 here, unlike the neighbouring calls, which return 0. The failure
    // output adds the text that could not be read.
    EXPECT_GT(PDF_Data_Object__New_Read(&value, document.File(), source, 0), 0) << written;
    // The file's own bytes must be back before the check runs, because a reference such as "5 0 R"
    // is followed only then and would otherwise be looked up in the short text.
    input.bytes = pdftest::Bytes(saved);
    // Drops whatever opening the document, parsing or an earlier row logged, so that the outcome
    // holds this check's findings alone.
    document.log.messages.clear();
    PDF_PdfA_Context_S context{conformance, fix};
    // Zeroed first, so code and components read as 0 if the check returns without setting them.
    Outcome outcome{};
    outcome.status = PDF_Image__PdfA_Validate_And_Fix__ColorSpace(
        value, "ColorSpace", kImage.c_str(), document.File(), &context, &outcome.code,
        &outcome.components);
    outcome.messages = document.log.messages;
    outcome.flags = context.fixFlags;
    // The value still belongs to this function after the check. It is released before the source
    // it was read from.
    EXPECT_EQ(0, PDF_Data_Object__Delete(&value, document.File(), PDF_DELETE_RELEASE));
    EXPECT_EQ(0, PDF_Read_Data_Delete(&source, document.File()->memory));
    return outcome;
}

// Builds the finding for a fault at a named key, as an error with code -135. Faults at an array
// position are worded differently ("Entry 1 of ..."), so the rows spell those out.
Message CorruptedIn(const std::string& label, const std::string& key, const std::string& detail) {
    return {label + " entry '" + key + "' is corrupted: " + detail, -135, E};
}

// Each row is one value checked with no fix bits. The status and the code of the finding are
// compared separately because they can differ: the value 7 returns -78 but logs -135, and
// DeviceCMYK returns -134 but logs -142.
TEST(PdfaColourTest, ColourSpaces) {
    const struct {
        std::string value;
        long conformance;
        long status;
        std::vector<Message> messages;
        // The code names the family: 1 DeviceGray, 2 DeviceRGB, 10 CalGray, 11 CalRGB, 12 Lab, 13
        // ICCBased and 20 Indexed. Failing rows expect 0, even where an Indexed base had already
        // been accepted.
        int32_t code;
        // For an Indexed space this is the count of its base: 3 over DeviceRGB, though a pixel
        // holds one index.
        uint32_t components;
        // 0x4000 marks a DeviceGray base and 0x2000 a DeviceRGB base. The mark is set once the
        // base is accepted, so it remains when hival or lookup then fails. It is absent when the
        // array has too few parameters, when the base is ICCBased, and when a device space is used
        // directly.
        uint16_t marks;
    } rows[] = {
        {"/DeviceGray", kLevel1, 0, {}, 1, 1, 0},
        {"/DeviceRGB", kLevel1, 0, {}, 2, 3, 0},
        {"[/DeviceRGB]", kLevel1, 0, {}, 2, 3, 0},
        {"/DeviceCMYK",
         kLevel2,
         -134,
         {{"Unsupported entry 'ColorSpace' found in Image Dictionary: Colorspace DeviceCMYK not "
           "supported for conversion.",
           -142, E}},
         0,
         4,
         0},
        {"/Pattern",
         kLevel2,
         -134,
         {{"Image Dictionary entry 'ColorSpace' is illegal: Unrecognized colorspace.", -134, E}},
         0,
         0,
         0},
        {"[/Separation/Black/DeviceGray 5 0 R]",
         kLevel2,
         -134,
         {{"Image Dictionary entry 'ColorSpace' is illegal: Unrecognized colorspace.", -134, E}},
         0,
         0,
         0},
        {"7",
         kLevel2,
         -78,
         {CorruptedIn(kImage, "ColorSpace", "Must have name or array type value.")},
         0,
         0,
         0},
        {"[7]",
         kLevel2,
         -135,
         {{"Entry 1 of ColorSpace Array is corrupted: Entry must have name type value.", -135, E}},
         0,
         0,
         0},
        {"[]",
         kLevel2,
         -135,
         {{"Entry 1 of ColorSpace Array is corrupted: Entry must have name type value.", -135, E}},
         0,
         0,
         0},
        // CIE spaces.
        {"8 0 R", kLevel1, 0, {}, 11, 3, 0},
        {"[/CalGray<</WhitePoint[0.9505 1 1.089]/Gamma 2.2/BlackPoint[0 0 0]>>]",
         kLevel1,
         0,
         {},
         10,
         1,
         0},
        {"[/Lab<</WhitePoint[0.9505 1 1.089]/Range[-100 100 -100 100]>>]",
         kLevel2,
         0,
         {},
         12,
         3,
         0},
        {"[/CalGray]",
         kLevel2,
         -135,
         {CorruptedIn(kImage, "ColorSpace",
                      "CIE Colorspace CalGrey requires a parameter "
                      "dictionary.")},
         0,
         0,
         0},
        {"[/Lab 5]",
         kLevel2,
         -135,
         {{"Entry 2 of ColorSpace Array is corrupted: Entry must have dictionary type value.", -135,
           E},
          CorruptedIn(kImage, "ColorSpace", "CIE Colorspace Lab requires a parameter dictionary.")},
         0,
         0,
         0},
        {"/CalRGB",
         kLevel2,
         -135,
         {CorruptedIn(kImage, "ColorSpace",
                      "CIE Colorspace CalRGB requires a parameter dictionary.")},
         0,
         0,
         0},
        {"[/CalRGB<</WhitePoint[0.9505 1.1 1.089]>>]",
         kLevel2,
         -135,
         {CorruptedIn("CalRGB", "WhitePoint", "Yw must be equal to 1.0.")},
         0,
         0,
         0},
        {"[/CalGray<</WhitePoint[-0.1 1 -1]>>]",
         kLevel2,
         -135,
         {CorruptedIn("CalGray", "WhitePoint", "only positive numbers are allowed.")},
         0,
         0,
         0},
        {"[/CalGray<</WhitePoint[0.9 1]>>]",
         kLevel2,
         -135,
         {CorruptedIn("CalGray", "WhitePoint", "Invalid number of elements in array.")},
         0,
         0,
         0},
        {"[/CalGray<</WhitePoint 1>>]",
         kLevel2,
         -135,
         {CorruptedIn("CalGray", "WhitePoint", "Entry must have array type value.")},
         0,
         0,
         0},
        // PDF/A-1 numbers stay within 32767.
        {"[/CalGray<</WhitePoint[40000 1 1]>>]",
         kLevel1,
         -135,
         {{"Entry 1 of CalGray is corrupted: Entry must have valid number type value.", -135, E}},
         0,
         0,
         0},
        {"[/CalGray<</WhitePoint[40000 1 1]>>]", kLevel2, 0, {}, 10, 1, 0},
        {"[/CalGray<</WhitePoint[1 1 1]/BlackPoint[0 -1 0]>>]",
         kLevel2,
         -135,
         {CorruptedIn("CalGray", "BlackPoint", "only positive numbers are allowed.")},
         0,
         0,
         0},
        {"[/CalGray<</WhitePoint[1 1 1]/Gamma -2>>]",
         kLevel2,
         -135,
         {CorruptedIn("CalGray", "Gamma", "only positive numbers are allowed.")},
         0,
         0,
         0},
        {"[/CalRGB<</WhitePoint[1 1 1]/Gamma[1 1 -1]>>]",
         kLevel2,
         -135,
         {CorruptedIn("CalRGB", "Gamma", "only positive numbers are allowed.")},
         0,
         0,
         0},
        {"[/CalRGB<</WhitePoint[1 1 1]/Matrix[1 0 0 0 1 0 0 0]>>]",
         kLevel2,
         -135,
         {CorruptedIn("CalRGB", "Matrix", "Invalid number of elements in array.")},
         0,
         0,
         0},
        {"[/Lab<</WhitePoint[1 1 1]/Range[0 -1 0 1]>>]",
         kLevel2,
         -135,
         {CorruptedIn("Lab", "Range", "Min value is greater than max value.")},
         0,
         0,
         0},
        // Keys of another CIE family are unknown here, with no repair.
        {"[/Lab<</WhitePoint[1 1 1]/Gamma 1>>]",
         kLevel2,
         -133,
         {{"Unsupported entry 'Gamma' found in Lab.", -133, E}},
         0,
         0,
         0},
        {"[/CalGray<</WhitePoint[1 1 1]/Matrix[1 0 0 0 1 0 0 0 1]>>]",
         kLevel2,
         -133,
         {{"Unsupported entry 'Matrix' found in CalGray.", -133, E}},
         0,
         0,
         0},
        {"[/CalGray<</Gamma 1>>]",
         kLevel2,
         -136,
         {{"CalGray entry 'WhitePoint' is missing: required CIE Colorspace parameter.", -136, E}},
         0,
         0,
         0},
        // ICC-based spaces.
        {"[/ICCBased 5 0 R]", kLevel2, 0, {}, 13, 3, 0},
        {"[/ICCBased 6 0 R]", kLevel2, 0, {}, 13, 1, 0},
        {"[/ICCBased 7 0 R]",
         kLevel2,
         -135,
         {{"Entry 2 of ColorSpace Array is corrupted: Entry must have stream type value.", -135, E},
          CorruptedIn(kImage, "ColorSpace",
                      "Colorspace ICCBased requires a single indirect parameter refering to an "
                      "ICC stream.")},
         0,
         0,
         0},
        {"[/ICCBased<</N 3>>]",
         kLevel2,
         -135,
         {{"Entry 2 of ColorSpace Array is corrupted: Entry must have indirect value.", -135, E},
          CorruptedIn(kImage, "ColorSpace",
                      "Colorspace ICCBased requires a single indirect parameter refering to an "
                      "ICC stream.")},
         0,
         0,
         0},
        {"[/ICCBased 5 0 R 6 0 R]",
         kLevel2,
         -135,
         {CorruptedIn(kImage, "ColorSpace",
                      "Colorspace ICCBased requires a single indirect parameter refering to an "
                      "ICC stream.")},
         0,
         0,
         0},
        // A profile whose Alternate names itself stops at the nesting bound.
        {"[/ICCBased 9 0 R]",
         kLevel2,
         -135,
         {CorruptedIn(kIcc, "Alternate", "Colour spaces nested too deep.")},
         0,
         0,
         0},
        // Indexed spaces mark their device bases.
        {"[/Indexed/DeviceGray 1<00ff>]", kLevel2, 0, {}, 20, 1, 0x4000},
        {"[/Indexed/DeviceRGB 0(abc)]", kLevel1, 0, {}, 20, 3, 0x2000},
        {"[/Indexed[/ICCBased 5 0 R]255 5 0 R]", kLevel2, 0, {}, 20, 3, 0},
        {"[/Indexed/DeviceRGB 256<00>]",
         kLevel2,
         -135,
         {{"Entry hival of ColorSpace Array is corrupted: Hival parameter of indexed color space "
           "must be a integer between 0 and 255.",
           -135, E}},
         0,
         0,
         0x2000},
        {"[/Indexed/DeviceGray 1.5<00>]",
         kLevel2,
         -135,
         {{"Entry hival of ColorSpace Array is corrupted: Hival parameter of indexed color space "
           "must be a integer between 0 and 255.",
           -135, E}},
         0,
         0,
         0x4000},
        {"[/Indexed/DeviceGray 1 7]",
         kLevel2,
         -135,
         {{"Entry lookup of ColorSpace Array is corrupted: Lookup parameter of indexed color "
           "space must be a binary string or a stream.",
           -135, E}},
         0,
         0,
         0x4000},
        {"[/Indexed/DeviceGray 1]",
         kLevel2,
         -135,
         {CorruptedIn(kImage, "ColorSpace",
                      "Colorspace Indexed requires three parameters 'base', 'hival' and "
                      "'lookup'.")},
         0,
         0,
         0},
        {"[/Indexed/DeviceCMYK 1<00>]",
         kLevel2,
         -134,
         {{"Unsupported entry 'base' found in ColorSpace Array: Colorspace DeviceCMYK not "
           "supported for conversion.",
           -142, E}},
         0,
         0,
         0},
    };
    // Shared by all rows, which works because no row sets a fix bit and so none asks for a repair
    // of the objects.
    ImageDocument document(ColourObjects());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        // The fix argument keeps its default of 0, so any bit found in the returned flags was set
        // by the check itself.
        Outcome outcome = CheckColour(document, row.value, row.conformance);
        EXPECT_EQ(row.status, outcome.status);
        EXPECT_EQ(Shown(row.messages), Shown(outcome.messages));
        EXPECT_EQ(row.code, outcome.code);
        // After a failure the count is compared only where the row lists 4: plain DeviceCMYK is
        // refused but still reports its four components. The 0 in other failing rows is not
        // compared.
        if (row.status == 0 || row.components == 4) {
            EXPECT_EQ(row.components, outcome.components);
        }
        EXPECT_EQ(row.marks, outcome.flags);
    }
}

// Calls the CIE dictionary check directly, to reach a family code and a null dictionary that the
// table above does not pass to it.
TEST(PdfaColourTest, CieDictionaryCodeAndArguments) {
    ImageDocument document(ColourObjects());
    PDF_PdfA_Context_S context{kLevel2, 0};
    PDF_Dictionary_S* dictionary = nullptr;
    // An ASSERT rather than an EXPECT, since the calls below need the dictionary.
    ASSERT_EQ(0, PDF_Dictionary__New(&dictionary, document.File()));
    // Code 13 is ICCBased, which is not a CIE family. The dictionary is also empty, so getting -28
    // instead of -136 shows that the code is refused before the missing WhitePoint is noticed.
    EXPECT_EQ(-28, PdfAColourCieDictionary(dictionary, 13, document.File()->message, &context));
    // Lab is a valid family, so the same empty dictionary now fails for its missing WhitePoint.
    EXPECT_EQ(-136, PdfAColourCieDictionary(dictionary, 12, document.File()->message, &context));
    EXPECT_EQ(-500, PdfAColourCieDictionary(nullptr, 12, document.File()->message, &context));
    // The checks do not take over the dictionary, so the test still has to release it.
    EXPECT_EQ(0, PDF_Dictionary__Delete(&dictionary, document.File(), PDF_DELETE_RELEASE));
    int32_t code = 0;
    uint32_t components = 0;
    // The outputs and the context are valid here, so the null value alone causes the -500.
    EXPECT_EQ(-500, PDF_Image__PdfA_Validate_And_Fix__ColorSpace(
                        nullptr, "ColorSpace", "x", document.File(), &context, &code, &components));
}

// ICC profile streams: object 3 holds the profile under test.
TEST(PdfaColourTest, IccProfileStreams) {
    const std::string rgb = Profile(0), gray = Profile(1);
    // The same text appears with either severity: E when the needed fix bit is missing and the
    // check fails, W when the bit is set and a repair follows.
    auto corrupted = [](const std::string& key, const std::string& detail, long severity) {
        return Message{kIcc + " entry '" + key + "' is corrupted: " + detail, -135, severity};
    };
    // Findings are compared letter for letter, so a change to the library's wording has to be made
    // in these texts as well.
    const std::string kMismatch =
        "Value does not match the number of components in the ICC profile.";
    const std::string kAlternate =
        "Alternate colorspace is Pattern colorspace or the number of components for that "
        "colorspace does not path the number in the ICC profile.";
    // Logged after the mismatch warning, so a repaired N leaves two findings. The code -137 also
    // serves as the status when such a mismatch is left unrepaired.
    const Message kFixedN{kIcc +
                              " entry 'N' was fixed: Value was set to the number of components "
                              "in then ICC profile.",
                          -137, W};
    const struct {
        // The stream dictionary's entries without Length. The expected text below adds one for
        // rows whose dictionary stays unchanged.
        std::string entries;
        std::string profile;
        // 0x1fff sets the thirteen lowest bits, which include all three fix bits above but neither
        // device mark. A row that still fails with it shows a fault that has no repair, such as N
        // 2 or a missing N.
        uint16_t fix;
        long status;
        std::vector<Message> messages;
        // The count found in the profile, not the one the dictionary claimed: gray data under N 3
        // ends with 1 once repaired.
        uint32_t components;
        // The order of keys counts in the comparison: a repaired N moves behind Alternate. A
        // repair also stays when the check fails later, as in the row where N becomes 1 but the
        // Alternate is still refused.
        std::string after;  // empty: unchanged
    } rows[] = {
        {"/N 3/Alternate/DeviceRGB", rgb, 0, 0, {}, 3, ""},
        {"/N 1", gray, 0, 0, {}, 1, ""},
        {"/N 3", gray, 0, -137, {corrupted("N", kMismatch, E)}, 0, ""},
        // N repaired under 0x02; the Alternate then no longer fits and needs 0x40.
        {"/N 3/Alternate/DeviceRGB",
         gray,
         kCorrupted,
         -137,
         {corrupted("N", kMismatch, W), kFixedN, corrupted("Alternate", kAlternate, E)},
         0,
         "/Alternate/DeviceRGB/Length 1200/N 1"},
        {"/N 3/Alternate/DeviceRGB",
         gray,
         kCorrupted | kInvalid,
         0,
         {corrupted("N", kMismatch, W),
          kFixedN,
          corrupted("Alternate", kAlternate, W),
          {kIcc + " entry 'Alternate' will be removed.", -137, W}},
         1,
         "/Length 1200/N 1"},
        {"/N 3/Alternate/DeviceGray", rgb, 0, -137, {corrupted("Alternate", kAlternate, E)}, 0, ""},
        {"/N 3/Alternate/DeviceCMYK",
         rgb,
         0x1fff,
         -134,
         {{"Unsupported entry 'Alternate' found in ICC profile stream dictionary: Colorspace "
           "DeviceCMYK not supported for conversion.",
           -142, E}},
         0,
         ""},
        {"/N 2", rgb, 0x1fff, -82, {corrupted("N", "Value must be 1, 3 or 4.", E)}, 0, ""},
        {"/N 3.5",
         rgb,
         0x1fff,
         -82,
         {corrupted("N", "Entry must have valid integer type value.", E)},
         0,
         ""},
        {"/Alternate/DeviceRGB",
         rgb,
         0x1fff,
         -136,
         {{kIcc + " entry 'N' is missing: The number of components is required.", -136, E}},
         0,
         ""},
        {"/N 3/Foo 1",
         rgb,
         kUndefined,
         0,
         {{"Unsupported entry 'Foo' found in " + kIcc + ".", -133, W},
          {kIcc + " entry 'Foo' will be removed.", -133, W}},
         3,
         "/N 3/Length 3144"},
        {"/N 3/Foo 1",
         rgb,
         kInvalid,
         -133,
         {{"Unsupported entry 'Foo' found in " + kIcc + ".", -133, E}},
         0,
         ""},
        // A damaged header: the profile's size field beyond its data, and too short a profile.
        {"/N 3", Oversized(rgb), 0x1fff, -82, {}, 0, ""},
        {"/N 3", rgb.substr(0, 100), 0x1fff, -82, {}, 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.entries + " fix " + std::to_string(row.fix));
        // A new document for each row, because a repair changes object 3 and would carry over into
        // the next row.
        ImageDocument document({{3, StreamText(row.entries, row.profile)}});
        document.log.messages.clear();
        PDF_PdfA_Context_S context{kLevel2, row.fix};
        // No row expects 99, so the failing rows prove that the check itself sets the count to 0.
        uint32_t components = 99;
        EXPECT_EQ(row.status, PDF_ICC__PdfA_Validate_And_Fix(document.Object(3), document.File(),
                                                             &context, &components));
        EXPECT_EQ(Shown(row.messages), Shown(document.log.messages));
        EXPECT_EQ(row.components, components);
        // With an empty after, the original entries are expected back, which also proves that a
        // refused stream was not altered.
        std::string expected =
            "<<" +
            (row.after.empty() ? row.entries + "/Length " + std::to_string(row.profile.size())
                               : row.after) +
            ">>";
        // Length is cut from both sides, so the Length numbers written in the rows take no part in
        // the comparison.
        EXPECT_EQ(WithoutLength(expected), WithoutLength(document.Dictionary(document.Object(3))));
    }
}

TEST(PdfaColourTest, IccNullArgumentsAndNoStream) {
    // Object 3 is a plain dictionary with a valid N and no stream data, so the last call can fail
    // only for the lack of a stream.
    ImageDocument document({{3, "<</N 3>>"}});
    PDF_PdfA_Context_S context{kLevel2, 0};
    uint32_t components = 0;
    // Each of the four arguments is null in turn while the others are valid. The answer is -500
    // and not the -82 that this object earns below, so the arguments are tested before the stream.
    EXPECT_EQ(-500,
              PDF_ICC__PdfA_Validate_And_Fix(nullptr, document.File(), &context, &components));
    EXPECT_EQ(-500,
              PDF_ICC__PdfA_Validate_And_Fix(document.Object(3), nullptr, &context, &components));
    EXPECT_EQ(-500, PDF_ICC__PdfA_Validate_And_Fix(document.Object(3), document.File(), nullptr,
                                                   &components));
    EXPECT_EQ(-500, PDF_ICC__PdfA_Validate_And_Fix(document.Object(3), document.File(), &context,
                                                   nullptr));
    // With every argument present, the missing stream gives the same status as the damaged
    // profiles in the table above.
    EXPECT_EQ(-82, PDF_ICC__PdfA_Validate_And_Fix(document.Object(3), document.File(), &context,
                                                  &components));
}

}  // namespace

}  // namespace pdf_pdfa_colour_test
