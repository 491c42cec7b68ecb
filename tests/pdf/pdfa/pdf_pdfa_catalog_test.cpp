// PDF/A check of the catalog: for a table of small broken catalogs, the
// findings the message callback receives (text, code, severity), the status,
// and the catalog and output intents afterwards, with and without each fix
// bit; the colour check's four texts; a catalog the library writes passes.
#include "pdfa/pdf_pdfa_catalog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "document/pdf_catalog.h"
#include "document/pdf_file_intents.h"
#include "document/pdf_file_new.h"
#include "document/pdf_file_pages.h"
#include "file/pdf_xref_trailer.h"
#include "graphics/pdf_icc.h"
#include "metadata/pdf_xmp.h"
#include "outline/pdf_outline.h"
#include "pdf_test_support.h"
#include "streams/pdf_stream.h"
#include "test_support.h"

namespace pdf_pdfa_catalog_test {

namespace {

using pdftest::Message;

// Severities are part of the expected result. A finding that a fix bit repairs usually comes as W
// and the same finding left standing as E, but there are exceptions the tables pin down: a Lang,
// PageLabels or Marked of the wrong kind stays E even when the entry is then removed.
constexpr long W = PDF_SEVERITY_WARNING;
constexpr long E = PDF_SEVERITY_ERROR;
// Fix bits as the rows show them at work: 0x01 adds what is missing, 0x20 removes undefined
// entries, 0x40 removes invalid ones, 0x80 deals with forbidden ones, and 0x100 drops entries the
// catalog can do without. Several findings can be repaired by more than one bit, and some by none.
constexpr uint16_t kAdd = 0x01, kUndefined = 0x20, kInvalid = 0x40, kIllegal = 0x80,
                   kOptional = 0x100;
// Device colour spaces in use, carried in the same 16-bit word as the fix bits. A row with 0xFFFF
// therefore also claims DeviceRGB, DeviceGray and DeviceCMYK, which matters once a check gets as
// far as comparing them with the output intent.
constexpr uint16_t kRgb = 0x2000, kGray = 0x4000, kCmyk = 0x8000;

// The label that opens findings about the catalog itself. Nested dictionaries report under labels
// of their own, such as "Outlines Dictionary" or "MarkInfo".
const std::string kCatalog = "Document Catalog";

// The message code is fixed at -135, but the status the check returns may differ. A catalog with
// /Type/Cat reports -135 in the message and returns -72, so a row has to state both.
Message Corrupted(const std::string& label, const std::string& key, const std::string& detail,
                  long severity) {
    return {label + " entry '" + key + "' is corrupted: " + detail, -135, severity};
}
// The report that follows a repair by removal, a warning in each case. The code is passed in
// because it repeats the reason: -133 for an undefined entry, -135 for an invalid one, -136 for an
// empty outline root, and 0 for an empty AcroForm.
Message Removing(const std::string& label, const std::string& key, long code) {
    return {label + " entry '" + key + "' will be removed.", code, W};
}
// Here the label stands at the end of the sentence, unlike in the other helpers: Unknown(kCatalog,
// "Foo", E) gives "Unsupported entry 'Foo' found in Document Catalog."
Message Unknown(const std::string& label, const std::string& key, long severity) {
    return {"Unsupported entry '" + key + "' found in " + label + ".", -133, severity};
}
// An empty detail ends the sentence with a full stop, otherwise a colon and the detail follow.
// Missing(kCatalog, "Pages", "", E) gives "Document Catalog entry 'Pages' is missing."
Message Missing(const std::string& label, const std::string& key, const std::string& detail,
                long severity) {
    return {label + " entry '" + key + "' is missing" + (detail.empty() ? "." : ": " + detail),
            -136, severity};
}

// Reported when the sRGB intent is set and no array of intents stood in its place, either because
// the entry was absent or because it was no array and had just been removed.
const std::string kIntentSet = "Output intent for PDF/A was set, having sRGB color profile.";
// Reported when an existing array gives way to the sRGB intent. That includes an array whose
// elements were removed one by one before, as in the last row of OutputIntents.
const std::string kIntentReplaced =
    "Output intent for PDF/A was set, having sRGB color profile, replacing all existing output "
    "intents.";
const std::string kNoPdfaIntent =
    "PDF/A output intent not existing or invalid. Other output intents cannot be preserved.";

// Objects every row can refer to. 10 and 11 (sRGB and gray profiles), 12 (a
// metadata stream) and 17/18 (CMYK and Lab profiles) are made by the fixture.
const std::map<uint64_t, std::string> kObjects = {
    {2, "<</Type/Pages/Kids[3 0 R]/Count 1>>"},
    {3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<<>>>>"},
    {5,
     "<</Type/OutputIntent/S/GTS_PDFA1/OutputConditionIdentifier(sRGB)/Info(sRGB)/"
     "DestOutputProfile 10 0 R>>"},
    {6,
     "<</Type/OutputIntent/S/GTS_PDFA1/OutputConditionIdentifier(Gray)/Info(Gray)/"
     "DestOutputProfile 11 0 R>>"},
    {7, "<</Type/OutputIntent/S/GTS_PDFX/OutputConditionIdentifier(x)/DestOutputProfile 11 0 R>>"},
    {8, "<</Type/Outlines/First 9 0 R/Last 9 0 R/Count 1>>"},
    {9, "<</Title(A)/Parent 8 0 R/Dest[3 0 R/Fit]>>"},
    {13, "<</Type/Outlines>>"},
    {14, "<</Type/OCG/Name(Layer)>>"},
    {15,
     "<</Type/OutputIntent/S/GTS_PDFA1/OutputConditionIdentifier(again)/Info(i)/"
     "DestOutputProfile 10 0 R>>"},
    {16,
     "<</Type/OutputIntent/S/GTS_PDFA1/OutputConditionIdentifier(sRGB)/"
     "DestOutputProfile 10 0 R>>"},
    {19, "<</Title(A)/Parent 22 0 R/Dest(named)>>"},
    {20,
     "<</Type/OutputIntent/S/GTS_PDFA1/OutputConditionIdentifier(CMYK)/Info(CMYK)/"
     "DestOutputProfile 17 0 R>>"},
    {21,
     "<</Type/OutputIntent/S/GTS_PDFA1/OutputConditionIdentifier(Lab)/Info(Lab)/"
     "DestOutputProfile 18 0 R>>"},
    {22, "<</Type/Outlines/First 19 0 R/Last 19 0 R/Count 1>>"},
};

// One catalog, the options it is checked with and everything expected from the run. The members
// from `after` on have defaults, so a short row can stop at its messages, but a row that sets
// `level` must write {} for `after` and `intents` first, because the values are given by position.
struct Row {
    const char* what;
    std::string catalog;  // object 1
    // Holds fix bits and colour bits together, as the context takes them.
    uint16_t fix;
    long status;
    // Compared one to one and in order, so a finding comes before the report of its removal. An
    // empty list means that the check must stay silent.
    std::vector<Message> messages;
    std::string after = {};    // the catalog as written afterwards; empty: as given
    std::string intents = {};  // S of each OutputIntents element afterwards, when given
    long level = PDF_PDFA_2B;
    // Text expected of objects other than the catalog, by number. It is needed where a repair
    // changes an object the catalog only refers to, such as the Info entry added to object 16.
    std::map<uint64_t, std::string> othersAfter = {};
};

// Runs the tables. Expect takes each row through Reset, which builds a new file holding the shared
// objects and the row's catalog, then calls the check and compares status, messages and resulting
// objects. Texts on both sides pass through the library's writer before they are compared. The
// helpers that use ASSERT return void, since a fatal assertion cannot be used in a function that
// returns a value.
class PdfaCatalogTest : public pdftest::PdfTest {
  protected:
    // A profile stream from the predefined profile `kind`, its colour space
    // field set to `space` when given.
    void Profile(uint64_t number, int32_t kind, const char* space, uint32_t components,
                 int32_t alternate) {
        const unsigned char* bytes = nullptr;
        uint64_t length = 0;
        ASSERT_STATUS_OK(PDF_ICC__Get_Predefined(kind, &bytes, &length, nullptr, nullptr, nullptr));
        // Works on a copy, since the predefined bytes are constant and the field is overwritten
        // below.
        std::vector<unsigned char> profile(bytes, bytes + length);
        // Copies four characters without the terminating null, so `space` needs at least four of
        // them; that is why Lab is written "Lab " with a blank. Nothing else in the profile
        // changes: objects 17 and 18 are the predefined profile 0 under another colour space name.
        if (space) std::memcpy(profile.data() + 16, space, 4);
        PDF_Object_S* object = nullptr;
        ASSERT_STATUS_OK(PDF_ICC__Create_Object(&object, file, profile.data(), profile.size(),
                                                components, alternate, nullptr, nullptr, 0));
        // The texts in kObjects refer to the profiles by fixed numbers, such as 10 0 R, so the
        // created object is renumbered to match. Unlike the metadata object in Reset it needs no
        // Add_Object call here.
        ASSERT_STATUS_OK(PDF_Object__Set_Number(object, number));
        // Lets tests hand the object over by its number, as OutputIntentDictionary does with the
        // expected profile 10.
        objects[number] = object;
    }
    // Starts a row from a new file. Repairs change shared objects in place, for example object 16
    // gains an Info entry under 0x01, so reusing a file would let one row alter the outcome of the
    // next.
    void Reset(const std::string& catalog) {
        ASSERT_STATUS_OK(PDF_File__Delete(&file));
        ASSERT_STATUS_OK(PdfFileNewRecord(&file, memory, sink));
        // The pointers in the map belong to the file that has just been deleted, so they must go
        // before new objects are entered under the same numbers.
        objects.clear();
        // The texts refer to objects that do not exist yet, such as 10 0 R in object 5. That is
        // fine as long as each one is present before the check runs.
        for (const auto& [number, text] : kObjects) Register(number, text);
        Profile(10, 0, nullptr, 3, 2);
        Profile(11, 1, nullptr, 1, 1);
        // Objects 17 and 18 exist for ColourCheck, which reaches them through the intents 20 and
        // 21: one profile that says CMYK with four components, and one that says Lab and so
        // belongs to none of the device colour spaces.
        Profile(17, 0, "CMYK", 4, 0);
        Profile(18, 0, "Lab ", 3, 0);
        PDF_Stream_S* stream = nullptr;
        // The metadata object is built by hand because it has to be a stream with the object kind
        // PDF_OBJECT_METADATA. Being a stream is not enough: the row that points Metadata at
        // profile 10 expects "Must refer to a meta data stream."
        ASSERT_STATUS_OK(PDF_Stream__New_Empty(&stream, file));
        PDF_Data_Object_S* value = nullptr;
        ASSERT_STATUS_OK(PDF_Data_Object__New(&value, file, PDF_DATA_STREAM, stream));
        PDF_Object_S* metadata = nullptr;
        ASSERT_STATUS_OK(PDF_Object__New(&metadata, file, value, 12, 0, PDF_OBJECT_METADATA));
        ASSERT_STATUS_OK(PDF_Xref_Trailer__Add_Object(file->mainSection, file, metadata));
        objects[12] = metadata;
        // Object 1 is the catalog under test. Expect, Intents and Written(1) all look for it under
        // this number.
        Register(1, catalog);
        // Drops whatever was reported while the file was put together, so that ExpectMessages sees
        // the findings of the check alone.
        log.messages.clear();
    }
    // The object's present value as the library writes it. `at` throws for a number that was not
    // registered instead of adding a null entry to the map.
    std::string Written(uint64_t number) { return Write(PDF_Object__Get_Data(objects.at(number))); }
    // The text as the writer spells it (spacing inside arrays and the like).
    std::string Canonical(const std::string& text) {
        PDF_Data_Object_S* value = nullptr;
        // The reader answers a positive number on success. This is EXPECT and not ASSERT because
        // the function returns a string; the text is added to the failure so that a mistyped row
        // can be found.
        EXPECT_GT(Read(text, &value), 0) << text;
        std::string written = Write(value);
        // The value was read only for its spelling and was put in no object of the file, so it is
        // released here.
        Delete(&value);
        return written;
    }
    PDF_Dictionary_S* Dictionary(uint64_t number) {
        // Follows references on the way to the dictionary. The result belongs to the object and
        // lasts until the next Reset or until a repair removes it.
        return static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
            PDF_Object__Get_Data(objects.at(number)), PDF_DATA_DICTIONARY));
    }
    // "S1 S2 ..." of the OutputIntents elements.
    std::string Intents() {
        auto* array = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
            PDF_Dictionary__Get_Value(Dictionary(1), "OutputIntents"), PDF_DATA_ARRAY));
        if (!array) return "<none>";
        std::string text;
        for (uint64_t i = 0; i < PDF_Array__Number_Of_Elements(array); ++i) {
            // Elements may be references, so they are followed to their dictionaries. S is fetched
            // with the variant that does not follow, and an element without a usable S shows as
            // "?" instead of ending the loop.
            auto* intent = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
                PDF_Array__Get_Data(array, i), PDF_DATA_DICTIONARY));
            auto* s = intent ? static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type(
                                   PDF_Dictionary__Get_Value(intent, "S"), PDF_DATA_NAME))
                             : nullptr;
            // The blank goes before each name but the first: [5 0 R 7 0 R] gives "GTS_PDFA1
            // GTS_PDFX".
            text += std::string(text.empty() ? "" : " ") + (s ? PDF_Name__Get(s) : "?");
        }
        return text;
    }
    // The messages received, one per line as text [code/severity], added to failures where a
    // difference in number alone would say little.
    std::string Dump() {
        std::string text;
        for (const Message& m : log.messages)
            text +=
                m.text + " [" + std::to_string(m.code) + "/" + std::to_string(m.severity) + "]\n";
        return text;
    }
    void ExpectMessages(const std::vector<Message>& expected) {
        // A fatal check, because the loop below indexes both lists by the same i. It leaves only
        // this function, so Expect still compares the catalog of the row afterwards.
        ASSERT_EQ(expected.size(), log.messages.size()) << Dump();
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(expected[i].text, log.messages[i].text) << "message " << i;
            EXPECT_EQ(expected[i].code, log.messages[i].code) << "message " << i;
            EXPECT_EQ(expected[i].severity, log.messages[i].severity) << "message " << i;
        }
    }
    // Runs each row on a file of its own. The rows are independent and can be moved, added or
    // removed freely.
    void Expect(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            // Puts the row's description into each failure inside the loop, which would otherwise
            // show only the line shared by all rows.
            SCOPED_TRACE(row.what);
            Reset(row.catalog);
            PDF_PdfA_Context_S context{row.level, row.fix};
            EXPECT_EQ(row.status, PDF_Catalog__PdfA_Validate_And_Fix(objects[1], file, &context));
            ExpectMessages(row.messages);
            // With no `after` the catalog must come out exactly as it went in, so a row that
            // expects an error also proves that nothing was changed on the way. Rows in which the
            // library sets its own intent give `intents` instead and compare just the subtypes,
            // without spelling out the new array.
            if (row.intents.empty())
                EXPECT_EQ(Canonical(row.after.empty() ? row.catalog : row.after), Written(1));
            else
                EXPECT_EQ(row.intents, Intents());
            for (const auto& [number, text] : row.othersAfter)
                EXPECT_EQ(Canonical(text), Written(number)) << "object " << number;
        }
    }
};

// A fragment without the enclosing brackets, so that rows can put other entries behind it. It must
// stay above kValid, which is built from it when the program starts, and constants of one source
// file are initialised in the order they are written.
const std::string kPages = "/Type/Catalog/Pages 2 0 R";
// The smallest catalog that passes, with object 5 as its sRGB intent. It is also the expected
// result of many repairs, because a removed extra entry leaves exactly this text.
const std::string kValid = "<<" + kPages + "/OutputIntents[5 0 R]>>";
// kValid with further entries behind the intents. `more` is inserted as it is and so has to begin
// with the slash of its first key.
std::string Catalog(const std::string& more) {
    return "<<" + kPages + "/OutputIntents[5 0 R]" + more + ">>";
}

// Covers the entries of the catalog itself. A wrong Type or Pages ends in -72 even with every fix
// bit set, as a catalog cannot do without them. The optional entries follow one pattern: without a
// matching bit the status is the error code and the entry stays, with the bit the entry is removed
// and the status is 0.
TEST_F(PdfaCatalogTest, CatalogEntries) {
    // The level 1 list leaves out TwoPageLeft and TwoPageRight. The same catalog therefore passes
    // at level 2 and fails at level 1, and the level 3 row expects the longer list.
    const std::string layouts1 =
        "Valid values are SinglePage, OneColumn, TwoColumnLeft and TwoColumnRight.";
    // The Names row clears the colour bits because kCmyk against the sRGB intent of kValid is a
    // finding of its own, as ColourCheck shows. The rows with the full 0xFFFF expect one message
    // and -72, so they end before that comparison can report anything.
    Expect({
        {"only Type, Pages and an sRGB intent", kValid, kRgb, 0, {}},
        {"Type other than Catalog",
         "<</Type/Cat/Pages 2 0 R/OutputIntents[5 0 R]>>",
         0xFFFF,
         -72,
         {Corrupted(kCatalog, "Type", "Value must be 'Catalog'.", E)}},
        {"Type of the wrong kind",
         "<</Type(Catalog)/Pages 2 0 R>>",
         0xFFFF,
         -72,
         {Corrupted(kCatalog, "Type", "Entry must have name type value.", E)}},
        {"Pages not indirect",
         "<</Type/Catalog/Pages<</Type/Pages/Kids[]/Count 0>>/OutputIntents[5 0 R]>>",
         0xFFFF,
         -72,
         {Corrupted(kCatalog, "Pages", "Entry must have indirect value.", E)}},
        {"no Pages",
         "<</Type/Catalog/OutputIntents[5 0 R]>>",
         0xFFFF,
         -72,
         {Missing(kCatalog, "Pages", "", E)}},
        {"Version of the wrong kind",
         Catalog("/Version(1.4)"),
         0,
         -135,
         {Corrupted(kCatalog, "Version", "Entry must have name type value.", E)}},
        {"Version of the wrong kind with 0x40",
         Catalog("/Version(1.4)"),
         kInvalid,
         0,
         {Corrupted(kCatalog, "Version", "Entry must have name type value.", W),
          Removing(kCatalog, "Version", -135)},
         kValid},
        {"Lang of the wrong kind: an error, removed under 0x40",
         Catalog("/Lang 5"),
         kInvalid,
         0,
         {Corrupted(kCatalog, "Lang", "Entry must have string type value.", E),
          Removing(kCatalog, "Lang", -135)},
         kValid},
        {"Lang", Catalog("/Lang(de-DE)"), 0, 0, {}},
        {"TwoPageLeft at level 2", Catalog("/PageLayout/TwoPageLeft"), 0, 0, {}},
        {"TwoPageLeft at level 1",
         Catalog("/PageLayout/TwoPageLeft"),
         0,
         -135,
         {Corrupted(kCatalog, "PageLayout", layouts1, E)},
         {},
         {},
         PDF_PDFA_1B},
        {"TwoPageLeft at level 1 with 0x40",
         Catalog("/PageLayout/TwoPageLeft"),
         kInvalid,
         0,
         {Corrupted(kCatalog, "PageLayout", layouts1, W), Removing(kCatalog, "PageLayout", -135)},
         kValid,
         {},
         PDF_PDFA_1B},
        {"PageLayout unknown at level 3",
         Catalog("/PageLayout/Wide"),
         0,
         -135,
         {Corrupted(kCatalog, "PageLayout",
                    "Valid values are SinglePage, OneColumn, TwoColumnLeft, TwoColumnRight, "
                    "TwoPageLeft and TwoPageRight.",
                    E)},
         {},
         {},
         PDF_PDFA_3B},
        {"PageMode UseOC",
         Catalog("/PageMode/UseOC"),
         0,
         -135,
         {Corrupted(kCatalog, "PageMode",
                    "Valid values are UseNone, UseOutlines, UseThumbs and FullScreen.", E)}},
        {"PageMode FullScreen", Catalog("/PageMode/FullScreen"), 0, 0, {}},
        {"Metadata", Catalog("/Metadata 12 0 R"), 0, 0, {}},
        {"Metadata to a dictionary",
         Catalog("/Metadata 5 0 R"),
         0,
         -135,
         {Corrupted(kCatalog, "Metadata", "Entry must have stream type value.", E)}},
        {"Metadata to a stream of another kind",
         Catalog("/Metadata 10 0 R"),
         kInvalid,
         0,
         {Corrupted(kCatalog, "Metadata", "Must refer to a meta data stream.", W),
          Removing(kCatalog, "Metadata", -135)},
         kValid},
        {"undefined entry", Catalog("/Foo 1"), kInvalid, -133, {Unknown(kCatalog, "Foo", E)}},
        {"undefined entry with 0x20",
         Catalog("/Foo 1"),
         kUndefined,
         0,
         {Unknown(kCatalog, "Foo", W), Removing(kCatalog, "Foo", -133)},
         kValid},
        {"a Names dictionary always fails",
         Catalog("/Names<<>>"),
         0xFFFF & ~(kRgb | kGray | kCmyk),
         -500,
         {{"Name tree check not supported!", -99, E}}},
        {"StructTreeRoot that is no dictionary",
         Catalog("/StructTreeRoot 5"),
         0,
         -135,
         {Corrupted(kCatalog, "StructTreeRoot", "Entry must have dictionary type value.", E)}},
        {"PageLabels that is no dictionary, removed under 0x40",
         Catalog("/PageLabels[0]"),
         kInvalid,
         0,
         {Corrupted(kCatalog, "PageLabels", "Entry must have dictionary type value.", E),
          Removing(kCatalog, "PageLabels", -135)},
         kValid},
    });
}

// Covers two entries whose values are checked by rules of their own: OpenAction, which may be a
// destination array or an action, and AcroForm, which passes only by being removed.
TEST_F(PdfaCatalogTest, OpenActionAndAcroForm) {
    // The catalog's own finding, which comes on top of any finding about the destination. For [3 0
    // R/XYZ 0 0 -1] the zoom of -1 is reported first, then this text, and under 0x40 the removal
    // as a third message.
    const std::string invalidTarget = "Must be valid destination array or action dictionary.";
    const std::string zoom =
        "Entry name of Destination Array is corrupted: Parameter Z must be a "
        "non-negative zoom value.";
    // An AcroForm that is empty goes without any bit and with code 0. Fields[null<<>>] counts as
    // empty only under 0x100; under 0x40 alone it is a form that cannot be validated, with -142 in
    // the message and -133 as status. A form without Fields is invalid rather than unsupported, so
    // 0x20 does not remove it.
    Expect({
        {"OpenAction to a page", Catalog("/OpenAction[3 0 R/Fit]"), 0, 0, {}},
        {"OpenAction URI", Catalog("/OpenAction<</S/URI/URI(u)>>"), 0, 0, {}},
        {"OpenAction with a negative zoom",
         Catalog("/OpenAction[3 0 R/XYZ 0 0 -1]"),
         0,
         -135,
         {{zoom, -135, E}, Corrupted(kCatalog, "OpenAction", invalidTarget, E)}},
        {"OpenAction with a negative zoom under 0x40",
         Catalog("/OpenAction[3 0 R/XYZ 0 0 -1]"),
         kInvalid,
         0,
         {{zoom, -135, W},
          Corrupted(kCatalog, "OpenAction", invalidTarget, W),
          Removing(kCatalog, "OpenAction", -135)},
         kValid},
        {"OpenAction that is a name",
         Catalog("/OpenAction/Start"),
         0,
         -135,
         {Corrupted(kCatalog, "OpenAction", invalidTarget, E)}},
        {"empty AcroForm is removed whatever the options",
         Catalog("/AcroForm<<>>"),
         0,
         0,
         {Removing(kCatalog, "AcroForm", 0)},
         kValid},
        {"AcroForm of empty fields under 0x100",
         Catalog("/AcroForm<</Fields[null<<>>]>>"),
         kOptional,
         0,
         {Removing(kCatalog, "AcroForm", 0)},
         kValid},
        {"AcroForm with fields",
         Catalog("/AcroForm<</Fields[null<<>>]>>"),
         kInvalid,
         -133,
         {{"Unsupported entry 'AcroForm' found in Document Catalog: Validation not yet supported.",
           -142, E}}},
        {"AcroForm with fields under 0x20",
         Catalog("/AcroForm<</Fields[<</T(a)>>]>>"),
         kUndefined | kOptional,
         0,
         {{"Unsupported entry 'AcroForm' found in Document Catalog: Validation not yet supported.",
           -142, W},
          Removing(kCatalog, "AcroForm", -133)},
         kValid},
        {"AcroForm without Fields",
         Catalog("/AcroForm<</DA(x)>>"),
         kUndefined,
         -135,
         {Corrupted(kCatalog, "AcroForm", "Must be valid interactive form dictionary.", E)}},
        {"AcroForm that is no dictionary, under 0x40",
         Catalog("/AcroForm 1"),
         kInvalid,
         0,
         {Corrupted(kCatalog, "AcroForm", "Must be valid interactive form dictionary.", W),
          Removing(kCatalog, "AcroForm", -135)},
         kValid},
    });
}

// Covers the entries whose checks go on into other objects: the outline tree and the optional
// content groups of the file.
TEST_F(PdfaCatalogTest, OutlinesAndOptionalContent) {
    // Outline 22 has the single item 19 with a named destination. Without 0x40 that ends in -87;
    // with it the item is given up, Last no longer fits, and Outlines goes as a whole, hence three
    // messages. At level 1 OCProperties yields to 0x80 or 0x100 but not to 0x40 and 0x20 together.
    // The last row fails because group 14 is in the file but not in the empty OCGs array.
    Expect({
        {"valid outline", Catalog("/Outlines 8 0 R"), 0, 0, {}},
        {"Outlines not indirect",
         Catalog("/Outlines<</Type/Outlines>>"),
         0,
         -135,
         {Corrupted(kCatalog, "Outlines", "Entry must have indirect value.", E)}},
        {"an empty outline root is removed whatever the options",
         Catalog("/Outlines 13 0 R"),
         0,
         0,
         {Missing("Outlines Dictionary", "First", "Outlines Dictionary is empty.", W),
          Removing(kCatalog, "Outlines", -136)},
         kValid},
        {"a failing outline without 0x40",
         "<<" + kPages + "/Outlines 22 0 R/OutputIntents[5 0 R]>>",
         0,
         -87,
         {Corrupted("Outline Item Dictionary", "Dest", "Named destinations are not supported.", E)},
         {},
         {},
         PDF_PDFA_2B,
         {}},
        {"a failing outline under 0x40 loses Outlines",
         "<<" + kPages + "/Outlines 22 0 R/OutputIntents[5 0 R]>>",
         kInvalid,
         0,
         {Corrupted("Outline Item Dictionary", "Dest", "Named destinations are not supported.", W),
          Corrupted("Outlines Dictionary", "Last", "Does not refer to the last top-level item.", W),
          Removing(kCatalog, "Outlines", -135)},
         kValid},
        {"OCProperties at level 1",
         Catalog("/OCProperties<</OCGs[14 0 R]/D<<>>>>"),
         kInvalid | kUndefined,
         -134,
         {{kCatalog + " entry 'OCProperties' is illegal: Optional content is not allowed in PDF/A.",
           -134, E}},
         {},
         {},
         PDF_PDFA_1B},
        {"OCProperties at level 1 under 0x80",
         Catalog("/OCProperties<</OCGs[14 0 R]/D<<>>>>"),
         kIllegal,
         0,
         {{kCatalog + " entry 'OCProperties' is illegal: Optional content is not allowed in PDF/A.",
           -134, W},
          Removing(kCatalog, "OCProperties", -134)},
         kValid,
         {},
         PDF_PDFA_1B},
        {"OCProperties at level 1 under 0x100",
         Catalog("/OCProperties<</OCGs[14 0 R]/D<<>>>>"),
         kOptional,
         0,
         {{kCatalog + " entry 'OCProperties' is illegal: Optional content is not allowed in PDF/A.",
           -134, W},
          Removing(kCatalog, "OCProperties", -134)},
         kValid,
         {},
         PDF_PDFA_1A},
        {"OCProperties that is no dictionary",
         Catalog("/OCProperties[14 0 R]"),
         0,
         -135,
         {Corrupted(kCatalog, "OCProperties", "Entry must have dictionary type value.", E)}},
        {"OCProperties missing a group of the file",
         Catalog("/OCProperties<</OCGs[]/D<</Name(Default)>>>>"),
         0,
         -135,
         {Corrupted("Optional Content Properties Dictionary", "OCGs",
                    "Is missing some OCGs in the file.", E)},
         {},
         {},
         PDF_PDFA_2B},
    });
}

// Covers the array as a whole: that there is one PDF/A intent, that the other intents share its
// profile, and how the array is repaired or replaced.
TEST_F(PdfaCatalogTest, OutputIntents) {
    // Adding and replacing are different repairs: 0x01 sets an intent where there is none, but [7
    // 0 R] without a PDF/A intent needs 0x80. In [7 0 R 5 0 R] the first element is removed for
    // its profile 11, so profile 10 of the later PDF/A intent is already known by then. Entry
    // numbers count from 1 in the original array: [16 0 R 7 0 R] reports 1 and then 2, though the
    // first is gone by that time.
    Expect({
        {"no OutputIntents",
         "<<" + kPages + ">>",
         kIllegal,
         -136,
         {{"Output intent for PDF/A is missing.", -136, E}}},
        {"no OutputIntents under 0x01",
         "<<" + kPages + ">>",
         kAdd,
         0,
         {{kIntentSet, -136, W}},
         {},
         "GTS_PDFA1"},
        {"OutputIntents that is no array, removed, then set under 0x01",
         "<<" + kPages + "/OutputIntents 5 0 R>>",
         kAdd | kInvalid,
         0,
         {Corrupted(kCatalog, "OutputIntents", "Entry must have array type value.", W),
          Removing(kCatalog, "OutputIntents", -135),
          {kIntentSet, -136, W}},
         {},
         "GTS_PDFA1"},
        {"no PDF/A intent",
         "<<" + kPages + "/OutputIntents[7 0 R]>>",
         kAdd | kInvalid,
         -137,
         {Corrupted(kCatalog, "OutputIntents", kNoPdfaIntent, E)}},
        {"no PDF/A intent under 0x80",
         "<<" + kPages + "/OutputIntents[7 0 R]>>",
         kIllegal,
         0,
         {Corrupted(kCatalog, "OutputIntents", kNoPdfaIntent, W), {kIntentReplaced, -136, W}},
         {},
         "GTS_PDFA1"},
        {"two PDF/A intents",
         "<<" + kPages + "/OutputIntents[5 0 R 15 0 R]>>",
         0,
         -137,
         {Corrupted(kCatalog, "OutputIntents", "Multiple PDF/A output intents found.", E)}},
        {"two PDF/A intents under 0x40",
         "<<" + kPages + "/OutputIntents[5 0 R 15 0 R]>>",
         kInvalid,
         0,
         {Corrupted(kCatalog, "OutputIntents", "Multiple PDF/A output intents found.", W),
          {"Entry 2 of Output Intents Array will be removed.", -137, W}},
         kValid},
        {"another intent to another profile",
         "<<" + kPages + "/OutputIntents[5 0 R 7 0 R]>>",
         0,
         -137,
         {Corrupted("Output Intent Dictionary", "DestOutputProfile",
                    "Reference points to the wront stream.", E)}},
        {"another intent to another profile under 0x40",
         "<<" + kPages + "/OutputIntents[7 0 R 5 0 R]>>",
         kInvalid,
         0,
         {Corrupted("Output Intent Dictionary", "DestOutputProfile",
                    "Reference points to the wront stream.", E),
          {"Entry 1 of Output Intents Array will be removed.", -137, W}},
         kValid},
        {"an element that is no dictionary under 0x40",
         "<<" + kPages + "/OutputIntents[5 0 R 42]>>",
         kInvalid,
         0,
         {{"Entry 2 of Output Intents Array is corrupted: Entry must have dictionary type value.",
           -135, W},
          {"Entry 2 of Output Intents Array will be removed.", -137, W}},
         kValid},
        {"PDF/A intent without Info",
         "<<" + kPages + "/OutputIntents[16 0 R]>>",
         kIllegal,
         -137,
         {Missing("Output Intent Dictionary", "Info", "The human-readable info entry is required.",
                  E)}},
        {"PDF/A intent without Info under 0x01",
         "<<" + kPages + "/OutputIntents[16 0 R]>>",
         kAdd,
         0,
         {Missing("Output Intent Dictionary", "Info", "The human-readable info entry is required.",
                  W)},
         {},
         {},
         PDF_PDFA_2B,
         {{16,
           "<</Type/OutputIntent/S/GTS_PDFA1/OutputConditionIdentifier(sRGB)/DestOutputProfile 10 "
           "0 R/Info(No additional information available.)>>"}}},
        {"the PDF/A intent failing under 0x40 is replaced by sRGB",
         "<<" + kPages + "/OutputIntents[16 0 R 7 0 R]>>",
         kInvalid,
         0,
         {Missing("Output Intent Dictionary", "Info", "The human-readable info entry is required.",
                  E),
          {"Entry 1 of Output Intents Array will be removed.", -137, W},
          Corrupted("Output Intent Dictionary", "DestOutputProfile",
                    "Reference points to the wront stream.", E),
          {"Entry 2 of Output Intents Array will be removed.", -137, W},
          {kIntentReplaced, -136, W}},
         {},
         "GTS_PDFA1"},
    });
}

// Output-intent dictionaries checked one by one.
TEST_F(PdfaCatalogTest, OutputIntentDictionary) {
    // Calls the check of a single intent directly, which shows its own status and mark before the
    // array check turns them into a result for the catalog.
    const std::string label = "Output Intent Dictionary";
    const struct {
        const char* intent;
        uint16_t fix;
        // When false, null is passed as the expected profile. The second row passes with profile
        // 10 expected although it has no DestOutputProfile, so an absent profile is no mismatch
        // for an intent of another subtype.
        bool expected;  // profile 10 expected
        // Not always the code of the message: a value of the wrong kind for S or Info reports -135
        // and returns -88, while a DestOutputProfile that is no stream reports -135 and returns
        // -136.
        long status;
        // 1 after a PDF/A intent that passed, also when it passed through a repair, and 0 for
        // other subtypes and for failures.
        int mark;
        // Shows the order of the checks too. An intent with /Info/x and no
        // OutputConditionIdentifier reports the kind of Info, not the missing identifier, so
        // entries that are present are looked at before absent ones are missed.
        std::vector<Message> messages;
        std::string after = {};
    } rows[] = {
        {"<</Type/OutputIntent/S/GTS_PDFA1/OutputConditionIdentifier(c)/Info(i)/DestOutputProfile "
         "10 0 R>>",
         0,
         true,
         0,
         1,
         {}},
        {"<</Type/OutputIntent/S/GTS_PDFX/OutputConditionIdentifier(c)>>", 0, true, 0, 0, {}},
        {"<<>>", 0xFFFF, false, -136, 0, {Missing(label, "S", "Subtype entry is required.", E)}},
        {"<</S/GTS_PDFA1>>",
         0xFFFF,
         false,
         -136,
         0,
         {Missing(label, "OutputConditionIdentifier",
                  "The output condition identifier entry is required.", E)}},
        {"<</Type/Intent/S/GTS_PDFA1>>",
         0xFFFF,
         false,
         -88,
         0,
         {Corrupted(label, "Type", "Type must be 'OutputIntent'.", E)}},
        {"<</S(GTS_PDFA1)>>",
         0xFFFF,
         false,
         -88,
         0,
         {Corrupted(label, "S", "Entry must have name type value.", E)}},
        {"<</S/GTS_PDFA1/OutputConditionIdentifier 1>>",
         0xFFFF,
         false,
         -88,
         0,
         {Corrupted(label, "OutputConditionIdentifier", "Entry must have string type value.", E)}},
        {"<</S/GTS_PDFA1/Info/x>>",
         0xFFFF,
         false,
         -88,
         0,
         {Corrupted(label, "Info", "Entry must have string type value.", E)}},
        {"<</S/GTS_PDFA1/DestOutputProfile 5 0 R>>",
         0xFFFF,
         false,
         -136,
         0,
         {Corrupted(label, "DestOutputProfile", "Entry must have stream type value.", E)}},
        {"<</S/GTS_PDFA1/OutputConditionIdentifier(c)/Info(i)>>",
         0xFFFF,
         false,
         -136,
         0,
         {Missing(label, "DestOutputProfile", "The destination output ICC profile is required.",
                  E)}},
        {"<</S/GTS_PDFA1/RegistryName 4/OutputConditionIdentifier(c)/Info(i)/DestOutputProfile "
         "10 0 R>>",
         0,
         true,
         -137,
         0,
         {Corrupted(label, "RegistryName", "Entry must have string type value.", E)}},
        {"<</S/GTS_PDFA1/RegistryName 4/OutputConditionIdentifier(c)/Info(i)/DestOutputProfile "
         "10 0 R>>",
         kInvalid,
         true,
         0,
         1,
         {Corrupted(label, "RegistryName", "Entry must have string type value.", W),
          Removing(label, "RegistryName", -137)},
         "<</S/GTS_PDFA1/OutputConditionIdentifier(c)/Info(i)/DestOutputProfile 10 0 R>>"},
        {"<</S/GTS_PDFX/X 1/OutputConditionIdentifier(c)>>",
         0,
         false,
         -133,
         0,
         {Unknown(label, "X", E)}},
        {"<</S/GTS_PDFX/X 1/OutputConditionIdentifier(c)>>",
         kUndefined,
         false,
         0,
         0,
         {Unknown(label, "X", W), Removing(label, "X", -133)},
         "<</S/GTS_PDFX/OutputConditionIdentifier(c)>>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.intent) + " fix " + std::to_string(row.fix));
        // The catalog plays no part here; Reset is called for a new file with profile 10 and an
        // empty log.
        Reset(kValid);
        // Number 30 is used by neither kObjects nor the fixture, so the intent replaces none of
        // the shared objects.
        Register(30, row.intent);
        PDF_PdfA_Context_S context{PDF_PDFA_2B, row.fix};
        // Starts at 0, so an expected 1 proves that the call set it.
        int mark = 0;
        EXPECT_EQ(row.status,
                  PdfCatalogPdfaValidateOutputIntent(Dictionary(30), file, &context,
                                                     row.expected ? objects[10] : nullptr, &mark));
        EXPECT_EQ(row.mark, mark);
        ExpectMessages(row.messages);
        EXPECT_EQ(Canonical(row.after.empty() ? row.intent : row.after), Written(30));
    }
}

// The colour space named in the profile of the PDF/A intent decides which device colour spaces may
// be used, and picks one of four texts when another one is in use.
TEST_F(PdfaCatalogTest, ColourCheck) {
    const std::string gray =
        "Document has an PDF/A output intent set for grayscale colorspace, and there are elements "
        "in the document that use uncalibrated colorspaces that are incompatible to this output "
        "intent.";
    const std::string rgb =
        "Document has an PDF/A output intent set for RGB colorspace, and there are elements in "
        "the document that use uncalibrated colorspaces that are incompatible to this output "
        "intent.";
    const std::string cmyk =
        "Document has an PDF/A output intent set for CMYK colorspace, and there are elements in "
        "the document that use uncalibrated colorspaces that are incompatible to this output "
        "intent.";
    const std::string other =
        "Document has an unrecognized output intent set for PDF/A, and there are elements in the "
        "document that use uncalibrated colorspaces DeviceGray, DeviceRGB or DeviceCMYK.";
    const std::string sRgb = "<<" + kPages + "/OutputIntents[5 0 R]>>";
    const std::string grayIntent = "<<" + kPages + "/OutputIntents[6 0 R]>>";
    const std::string cmykIntent = "<<" + kPages + "/OutputIntents[20 0 R]>>";
    const std::string labIntent = "<<" + kPages + "/OutputIntents[21 0 R]>>";
    // DeviceGray is accepted next to an RGB, gray or CMYK intent, DeviceRGB and DeviceCMYK only
    // next to their own, and the Lab intent accepts none of the three. The row with kCmyk | 0xFF
    // shows that the lower fix bits do not repair a conflict: it still ends in -108 and the
    // catalog stays as it was.
    Expect({
        {"RGB intent, DeviceRGB and DeviceGray", sRgb, kRgb | kGray, 0, {}},
        {"RGB intent, DeviceCMYK", sRgb, kCmyk, -108, {{rgb, -108, E}}},
        {"gray intent, DeviceGray", grayIntent, kGray, 0, {}},
        {"gray intent, DeviceRGB", grayIntent, kRgb, -108, {{gray, -108, E}}},
        {"gray intent, DeviceCMYK", grayIntent, kCmyk | 0xFF, -108, {{gray, -108, E}}},
        {"CMYK intent, DeviceCMYK and DeviceGray", cmykIntent, kCmyk | kGray, 0, {}},
        {"CMYK intent, DeviceRGB", cmykIntent, kRgb, -108, {{cmyk, -108, E}}},
        {"Lab intent without device colour", labIntent, 0, 0, {}},
        {"Lab intent, DeviceGray", labIntent, kGray, -108, {{other, -108, E}}},
    });
}

// Covers two dictionaries whose entries are repaired one by one. A repair takes out the entry and
// leaves the dictionary, even if it ends up as <<>>.
TEST_F(PdfaCatalogTest, ViewerPreferencesAndMarkInfo) {
    // Used as the label of findings inside the dictionary. When the entry itself is no dictionary,
    // the finding belongs to the catalog and carries kCatalog.
    const std::string viewer = "ViewerPreferences";
    const std::string direction = "Value must be 'L2R', 'R2L'.";
    // The two dictionaries differ under 0x100: Type in ViewerPreferences is removed with the
    // removal report alone, while Suspects in MarkInfo is first reported as unsupported. A
    // ViewerPreferences that is no dictionary is not removed under 0x100 and fails with -135.
    Expect({
        {"valid viewer preferences",
         Catalog("/ViewerPreferences<</HideToolbar true/Direction/R2L/NonFullScreenPageMode/"
                 "UseOutlines/ViewArea/CropBox/PrintClip/ArtBox>>"),
         0,
         0,
         {}},
        {"Direction Up",
         Catalog("/ViewerPreferences<</Direction/Up>>"),
         kUndefined,
         -135,
         {Corrupted(viewer, "Direction", direction, E)}},
        {"Direction Up under 0x100",
         Catalog("/ViewerPreferences<</Direction/Up/FitWindow false>>"),
         kOptional,
         0,
         {Corrupted(viewer, "Direction", direction, W), Removing(viewer, "Direction", -135)},
         Catalog("/ViewerPreferences<</FitWindow false>>")},
        {"Direction Up under 0x40",
         Catalog("/ViewerPreferences<</Direction/Up>>"),
         kInvalid,
         0,
         {Corrupted(viewer, "Direction", direction, W), Removing(viewer, "Direction", -135)},
         Catalog("/ViewerPreferences<<>>")},
        {"NonFullScreenPageMode FullScreen",
         Catalog("/ViewerPreferences<</NonFullScreenPageMode/FullScreen>>"),
         0,
         -135,
         {Corrupted(viewer, "NonFullScreenPageMode",
                    "Value must be 'UseNone', 'UseOutlines' or 'UseThumbs'.", E)}},
        {"PrintClip Foo",
         Catalog("/ViewerPreferences<</PrintClip/Foo>>"),
         0,
         -135,
         {Corrupted(viewer, "PrintClip", "Entry must specify page boundary (e.g. MediaBox).", E)}},
        {"FitWindow 1",
         Catalog("/ViewerPreferences<</FitWindow 1>>"),
         0,
         -135,
         {Corrupted(viewer, "FitWindow", "Entry must have boolean type value.", E)}},
        {"Type under 0x100 goes with the removal report alone",
         Catalog("/ViewerPreferences<</Type/ViewerPreferences>>"),
         kOptional,
         0,
         {Removing(viewer, "Type", -133)},
         Catalog("/ViewerPreferences<<>>")},
        {"Type without 0x100",
         Catalog("/ViewerPreferences<</Type/ViewerPreferences>>"),
         kInvalid,
         -133,
         {Unknown(viewer, "Type", E)}},
        {"Type under 0x20",
         Catalog("/ViewerPreferences<</Type/ViewerPreferences>>"),
         kUndefined,
         0,
         {Unknown(viewer, "Type", W), Removing(viewer, "Type", -133)},
         Catalog("/ViewerPreferences<<>>")},
        {"ViewerPreferences that is no dictionary",
         Catalog("/ViewerPreferences 1"),
         kOptional,
         -135,
         {Corrupted(kCatalog, "ViewerPreferences", "Entry must have dictionary type value.", E)}},
        {"MarkInfo", Catalog("/MarkInfo<</Marked true>>"), 0, 0, {}},
        {"Marked of the wrong kind under 0x100",
         Catalog("/MarkInfo<</Marked 1>>"),
         kOptional,
         0,
         {Corrupted("MarkInfo", "Marked", "Entry must have boolean type value.", E),
          Removing("MarkInfo", "Marked", -135)},
         Catalog("/MarkInfo<<>>")},
        {"Marked of the wrong kind",
         Catalog("/MarkInfo<</Marked 1>>"),
         kUndefined,
         -135,
         {Corrupted("MarkInfo", "Marked", "Entry must have boolean type value.", E)}},
        {"Suspects in MarkInfo",
         Catalog("/MarkInfo<</Marked true/Suspects false>>"),
         kInvalid,
         -133,
         {Unknown("MarkInfo", "Suspects", E)}},
        {"Suspects in MarkInfo under 0x100",
         Catalog("/MarkInfo<</Marked true/Suspects false>>"),
         kOptional,
         0,
         {Unknown("MarkInfo", "Suspects", W), Removing("MarkInfo", "Suspects", -133)},
         Catalog("/MarkInfo<</Marked true>>")},
    });
}

// Covers calls without a needed argument and catalogs too broken for any entry to be looked at.
TEST_F(PdfaCatalogTest, MissingArgumentsAndEmptyCatalog) {
    Reset(kValid);
    PDF_PdfA_Context_S context{PDF_PDFA_2B, 0};
    EXPECT_EQ(-500, PDF_Catalog__PdfA_Validate_And_Fix(nullptr, file, &context));
    EXPECT_EQ(-500, PDF_Catalog__PdfA_Validate_And_Fix(objects[1], nullptr, &context));
    EXPECT_EQ(-500, PDF_Catalog__PdfA_Validate_And_Fix(objects[1], file, nullptr));
    // The checks of the nested dictionaries test their arguments themselves, so they are called
    // directly here with the file missing.
    EXPECT_EQ(-500, PDF_Catalog__PdfA_Validate_And_Fix_MarkInfo(Dictionary(1), nullptr, &context));
    EXPECT_EQ(-500, PDF_Catalog__PdfA_Validate_And_Fix_Viewer_Preferences(Dictionary(1), nullptr,
                                                                          &context));
    // A null dictionary stands for a catalog without MarkInfo, which is allowed and gives 0,
    // whereas a null output intent below is a missing argument and gives -500.
    EXPECT_EQ(0, PDF_Catalog__PdfA_Validate_And_Fix_MarkInfo(nullptr, file, &context));
    int mark = 0;
    EXPECT_EQ(-500, PdfCatalogPdfaValidateOutputIntent(nullptr, file, &context, nullptr, &mark));
    // An empty catalog and, below, a value that is no dictionary both give -72. Compare the rows
    // of CatalogEntries that lack just Pages, where a message comes with the same status.
    Reset("<<>>");
    EXPECT_EQ(-72, PDF_Catalog__PdfA_Validate_And_Fix(objects[1], file, &context));
    Reset("[1]");
    EXPECT_EQ(-72, PDF_Catalog__PdfA_Validate_And_Fix(objects[1], file, &context));
    // Reset empties the log, so this looks at the run on [1]: it is refused without any message.
    EXPECT_TRUE(log.messages.empty()) << Dump();
}

// A document the library makes: a page, an outline item, page labels,
// tagging and the sRGB intent. Its catalog passes without any fix bit.
TEST_F(PdfaCatalogTest, CatalogTheLibraryWritesPasses) {
    ASSERT_STATUS_OK(PDF_File__Delete(&file));
    // Replaces the fixture's bare record with a complete new document, because here the catalog
    // has to come from the library and not from a text in a table.
    ASSERT_STATUS_OK(PDF_File__New(&file, memory, sink));
    const double rect[4] = {0, 0, 612, 792};
    // Two pages, because the outline item and the second page label below both refer to page index
    // 1.
    ASSERT_STATUS_OK(PDF_File__Add_Page(file, nullptr, rect, 0, 1.0));
    ASSERT_STATUS_OK(PDF_File__Add_Page(file, nullptr, rect, 1, 1.0));
    // The catalog belongs to the file; the test borrows the pointer and does not release it.
    PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection);
    ASSERT_NE(nullptr, catalog);
    // The braces set all members to zero, so that just the ones named below take effect.
    PDF_Outline_Item_S item{};
    item.title = "Second page";
    item.destinationPage = 1;
    item.zoom = 1;
    item.colour = 0x336699;
    item.bold = 1;
    ASSERT_STATUS_OK(PDF_Catalog__Add_Outline(catalog, file, &item, 1));
    PDF_Outline_Item_S link{};
    link.kind = 2;
    link.title = "Site";
    link.uri = "http://example.org/";
    // Set explicitly, since the zero from the braces would be the index of the first page and this
    // item leads to a URI.
    link.destinationPage = -1;
    ASSERT_STATUS_OK(PDF_Catalog__Add_Outline(catalog, file, &link, 2));
    // In PDF page labels r stands for lower-case roman and D for decimal numbers, so the two pages
    // are labelled i and A-1.
    const PDF_Page_Label_S labels[] = {{0, 'r', "", 1}, {1, 'D', "A-", 1}};
    ASSERT_STATUS_OK(PDF_Catalog__Add_Page_Labels(catalog, file, labels, 2));
    ASSERT_STATUS_OK(PDF_Catalog__Add_Tagging(catalog, file));
    // Needed for the result: without a PDF/A output intent the check ends in -136, as the first
    // row of OutputIntents shows.
    ASSERT_STATUS_OK(PDF_File__Set_PdfA_Output_Intent(file, 0));
    log.messages.clear();

    // The pages get what the page checks add under 0x01; nothing else is reported.
    auto catalogFindings = [&] {
        size_t count = 0;
        for (const Message& m : log.messages)
            if (m.text.rfind("Page entry ", 0) != 0) ++count;
        return count;
    };
    // kAdd lets the page checks add what they need to the new pages. The colour bits claim
    // DeviceRGB and DeviceGray, which both fit the sRGB intent.
    PDF_PdfA_Context_S context{PDF_PDFA_2B, static_cast<uint16_t>(kAdd | kRgb | kGray)};
    EXPECT_EQ(0, PDF_Catalog__PdfA_Validate_And_Fix(catalog, file, &context)) << Dump();
    EXPECT_EQ(0u, catalogFindings()) << Dump();
    log.messages.clear();
    // The second run has no fix bit and must leave the log entirely empty. That works because the
    // first run has already added the page entries, so the order of the two runs matters.
    context = {PDF_PDFA_1B, kGray};
    EXPECT_EQ(0, PDF_Catalog__PdfA_Validate_And_Fix(catalog, file, &context)) << Dump();
    EXPECT_TRUE(log.messages.empty()) << Dump();
}

}  // namespace

namespace {

// Every allocation of a validation that repairs (an undefined entry removed, a
// failing outline item dropped and its neighbours relinked, a failing intent
// removed and the sRGB intent set) refused in turn: the run answers a failure
// and nothing is left allocated.
TEST(PdfaCatalogAllocation, EveryRefusedAllocationFailsCleanly) {
    // A file with something to repair in each area: Foo is undefined, item 24 has a named
    // destination between two neighbours, object 16 lacks Info, and object 7 refers to profile 11
    // and not 10. The profiles themselves are created in the run.
    const std::vector<std::pair<uint64_t, std::string>> objects = {
        {1, "<</Type/Catalog/Pages 2 0 R/Foo 1/Outlines 22 0 R/OutputIntents[16 0 R 7 0 R]>>"},
        {2, "<</Type/Pages/Kids[3 0 R]/Count 1>>"},
        {3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<<>>>>"},
        {7,
         "<</Type/OutputIntent/S/GTS_PDFX/OutputConditionIdentifier(x)/DestOutputProfile 11 0 "
         "R>>"},
        {16,
         "<</Type/OutputIntent/S/GTS_PDFA1/OutputConditionIdentifier(sRGB)/"
         "DestOutputProfile 10 0 R>>"},
        {22, "<</Type/Outlines/First 23 0 R/Last 25 0 R/Count 3>>"},
        {23, "<</Title(A)/Parent 22 0 R/Next 24 0 R/Dest[3 0 R/Fit]>>"},
        {24, "<</Title(B)/Parent 22 0 R/Prev 23 0 R/Next 25 0 R/Dest(named)>>"},
        {25, "<</Parent 22 0 R/Prev 24 0 R>>"},
    };
    // The function is run again for each allocation to be refused. It builds the whole file anew
    // from its own allocator and so uses neither the fixture nor its memory; the status given last
    // is the one expected of a refused run.
    paperon::test::SweepAllocationFailures(
        [&](paperon::test::CountingAllocator& allocator) -> long {
            using paperon::test::CountingAllocator;
            PDF_Memory_S* memory = nullptr;
            long status = PDF_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                         CountingAllocator::free, &allocator);
            // Nothing exists yet that would need releasing, so this is the one early return. Later
            // failures go on to the clean-up at the end.
            if (status != 0) return status;
            PDF_File_S* file = nullptr;
            PDF_Read_Data_S* source = nullptr;
            paperon::test::ByteSource input;
            status = PdfFileNewRecord(&file, memory, nullptr);
            if (status == 0)
                status = PDF_Read_Data_New(&source, memory, pdftest::ReadBytes, &input, nullptr);
            PDF_Object_S* catalog = nullptr;
            // The loop ends at the first failure and keeps its status, which the steps after it
            // test before they do anything.
            for (size_t i = 0; status == 0 && i < objects.size(); ++i) {
                // One reader serves all the objects: its input is given the text of each object in
                // turn.
                input.bytes = pdftest::Bytes(objects[i].second);
                PDF_Data_Object_S* value = nullptr;
                if (PDF_Data_Object__New_Read(&value, file, source, 0) <= 0) {
                    // The reader answers a count and not a status. The texts are well formed, so a
                    // result of 0 or less can only come from a refused allocation, and it is
                    // turned into the status the sweep expects.
                    status = PDF_ERR_OUT_OF_MEMORY;
                    break;
                }
                PDF_Object_S* object = nullptr;
                status = PDF_Object__New(&object, file, value, objects[i].first, 0,
                                         PdfObjectKindOfValue(value));
                if (status != 0) {
                    // The object was not made, so it did not take over the value and the value has
                    // to be released here.
                    PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
                    break;
                }
                status = PDF_Xref_Trailer__Add_Object(file->mainSection, file, object);
                if (status != 0) {
                    // Until Add_Object succeeds the file does not know the object, so deleting the
                    // file would not reach it. The value goes with the object and needs no call of
                    // its own.
                    PDF_Object__Delete(&object, file, PDF_DELETE_RELEASE);
                    break;
                }
                if (objects[i].first == 1) catalog = object;
            }
            for (auto [number, kind] : {std::pair<uint64_t, int32_t>{10, 0}, {11, 1}}) {
                if (status != 0) break;
                const unsigned char* bytes = nullptr;
                uint64_t length = 0;
                uint32_t components = 0;
                PDF_ICC__Get_Predefined(kind, &bytes, &length, nullptr, nullptr, &components);
                PDF_Object_S* profile = nullptr;
                // The number of components comes from the library here, where the fixture states
                // it. A created object needs no clean-up of its own, even if numbering it fails,
                // since it already belongs to the file.
                status = PDF_ICC__Create_Object(&profile, file, bytes, length, components,
                                                kind == 0 ? 2 : 1, nullptr, nullptr, 0);
                if (status == 0) status = PDF_Object__Set_Number(profile, number);
            }
            if (status == 0) {
                // The bits together allow the additions and removals this file calls for. No
                // colour bit is set, so the comparison with the output intent adds no finding of
                // its own.
                PDF_PdfA_Context_S context{PDF_PDFA_2B,
                                           static_cast<uint16_t>(0x01 | 0x02 | 0x20 | 0x40)};
                status = PDF_Catalog__PdfA_Validate_And_Fix(catalog, file, &context);
            }
            // Either pointer may still be null if an earlier step failed. Both were allocated from
            // `memory`, which therefore goes last; anything still held after that shows up in the
            // allocator's count.
            if (source) PDF_Read_Data_Delete(&source, memory);
            if (file) PDF_File__Delete(&file);
            PDF_Memory_Delete(&memory);
            return status;
        },
        PDF_ERR_OUT_OF_MEMORY);
}

}  // namespace

}  // namespace pdf_pdfa_catalog_test
