// Fonts: the standard 14 names and descriptors, descriptor and font
// dictionaries as written (key order, integers and reals, optional entries),
// the comparison of font dictionaries with records, and the fixed records.
#include "text/pdf_font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pdf_test_support.h"
#include "streams/pdf_filter.h"
#include "test_support.h"
#include "text/pdf_font_data.h"

namespace {

// Shared fixture for the font tests. Its helpers turn text into names and values, and turn
// dictionaries and objects back into text, so a test can compare a whole dictionary with one
// expected string. Key order, number format and left-out entries are then checked together. The
// helpers report a failed step with EXPECT and carry on, so they return whatever the call left in
// the pointer.
class PdfFont : public pdftest::PdfTest {
  protected:
    PDF_Name_S* Name(const char* text) {
        PDF_Name_S* name = nullptr;
        EXPECT_STATUS_OK(PDF_Name__New(&name, file, text));
        return name;
    }
    // Wraps the dictionary in a data object, because Write takes a value and not a bare
    // dictionary. Callers treat the dictionary as spent afterwards: the tests reuse the same
    // pointer for the next one and never delete it themselves.
    std::string WriteDictionary(PDF_Dictionary_S* dictionary) {
        PDF_Data_Object_S* value = nullptr;
        EXPECT_STATUS_OK(PDF_Data_Object__New(&value, file, PDF_DATA_DICTIONARY, dictionary));
        std::string text = Write(value);
        Delete(&value);
        return text;
    }
    std::string WriteObject(PDF_Object_S* object) { return Write(object->value); }
    // Read reports success with a positive number, so both zero and a negative status fail here,
    // with the source text in the message.
    PDF_Data_Object_S* Value(const std::string& text) {
        PDF_Data_Object_S* value = nullptr;
        EXPECT_GT(Read(text, &value), 0) << text;
        return value;
    }
};

TEST_F(PdfFont, StandardNamesAreRecognisedCaseSensitively) {
    struct Row {
        const char* name;
        const char* standard;
        uint32_t flags;
    };
    // The flags are sums of the font flag bits of the PDF format: 262242 is 262144 + 64 + 32 + 2
    // for a bold italic serif face, and 97 is 64 + 32 + 1 for an oblique fixed-pitch one. The
    // refused names cover a change of case, a longer name, a name cut short by one letter and the
    // empty name, so neither a prefix match nor a case-blind match would pass.
    const Row rows[] = {
        {"Helvetica", "Helvetica", 32},
        {"Times-BoldItalic", "Times-BoldItalic", 262242},
        {"Courier-Oblique", "Courier-Oblique", 97},
        {"Symbol", "Symbol", 4},
        {"ZapfDingbats", "ZapfDingbats", 4},
        {"helvetica", nullptr, 0},
        {"Helvetica-Narrow", nullptr, 0},
        {"Helvetic", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PDF_Name_S* name = Name(row.name);
        // Starts at a value no row expects, so the rows with 0 pass only if the function writes
        // the flags for unknown names too.
        uint32_t flags = 99;
        const char* found = PDF_Font__Check_Standard_Font_Name(name, &flags);
        if (row.standard)
            EXPECT_STREQ(row.standard, found);
        else
            EXPECT_EQ(nullptr, found);
        EXPECT_EQ(row.flags, flags);
        // The flags pointer is optional. EXPECT_EQ compares the pointers and not the text, so both
        // calls must return the same stored string and not a fresh copy.
        EXPECT_EQ(found, PDF_Font__Check_Standard_Font_Name(name, nullptr));
        PDF_Name__Delete(&name, file);
    }
    // A null name counts as not found and not as an error: the result is null and the 7 is
    // overwritten with 0.
    uint32_t flags = 7;
    EXPECT_EQ(nullptr, PDF_Font__Check_Standard_Font_Name(nullptr, &flags));
    EXPECT_EQ(0u, flags);
    // The text layer's faces are all standard names.
    for (const auto& family : g_pucFontBaseName)
        for (const char* face : family)
            EXPECT_NE(nullptr, PDF_Font__Get_Standard_Font_Descriptor(face)) << face;
}

// Each standard descriptor written as a dictionary, against the published
// metrics; Symbol writes CapHeight 0, and no XHeight.
TEST_F(PdfFont, StandardDescriptorsWriteTheirMetrics) {
    struct Row {
        const char* font;
        const char* expected;
    };
    // The expected text fixes the number format as well as the metrics: whole values are written
    // without a decimal point, while the -15.5 of Times-Italic keeps its fraction.
    const Row rows[] = {
        {"Times-Roman",
         "<</Type/FontDescriptor/FontName/Times-Roman/FontFamily(Times)/Flags 34"
         "/FontBBox[-168 -218 1000 898]/ItalicAngle 0/Ascent 683/Descent -217/CapHeight 662"
         "/XHeight 450/StemV 84/StemH 28>>"},
        {"Times-Italic",
         "<</Type/FontDescriptor/FontName/Times-Italic/FontFamily(Times)/Flags 98"
         "/FontBBox[-169 -217 1010 883]/ItalicAngle -15.5/Ascent 683/Descent -217"
         "/CapHeight 653/XHeight 441/StemV 76/StemH 32>>"},
        {"Helvetica-BoldOblique",
         "<</Type/FontDescriptor/FontName/Helvetica-BoldOblique/FontFamily(Helvetica)"
         "/Flags 262240/FontBBox[-174 -228 1114 962]/ItalicAngle -12/Ascent 718/Descent -207"
         "/CapHeight 718/XHeight 532/StemV 140/StemH 118>>"},
        {"Courier",
         "<</Type/FontDescriptor/FontName/Courier/FontFamily(Courier)/Flags 33"
         "/FontBBox[-23 -250 715 805]/ItalicAngle 0/Ascent 629/Descent -157/CapHeight 562"
         "/XHeight 426/StemV 51/StemH 51>>"},
        {"Symbol",
         "<</Type/FontDescriptor/FontName/Symbol/FontFamily(Symbol)/Flags 4"
         "/FontBBox[-180 -293 1090 1010]/ItalicAngle 0/Ascent 0/Descent 0/CapHeight 0"
         "/StemV 85/StemH 92>>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.font);
        // The descriptor belongs to the library's table and is shared, so the test only reads it
        // and never frees it.
        const PDF_Font_Descriptor_S* descriptor = PDF_Font__Get_Standard_Font_Descriptor(row.font);
        ASSERT_NE(nullptr, descriptor);
        EXPECT_EQ(descriptor, PDF_Font__Get_Standard_Font_Descriptor(row.font)) << "built once";
        PDF_Dictionary_S* dictionary = nullptr;
        ASSERT_STATUS_OK(
            PDF_Font__Create_Font_Descriptor_Dict(descriptor, row.font, file, &dictionary));
        EXPECT_EQ(row.expected, WriteDictionary(dictionary));
    }
    EXPECT_EQ(nullptr, PDF_Font__Get_Standard_Font_Descriptor("Arial"));
    EXPECT_EQ(nullptr, PDF_Font__Get_Standard_Font_Descriptor(nullptr));
}

// Threads asking first all get the same, fully built table.
TEST(PdfFontTable, StandardDescriptorsAreBuiltOnceAcrossThreads) {
    // The vector gets its full size before any thread starts, and each thread writes only its own
    // slot. That way no lock is needed and no element moves while threads run.
    std::vector<const PDF_Font_Descriptor_S*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back(
            [&seen, i] { seen[i] = PDF_Font__Get_Standard_Font_Descriptor("Courier-Bold"); });
    // Joining first makes every slot's write visible to the reads below.
    for (auto& thread : threads) thread.join();
    for (const auto* descriptor : seen) {
        ASSERT_EQ(seen[0], descriptor);
        // Equal pointers alone would not show that the entry was filled in, so a flag value and a
        // box corner are read through each one.
        EXPECT_EQ(262177u, descriptor->flags);
        EXPECT_EQ(749, descriptor->bbox[2]);
    }
}

// Every optional entry appears only when set, in its place; reals keep at
// most four decimals, FontWeight and Flags are integers.
TEST_F(PdfFont, DescriptorDictionaryKeepsOrderAndOptionalEntries) {
    // Value-initialisation zeroes every field, so each entry in the expected text comes from an
    // assignment below. All the optional fields are set here, and the second half of the test
    // leaves them out.
    PDF_Font_Descriptor_S full{};
    // The parentheses check string escaping: they must come out as \( and \) inside the PDF
    // string.
    full.family = "Sans (Test)";
    // Stretch is a number from 1 to 9 standing for a name; 7 is written as /Expanded.
    full.stretch = 7;
    full.weight = 700;
    full.flags = 262176;
    // The fourth decimal is rounded and not cut: -10.123456 becomes -10.1235, where cutting would
    // give -10.1234. Values such as 1000.5 get no padding zeros.
    full.bbox[0] = -10.123456, full.bbox[1] = -200, full.bbox[2] = 1000.5, full.bbox[3] = 900;
    full.italicAngle = -12.25, full.ascent = 718, full.descent = -207, full.leading = 33;
    full.capHeight = 718, full.xHeight = 523, full.stemV = 88.12345, full.stemH = 76;
    full.avgWidth = 441, full.maxWidth = 1000, full.missingWidth = 278;
    PDF_Dictionary_S* dictionary = nullptr;
    ASSERT_STATUS_OK(PDF_Font__Create_Font_Descriptor_Dict(&full, "Sans-Bold", file, &dictionary));
    EXPECT_EQ(
        "<</Type/FontDescriptor/FontName/Sans-Bold/FontFamily(Sans \\(Test\\))"
        "/FontStretch/Expanded/FontWeight 700/Flags 262176/FontBBox[-10.1235 -200 1000.5 900]"
        "/ItalicAngle -12.25/Ascent 718/Descent -207/Leading 33/CapHeight 718/XHeight 523"
        "/StemV 88.1235/StemH 76/AvgWidth 441/MaxWidth 1000/MissingWidth 278>>",
        WriteDictionary(dictionary));

    // Shows which entries are written even when zero: FontBBox, ItalicAngle, Ascent, Descent,
    // CapHeight and StemV. The family, weight, leading, XHeight, StemH and the three widths
    // disappear at null or zero.
    PDF_Font_Descriptor_S bare{};
    bare.flags = 4;
    bare.stretch = 10;  // not a stretch name: left out
    ASSERT_STATUS_OK(PDF_Font__Create_Font_Descriptor_Dict(&bare, "X", file, &dictionary));
    EXPECT_EQ(
        "<</Type/FontDescriptor/FontName/X/Flags 4/FontBBox[0 0 0 0]/ItalicAngle 0/Ascent 0"
        "/Descent 0/CapHeight 0/StemV 0>>",
        WriteDictionary(dictionary));
}

TEST_F(PdfFont, DescriptorDictionaryRefusesMissingArguments) {
    const PDF_Font_Descriptor_S* d = PDF_Font__Get_Standard_Font_Descriptor("Helvetica");
    // A non-null pointer that must never be followed. The check after the first call shows that
    // the function clears the output even when it refuses the arguments.
    PDF_Dictionary_S* dictionary = reinterpret_cast<PDF_Dictionary_S*>(this);
    EXPECT_STATUS(PDF_ERR_ARGUMENT,
                  PDF_Font__Create_Font_Descriptor_Dict(nullptr, "A", file, &dictionary));
    EXPECT_EQ(nullptr, dictionary);
    EXPECT_STATUS(PDF_ERR_ARGUMENT,
                  PDF_Font__Create_Font_Descriptor_Dict(d, "", file, &dictionary));
    EXPECT_STATUS(PDF_ERR_ARGUMENT,
                  PDF_Font__Create_Font_Descriptor_Dict(d, nullptr, file, &dictionary));
    EXPECT_STATUS(PDF_ERR_ARGUMENT,
                  PDF_Font__Create_Font_Descriptor_Dict(d, "A", nullptr, &dictionary));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Font__Create_Font_Descriptor_Dict(d, "A", file, nullptr));
}

// Every allocation of a call refused in turn: -7 and nothing more allocated
// than before; `prepare` runs with allocation allowed, `call` with the refusal
// armed, `release` after a success.
template <typename Prepare, typename Call, typename Release>
void SweepRefusals(pdftest::CountingAllocator& allocator, Prepare prepare, Call call,
                   Release release) {
    // Step 1 refuses the first allocation, step 2 the second, and so on until a run ends before
    // reaching the refused one. A call with three allocations therefore runs four times: steps 1
    // to 3 must fail and step 4 must succeed.
    for (size_t step = 1;; ++step) {
        SCOPED_TRACE(step);
        // Stops the sweep if the call keeps reaching the armed allocation, which would otherwise
        // loop for ever.
        ASSERT_LT(step, 500u);
        // Counted before prepare runs, so the values prepare creates must be gone at the end as
        // well. This is how the sweep checks that a failed call frees what it was handed.
        size_t live = allocator.live.size();
        prepare();
        // Armed relative to the current count, after prepare, so that prepare's own allocations do
        // not use up the steps.
        allocator.failAt = allocator.calls + step;
        long status = call();
        // Must be read before failAt goes back to 0, since any count is at least 0 and the test
        // would then be true every time, so the sweep could not finish.
        bool reached = allocator.calls >= allocator.failAt;
        allocator.failAt = 0;
        // Only a successful call leaves something to release; after a failure the call itself must
        // already have cleaned up, which the count below checks.
        if (status == PDF_OK) release();
        EXPECT_EQ(live, allocator.live.size());
        if (!reached) {
            EXPECT_STATUS_OK(status);
            break;
        }
        EXPECT_STATUS(PDF_ERR_OUT_OF_MEMORY, status);
    }
}

TEST_F(PdfFont, DescriptorAndFontCreationLeaveNothingWhenAllocationFails) {
    const PDF_Font_Descriptor_S* d = PDF_Font__Get_Standard_Font_Descriptor("Times-Italic");
    PDF_Dictionary_S* dictionary = nullptr;
    SweepRefusals(
        allocator, [] {},
        [&] { return PDF_Font__Create_Font_Descriptor_Dict(d, "Times-Italic", file, &dictionary); },
        [&] { PDF_Dictionary__Delete(&dictionary, file, PDF_DELETE_RELEASE); });
    EXPECT_EQ(nullptr, dictionary);

    // One object serves as descriptor, ToUnicode and CIDToGIDMap, so its reference count alone
    // shows whether all three links were made and given back.
    PDF_Object_S* target = Parsed("<</Type/FontDescriptor>>");
    PDF_Data_Object_S* widths = nullptr;
    PDF_Data_Object_S* info = nullptr;
    PDF_Data_Object_S* descendants = nullptr;
    PDF_Object_S* font = nullptr;
    SweepRefusals(
        allocator,
        [&] {
            // Built anew for each step, because PDF_Font__New takes over these values whether it
            // succeeds or fails.
            widths = Value("[278 333]");
            info = Value("<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>");
            descendants = Value("[1 0 R]");
        },
        [&] {
            return PDF_Font__New(&font, file, PDF_FONT_TYPE1, "Times-Italic", 32, 33, &widths,
                                 target, PDF_FONT_ENCODING_WIN_ANSI, target, &descendants, &info,
                                 target);
        },
        [&] {
            // One reference for each of the three arguments that point to the target. The count is
            // exactly 3 only if the earlier failed steps returned theirs.
            EXPECT_EQ(3u, target->referencing);
            PDF_Object__Delete(&font, file, PDF_DELETE_RELEASE);
        });
    // Deleting the finished font must drop its references too, and the count has to be 0 before
    // the target itself is deleted.
    EXPECT_EQ(0u, target->referencing);
    EXPECT_EQ(nullptr, font);
    PDF_Object__Delete(&target, file, PDF_DELETE_RELEASE);
}

TEST_F(PdfFont, NewFontWritesEntriesInOrder) {
    PDF_Object_S* descriptor = Parsed("<</Type/FontDescriptor>>");
    // The parsed objects get numbers by hand so that references to them have a known text, here 5
    // 0 R.
    descriptor->number = 5;
    PDF_Object_S* toUnicode = Parsed("<</Length 0>>stream\n\nendstream");
    toUnicode->number = 6;
    PDF_Object_S* map = Parsed("<</Length 0>>stream\n\nendstream");
    map->number = 7;
    struct Row {
        uint8_t type;
        uint8_t encoding;
        bool widths, descriptor, toUnicode, cid;
        const char* expected;
    };
    // Every row passes 40 and 42 as first and last character, but FirstChar and LastChar appear
    // only in the row with Widths. The CFF types share a Subtype with their plain forms: both CID
    // type 0 variants give CIDFontType0. An encoding of NONE leaves the entry out.
    const Row rows[] = {
        {PDF_FONT_TYPE1_CFF, PDF_FONT_ENCODING_WIN_ANSI, true, true, true, false,
         "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/FirstChar 40/LastChar 42/Widths[1 2 3]"
         "/FontDescriptor 5 0 R/Encoding/WinAnsiEncoding/ToUnicode 6 0 R>>"},
        {PDF_FONT_TYPE1, PDF_FONT_ENCODING_NONE, false, false, false, false,
         "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"},
        {PDF_FONT_MMTYPE1, PDF_FONT_ENCODING_MAC_ROMAN, false, false, false, false,
         "<</Type/Font/Subtype/MMType1/BaseFont/Helvetica/Encoding/MacRomanEncoding>>"},
        {PDF_FONT_TYPE3, PDF_FONT_ENCODING_MAC_EXPERT, false, false, false, false,
         "<</Type/Font/Subtype/Type3/BaseFont/Helvetica/Encoding/MacExpertEncoding>>"},
        {PDF_FONT_TRUETYPE, PDF_FONT_ENCODING_NONE, false, false, false, false,
         "<</Type/Font/Subtype/TrueType/BaseFont/Helvetica>>"},
        {PDF_FONT_CID_TYPE0, PDF_FONT_ENCODING_NONE, false, false, false, false,
         "<</Type/Font/Subtype/CIDFontType0/BaseFont/Helvetica>>"},
        {PDF_FONT_CID_TYPE0_CFF, PDF_FONT_ENCODING_NONE, false, false, false, false,
         "<</Type/Font/Subtype/CIDFontType0/BaseFont/Helvetica>>"},
        {PDF_FONT_CID_TYPE2, PDF_FONT_ENCODING_NONE, false, true, false, true,
         "<</Type/Font/Subtype/CIDFontType2/BaseFont/Helvetica/FontDescriptor 5 0 R"
         "/DescendantFonts[8 0 R]/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)"
         "/Supplement 0>>/CIDToGIDMap 7 0 R>>"},
        {PDF_FONT_TYPE0, PDF_FONT_ENCODING_IDENTITY_H, false, false, true, false,
         "<</Type/Font/Subtype/Type0/BaseFont/Helvetica/Encoding/Identity-H"
         "/ToUnicode 6 0 R>>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        PDF_Data_Object_S* widths = row.widths ? Value("[1 2 3]") : nullptr;
        PDF_Data_Object_S* descendants = row.cid ? Value("[8 0 R]") : nullptr;
        PDF_Data_Object_S* info =
            row.cid ? Value("<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>") : nullptr;
        PDF_Object_S* font = nullptr;
        // A pointer to a null value means that the entry is absent, so the address of widths,
        // descendants and info can be passed in every row.
        ASSERT_STATUS_OK(PDF_Font__New(&font, file, row.type, "Helvetica", 40, 42, &widths,
                                       row.descriptor ? descriptor : nullptr, row.encoding,
                                       row.toUnicode ? toUnicode : nullptr, &descendants, &info,
                                       row.cid ? map : nullptr));
        // On success the font owns the values and the caller's pointers are cleared, so deleting
        // the font is all the cleanup they need.
        EXPECT_EQ(nullptr, widths);
        EXPECT_EQ(nullptr, descendants);
        EXPECT_EQ(nullptr, info);
        EXPECT_EQ(PDF_OBJECT_FONT, font->kind);
        EXPECT_EQ(0u, font->number) << "not registered";
        EXPECT_EQ(row.expected, WriteObject(font));
        PDF_Object__Delete(&font, file, PDF_DELETE_RELEASE);
    }
    EXPECT_EQ(0u, descriptor->referencing);
    for (PDF_Object_S* object : {descriptor, toUnicode, map})
        PDF_Object__Delete(&object, file, PDF_DELETE_RELEASE);
}

// Refusals release the values handed over and leave no object.
TEST_F(PdfFont, NewFontRefusesBadArgumentsAndReleasesItsValues) {
    struct Row {
        uint8_t type;
        uint8_t encoding;
        uint32_t first, last;
        const char* base;
        long status;
    };
    // Each row breaks one rule: a last character below the first, no base name, a type below or
    // above the known range, an encoding past the last one, and a space in the base name. Each
    // kind of fault has its own status.
    const Row rows[] = {
        {PDF_FONT_TYPE1, 1, 40, 39, "Helvetica", PDF_ERR_ARGUMENT},
        {PDF_FONT_TYPE1, 1, 0, 0, nullptr, PDF_ERR_ARGUMENT},
        {0, 1, 0, 0, "Helvetica", PDF_ERR_FONT_TYPE},
        {10, 1, 0, 0, "Helvetica", PDF_ERR_FONT_TYPE},
        {PDF_FONT_TYPE1, 5, 0, 0, "Helvetica", PDF_ERR_FONT_ENCODING},
        {PDF_FONT_TYPE1, 1, 0, 0, "Bad Name", PDF_ERR_INVALID_NAME},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.type));
        PDF_Data_Object_S* widths = Value("[1 2]");
        PDF_Data_Object_S* descendants = Value("[1 0 R]");
        PDF_Data_Object_S* info = Value("<</A 1>>");
        // Again a pointer that must not be followed, so the null check below shows that the
        // refusal cleared it.
        PDF_Object_S* font = reinterpret_cast<PDF_Object_S*>(this);
        EXPECT_STATUS(row.status,
                      PDF_Font__New(&font, file, row.type, row.base, row.first, row.last, &widths,
                                    nullptr, row.encoding, nullptr, &descendants, &info, nullptr));
        EXPECT_EQ(nullptr, font);
        EXPECT_EQ(nullptr, widths);
        EXPECT_EQ(nullptr, descendants);
        EXPECT_EQ(nullptr, info);
    }
    // With no place to return the font, the widths handed over must still be released. The
    // descendants and info pointers may themselves be null, unlike the pointer to the font.
    PDF_Data_Object_S* widths = Value("[1]");
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Font__New(nullptr, file, 2, "A", 0, 0, &widths, nullptr, 0,
                                                  nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(nullptr, widths);
}

// A record as the page module would hold it, and fonts read from text.
class PdfFontCompare : public PdfFont {
  protected:
    // Left all zero, yet the record still matches a font with a FontDescriptor reference. The
    // comparison here depends on the pointer being set and not on the metrics. Spec() hands out
    // its address and that of widths, so a record must not outlive the fixture.
    PDF_Font_Descriptor_S descriptor{};
    // One width per character from 32 to 34, so 34 - 32 + 1 = 3 entries.
    uint32_t widths[3] = {250, 333, 408};
    PDF_Font_Spec_S Spec() {
        PDF_Font_Spec_S spec{};
        spec.fontType = PDF_FONT_TYPE1;
        spec.encoding = PDF_FONT_ENCODING_WIN_ANSI;
        spec.baseFont = "Times-Roman";
        spec.firstChar = 32;
        spec.lastChar = 34;
        spec.widths = widths;
        spec.descriptor = &descriptor;
        // Differs from the 10 0 R in kSame on purpose or not, the fonts still compare as
        // identical: what counts is that both sides have a ToUnicode, not its number.
        spec.toUnicode = 12;
        return spec;
    }
    // Encoding stands before FontDescriptor here, the reverse of the order PDF_Font__New writes,
    // so a match cannot depend on key order.
    static constexpr const char* kSame =
        "<</Type/Font/Subtype/Type1/BaseFont/Times-Roman/FirstChar 32/LastChar 34"
        "/Widths[250 333 408]/Encoding/WinAnsiEncoding/FontDescriptor 9 0 R/ToUnicode 10 0 R>>";
};

TEST_F(PdfFontCompare, TableOfFontsAgainstOneRecord) {
    struct Row {
        std::string font;
        bool defer;
        long status;
        uint8_t result;
    };
    const std::string same = kSame;
    // Replaces the first occurrence in a copy of the matching font, so each row differs from it in
    // one place. The check names a pattern that kSame does not contain.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string text = same;
        size_t at = text.find(from);
        EXPECT_NE(std::string::npos, at) << from;
        return text.replace(at, from.size(), to);
    };
    // An entry that is missing or holds another value gives status 0 and result 0, while an entry
    // of the wrong kind gives an error. Inside Widths the rule is softer: a name or the real 408.0
    // in place of 408 only makes the fonts different, and so does a wrong count. An extra key such
    // as Name is a difference as well.
    const std::vector<Row> rows = {
        {kSame, false, 0, PDF_FONT_IDENTICAL},
        {kSame, true, 0, PDF_FONT_IDENTICAL_DEFERRED},
        {with("/Widths", "/Name/F1/Widths"), false, 0, PDF_FONT_DIFFERENT},
        {with("/Type/Font", "/Type/Fonts"), false, PDF_ERR_NOT_A_FONT, 0},
        {with("/Type/Font", ""), false, PDF_ERR_NOT_A_FONT, 0},
        {with("/Subtype/Type1", "/Subtype/TrueType"), false, 0, 0},
        {with("/BaseFont/Times-Roman", "/BaseFont/Times-Bold"), false, 0, 0},
        {with("/BaseFont/Times-Roman", ""), false, 0, 0},
        {with("/FirstChar 32", "/FirstChar 33"), false, 0, 0},
        {with("/FirstChar 32", "/FirstChar(32)"), false, PDF_ERR_VALUE_KIND, 0},
        {with("/FirstChar 32", ""), false, 0, 0},
        {with("/LastChar 34", "/LastChar/34"), false, PDF_ERR_VALUE_KIND, 0},
        {with("[250 333 408]", "[250 333 409]"), false, 0, 0},
        {with("[250 333 408]", "[250 333]"), false, 0, 0},
        {with("[250 333 408]", "[250 333 408 1]"), false, 0, 0},
        {with("[250 333 408]", "[250 333 408.0]"), false, 0, 0},
        {with("[250 333 408]", "[250 333 /W]"), false, 0, 0},
        {with("[250 333 408]", " 250"), false, PDF_ERR_VALUE_KIND, 0},
        {with("/Widths[250 333 408]", ""), false, 0, 0},
        {with("/Encoding/WinAnsiEncoding", "/Encoding/MacRomanEncoding"), false, 0, 0},
        {with("/Encoding/WinAnsiEncoding", "/Encoding<</BaseEncoding/WinAnsiEncoding>>"), false, 0,
         0},
        {with("/Encoding/WinAnsiEncoding", "/Encoding 3"), false, PDF_ERR_VALUE_KIND, 0},
        {with("/Encoding/WinAnsiEncoding", ""), false, 0, 0},
        {with("/FontDescriptor 9 0 R", ""), false, 0, 0},
        {with("/FontDescriptor 9 0 R", "/FontDescriptor<</Type/FontDescriptor>>"), false,
         PDF_ERR_VALUE_KIND, 0},
        {with("/ToUnicode 10 0 R", ""), false, 0, 0},
        {with("/ToUnicode 10 0 R", "/ToUnicode/Identity-H"), false, PDF_ERR_VALUE_KIND, 0},
        // With the defer flag the descriptor decides; ToUnicode is not read.
        {with("/ToUnicode 10 0 R", "/ToUnicode/Identity-H"), true, 0, PDF_FONT_IDENTICAL_DEFERRED},
    };
    PDF_Font_Spec_S spec = Spec();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.font);
        PDF_Object_S* font = Parsed(row.font);
        // No row expects 77, so the result must be written on every path, errors included.
        uint8_t result = 77;
        EXPECT_STATUS(row.status, PDF_Font__Compare(font, &spec, row.defer, &result));
        EXPECT_EQ(row.result, result);
        PDF_Object__Delete(&font, file, PDF_DELETE_KEEP);
    }
}

// The record side: what the record expects decides as much as the font.
TEST_F(PdfFontCompare, RecordVariants) {
    PDF_Object_S* font = Parsed(kSame);
    struct Row {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*change)(PDF_Font_Spec_S*);
        long status;
        uint8_t result;
    };
    // Clearing a field of the record leaves the font with an entry the record does not expect,
    // which is a difference and not an error. Identity-H is a known encoding but is refused for
    // this Type1 record. Type 8 shares the Type1 subtype and still matches, and the base name must
    // match in full, so Times does not match Times-Roman.
    const Row rows[] = {
        {"no descriptor", [](PDF_Font_Spec_S* s) { s->descriptor = nullptr; }, 0, 0},
        {"no ToUnicode", [](PDF_Font_Spec_S* s) { s->toUnicode = 0; }, 0, 0},
        {"no widths", [](PDF_Font_Spec_S* s) { s->widths = nullptr; }, 0, 0},
        {"no encoding", [](PDF_Font_Spec_S* s) { s->encoding = 0; }, 0, 0},
        {"Identity-H", [](PDF_Font_Spec_S* s) { s->encoding = 4; }, PDF_ERR_FONT_ENCODING, 0},
        {"encoding 5", [](PDF_Font_Spec_S* s) { s->encoding = 5; }, PDF_ERR_FONT_ENCODING, 0},
        {"type 0", [](PDF_Font_Spec_S* s) { s->fontType = 0; }, PDF_ERR_FONT_TYPE, 0},
        {"type 8 is Type1", [](PDF_Font_Spec_S* s) { s->fontType = 8; }, 0, PDF_FONT_IDENTICAL},
        {"type 3 is MMType1", [](PDF_Font_Spec_S* s) { s->fontType = 3; }, 0, 0},
        {"other base", [](PDF_Font_Spec_S* s) { s->baseFont = "Times"; }, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh record per row keeps one row's change out of the next; the font is parsed once
        // and shared by all of them.
        PDF_Font_Spec_S spec = Spec();
        row.change(&spec);
        uint8_t result = 77;
        EXPECT_STATUS(row.status, PDF_Font__Compare(font, &spec, false, &result));
        EXPECT_EQ(row.result, result);
    }
    PDF_Object__Delete(&font, file, PDF_DELETE_KEEP);
}

TEST_F(PdfFontCompare, FontsWithoutOptionalEntriesCountOnlyWhatTheyHave) {
    // No Widths, Encoding, FontDescriptor or ToUnicode: five entries, all counted.
    PDF_Font_Spec_S spec{};
    spec.fontType = PDF_FONT_TYPE1;
    spec.baseFont = "Courier";
    spec.firstChar = 0;
    spec.lastChar = 255;
    const char* bare = "<</Type/Font/Subtype/Type1/BaseFont/Courier/FirstChar 0/LastChar 255>>";
    const char* extra =
        "<</Type/Font/Subtype/Type1/BaseFont/Courier/FirstChar 0/LastChar 255/Name/F1>>";
    const char* type0 = "<</Type/Font/Subtype/Type0/BaseFont/Courier/Encoding/Identity-H>>";
    for (auto [text, expected] :
         {std::pair<const char*, int>{bare, PDF_FONT_IDENTICAL},
          std::pair<const char*, int>{extra, 0}, std::pair<const char*, int>{type0, 0}}) {
        SCOPED_TRACE(text);
        PDF_Object_S* font = Parsed(text);
        uint8_t result = 77;
        // The record follows the subtype of the text, so the Type0 row's result of 0 does not come
        // from a subtype mismatch. That font has an Encoding the record lacks, and no FirstChar or
        // LastChar.
        spec.fontType = std::strstr(text, "Type0") ? PDF_FONT_TYPE0 : PDF_FONT_TYPE1;
        EXPECT_STATUS_OK(PDF_Font__Compare(font, &spec, false, &result));
        EXPECT_EQ(expected, result);
        PDF_Object__Delete(&font, file, PDF_DELETE_KEEP);
    }
}

TEST_F(PdfFontCompare, RefusesWhatIsNotAFont) {
    PDF_Font_Spec_S spec = Spec();
    uint8_t result = 77;
    PDF_Object_S* image = Parsed("<</Type/XObject/Subtype/Image>>");
    EXPECT_STATUS(PDF_ERR_NOT_A_FONT, PDF_Font__Compare(image, &spec, false, &result));
    EXPECT_EQ(0, result);
    PDF_Object_S* array = Parsed("[1 2]");
    // Marking the array as a font gets it past the check that turned the image away, so the
    // refusal comes from its value not being a dictionary.
    array->kind = PDF_OBJECT_FONT;
    EXPECT_STATUS(PDF_ERR_VALUE_KIND, PDF_Font__Compare(array, &spec, false, &result));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Font__Compare(nullptr, &spec, false, &result));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Font__Compare(array, nullptr, false, &result));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Font__Compare(array, &spec, false, nullptr));
    // The dictionary comparison is also called directly, so it has to check for null itself.
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PdfFontCompareDictionary(nullptr, &spec, false, &result));
    PDF_Object__Delete(&image, file, PDF_DELETE_KEEP);
    PDF_Object__Delete(&array, file, PDF_DELETE_KEEP);
}

// The fixed records: values of the data they point to, and a record of the
// caller's own each time.
TEST(PdfFontRecords, FixedRecordsCarryTheirProgramsAndAreCopies) {
    PDF_Font_Spec_S helvetica = PDF_Font__Get_Helvetica();
    EXPECT_EQ(PDF_FONT_TYPE1_CFF, helvetica.fontType);
    EXPECT_EQ(PDF_FONT_ENCODING_WIN_ANSI, helvetica.encoding);
    EXPECT_STREQ("Helvetica", helvetica.baseFont);
    EXPECT_EQ(32u, helvetica.firstChar);
    EXPECT_EQ(255u, helvetica.lastChar);
    ASSERT_NE(nullptr, helvetica.widths);
    EXPECT_EQ(278u, helvetica.widths[0]) << "space";
    // Widths are indexed by character code minus firstChar, so 'A' (65) is at index 33.
    EXPECT_EQ(667u, helvetica.widths['A' - 32]);
    EXPECT_EQ(0u, helvetica.toUnicode);
    EXPECT_EQ(nullptr, helvetica.extraData);
    ASSERT_NE(nullptr, helvetica.descriptor);
    EXPECT_EQ(g_pucFontProgramHelvetica, helvetica.descriptor->fontProgram);
    EXPECT_EQ(g_pucFontProgramHelveticaLength, helvetica.descriptor->programLength);
    EXPECT_EQ(PDF_FONT_FLAG_NONSYMBOLIC, helvetica.descriptor->flags);
    EXPECT_EQ(278, helvetica.descriptor->missingWidth);
    // A bare CFF: major version 1, and the font's name in the Name INDEX.
    EXPECT_EQ(1, g_pucFontProgramHelvetica[0]);
    // Changes only the local copy; the next call must still return 0.
    helvetica.toUnicode = 42;
    EXPECT_EQ(0u, PDF_Font__Get_Helvetica().toUnicode) << "each caller gets its own record";

    PDF_Font_Spec_S cid = PDF_Font__Get_GenericCID();
    EXPECT_EQ(PDF_FONT_TYPE0, cid.fontType);
    EXPECT_EQ(PDF_FONT_ENCODING_IDENTITY_H, cid.encoding);
    EXPECT_STREQ("InvisibleOCR", cid.baseFont);
    EXPECT_EQ(nullptr, cid.widths);
    EXPECT_EQ(0u, cid.toUnicode);
    EXPECT_EQ(g_pucCIDToGIDGenericCID, cid.extraData);
    EXPECT_EQ(g_pucCIDToGIDGenericCIDLength, cid.extraLength);
    ASSERT_EQ(1u, cid.extraFilterCount);
    EXPECT_EQ(PDF_FILTER_FLATE, cid.extraFilters[0].filter);
    // Predictor 1 means no prediction in the PDF format, so the data needs only inflating.
    EXPECT_EQ(1, cid.extraFilters[0].predictor);
    ASSERT_NE(nullptr, cid.descriptor);
    EXPECT_EQ(PDF_FONT_FLAG_SYMBOLIC, cid.descriptor->flags);
    EXPECT_EQ(1000, cid.descriptor->missingWidth);
    EXPECT_EQ(g_pucFontProgramGenericCID, cid.descriptor->fontProgram);
    // A TrueType program: sfnt version 1.0 and six tables.
    const unsigned char* tt = g_pucFontProgramGenericCID;
    // Compared with memcmp and an explicit length because the bytes contain zeros, at which a
    // string comparison would stop. The table count is big-endian, so 00 06 is six.
    EXPECT_EQ(0, std::memcmp(tt, "\x00\x01\x00\x00\x00\x06", 6));
}

}  // namespace
