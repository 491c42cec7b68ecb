// PDF/A checks of outlines, destinations and actions: for tables of small
// broken trees, arrays and dictionaries, the findings the message callback
// receives (text, code, severity), the status, and every object as written
// afterwards, with and without each fix bit.
#include "pdfa/pdf_pdfa_outline.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "metadata/pdf_xmp.h"
#include "pdf_test_support.h"
#include "test_support.h"

namespace {

using pdftest::Message;

// A finding that a fix bit repairs is expected as W, and the same finding left unrepaired as E.
// The warning argument of the destination and action checks turns E into W too, without changing
// the status. An item dropped as a whole under 0x40 keeps the E of the finding that condemned it.
constexpr long W = PDF_SEVERITY_WARNING;
constexpr long E = PDF_SEVERITY_ERROR;
// The bits work independently of each other. kAdd lets a missing entry be put in, kCorrupted lets
// a wrong value be replaced or taken out, kUndefined lets an unsupported key be removed, and
// kInvalid lets an entry with an invalid value be removed or a failing item be dropped. A missing
// Title, for example, still fails under kCorrupted alone and needs kAdd.
constexpr uint16_t kAdd = 0x01, kCorrupted = 0x02, kUndefined = 0x20, kInvalid = 0x40;

// These labels must match the message texts exactly. A label does not always tell which object was
// checked: a missing Prev or Last of an item is expected under kRoot, and a named destination
// inside a GoTo action under kItem.
const std::string kItem = "Outline Item Dictionary";
const std::string kRoot = "Outlines Dictionary";
const std::string kAction = "Action Dictionary";

// The message code is -135 here whatever the check returns. The status of the same row may be -87,
// -89, -133, -135 or -137, depending on the entry, so code and status have to be written down
// separately.
Message Corrupted(const std::string& label, const std::string& key, const std::string& detail,
                  long severity) {
    return {label + " entry '" + key + "' is corrupted: " + detail, -135, severity};
}
// An empty detail closes the sentence with a full stop, and other details follow a colon.
// Missing(kItem, "Title", "", E) gives "Outline Item Dictionary entry 'Title' is missing."
Message Missing(const std::string& label, const std::string& key, const std::string& detail,
                long severity) {
    return {label + " entry '" + key + "' is missing" + (detail.empty() ? "." : ": " + detail),
            -136, severity};
}
// Announces a removal, so it stands directly after the finding that caused it and has warning
// severity. The code is the status the check returns for that entry when it may not remove it:
// -137 for a bad F or C, -133 for an undefined key, -87 for a Next that leads back.
Message Removing(const std::string& label, const std::string& key, long code) {
    return {label + " entry '" + key + "' will be removed.", code, W};
}
// Follows the Corrupted message of an item's Last or Count once the repair is made. Repairs of the
// root's Last and Count are expected without this second message.
Message Fixed(const std::string& label, const std::string& key, const std::string& detail) {
    return {label + " entry '" + key + "' was fixed: " + detail, -135, W};
}
// Here the key comes first and the dictionary label last, unlike in the other helpers, and the
// code is -133, the same as the status of the rows that fail on an undefined entry.
Message Unknown(const std::string& label, const std::string& key, long severity) {
    return {"Unsupported entry '" + key + "' found in " + label + ".", -133, severity};
}
// For findings about the parameters that go with the view name. The severity defaults to E because
// only the rows that set the warning argument expect W.
Message View(const std::string& detail, long severity = E) {
    return {"Entry name of Destination Array is corrupted: " + detail, -135, severity};
}
// The ordinal counts from 1 as the message does: 1 is the page element and 2 the view name.
Message Element(int ordinal, const std::string& detail, long severity = E) {
    return {"Entry " + std::to_string(ordinal) + " of Destination Array is corrupted: " + detail,
            -135, severity};
}

// Page 3 for local destinations, 4 a dictionary that is no page.
const std::map<uint64_t, std::string> kPages = {
    {3, "<</Type/Page>>"},
    {4, "<</Type/Pages>>"},
};

// A valid outline of three top-level items.
const std::map<uint64_t, std::string> kTree = {
    {20, "<</Type/Outlines/First 21 0 R/Last 23 0 R/Count 3>>"},
    {21, "<</Title(A)/Parent 20 0 R/Next 22 0 R/Dest[3 0 R/Fit]>>"},
    {22, "<</Title(B)/Parent 20 0 R/Prev 21 0 R/Next 23 0 R/A<</S/URI/URI(u)>>>>"},
    {23, "<</Title(C)/Parent 20 0 R/Prev 22 0 R>>"},
};

// Adds to the common fixture what the tables need: a fresh file for each row, a way to compare
// objects by their written text, and an exact comparison of the logged messages.
class PdfaOutlineTest : public pdftest::PdfTest {
  protected:
    // Gives a row its own file, so that no repair or message of the row before can reach it.
    // Everything a row refers to must be passed in here or registered afterwards.
    void Reset(const std::map<uint64_t, std::string>& objects) {
        ASSERT_STATUS_OK(PDF_File__Delete(&file));
        ASSERT_STATUS_OK(PdfFileNewRecord(&file, memory, sink));
        // The map still holds the objects of the file just deleted. It has to be emptied before
        // the new ones are registered, or a number that this row lacks would lead to an old
        // object.
        this->objects.clear();
        for (const auto& [number, text] : objects) Register(number, text);
        // Cleared last, so that the expected list starts with the first message of the check
        // itself and not with one from setting up the objects.
        log.messages.clear();
    }
    // Uses at() so that a number never registered throws, where operator[] would quietly insert an
    // empty entry into the map that later loops walk.
    std::string Written(uint64_t number) { return Write(PDF_Object__Get_Data(objects.at(number))); }
    // The text as the writer spells it (spacing inside arrays and the like).
    std::string Canonical(const std::string& text) {
        // The expected text is parsed and written by the same code that writes the checked object,
        // so a comparison fails on content and not on spacing. The parsed value belongs to this
        // function and is deleted after it has been written.
        PDF_Data_Object_S* value = nullptr;
        EXPECT_GT(Read(text, &value), 0) << text;
        std::string written = Write(value);
        Delete(&value);
        return written;
    }
    // Compares count, order, text, code and severity. Order matters because a finding and the note
    // about its repair come as a pair.
    void ExpectMessages(const std::vector<Message>& expected) {
        // Has to be an ASSERT: with differing sizes the loop below would index past the end of the
        // shorter list. The dump shows what really arrived.
        ASSERT_EQ(expected.size(), log.messages.size()) << Dump();
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(expected[i].text, log.messages[i].text) << "message " << i;
            EXPECT_EQ(expected[i].code, log.messages[i].code) << "message " << i;
            EXPECT_EQ(expected[i].severity, log.messages[i].severity) << "message " << i;
        }
    }
    // One line for each message, with code and severity in brackets, for example "... is missing.
    // [-136/...]". It is used only to explain a failed expectation.
    std::string Dump() {
        std::string text;
        for (const Message& m : log.messages)
            text +=
                m.text + " [" + std::to_string(m.code) + "/" + std::to_string(m.severity) + "]\n";
        return text;
    }
};

// Objects of a row: the base ones with the row's replacements.
std::map<uint64_t, std::string> Merge(std::map<uint64_t, std::string> base,
                                      const std::map<uint64_t, std::string>& changes) {
    // Assignment through operator[] both replaces an object of the base and adds a new number,
    // while insert() would keep the old text. The base is a copy, so the shared tables stay as
    // they are for the next row.
    for (const auto& [number, text] : changes) base[number] = text;
    return base;
}

// Each row checks one destination array on its own. The rows that fail return -86 whichever
// element is wrong, and the message alone tells the cases apart.
TEST_F(PdfaOutlineTest, DestinationsByViewAndLevel) {
    const struct {
        const char* destination;
        // The level matters for large numbers: a FitH or FitR parameter of 40000 is refused at
        // PDF_PDFA_1B but accepted at 2B and 3B.
        long level;
        // A remote destination names its page by a number, since the page lies in another file.
        // "[0/Fit]" therefore passes when remote and fails when local, and "[3 0 R/Fit]" does the
        // reverse.
        bool remote;
        // Lowers the severity of the finding from E to W and nothing else. The two rows with "[3 0
        // R]" both return -86.
        bool warning;
        long status;
        std::vector<Message> messages;
    } rows[] = {
        {"[3 0 R/XYZ null null null]", PDF_PDFA_2B, false, false, 0, {}},
        {"[3 0 R/XYZ 10 20 -1]",
         PDF_PDFA_2B,
         false,
         false,
         -86,
         {View("Parameter Z must be a non-negative zoom value.")}},
        {"[3 0 R/XYZ 10 20 -0.5]", PDF_PDFA_2B, false, false, 0, {}},
        {"[3 0 R/XYZ 10 (a) 1]",
         PDF_PDFA_2B,
         false,
         false,
         -86,
         {View("There must be three numeric parameters (each may be null).")}},
        {"[3 0 R/XYZ 1 2]",
         PDF_PDFA_2B,
         false,
         false,
         -86,
         {View("There must be three numeric parameters (each may be null).")}},
        {"[3 0 R]",
         PDF_PDFA_2B,
         false,
         false,
         -86,
         {{"Destination array must have at least 2 elements.", -86, E}}},
        {"[3 0 R]",
         PDF_PDFA_2B,
         false,
         true,
         -86,
         {{"Destination array must have at least 2 elements.", -86, W}}},
        {"[4 0 R/Fit]",
         PDF_PDFA_2B,
         false,
         false,
         -86,
         {Element(1, "Must be an indirect reference to a page object.")}},
        {"[0/Fit]",
         PDF_PDFA_2B,
         false,
         false,
         -86,
         {Element(1, "Must be an indirect reference to a page object.")}},
        {"[0/Fit]", PDF_PDFA_2B, true, false, 0, {}},
        {"[-1/Fit]",
         PDF_PDFA_2B,
         true,
         false,
         -86,
         {Element(1, "Must be a non-negative page number.")}},
        {"[3 0 R/Fit]",
         PDF_PDFA_2B,
         true,
         false,
         -86,
         {Element(1, "Entry must have valid integer type value.")}},
        {"[3 0 R(Fit)]",
         PDF_PDFA_2B,
         false,
         false,
         -86,
         {Element(2, "Entry must have name type value.")}},
        {"[3 0 R/Fit 1]", PDF_PDFA_2B, false, false, -86, {View("Does not have any parameters.")}},
        {"[3 0 R/FitB]", PDF_PDFA_2B, false, false, 0, {}},
        {"[3 0 R/FitH 40000]",
         PDF_PDFA_1B,
         false,
         false,
         -86,
         {View("Has a single numeric parameter.")}},
        {"[3 0 R/FitH 40000]", PDF_PDFA_2B, false, false, 0, {}},
        {"[3 0 R/FitBV]",
         PDF_PDFA_2B,
         false,
         true,
         -86,
         {View("Has a single numeric parameter.", W)}},
        {"[3 0 R/FitR 0 0 10.5 10]", PDF_PDFA_1B, false, false, 0, {}},
        {"[3 0 R/FitR 0 -1 10 10]",
         PDF_PDFA_2B,
         false,
         false,
         -86,
         {View("Has four numeric parameters, each representing a non-negative coordinate.")}},
        {"[3 0 R/FitR 0 0 40000 10]",
         PDF_PDFA_1B,
         false,
         false,
         -86,
         {View("Has four numeric parameters, each representing a non-negative coordinate.")}},
        {"[3 0 R/FitR 0 0 40000 10]", PDF_PDFA_3B, false, false, 0, {}},
        {"[3 0 R/Other 1 2 3]", PDF_PDFA_2B, false, false, 0, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.destination) + " level " + std::to_string(row.level) +
                     (row.remote ? " remote" : ""));
        Reset(kPages);
        // Number 30 is not used by kPages, so the array under test cannot overwrite a page object
        // it refers to.
        Register(30, row.destination);
        // Nearly all fix bits are set on purpose: the last comparison in this loop then shows that
        // a bad destination is reported but not repaired. The mask works out as 0xDFFF.
        PDF_PdfA_Context_S context{row.level, 0xFFFF & ~0x2000};
        // This is the array held by object 30 and not a copy, so a change made by the check would
        // show up when the object is written below.
        auto* array = static_cast<PDF_Array_S*>(
            PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(objects[30]), PDF_DATA_ARRAY));
        ASSERT_NE(nullptr, array);
        EXPECT_EQ(row.status, PDF_Outline__PdfA_Validate_And_Fix__Destination(
                                  array, file, &context, row.warning, row.remote));
        ExpectMessages(row.messages);
        // The array must come out as it went in, also in the rows that report a finding.
        EXPECT_EQ(Canonical(row.destination), Written(30));
    }
}

// Runs the action check by itself, without an outline around it. A bad value of S, Type, D, F, N
// or URI gives -89, a bad NewWindow -137, a missing entry -136, an undefined one or a Next -133,
// and a bad destination array passes its own -86 through.
TEST_F(PdfaOutlineTest, ActionSubset) {
    const struct {
        const char* action;
        // Which bit helps depends on the finding. Next counts as an undefined entry, so 0x40
        // leaves it an error and 0x20 removes it, while a NewWindow of the wrong kind goes with
        // 0x40. An unsupported action such as JavaScript fails even with 0xFFFF.
        uint16_t fix;
        // Changes the severity only: IsMap returns -133 with either value, once with E and once
        // with W.
        bool warning;
        long status;
        std::vector<Message> messages;
        // Left empty when the action must stay unchanged; the text given to the check is then
        // expected back. In the rows that fill it, the removed entry stands in front of another
        // one, so the check also has to go on correctly after a removal.
        std::string after = {};
    } rows[] = {
        {"<</S/GoTo/D[3 0 R/Fit]>>", 0, false, 0, {}},
        {"<</Type/Action/S/URI/URI(http://example.org/)>>", 0, false, 0, {}},
        {"<</S/Named/N/LastPage>>", 0, false, 0, {}},
        {"<</S/GoToR/F(other.pdf)/D[0/Fit]/NewWindow true>>", 0, false, 0, {}},
        {"<</S/GoToR/F(a)>>", 0, false, 0, {}},
        {"<</S/JavaScript/JS(app.alert(1))>>",
         0xFFFF,
         false,
         -89,
         {Corrupted(kAction, "S",
                    "Unsupported action. Only GoTo, URI and some Named actions are supported.",
                    E)}},
        {"<</D[3 0 R/Fit]>>",
         0,
         false,
         -89,
         {Corrupted(kAction, "S", "Is missing or invalid. Must have a name type value.", E)}},
        {"<</Type/Act/S/GoTo/D[3 0 R/Fit]>>",
         0,
         false,
         -89,
         {Corrupted(kAction, "Type", "Value must be 'Action'.", E)}},
        {"<</S/GoTo/D[3 0 R/Fit]/Next<</S/URI/URI(x)>>>>",
         kInvalid,
         false,
         -133,
         {Corrupted(kAction, "Next", "Action sequences NOT YET SUPPORTED.", E)}},
        {"<</S/GoTo/Next<</S/URI/URI(x)>>/D[3 0 R/Fit]>>",
         kUndefined,
         false,
         0,
         {Corrupted(kAction, "Next", "Action sequences NOT YET SUPPORTED.", W),
          Removing(kAction, "Next", -133)},
         "<</S/GoTo/D[3 0 R/Fit]>>"},
        {"<</S/GoTo/D(chapter)>>",
         0,
         false,
         -89,
         {Corrupted(kItem, "D", "Named destinations are not supported.", E)}},
        {"<</S/GoTo/D[3 0 R/XYZ 1 2 -3]>>",
         0,
         false,
         -86,
         {View("Parameter Z must be a non-negative zoom value.")}},
        {"<</S/GoToR/F<</F(x)>>/D[0/Fit]>>",
         0,
         false,
         -89,
         {Corrupted(kAction, "F", "File specification dictionaries are not supported.", E)}},
        {"<</S/GoToR/F 5/D[0/Fit]>>",
         0,
         false,
         -89,
         {Corrupted(kAction, "F",
                    "File specification string of file specification dictionary expected.", E)}},
        {"<</S/GoToR/F(a)/D[-2/Fit]>>",
         0,
         false,
         -86,
         {Element(1, "Must be a non-negative page number.")}},
        {"<</S/GoToR/F(a)/NewWindow 1>>",
         0,
         false,
         -137,
         {Corrupted(kAction, "NewWindow", "Entry must have boolean type value.", E)}},
        {"<</S/GoToR/NewWindow 1/F(a)>>",
         kInvalid,
         false,
         0,
         {Corrupted(kAction, "NewWindow", "Entry must have boolean type value.", W),
          Removing(kAction, "NewWindow", -137)},
         "<</S/GoToR/F(a)>>"},
        {"<</S/URI/URI/name>>",
         0,
         false,
         -89,
         {Corrupted(kAction, "URI", "Entry must have string type value.", E)}},
        {"<</S/Named/N/GoBack>>",
         0,
         false,
         -89,
         {Corrupted(kAction, "N", "Valid values are NextPage, PrevPage, FirstPage and LastPage.",
                    E)}},
        {"<</S/GoTo>>",
         0,
         false,
         -136,
         {Missing(kAction, "D", "The destination entry is required for GoTo actions.", E)}},
        {"<</S/URI>>",
         0,
         true,
         -136,
         {Missing(kAction, "URI", "The entry is required for URI actions.", W)}},
        {"<</S/Named>>",
         0,
         false,
         -136,
         {Missing(kAction, "N", "The entry is required for named actions.", E)}},
        {"<</S/URI/IsMap true/URI(x)>>", 0, false, -133, {Unknown(kAction, "IsMap", E)}},
        {"<</S/URI/IsMap true/URI(x)>>", 0, true, -133, {Unknown(kAction, "IsMap", W)}},
        {"<</S/URI/IsMap true/URI(x)>>",
         kUndefined,
         false,
         0,
         {Unknown(kAction, "IsMap", W), Removing(kAction, "IsMap", -133)},
         "<</S/URI/URI(x)>>"},
        // A GoTo's F is no entry of GoTo.
        {"<</S/GoTo/D[3 0 R/Fit]/F(a)>>", 0, false, -133, {Unknown(kAction, "F", E)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.action) + " fix " + std::to_string(row.fix));
        Reset(kPages);
        Register(30, row.action);
        // The level is the same for the whole table; only the fix bits differ between rows.
        PDF_PdfA_Context_S context{PDF_PDFA_2B, row.fix};
        // The dictionary still belongs to object 30, so entries removed by the check are gone from
        // what Written(30) returns.
        auto* action = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type(
            PDF_Object__Get_Data(objects[30]), PDF_DATA_DICTIONARY));
        ASSERT_NE(nullptr, action);
        EXPECT_EQ(row.status,
                  PDF_Outline__PdfA_Validate_And_Fix__Action(action, file, &context, row.warning));
        ExpectMessages(row.messages);
        EXPECT_EQ(Canonical(row.after.empty() ? row.action : row.after), Written(30));
    }
}

// One case of a whole outline: what differs from kTree, the fix bits, and what the check should
// report, return and leave behind.
struct TreeRow {
    const char* what;
    // Whole objects, not single entries: a number that is in kTree has its dictionary replaced
    // completely, so the row must repeat the entries it wants to keep.
    std::map<uint64_t, std::string> changes;  // replacing or adding to kTree
    uint16_t fix;
    long status;
    std::vector<Message> messages;
    // Only objects that end up different from what was given need to be listed. Those left out are
    // still compared, against their text before the check.
    std::map<uint64_t, std::string> after = {};  // objects changed by the check
};

// Runs the check from the root, object 20, so that the links between items and the counts over
// several levels are covered as well as the single entries.
class PdfaOutlineTreeTest : public PdfaOutlineTest {
  protected:
    void Expect(const std::vector<TreeRow>& rows) {
        for (const TreeRow& row : rows) {
            SCOPED_TRACE(row.what);
            // Later tables win: the pages and the valid tree first, then the changes of the row.
            // Numbers 3 and 4 are pages and 20 to 23 the outline, so a row adds further items from
            // 24 on.
            std::map<uint64_t, std::string> given = Merge(Merge(kPages, kTree), row.changes);
            Reset(given);
            PDF_PdfA_Context_S context{PDF_PDFA_2B, row.fix};
            // The check gets the root object itself and not just its dictionary, because the
            // Parent of each top-level item is compared with that object.
            EXPECT_EQ(row.status,
                      PDF_Outline__PdfA_Validate_And_Fix(objects[20], file, &context, false));
            ExpectMessages(row.messages);
            // Covers every object of the row, also those expected to stay as they were. A dropped
            // item is such a case: the others no longer link to it, but the object remains in the
            // file with its old text.
            for (const auto& [number, text] : Merge(given, row.after))
                EXPECT_EQ(Canonical(text), Written(number)) << "object " << number;
            // The check must leave no mark behind however it ends, so this also runs for rows that
            // return an error halfway through the walk.
            for (const auto& [number, object] : objects)
                EXPECT_FALSE(object->walkMark) << "object " << number << " left marked";
        }
    }
};

// One fault at a time in the items of kTree. A bad F or C returns -137, a missing entry -136, an
// undefined one -133, a bad Count, Title, Parent, Prev, Dest or A -87, and a fault inside a
// destination or action the status of that check.
TEST_F(PdfaOutlineTreeTest, ItemEntries) {
    // The value 4 has only the bit at position 3 set, the first one above the two that are
    // defined. Clearing it leaves 0, which is what the row with 0x02 expects; 0x40 removes the
    // whole entry instead.
    const std::string f4 = "<</Title(A)/Parent 20 0 R/F 4/Next 22 0 R/Dest[3 0 R/Fit]>>";
    // Only the third component is out of range, so the check must not stop at the first good one.
    const std::string c = "<</Title(C)/Parent 20 0 R/Prev 22 0 R/C[1 0 2]>>";
    // Foo stands before Parent and Prev, so once it is removed the check still has to find both,
    // or it would report them as missing.
    const std::string foo = "<</Title(C)/Foo 1/Parent 20 0 R/Prev 22 0 R>>";
    const std::string bits =
        "All bits at positions greater than 2 are undefined and must be set 0.";
    const std::string range = "The values in the color array must be in the range of 0.0 and 1.0.";
    // A repair depends on the kind of fault. Title is set to "?" under 0x01 when missing and under
    // 0x02 when of the wrong kind. A wrong Parent is replaced under 0x02, but one that is no
    // reference stays an error. A Prev on the first item is removed, as there is no item it could
    // point to. A replaced reference or title moves to the end of the dictionary, while a
    // corrected F keeps its place.
    Expect({
        {"a valid tree", {}, 0, 0, {}},
        {"F 4 with 0x02 becomes 0",
         {{21, f4}},
         kCorrupted,
         0,
         {Corrupted(kItem, "F", bits, W)},
         {{21, "<</Title(A)/Parent 20 0 R/F 0/Next 22 0 R/Dest[3 0 R/Fit]>>"}}},
        {"F 4 with 0x40 is removed",
         {{21, f4}},
         kInvalid,
         0,
         {Corrupted(kItem, "F", bits, W), Removing(kItem, "F", -137)},
         {{21, "<</Title(A)/Parent 20 0 R/Next 22 0 R/Dest[3 0 R/Fit]>>"}}},
        {"F 4 without either",
         {{21, f4}},
         kAdd | kUndefined,
         -137,
         {Corrupted(kItem, "F", bits, E)}},
        {"F of the wrong kind",
         {{21, "<</Title(A)/Parent 20 0 R/F(x)/Next 22 0 R/Dest[3 0 R/Fit]>>"}},
         kCorrupted,
         -137,
         {Corrupted(kItem, "F", "Entry must have valid integer type value.", E)}},
        {"C out of range", {{23, c}}, 0, -137, {Corrupted(kItem, "C", range, E)}},
        {"C out of range with 0x40",
         {{23, c}},
         kInvalid,
         0,
         {Corrupted(kItem, "C", range, W), Removing(kItem, "C", -137)},
         {{23, "<</Title(C)/Parent 20 0 R/Prev 22 0 R>>"}}},
        {"C of two numbers",
         {{23, "<</Title(C)/Parent 20 0 R/Prev 22 0 R/C[1 0]>>"}},
         0,
         -137,
         {{kItem + " entry 'C' is corrupted.", -135, E}}},
        {"C in range", {{23, "<</Title(C)/Parent 20 0 R/Prev 22 0 R/C[1 0.5 0]>>"}}, 0, 0, {}},
        {"Title missing",
         {{23, "<</Parent 20 0 R/Prev 22 0 R>>"}},
         kCorrupted,
         -136,
         {Missing(kItem, "Title", "", E)}},
        {"Title missing with 0x01",
         {{23, "<</Parent 20 0 R/Prev 22 0 R>>"}},
         kAdd,
         0,
         {Missing(kItem, "Title", "", W)},
         {{23, "<</Parent 20 0 R/Prev 22 0 R/Title(?)>>"}}},
        {"Title of the wrong kind",
         {{23, "<</Title 5/Parent 20 0 R/Prev 22 0 R>>"}},
         kAdd,
         -87,
         {Corrupted(kItem, "Title", "Entry must have string type value.", E)}},
        {"Title of the wrong kind with 0x02",
         {{23, "<</Title 5/Parent 20 0 R/Prev 22 0 R>>"}},
         kCorrupted,
         0,
         {Corrupted(kItem, "Title", "Entry must have string type value.", W)},
         {{23, "<</Parent 20 0 R/Prev 22 0 R/Title(?)>>"}}},
        {"wrong Parent",
         {{22, "<</Title(B)/Parent 21 0 R/Prev 21 0 R/Next 23 0 R>>"}},
         0,
         -87,
         {Corrupted(kItem, "Parent", "Does not refer to the correct parent object.", E)}},
        {"wrong Parent with 0x02",
         {{22, "<</Title(B)/Parent 21 0 R/Prev 21 0 R/Next 23 0 R>>"}},
         kCorrupted,
         0,
         {Corrupted(kItem, "Parent", "Does not refer to the correct parent object.", W)},
         {{22, "<</Title(B)/Prev 21 0 R/Next 23 0 R/Parent 20 0 R>>"}}},
        {"Parent that is no reference",
         {{22, "<</Title(B)/Parent<<>>/Prev 21 0 R/Next 23 0 R>>"}},
         kCorrupted,
         -87,
         {Corrupted(kItem, "Parent", "Entry must have indirect value.", E)}},
        {"wrong Prev",
         {{23, "<</Title(C)/Parent 20 0 R/Prev 21 0 R>>"}},
         0,
         -87,
         {Corrupted(kItem, "Prev", "Does not refer to the correct previous item.", E)}},
        {"Prev on the first item with 0x02 is removed",
         {{21, "<</Title(A)/Prev 23 0 R/Parent 20 0 R/Next 22 0 R>>"}},
         kCorrupted,
         0,
         {Corrupted(kItem, "Prev", "Does not refer to the correct previous item.", W)},
         {{21, "<</Title(A)/Parent 20 0 R/Next 22 0 R>>"}}},
        {"Prev missing",
         {{23, "<</Title(C)/Parent 20 0 R>>"}},
         kCorrupted,
         -136,
         {Missing(kRoot, "Prev", "", E)}},
        {"Prev and Parent missing with 0x01",
         {{23, "<</Title(C)>>"}},
         kAdd,
         0,
         {Missing(kItem, "Parent", "", W), Missing(kRoot, "Prev", "", W)},
         {{23, "<</Title(C)/Parent 20 0 R/Prev 22 0 R>>"}}},
        {"Dest and A together",
         {{21, "<</Title(A)/Parent 20 0 R/Next 22 0 R/Dest[3 0 R/Fit]/A<</S/URI/URI(u)>>>>"}},
         0,
         -87,
         {Corrupted(kItem, "Dest/A", "Specifying both entries Dest and A is not allowed.", E)}},
        {"named Dest",
         {{21, "<</Title(A)/Parent 20 0 R/Next 22 0 R/Dest(chapter)>>"}},
         0,
         -87,
         {Corrupted(kItem, "Dest", "Named destinations are not supported.", E)}},
        {"bad Dest array",
         {{21, "<</Title(A)/Parent 20 0 R/Next 22 0 R/Dest[3 0 R/XYZ 0 0 -2]>>"}},
         0,
         -86,
         {View("Parameter Z must be a non-negative zoom value.")}},
        {"bad action",
         {{22, "<</Title(B)/Parent 20 0 R/Prev 21 0 R/Next 23 0 R/A<</S/Launch>>>>"}},
         0,
         -89,
         {Corrupted(kAction, "S",
                    "Unsupported action. Only GoTo, URI and some Named actions are supported.",
                    E)}},
        {"A that is no dictionary",
         {{22, "<</Title(B)/Parent 20 0 R/Prev 21 0 R/Next 23 0 R/A[1]>>"}},
         0,
         -87,
         {Corrupted(kItem, "A", "Entry must have dictionary type value.", E)}},
        {"undefined entry", {{23, foo}}, kCorrupted, -133, {Unknown(kItem, "Foo", E)}},
        {"undefined entry with 0x20",
         {{23, foo}},
         kUndefined,
         0,
         {Unknown(kItem, "Foo", W), Removing(kItem, "Foo", -133)},
         {{23, "<</Title(C)/Parent 20 0 R/Prev 22 0 R>>"}}},
        {"Count that is no integer",
         {{23, "<</Title(C)/Parent 20 0 R/Prev 22 0 R/Count 1.5>>"}},
         kCorrupted,
         -87,
         {Corrupted(kItem, "Count", "Entry must have valid integer type value.", E)}},
    });
}

// Items with children: Last, Count and their repairs.
TEST_F(PdfaOutlineTreeTest, ChildrenLastAndCount) {
    // Item A closed with three children.
    const std::map<uint64_t, std::string> closed = {
        {21, "<</Title(A)/Parent 20 0 R/Next 22 0 R/First 24 0 R/Last 26 0 R/Count -2>>"},
        {24, "<</Title(a1)/Parent 21 0 R/Next 25 0 R>>"},
        {25, "<</Title(a2)/Parent 21 0 R/Prev 24 0 R/Next 26 0 R>>"},
        {26, "<</Title(a3)/Parent 21 0 R/Prev 25 0 R>>"},
    };
    // Starts from the closed item with its three children and replaces the objects a row passes,
    // usually just 21, so the children need not be repeated.
    auto with = [&](std::map<uint64_t, std::string> more) { return Merge(closed, more); };
    // Used for an item that has children. An item without any gets a different text, since its
    // Count must be absent and not merely correct; even Count 0 is refused there.
    const std::string countDetail =
        "Value does not fit to the number of open sub-items at all levels.";
    // One text serves both repairs: Last is pointed at the real last child, or removed when the
    // item has no children.
    const std::string lastDetail =
        "Does not refer to the last direct sub-item or is present and shall not.";
    // The size of Count comes from the children and its sign says whether the item is open. Three
    // children make -2 into -3, and the item stays closed. When Last and Count are both missing,
    // 0x01 adds them first; after the children have been walked they are found wrong and corrected
    // under 0x02, hence both kinds of message. The added Count is positive, 3, so the item is open
    // and the root goes from 3 to 6.
    Expect({
        {"closed item of three with Count -2 and 0x02",
         closed,
         kCorrupted,
         0,
         {Corrupted(kItem, "Count", countDetail, W), Fixed(kItem, "Count", "Value was corrected.")},
         {{21, "<</Title(A)/Parent 20 0 R/Next 22 0 R/First 24 0 R/Last 26 0 R/Count -3>>"}}},
        {"closed item of three with Count -2",
         closed,
         0,
         -135,
         {Corrupted(kItem, "Count", countDetail, E)}},
        {"closed item of three with Count -3",
         with({{21, "<</Title(A)/Parent 20 0 R/Next 22 0 R/First 24 0 R/Last 26 0 R/Count -3>>"}}),
         0,
         0,
         {}},
        // Open with three children: the root sees 3 + 3 visible items.
        {"open item makes the root count its children",
         with({{21, "<</Title(A)/Parent 20 0 R/Next 22 0 R/First 24 0 R/Last 26 0 R/Count 3>>"}}),
         kCorrupted,
         0,
         {Corrupted(kRoot, "Count",
                    "Is missing or value does not fit to the number of open items at all levels "
                    "of the outline.",
                    W)},
         {{20, "<</Type/Outlines/First 21 0 R/Last 23 0 R/Count 6>>"}}},
        {"Last pointing to a middle child",
         with({{21, "<</Title(A)/Parent 20 0 R/Next 22 0 R/First 24 0 R/Last 25 0 R/Count -3>>"}}),
         kCorrupted,
         0,
         {Corrupted(kItem, "Last", lastDetail, W),
          Fixed(kItem, "Last", "Set reference to correct object.")},
         {{21, "<</Title(A)/Parent 20 0 R/Next 22 0 R/First 24 0 R/Count -3/Last 26 0 R>>"}}},
        {"Last pointing to a middle child without 0x02",
         with({{21, "<</Title(A)/Parent 20 0 R/Next 22 0 R/First 24 0 R/Last 25 0 R/Count -3>>"}}),
         kAdd,
         -135,
         {Corrupted(kItem, "Last", lastDetail, E)}},
        {"First without Last and Count",
         with({{21, "<</Title(A)/Parent 20 0 R/Next 22 0 R/First 24 0 R>>"}}),
         kCorrupted,
         -136,
         {Missing(kRoot, "Last", "", E)}},
        {"First without Last and Count, 0x01 and 0x02",
         with({{21, "<</Title(A)/Parent 20 0 R/Next 22 0 R/First 24 0 R>>"}}),
         kAdd | kCorrupted,
         0,
         {Missing(kRoot, "Last", "", W),
          Missing(kItem, "Count", "Is required for items that contain sub-items.", W),
          Corrupted(kItem, "Last", lastDetail, W),
          Fixed(kItem, "Last", "Set reference to correct object."),
          Corrupted(kItem, "Count", countDetail, W), Fixed(kItem, "Count", "Value was corrected."),
          Corrupted(kRoot, "Count",
                    "Is missing or value does not fit to the number of open items at all levels "
                    "of the outline.",
                    W)},
         {{21, "<</Title(A)/Parent 20 0 R/Next 22 0 R/First 24 0 R/Last 26 0 R/Count 3>>"},
          {20, "<</Type/Outlines/First 21 0 R/Last 23 0 R/Count 6>>"}}},
        {"Last without First",
         {{23, "<</Title(C)/Parent 20 0 R/Prev 22 0 R/Last 21 0 R>>"}},
         0,
         -135,
         {Corrupted(kRoot, "Last", "Is present but shall not, because there is no 'First' entry.",
                    E)}},
        {"Last without First with 0x02",
         {{23, "<</Title(C)/Parent 20 0 R/Prev 22 0 R/Last 21 0 R>>"}},
         kCorrupted,
         0,
         {Corrupted(kRoot, "Last", "Is present but shall not, because there is no 'First' entry.",
                    W),
          Corrupted(kItem, "Last", lastDetail, W), Fixed(kItem, "Last", "Entry was removed.")},
         {{23, "<</Title(C)/Parent 20 0 R/Prev 22 0 R>>"}}},
        {"Count on an item without children with 0x02",
         {{23, "<</Title(C)/Parent 20 0 R/Prev 22 0 R/Count 0>>"}},
         kCorrupted,
         0,
         {Corrupted(kItem, "Count", "Is present but shall not because the item has no descendants.",
                    W),
          Fixed(kItem, "Count", "Entry was removed.")},
         {{23, "<</Title(C)/Parent 20 0 R/Prev 22 0 R>>"}}},
        {"Count on an item without children",
         {{23, "<</Title(C)/Parent 20 0 R/Prev 22 0 R/Count 0>>"}},
         0,
         -135,
         {Corrupted(kItem, "Count", "Is present but shall not because the item has no descendants.",
                    E)}},
    });
}

// With 0x40 an item whose check fails is taken out of the outline and the walk goes on, so the
// status is 0 although the item's own finding is still an error. 0x02 is set as well because the
// counts and Last that no longer fit have to be corrected.
TEST_F(PdfaOutlineTreeTest, FailingItemsDroppedUnder0x40) {
    const std::string named = "Named destinations are not supported.";
    // Expected whenever a top-level item is dropped: the root still says 3 while two items are
    // left, and the count is then set to 2.
    const std::string rootCount =
        "Is missing or value does not fit to the number of open items at all levels of the "
        "outline.";
    // Next, Prev and First of the neighbours and the parent are changed without a message; a Last
    // or Count that no longer fits is reported. In the middle case 21 gets Next 23 and 23 gets
    // Prev 21. In the last row the only child of 23 goes, so First, Last and Count go too. The
    // root's 3 then fits again, as the lost child would have made it 4, and no finding about it
    // appears.
    Expect({
        {"a failing middle item is dropped and its neighbours linked",
         {{22, "<</Title(B)/Parent 20 0 R/Prev 21 0 R/Next 23 0 R/Dest(x)>>"}},
         kInvalid | kCorrupted,
         0,
         {Corrupted(kItem, "Dest", named, E), Corrupted(kRoot, "Count", rootCount, W)},
         {{20, "<</Type/Outlines/First 21 0 R/Last 23 0 R/Count 2>>"},
          {21, "<</Title(A)/Parent 20 0 R/Dest[3 0 R/Fit]/Next 23 0 R>>"},
          {23, "<</Title(C)/Parent 20 0 R/Prev 21 0 R>>"}}},
        {"without 0x40 the failure is returned",
         {{22, "<</Title(B)/Parent 20 0 R/Prev 21 0 R/Next 23 0 R/Dest(x)>>"}},
         kCorrupted,
         -87,
         {Corrupted(kItem, "Dest", named, E)}},
        {"a failing last item makes the previous one Last",
         {{23, "<</Title(C)/Parent 20 0 R/Prev 22 0 R/Dest(x)>>"}},
         kInvalid | kCorrupted,
         0,
         {Corrupted(kItem, "Dest", named, E),
          Corrupted(kRoot, "Last", "Does not refer to the last top-level item.", W),
          Corrupted(kRoot, "Count", rootCount, W)},
         {{20, "<</Type/Outlines/First 21 0 R/Count 2/Last 22 0 R>>"},
          {22, "<</Title(B)/Parent 20 0 R/Prev 21 0 R/A<</S/URI/URI(u)>>>>"}}},
        {"a failing first item makes the next one First",
         {{21, "<</Title(A)/Parent 20 0 R/Next 22 0 R/Dest(x)>>"}},
         kInvalid | kCorrupted,
         0,
         {Corrupted(kItem, "Dest", named, E), Corrupted(kRoot, "Count", rootCount, W)},
         {{20, "<</Type/Outlines/Last 23 0 R/Count 2/First 22 0 R>>"},
          {22, "<</Title(B)/Parent 20 0 R/Next 23 0 R/A<</S/URI/URI(u)>>>>"}}},
        {"a failing child is dropped from its parent",
         {{23, "<</Title(C)/Parent 20 0 R/Prev 22 0 R/First 24 0 R/Last 24 0 R/Count 1>>"},
          {24, "<</Title(c)/Parent 23 0 R/Dest[4 0 R/Fit]>>"}},
         kInvalid | kCorrupted,
         0,
         {Element(1, "Must be an indirect reference to a page object."),
          Corrupted(kItem, "Last",
                    "Does not refer to the last direct sub-item or is present and shall not.", W),
          Fixed(kItem, "Last", "Entry was removed."),
          Corrupted(kItem, "Count", "Is present but shall not because the item has no descendants.",
                    W),
          Fixed(kItem, "Count", "Entry was removed.")},
         {{23, "<</Title(C)/Parent 20 0 R/Prev 22 0 R>>"}}},
    });
}

// Faults in the root dictionary itself. A root without First is reported as a warning and still
// returns -136, whatever the fix bits are.
TEST_F(PdfaOutlineTreeTest, Root) {
    // One closed top-level item with a child.
    const std::map<uint64_t, std::string> closed = {
        {20, "<</Type/Outlines/First 21 0 R/Last 21 0 R/Count 1>>"},
        {21, "<</Title(A)/Parent 20 0 R/First 24 0 R/Last 24 0 R/Count -1>>"},
        {24, "<</Title(a)/Parent 21 0 R>>"},
    };
    // In the first three rows the only top-level item is closed, and then the root must have no
    // Count at all, not even a matching one. Items 22 and 23 of kTree still exist in those rows
    // but are not reached from the root, so they cause no finding. A wrong Type or a First that is
    // no reference fails even with 0xFFFF, while a missing Count needs 0x01 to be added and 0x02
    // to be corrected to 3.
    Expect({
        {"root of closed items with Count and 0x02",
         closed,
         kCorrupted,
         0,
         {Corrupted(kRoot, "Count", "Is present but shall not.", W)},
         {{20, "<</Type/Outlines/First 21 0 R/Last 21 0 R>>"}}},
        {"root of closed items with Count",
         closed,
         0,
         -135,
         {Corrupted(kRoot, "Count", "Is present but shall not.", E)}},
        {"root of closed items without Count",
         Merge(closed, {{20, "<</Type/Outlines/First 21 0 R/Last 21 0 R>>"}}),
         0,
         0,
         {}},
        {"root without First",
         {{20, "<</Type/Outlines/Count 0>>"}},
         0xFFFF,
         -136,
         {Missing(kRoot, "First", "Outlines Dictionary is empty.", W)}},
        {"empty root",
         {{20, "<<>>"}},
         0,
         -136,
         {Missing(kRoot, "First", "Outlines Dictionary is empty.", W)}},
        {"root without Last",
         {{20, "<</Type/Outlines/First 21 0 R/Count 3>>"}},
         kCorrupted,
         -136,
         {Missing(kRoot, "Last", "", E)}},
        {"root of open items without Count",
         {{20, "<</Type/Outlines/First 21 0 R/Last 23 0 R>>"}},
         kCorrupted,
         -136,
         {Missing(kRoot, "Count", "", E)}},
        {"root of open items without Count, 0x01 and 0x02",
         {{20, "<</Type/Outlines/First 21 0 R/Last 23 0 R>>"}},
         kAdd | kCorrupted,
         0,
         {Missing(kRoot, "Count", "", W),
          Corrupted(kRoot, "Count",
                    "Is missing or value does not fit to the number of open items at all levels "
                    "of the outline.",
                    W)},
         {{20, "<</Type/Outlines/First 21 0 R/Last 23 0 R/Count 3>>"}}},
        {"wrong Type",
         {{20, "<</Type/Outline/First 21 0 R/Last 23 0 R/Count 3>>"}},
         0xFFFF,
         -87,
         {Corrupted(kRoot, "Type", "Value must be 'Outlines'.", E)}},
        {"undefined root entry with 0x20",
         {{20, "<</Type/Outlines/X 1/First 21 0 R/Last 23 0 R/Count 3>>"}},
         kUndefined,
         0,
         {Unknown(kRoot, "X", W), Removing(kRoot, "X", -133)},
         {{20, "<</Type/Outlines/First 21 0 R/Last 23 0 R/Count 3>>"}}},
        {"First that is no reference",
         {{20, "<</Type/Outlines/First<<>>/Last 23 0 R/Count 3>>"}},
         0xFFFF,
         -87,
         {Corrupted(kRoot, "First", "Entry must have indirect value.", E)}},
    });
}

// Lists from files: a Next leading back, an item under two parents, nesting
// far beyond any real outline and a long sibling list.
TEST_F(PdfaOutlineTreeTest, CyclesAndDepth) {
    // Shared by Next and First, because either link can lead to an item the walk has already been
    // to.
    const std::string back = "Refers to an outline item met before.";
    // 0x02 does not help with a Next that leads back; 0x40 removes it. Item 23 is then the last
    // one, which agrees with the Last and Count 3 of the root, so nothing else is reported. An
    // item that is its own child is already known when its First is followed.
    Expect({
        {"Next leading back to the first item",
         {{23, "<</Title(C)/Parent 20 0 R/Prev 22 0 R/Next 21 0 R>>"}},
         kCorrupted,
         -87,
         {Corrupted(kItem, "Next", back, E)}},
        {"Next leading back with 0x40 ends the list there",
         {{23, "<</Title(C)/Parent 20 0 R/Prev 22 0 R/Next 21 0 R>>"}},
         kInvalid,
         0,
         {Corrupted(kItem, "Next", back, W), Removing(kItem, "Next", -87)},
         {{23, "<</Title(C)/Parent 20 0 R/Prev 22 0 R>>"}}},
        {"an item that is its own child",
         {{23, "<</Title(C)/Parent 20 0 R/Prev 22 0 R/First 23 0 R/Last 23 0 R/Count 1>>"}},
         0,
         -87,
         {Corrupted(kItem, "First", back, E)}},
    });

    // 300 levels, each item the only child of the one above.
    std::map<uint64_t, std::string> deep = kPages;
    // The root and all the items are given counts that fit, so the depth is the only thing left to
    // report.
    deep[20] = "<</Type/Outlines/First 100 0 R/Last 100 0 R/Count 300>>";
    // Item 100 + i has 99 + i as parent and 101 + i as only child, except that the first hangs on
    // root 20 and the last has no child. Count is the number of items below: 299 for item 100, 1
    // for item 398, and no entry for item 399.
    for (uint64_t i = 0; i < 300; ++i) {
        std::string parent = i == 0 ? "20" : std::to_string(99 + i);
        std::string item = "<</Title(x)/Parent " + parent + " 0 R";
        if (i + 1 < 300)
            item += "/First " + std::to_string(101 + i) + " 0 R/Last " + std::to_string(101 + i) +
                    " 0 R/Count " + std::to_string(299 - i);
        deep[100 + i] = item + ">>";
    }
    Reset(deep);
    // No fix bits, so the nesting error is returned and not repaired. The same context serves the
    // wide list below.
    PDF_PdfA_Context_S context{PDF_PDFA_2B, 0};
    EXPECT_EQ(-87, PDF_Outline__PdfA_Validate_And_Fix(objects[20], file, &context, false));
    // An ASSERT, because the next line reads the first message. Exactly one is expected: the check
    // gives up at the level it refuses and adds no findings for the levels above.
    ASSERT_EQ(1u, log.messages.size());
    EXPECT_EQ(Corrupted(kItem, "First", "Outline items are nested too deeply.", E).text,
              log.messages[0].text);

    // 4,000 siblings are walked in a loop.
    std::map<uint64_t, std::string> wide = kPages;
    // The items take the numbers 100 to 4099, so the root's Last is 99 + 4000 = 4099.
    const uint64_t count = 4000;
    wide[20] = "<</Type/Outlines/First 100 0 R/Last " + std::to_string(99 + count) + " 0 R/Count " +
               std::to_string(count) + ">>";
    // Item 100 has no Prev and item 4099 no Next; the others point to both neighbours. Item 101,
    // for example, has Prev 100 and Next 102.
    for (uint64_t i = 0; i < count; ++i) {
        std::string item = "<</Title(x)/Parent 20 0 R";
        if (i > 0) item += "/Prev " + std::to_string(99 + i) + " 0 R";
        if (i + 1 < count) item += "/Next " + std::to_string(101 + i) + " 0 R";
        wide[100 + i] = item + ">>";
    }
    Reset(wide);
    // The outline is valid, so status 0 without messages shows that siblings do not count towards
    // the nesting limit that stopped the 300 levels above.
    EXPECT_EQ(0, PDF_Outline__PdfA_Validate_And_Fix(objects[20], file, &context, false));
    EXPECT_TRUE(log.messages.empty()) << Dump();
}

// A null object, array, dictionary, file or context gives -500 and no message, so a caller learns
// of it from the status alone.
TEST_F(PdfaOutlineTest, MissingArguments) {
    PDF_PdfA_Context_S context{PDF_PDFA_2B, 0};
    PDF_Array_S* array = nullptr;
    // The array stays empty. A destination with fewer than two elements would give -86, so the
    // -500 below shows that a missing file is noticed before the contents are looked at. The empty
    // dictionary does the same for the missing context, as an action without S would give -89.
    ASSERT_STATUS_OK(PDF_Array__New(&array, file));
    PDF_Dictionary_S* dictionary = nullptr;
    ASSERT_STATUS_OK(PDF_Dictionary__New(&dictionary, file));
    EXPECT_EQ(-500, PDF_Outline__PdfA_Validate_And_Fix(nullptr, file, &context, false));
    EXPECT_EQ(-500, PDF_Outline__PdfA_Validate_And_Fix__Destination(nullptr, file, &context, false,
                                                                    false));
    EXPECT_EQ(-500, PDF_Outline__PdfA_Validate_And_Fix__Destination(array, nullptr, &context, false,
                                                                    false));
    EXPECT_EQ(-500, PDF_Outline__PdfA_Validate_And_Fix__Action(dictionary, file, nullptr, false));
    EXPECT_EQ(-500, PDF_Outline__PdfA_Validate_And_Fix__Action(nullptr, file, &context, false));
    // The array and the dictionary were never registered as objects of the file, so the test
    // deletes them itself.
    ASSERT_STATUS_OK(PDF_Array__Delete(&array, file, PDF_DELETE_RELEASE));
    ASSERT_STATUS_OK(PDF_Dictionary__Delete(&dictionary, file, PDF_DELETE_RELEASE));
    EXPECT_TRUE(log.messages.empty());
}

}  // namespace
