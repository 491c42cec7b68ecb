// Page formats: the table, the stored choice and custom size in the user
// defaults (also as a new process reads them), and the rule matching a picture
// to a format, on made-up and on real picture sizes and resolutions.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/Plist.h"
#include "screens_test_support.h"
#include "ui/shared/KVPageFormat.h"

namespace {

using Kelvane::Mobile::UI::KVPageFormat;
using Kelvane::Mobile::UI::KVPageFormatHelper;
using Kelvane::Mobile::UI::KVPageFormatRef;
using paperon::platform::Defaults;
using paperon::test::ScreenEnvironment;

// Translations unlike the keys, so that a name read without the table shows.
const char* kStrings =
    "\"NameSection\" = \"Formate\";\n"
    "\"Custom_short\" = \"Eig.\";\n"
    "\"kEnvelope\" = \"Umschlag\";\n"
    "\"kBusinessCard\" = \"Visitenkarte\";\n"
    "\"kExecutive\" = \"Executive-Format\";\n"
    "\"kLegal\" = \"Legal-Format\";\n"
    "\"kLetter\" = \"Brief\";\n"
    "\"kLedger\" = \"Ledger-Format\";\n";

struct Expected {
    std::string name;
    int width;
    int height;
    bool receipt;
    std::string shortcut;
};

void expectFormat(const Expected& expected, const KVPageFormatRef& format) {
    ASSERT_NE(nullptr, format);
    EXPECT_EQ(expected.name, format->name());
    EXPECT_EQ(expected.width, format->width());
    EXPECT_EQ(expected.height, format->height());
    EXPECT_EQ(expected.receipt, format->receipt());
    EXPECT_EQ(expected.shortcut, format->shortcutName());
}

class PageFormats : public ::testing::Test {
  protected:
    ScreenEnvironment environment_{kStrings};
};

TEST_F(PageFormats, TableHoldsElevenFreshFormatsUnderTheLocalisedSection) {
    auto table = KVPageFormatHelper::getFormats();
    ASSERT_EQ(1u, table.size());
    EXPECT_EQ("Formate", table.begin()->first);
    EXPECT_EQ(std::vector<std::string>{"Formate"}, KVPageFormatHelper::getFormatNames());
    const Expected expected[] = {
        {"Original", 0, 0, false, "Original"},
        {"Custom", 1, 1, false, "Eig."},
        {"A3", 297, 420, false, "A3"},
        {"A4", 210, 297, false, "A4"},
        {"A5", 148, 210, false, "A5"},
        {"Umschlag", 220, 110, false, "Umschlag"},
        {"Visitenkarte", 90, 55, false, "Visitenkarte"},
        {"Executive-Format", 184, 267, false, "Executive-Format"},
        {"Legal-Format", 216, 356, false, "Legal-Format"},
        {"Brief", 216, 279, false, "Brief"},
        {"Ledger-Format", 279, 432, false, "Ledger-Format"},
    };
    auto const& formats = table.begin()->second;
    ASSERT_EQ(std::size(expected), formats.size());
    for (size_t i = 0; i < formats.size(); ++i) {
        SCOPED_TRACE(i);
        expectFormat(expected[i], formats[i]);
    }
    // Each call builds new objects: a caller's change stays its own.
    formats[3]->setWidth(1);
    EXPECT_EQ(210, KVPageFormatHelper::getFormats().begin()->second[3]->width());
}

TEST_F(PageFormats, OriginalAndCustomNamesAreNeverLocalised) {
    ScreenEnvironment translated("\"Original\" = \"Ursprung\";\n\"Custom\" = \"Eigen\";\n");
    EXPECT_EQ("Original", KVPageFormatHelper::originalFormatName());
    EXPECT_EQ("Custom", KVPageFormatHelper::customFormatName());
    EXPECT_EQ("Original", KVPageFormatHelper::getFormats().begin()->second[0]->name());
    EXPECT_EQ("Custom", KVPageFormatHelper::getFormats().begin()->second[1]->name());
}

TEST(PageFormat, ShortNameFallsBackToTheName) {
    KVPageFormat format("A4", 210, 297);
    EXPECT_EQ("A4", format.shortcutName());
    format.setShortcutName("");
    EXPECT_EQ("A4", format.shortcutName());
    format.setShortcutName("a4");
    EXPECT_EQ("a4", format.shortcutName());
    auto made = KVPageFormat::pageFormatWith("R", 80, 200, true);
    EXPECT_TRUE(made->receipt());
    EXPECT_FALSE(KVPageFormat::pageFormatWith("P", 80, 200)->receipt());
}

TEST(PageFormat, AspectIsTheLargerSideOverTheSmaller) {
    struct Row {
        int width, height;
        bool receipt;
        float aspect;
    } const rows[] = {
        {0, 0, false, 0.0f},
        {210, 297, false, 297.0f / 210.0f},
        {297, 210, false, 297.0f / 210.0f},
        {220, 110, false, 2.0f},
        {210, 297, true, 0.0f},
        {0, 250, false, 0.0f},
        {250, 0, false, 0.0f},
        {5, 5, false, 1.0f},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        EXPECT_FLOAT_EQ(row.aspect, KVPageFormat("f", row.width, row.height, row.receipt).aspect());
    }
}

TEST_F(PageFormats, WithNothingStoredTheChoiceIsOriginalAndTheCustomSizeOneByOne) {
    expectFormat({"Original", 0, 0, false, "Original"}, KVPageFormatHelper::getStoredFormat());
    expectFormat({"Custom", 1, 1, false, "Eig."}, KVPageFormatHelper::getCustomPageFormat());
    expectFormat({"Original", 0, 0, false, "Original"},
                 KVPageFormatHelper::getOriginalPageFormat());
}

// The stored keys, read with the plist reader as another program would.
std::map<std::string, paperon::platform::PlistValue> storedKeys(const std::string& path) {
    paperon::platform::PlistValue root;
    std::string error;
    EXPECT_TRUE(paperon::platform::readPlistFile(path, root, &error)) << error;
    return root.isDictionary() ? root.asDictionary()
                               : std::map<std::string, paperon::platform::PlistValue>{};
}

TEST_F(PageFormats, StoringAChoiceWritesItsKeysAndAlwaysAShortName) {
    using paperon::platform::PlistValue;
    KVPageFormat letter("Brief", 216, 279);
    KVPageFormatHelper::storeFormat(letter);
    std::map<std::string, PlistValue> expected = {
        {"pageFormat.name", PlistValue::string("Brief")},
        {"pageFormat.width", PlistValue::integer(216)},
        {"pageFormat.height", PlistValue::integer(279)},
        {"pageFormat.receipt", PlistValue::boolean(false)},
        {"pageFormat.shortcut", PlistValue::string("Brief")},
    };
    EXPECT_EQ(expected, storedKeys(environment_.defaultsPath()));
    expectFormat({"Brief", 216, 279, false, "Brief"}, KVPageFormatHelper::getStoredFormat());
    // Storing a standard format leaves the custom size alone.
    expectFormat({"Custom", 1, 1, false, "Eig."}, KVPageFormatHelper::getCustomPageFormat());
    auto lint = paperon::test::runCommand("xmllint --noout '" + environment_.defaultsPath() + "'");
    EXPECT_EQ(0, lint.exitCode) << lint.output;
}

TEST_F(PageFormats, ACustomChoiceStoresItsSizeAsTheCustomSizeToo) {
    using paperon::platform::PlistValue;
    auto custom = KVPageFormatHelper::getCustomPageFormat();
    custom->setWidth(0);
    custom->setHeight(250);
    custom->setReceipt(true);
    KVPageFormatHelper::storeFormat(*custom);
    auto keys = storedKeys(environment_.defaultsPath());
    EXPECT_EQ(PlistValue::integer(0), keys["pageFormat.custom.width"]);
    EXPECT_EQ(PlistValue::integer(250), keys["pageFormat.custom.height"]);
    EXPECT_EQ(PlistValue::boolean(true), keys["pageFormat.custom.receipt"]);
    EXPECT_EQ(PlistValue::string("Eig."), keys["pageFormat.shortcut"]);
    // The custom size reads a stored 0 as 1; the stored choice keeps it as stored.
    expectFormat({"Custom", 1, 250, true, "Eig."}, KVPageFormatHelper::getCustomPageFormat());
    expectFormat({"Custom", 0, 250, true, "Eig."}, KVPageFormatHelper::getStoredFormat());
    expectFormat({"Custom", 1, 250, true, "Eig."},
                 KVPageFormatHelper::getFormats().begin()->second[1]);
}

TEST_F(PageFormats, StoredValuesOfOtherKindsOrRangesAreReadSafely) {
    auto defaults = Defaults::standard();
    defaults->setInteger("pageFormat.name", 5);  // not a text: no stored choice
    defaults->setInteger("pageFormat.custom.width", -40);
    defaults->setInteger("pageFormat.custom.height", int64_t{1} << 40);
    expectFormat({"Original", 0, 0, false, "Original"}, KVPageFormatHelper::getStoredFormat());
    expectFormat({"Custom", 1, INT_MAX, false, "Eig."}, KVPageFormatHelper::getCustomPageFormat());
}

// A row of the matching rule: the custom size stored before (none when
// width is 0), the picture, and the format it must give.
struct MatchRow {
    int customWidth, customHeight;
    bool customReceipt;
    int widthPx, heightPx, horDpi, verDpi;
    Expected expected;
};

std::string describe(const MatchRow& row) {
    return std::to_string(row.widthPx) + "x" + std::to_string(row.heightPx) + " at " +
           std::to_string(row.horDpi) + "x" + std::to_string(row.verDpi) + " custom " +
           std::to_string(row.customWidth);
}

void storeCustomOf(const MatchRow& row) {
    Defaults::standard()->remove("pageFormat.custom.width");
    Defaults::standard()->remove("pageFormat.custom.height");
    Defaults::standard()->remove("pageFormat.custom.receipt");
    if (row.customWidth != 0)
        KVPageFormatHelper::storeCustomFormat(
            KVPageFormat("Custom", row.customWidth, row.customHeight, row.customReceipt));
}

void expectMatch(const MatchRow& row) {
    expectFormat(row.expected, KVPageFormatHelper::evaluateFormat(row.widthPx, row.heightPx,
                                                                  row.horDpi, row.verDpi));
}

void checkMatches(const MatchRow* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(describe(rows[i]));
        storeCustomOf(rows[i]);
        expectMatch(rows[i]);
    }
}

const MatchRow kMatchRows[] = {
    // 300 by 300 dpi keeps the page's own size; 299 dpi gives 210 by 298 mm.
    {0, 0, false, 2480, 3508, 300, 300, {"Original", 0, 0, false, "Original"}},
    {0, 0, false, 2480, 3508, 299, 299, {"A4", 210, 297, false, "A4"}},
    {0, 0, false, 2480, 3508, 300, 299, {"A4", 210, 297, false, "A4"}},
    // 297 by 210 mm matches after the swap and comes back as the table has it.
    {0, 0, false, 2339, 1654, 200, 200, {"A4", 210, 297, false, "A4"}},
    {0, 0, false, 1275, 1650, 150, 150, {"Brief", 216, 279, false, "Brief"}},
    {0, 0, false, 612, 792, 72, 72, {"Brief", 216, 279, false, "Brief"}},
    {0, 0, false, 792, 612, 72, 72, {"Brief", 216, 279, false, "Brief"}},
    // Landscape entries are found in their own orientation and swapped.
    {0, 0, false, 2599, 1300, 300, 299, {"Umschlag", 220, 110, false, "Umschlag"}},
    {0, 0, false, 1300, 2599, 299, 299, {"Umschlag", 220, 110, false, "Umschlag"}},
    // Tiny pictures: Original comes first, then the 1 by 1 Custom entry.
    {0, 0, false, 5, 5, 72, 72, {"Original", 0, 0, false, "Original"}},
    {0, 0, false, 10, 10, 72, 72, {"Custom", 1, 1, false, "Eig."}},
    {0, 0, false, 20, 20, 72, 72, {"Custom", 7, 7, false, "Custom"}},
    // A stored custom size within range beats the standard size.
    {210, 297, true, 2480, 3508, 299, 299, {"Custom", 210, 297, true, "Eig."}},
    {210, 297, false, 3508, 2480, 299, 299, {"Custom", 210, 297, false, "Eig."}},
    // 2 mm either way, bounds included (254 dpi: a tenth of a millimetre per pixel,
    // one pixel more so that truncation cannot land below the whole number).
    {0, 0, false, 2121, 2991, 254, 254, {"A4", 210, 297, false, "A4"}},  // 212 x 299
    {0, 0, false, 2081, 2951, 254, 254, {"A4", 210, 297, false, "A4"}},  // 208 x 295
    {0, 0, false, 2131, 2971, 254, 254, {"Custom", 213, 297, false, "Custom"}},
    {0, 0, false, 2101, 3001, 254, 254, {"Custom", 210, 300, false, "Custom"}},
    {0, 0, false, 2071, 2971, 254, 254, {"Custom", 207, 297, false, "Custom"}},
    // Millimetres are truncated, not rounded: 2079 px is 207.9 mm.
    {0, 0, false, 2079, 2970, 254, 254, {"Custom", 207, 297, false, "Custom"}},
    // No usable resolution: the page keeps its own size, nothing is divided by 0.
    {0, 0, false, 2480, 3508, 0, 300, {"Original", 0, 0, false, "Original"}},
    {0, 0, false, 2480, 3508, 300, 0, {"Original", 0, 0, false, "Original"}},
    {0, 0, false, 2480, 3508, -72, -72, {"Original", 0, 0, false, "Original"}},
    // Sizes a new Custom format must not overflow or leave below 1.
    {0, 0, false, INT_MAX, INT_MAX, 1, 1, {"Custom", INT_MAX, INT_MAX, false, "Custom"}},
    {0, 0, false, -100, 0, 72, 72, {"Custom", 1, 1, false, "Custom"}},
};

TEST_F(PageFormats, MatchingRuleTable) { checkMatches(kMatchRows, std::size(kMatchRows)); }

// The pixel size and resolution of a real picture as ImageMagick reports
// them; a file without a resolution counts as 300 dpi, as our images do.
struct PictureFacts {
    int width = 0, height = 0, horDpi = 300, verDpi = 300;
};

PictureFacts pictureFacts(const std::string& relative) {
    auto path = paperon::test::testdata(relative);
    auto run = paperon::test::runCommand("identify -ping -format '%w %h %x %y %U\\n' '" +
                                         path.string() + "'");
    EXPECT_EQ(0, run.exitCode) << run.output;
    std::istringstream in(run.output);
    PictureFacts facts;
    double x = 0, y = 0;
    std::string units;
    in >> facts.width >> facts.height >> x >> y >> units;
    if (units == "PixelsPerInch")
        facts.horDpi = static_cast<int>(x), facts.verDpi = static_cast<int>(y);
    if (units == "PixelsPerCentimeter")
        facts.horDpi = static_cast<int>(x * 2.54 + 0.5),
        facts.verDpi = static_cast<int>(y * 2.54 + 0.5);
    return facts;
}

TEST_F(PageFormats, RealScansAtTheirOwnAndOtherResolutions) {
    struct Row {
        const char* file;
        int horDpi, verDpi;  // 0: the file's own
        bool swap;           // the picture turned a quarter
        Expected expected;
    } const rows[] = {
        // A letter-size brochure scanned at 300 dpi keeps its own size ...
        {"scans/dev01_linnsequencer_brochure.jpg",
         0,
         0,
         false,
         {"Original", 0, 0, false, "Original"}},
        // ... and is a Letter page once its resolution says 299 (216 by 280 mm),
        {"scans/dev01_linnsequencer_brochure.jpg",
         299,
         299,
         false,
         {"Brief", 216, 279, false, "Brief"}},
        // also turned, and with only one side at 300 (215 by 280 mm).
        {"scans/dev01_linnsequencer_brochure.jpg",
         299,
         299,
         true,
         {"Brief", 216, 279, false, "Brief"}},
        {"scans/dev01_linnsequencer_brochure.jpg",
         300,
         299,
         false,
         {"Brief", 216, 279, false, "Brief"}},
        {"scans/dev05_receipt_mediamarkt_14052020.jpg",
         0,
         0,
         false,
         {"Original", 0, 0, false, "Original"}},
        // 2552 by 3508 at 305 dpi is 212 by 292 mm: too short for A4.
        {"scans/dev05_receipt_mediamarkt_14052020.jpg",
         305,
         305,
         false,
         {"Custom", 212, 292, false, "Custom"}},
        {"scans/dev03_kant_aufklaerung_1784_0017.tif",
         0,
         0,
         false,
         {"Original", 0, 0, false, "Original"}},
        // 800 by 981 at 150 dpi: 135 by 166 mm, no table size.
        {"scans/dev07_huckfinn_c02-22.jpg", 0, 0, false, {"Custom", 135, 166, false, "Custom"}},
        {"scans/dev07_huckfinn_c02-22.jpg", 72, 72, false, {"Custom", 282, 346, false, "Custom"}},
        // No resolution recorded: 300 dpi, the page's own size.
        {"scans/dev02_ruempler_gartenbau_1882_0018.jpg",
         0,
         0,
         false,
         {"Original", 0, 0, false, "Original"}},
        {"receipt-photos/contrast_high_00.jpeg",
         0,
         0,
         false,
         {"Original", 0, 0, false, "Original"}},
        // 1024 by 1024 at 72 dpi: 361 mm square.
        {"receipt-photos/contrast_high_00.jpeg",
         72,
         72,
         false,
         {"Custom", 361, 361, false, "Custom"}},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " at " + std::to_string(row.horDpi));
        PictureFacts facts = pictureFacts(row.file);
        ASSERT_GT(facts.width, 0);
        int horDpi = row.horDpi ? row.horDpi : facts.horDpi;
        int verDpi = row.verDpi ? row.verDpi : facts.verDpi;
        int width = row.swap ? facts.height : facts.width;
        int height = row.swap ? facts.width : facts.height;
        expectFormat(row.expected,
                     KVPageFormatHelper::evaluateFormat(width, height, horDpi, verDpi));
    }
}

TEST_F(PageFormats, RangeLookupKeepsTheFirstEntryWithinTheBounds) {
    struct Row {
        int range, width, height;
        const char* name;  // null: no entry
    } const rows[] = {
        {2, 210, 297, "A4"},
        {2, 212, 295, "A4"},
        {2, 213, 297, nullptr},
        {0, 216, 279, "Brief"},
        {0, 217, 279, nullptr},
        {2, 1, 2, "Original"},
        {2, 3, 3, "Custom"},
        {2, 297, 210, nullptr},
        {200, 150, 150, "Original"},
        {-1, 210, 297, nullptr},
        {2, INT_MAX, INT_MIN, nullptr},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(std::to_string(row.range) + ": " + std::to_string(row.width) + "x" +
                     std::to_string(row.height));
        auto found = KVPageFormatHelper::formatForRange(row.range, row.width, row.height);
        if (!row.name) {
            EXPECT_EQ(nullptr, found);
            continue;
        }
        ASSERT_NE(nullptr, found);
        EXPECT_EQ(row.name, found->name());
    }
}

// The child half of the test below, run only in the process it starts.
TEST(PageFormatNewProcess, DISABLED_ReadsWhatThePreviousProcessStored) {
    ASSERT_NE(nullptr, std::getenv("PAPERON_HOME"));
    // Stored without a short name, so its name was stored as the short name.
    expectFormat({"Custom", 0, 250, true, "Custom"}, KVPageFormatHelper::getStoredFormat());
    expectFormat({"Custom", 1, 250, true, "Eig."}, KVPageFormatHelper::getCustomPageFormat());
    // The stored custom size takes part in matching: 1 by 251 mm at 254 dpi.
    expectFormat({"Custom", 1, 250, true, "Eig."},
                 KVPageFormatHelper::evaluateFormat(11, 2511, 254, 254));
}

// The child half of the table test below: the row PAPERON_MATCH_ROW names,
// matched on the custom size the parent stored for it.
TEST(PageFormatNewProcess, DISABLED_MatchesARowOnWhatThePreviousProcessStored) {
    const char* row = std::getenv("PAPERON_MATCH_ROW");
    ASSERT_NE(nullptr, row);
    size_t index = std::stoul(row);
    ASSERT_LT(index, std::size(kMatchRows));
    expectMatch(kMatchRows[index]);
}

// Runs one disabled child test of this binary in a new process over the same home, outside the
// parent's test shard.
void expectChildPasses(ScreenEnvironment& environment, std::string const& test,
                       std::string const& extraEnvironment = "") {
    std::string bundle = std::getenv("PAPERON_BUNDLE_DIR");
    auto run = paperon::test::runCommand(
        "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX " + extraEnvironment + " PAPERON_HOME='" +
        environment.home().string() + "' PAPERON_BUNDLE_DIR='" + bundle + "' /proc/" +
        std::to_string(getpid()) +
        "/exe --gtest_also_run_disabled_tests --gtest_filter=PageFormatNewProcess." + test);
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("[  PASSED  ] 1 test")) << run.output;
}

TEST_F(PageFormats, ANewProcessReadsTheStoredChoiceAndCustomSize) {
    KVPageFormatHelper::storeFormat(KVPageFormat("Custom", 0, 250, true));
    expectChildPasses(environment_, "DISABLED_ReadsWhatThePreviousProcessStored");
}

// The rows whose answer hangs on what is stored (a custom size, or none at
// all), each matched by a new process.
TEST_F(PageFormats, MatchingRuleTableInANewProcess) {
    for (size_t i = 0; i < std::size(kMatchRows); ++i) {
        if (kMatchRows[i].customWidth == 0 && i != 0) continue;
        SCOPED_TRACE(describe(kMatchRows[i]));
        storeCustomOf(kMatchRows[i]);
        expectChildPasses(environment_, "DISABLED_MatchesARowOnWhatThePreviousProcessStored",
                          "PAPERON_MATCH_ROW=" + std::to_string(i));
    }
}

TEST(ShippedStrings, HoldEveryKeyTheseScreensShow) {
    ScreenEnvironment shipped(ScreenEnvironment::shippedStrings());
    const char* keys[] = {"NameSection", "Custom_short", "kEnvelope",    "kBusinessCard",
                          "kExecutive",  "kLegal",       "kLetter",      "kLedger",
                          "kNoDetect",   "kMoveClear",   "kGlareDetect", "kDark",
                          "kHoldStill",  "kFileName",    "kFormat",      "kOriginalDocument"};
    auto strings = paperon::platform::Strings::shared();
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        EXPECT_NE(key, strings->localized(key));
        EXPECT_FALSE(strings->localized(key).empty());
    }
}

}  // namespace
