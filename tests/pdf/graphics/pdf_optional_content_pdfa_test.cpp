// PDF/A checks of optional content: for a table of broken dictionaries, the
// findings the message callback receives (text, code, severity), the status,
// and the dictionary as written afterwards, with and without each fix bit.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "file/pdf_xref_trailer.h"
#include "graphics/pdf_optional_content.h"
#include "metadata/pdf_info.h"
#include "metadata/pdf_xmp.h"
#include "pdf_test_support.h"
#include "test_support.h"

namespace {

using pdftest::Message;

// Short names for the two severities, used throughout the rows. The same finding is often a
// warning when its fix bit is set and an error when it is not.
constexpr long W = PDF_SEVERITY_WARNING;
constexpr long E = PDF_SEVERITY_ERROR;
// The rows show what each bit allows: 0x01 adds a missing Type or configuration Name, 0x02 appends
// missing groups to Order, 0x20 removes unsupported entries, and 0x40 removes invalid entries and
// array elements of a configuration. In group, membership and properties dictionaries 0x40 only
// lowers the first finding to a warning; the check still fails.
constexpr uint16_t kAdd = 0x01, kCorrupted = 0x02, kUndefined = 0x20, kInvalid = 0x40;

// The four labels are part of the expected message text, so they have to agree with the library's
// wording to the letter.
const std::string kGroup = "Optional Content Group Dictionary";
const std::string kMember = "Optional Content Membership Dictionary";
const std::string kProps = "Optional Content Properties Dictionary";
const std::string kConfig = "Optional Content Configuration Dictionary";

// The error that follows a finding which can't be repaired. It carries the label of the properties
// dictionary even when the entry belongs to a group or membership dictionary.
Message Closing(const std::string& entry) {
    return {kProps + " entry '" + entry + "' is corrupted: Cannot fix optional content corruption.",
            -135, E};
}
Message Corrupted(const std::string& label, const std::string& entry, const std::string& detail,
                  long severity) {
    return {label + " entry '" + entry + "' is corrupted: " + detail, -135, severity};
}
// The special case of Corrupted for an entry whose value has the wrong type.
Message WrongKind(const std::string& label, const std::string& entry, const std::string& kind,
                  long severity) {
    return Corrupted(label, entry, "Entry must have " + kind + " type value.", severity);
}
Message Unknown(const std::string& label, const std::string& entry, long severity) {
    return {"Unsupported entry '" + entry + "' found in " + label + ".", -133, severity};
}
// Sent after the finding it belongs to and always as a warning, since it appears only when a fix
// bit permits the removal. The code repeats the reason: -133 for an unsupported entry, -137 for an
// invalid one.
Message Removing(const std::string& label, const std::string& entry, long code) {
    return {label + " entry '" + entry + "' will be removed.", code, W};
}
Message Missing(const std::string& label, const std::string& entry, long severity) {
    return {label + " entry '" + entry + "' is missing.", -136, severity};
}
// The ordinal counts from 1 and refers to the array as it was before any removal, so it doesn't
// shift when an earlier element goes.
Message ElementKind(int ordinal, const std::string& array, const std::string& detail,
                    long severity) {
    return {"Entry " + std::to_string(ordinal) + " of " + array + " is corrupted: " + detail, -135,
            severity};
}
Message ElementRemoved(int ordinal, const std::string& array) {
    return {"Entry " + std::to_string(ordinal) + " of " + array + " will be removed.", -137, W};
}
// An error whatever the fix bits. The text names no entry; the message after it does, either
// Closing or ElementRemoved.
const Message kRefersBack{"Optional content dictionary refers back to a dictionary being checked.",
                          -135, E};

// Default and Alternate run the same configuration check and differ only in its last argument,
// which decides the Name that 0x01 adds: "Initial View" for D, "Alternate View" for an entry of
// Configs.
enum class Check { Group, Membership, Default, Alternate, Properties };

// One case of a table: which check runs on object 20, with which fix bits, and what it must
// return, report and leave behind. The members with defaults come last so that most rows can omit
// them.
struct Row {
    const char* what;
    Check check;
    std::string dictionary;  // object 20
    uint16_t fix;
    long status;
    // Compared in order and in full, so a surplus message fails the row just as a missing one
    // does.
    std::vector<Message> messages;
    std::string after = {};  // object 20 as written afterwards; empty: as given
    // Object numbers of the groups passed to the check as those of the document. The group and
    // membership checks take no such list, so the member has no effect on their rows.
    std::vector<uint64_t> groups = {3, 4};
    // Expected text of objects other than 20, for rows where a repair reaches through a reference
    // and changes the group itself.
    std::map<uint64_t, std::string> othersAfter = {};
};

// Objects every row can refer to; rows change them, so each row starts afresh.
const std::map<uint64_t, std::string> kObjects = {
    {3, "<</Type/OCG/Name(Layer 1)>>"},
    {4, "<</Type/OCG/Name(Layer 2)>>"},
    {5, "<</Type/OCG/Name(Extra)/Intent/View>>"},
    {6, "<</Type/OCMD/OCGs 3 0 R>>"},
    {7, "42"},
};

// Runs table rows against a file built in memory. Expect calls Reset, then Run, then compares
// status, messages and written objects; the order matters because Run works on the objects Reset
// registered and changes them in place.
class OcPdfaTest : public pdftest::PdfTest {
  protected:
    void Reset(const std::string& dictionary) {
        // The file is replaced, not emptied, so that a repair made by one row can't be seen by the
        // next. The new one uses the same allocator and message sink.
        ASSERT_STATUS_OK(PDF_File__Delete(&file));
        ASSERT_STATUS_OK(PdfFileNewRecord(&file, memory, sink));
        // The map still points to objects of the file just deleted and must be emptied before the
        // new ones are registered.
        objects.clear();
        for (const auto& [number, text] : kObjects) Register(number, text);
        Register(20, dictionary);
        // Cleared last, so that a message sent while the file was being set up is not counted as a
        // finding of the row.
        log.messages.clear();
    }
    PDF_Dictionary_S* Dictionary(uint64_t number) {
        return static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type(
            PDF_Object__Get_Data(objects.at(number)), PDF_DATA_DICTIONARY));
    }
    long Run(const Row& row) {
        PDF_PdfA_Context_S context{PDF_PDFA_2B, row.fix};
        std::vector<PDF_Object_S*> groups;
        // Looks the objects up with at(), so a row naming an unregistered number throws at once
        // and does not hand over a null group.
        for (uint64_t number : row.groups) groups.push_back(objects.at(number));
        PDF_Dictionary_S* dictionary = Dictionary(20);
        switch (row.check) {
            case Check::Group:
                return PDF_OCG__PdfA_Validate_And_Fix(dictionary, file, &context);
            case Check::Membership:
                return PDF_OCMD__PdfA_Validate_And_Fix(dictionary, file, &context);
            case Check::Default:
            case Check::Alternate:
                return PDF_OCCD__PdfA_Validate_And_Fix(dictionary, file, &context, groups.data(),
                                                       groups.size(), row.check == Check::Default);
            case Check::Properties:
                return PDF_OCProperties__PdfA_Validate_And_Fix(dictionary, file, &context,
                                                               groups.data(), groups.size());
        }
        // Reached only with a value outside the enum. 1 is a status no row expects.
        return 1;
    }
    void Expect(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            Reset(row.dictionary);
            EXPECT_EQ(row.status, Run(row));
            // An assertion rather than an expectation, because the loop below indexes the log by
            // the row's count. A mismatch leaves the function, so the remaining rows of the table
            // don't run.
            ASSERT_EQ(row.messages.size(), log.messages.size());
            for (size_t i = 0; i < row.messages.size(); ++i) {
                EXPECT_EQ(row.messages[i].text, log.messages[i].text) << "message " << i;
                EXPECT_EQ(row.messages[i].code, log.messages[i].code) << "message " << i;
                EXPECT_EQ(row.messages[i].severity, log.messages[i].severity) << "message " << i;
            }
            // A row without an after text demands that the dictionary is unchanged, which also
            // covers refused rows. Its dictionary must therefore be spelled the way the writer
            // prints it, as the two are compared as text.
            std::string after = row.after.empty() ? row.dictionary : row.after;
            EXPECT_EQ(after, Write(PDF_Object__Get_Data(objects.at(20))));
            for (const auto& [number, text] : row.othersAfter)
                EXPECT_EQ(text, Write(PDF_Object__Get_Data(objects.at(number)))) << number;
        }
    }
};

TEST_F(OcPdfaTest, GroupDictionaries) {
    // Two unsupported entries in a row. Under 0x20 both must be reported and removed, so the walk
    // has to survive deleting the entry it stands on; without the bit the check stops at Intent
    // with -133 and never mentions Usage.
    const std::string extra = "<</Type/OCG/Name(L)/Intent/View/Usage<<>>>>";
    // Entries that are present are checked first and missing ones afterwards: "<<>>" under 0x01
    // gets its Type, then fails with -136 for the Name and keeps the added Type. A wrong Type or
    // Name always ends in Closing and -135, because there is no repair for it here.
    Expect({
        {"a valid group", Check::Group, "<</Type/OCG/Name(Layer)>>", 0, 0, {}},
        {"unknown entries removed under 0x20, the walk going on after each",
         Check::Group,
         extra,
         kUndefined,
         0,
         {Unknown(kGroup, "Intent", W), Removing(kGroup, "Intent", -133),
          Unknown(kGroup, "Usage", W), Removing(kGroup, "Usage", -133)},
         "<</Type/OCG/Name(L)>>"},
        {"an unknown entry without 0x20",
         Check::Group,
         extra,
         kInvalid | kAdd,
         -133,
         {Unknown(kGroup, "Intent", E)}},
        {"Type not a name",
         Check::Group,
         "<</Type(OCG)/Name(L)>>",
         0,
         -135,
         {WrongKind(kGroup, "Type", "name", E), Closing("Type")}},
        {"Type of another kind, a warning under 0x40 but not repairable",
         Check::Group,
         "<</Type/OCMD/Name(L)>>",
         kInvalid,
         -135,
         {Corrupted(kGroup, "Type", "Type must be 'OCG'.", W), Closing("Type")}},
        {"Type of another kind without 0x40",
         Check::Group,
         "<</Type/OCMD/Name(L)>>",
         0,
         -135,
         {Corrupted(kGroup, "Type", "Type must be 'OCG'.", E), Closing("Type")}},
        {"Name not a string",
         Check::Group,
         "<</Type/OCG/Name/L>>",
         kInvalid,
         -135,
         {WrongKind(kGroup, "Name", "string", W), Closing("Name")}},
        {"an empty Name",
         Check::Group,
         "<</Type/OCG/Name()>>",
         0,
         -135,
         {Corrupted(kGroup, "Name", "OCG Name should not be empty.", E), Closing("Name")}},
        {"no Type without 0x01",
         Check::Group,
         "<</Name(L)>>",
         kInvalid | kUndefined,
         -136,
         {Missing(kGroup, "Type", E)}},
        {"no Type under 0x01: added at the end",
         Check::Group,
         "<</Name(L)>>",
         kAdd,
         0,
         {Missing(kGroup, "Type", W)},
         "<</Name(L)/Type/OCG>>"},
        {"no Name: never repaired, the Type added before stays",
         Check::Group,
         "<<>>",
         kAdd,
         -136,
         {Missing(kGroup, "Type", W), Missing(kGroup, "Name", E)},
         "<</Type/OCG>>"},
    });
}

TEST_F(OcPdfaTest, MembershipDictionaries) {
    // Each group reached through OCGs goes through the group check with the same fix bits. Under
    // 0x20 object 5 therefore loses its Intent while object 20 stays as given. When the group
    // fails, the membership check adds Closing("OCGs") and returns -135, even where the group
    // check by itself would return -133. So the single group 6 of the wrong Type yields three
    // messages: the finding, Closing("Type") and Closing("OCGs").
    Expect({
        {"one group, a policy", Check::Membership, "<</Type/OCMD/OCGs 3 0 R/P/AnyOn>>", 0, 0, {}},
        {"an empty array of groups", Check::Membership, "<</Type/OCMD/OCGs[]/P/AllOff>>", 0, 0, {}},
        {"a group in the array repaired by its own check",
         Check::Membership,
         "<</Type/OCMD/OCGs[3 0 R 5 0 R]>>",
         kUndefined,
         0,
         {Unknown(kGroup, "Intent", W), Removing(kGroup, "Intent", -133)},
         "",
         {3, 4},
         {{5, "<</Type/OCG/Name(Extra)>>"}}},
        {"a group in the array that fails: reported again",
         Check::Membership,
         "<</Type/OCMD/OCGs[3 0 R 5 0 R]>>",
         0,
         -135,
         {Unknown(kGroup, "Intent", E), Closing("OCGs")}},
        {"a single group that fails",
         Check::Membership,
         "<</Type/OCMD/OCGs 6 0 R>>",
         kInvalid,
         -135,
         {Corrupted(kGroup, "Type", "Type must be 'OCG'.", W), Closing("Type"), Closing("OCGs")}},
        {"OCGs neither dictionary nor array",
         Check::Membership,
         "<</Type/OCMD/OCGs 7 0 R>>",
         0,
         -135,
         {Corrupted(kMember, "OCGs", "Must have dictionary or array type value.", E),
          Closing("OCGs")}},
        {"an array element that is no dictionary",
         Check::Membership,
         "<</Type/OCMD/OCGs[3 0 R 7]>>",
         kInvalid,
         -135,
         {ElementKind(2, "OCGs", "Entry must have dictionary type value.", W), Closing("OCGs")}},
        {"an unknown policy",
         Check::Membership,
         "<</Type/OCMD/OCGs 3 0 R/P/Maybe>>",
         kInvalid,
         -135,
         {Corrupted(kMember, "P", "P must be 'AllOn', 'AnyOn', 'AnyOff', or 'AllOff'.", W),
          Closing("P")}},
        {"a policy that is no name",
         Check::Membership,
         "<</Type/OCMD/P 1>>",
         0,
         -135,
         {WrongKind(kMember, "P", "name", E), Closing("P")}},
        {"Type of another kind",
         Check::Membership,
         "<</Type/OCG/OCGs 3 0 R>>",
         0,
         -135,
         {Corrupted(kMember, "Type", "Type must be 'OCMD'.", E), Closing("Type")}},
        {"VE removed under 0x20",
         Check::Membership,
         "<</Type/OCMD/VE[/Not 3 0 R]/OCGs 3 0 R>>",
         kUndefined,
         0,
         {Unknown(kMember, "VE", W), Removing(kMember, "VE", -133)},
         "<</Type/OCMD/OCGs 3 0 R>>"},
        {"VE without 0x20",
         Check::Membership,
         "<</Type/OCMD/VE[/Not 3 0 R]>>",
         0,
         -133,
         {Unknown(kMember, "VE", E)}},
        {"no Type under 0x01",
         Check::Membership,
         "<</OCGs 3 0 R>>",
         kAdd,
         0,
         {Missing(kMember, "Type", W)},
         "<</OCGs 3 0 R/Type/OCMD>>"},
        {"no Type without 0x01",
         Check::Membership,
         "<</OCGs 3 0 R>>",
         0,
         -136,
         {Missing(kMember, "Type", E)}},
        {"OCGs that refers back to the dictionary itself is refused, not changed",
         Check::Membership,
         "<</Type/OCMD/OCGs 20 0 R/P/AllOn>>",
         0x7F,
         -135,
         {kRefersBack, Closing("OCGs")}},
    });
}

TEST_F(OcPdfaTest, ConfigurationEntries) {
    // A configuration differs from the other dictionaries in that invalid entries can be removed:
    // under 0x40 a wrong Creator or BaseState goes and the status is 0, without it the status is
    // -137. Name is the exception, as a Name of the wrong type is an error with -135 under any
    // bits, and only a missing one is supplied. No Closing message comes from this check itself;
    // the properties check adds it.
    Expect({
        {"a valid configuration",
         Check::Default,
         "<</Name(View)/Creator(Scanner)/BaseState/ON/ON[3 0 R]/OFF[4 0 R]/Order[3 0 R 4 0 R]>>",
         0,
         0,
         {}},
        {"Name not a string: an error whatever the bits",
         Check::Default,
         "<</Name/View>>",
         0x7F,
         -135,
         {WrongKind(kConfig, "Name", "string", E)}},
        {"Creator not a string without 0x40",
         Check::Default,
         "<</Name(V)/Creator 1>>",
         0,
         -137,
         {WrongKind(kConfig, "Creator", "string", E)}},
        {"Creator not a string under 0x40",
         Check::Default,
         "<</Name(V)/Creator 1>>",
         kInvalid,
         0,
         {WrongKind(kConfig, "Creator", "string", W), Removing(kConfig, "Creator", -137)},
         "<</Name(V)>>"},
        {"an unknown BaseState under 0x40",
         Check::Default,
         "<</BaseState/Maybe/Name(V)>>",
         kInvalid,
         0,
         {Corrupted(kConfig, "BaseState", "Value must be 'ON', 'OFF', or 'Unchanged'.", W),
          Removing(kConfig, "BaseState", -137)},
         "<</Name(V)>>"},
        {"BaseState not a name without 0x40",
         Check::Default,
         "<</BaseState(ON)/Name(V)>>",
         0,
         -137,
         {WrongKind(kConfig, "BaseState", "name", E)}},
        {"unknown entries under 0x20",
         Check::Default,
         "<</Intent/View/Name(V)/ListMode/AllPages/RBGroups[]/Locked[]/AS[]>>",
         kUndefined,
         0,
         {Unknown(kConfig, "Intent", W), Removing(kConfig, "Intent", -133),
          Unknown(kConfig, "ListMode", W), Removing(kConfig, "ListMode", -133),
          Unknown(kConfig, "RBGroups", W), Removing(kConfig, "RBGroups", -133),
          Unknown(kConfig, "Locked", W), Removing(kConfig, "Locked", -133),
          Unknown(kConfig, "AS", W), Removing(kConfig, "AS", -133)},
         "<</Name(V)>>"},
        {"an unknown entry without 0x20",
         Check::Default,
         "<</Name(V)/RBGroups[]>>",
         kInvalid,
         -133,
         {Unknown(kConfig, "RBGroups", E)}},
        {"no Name without 0x01", Check::Default, "<<>>", 0, -136, {Missing(kConfig, "Name", E)}},
        {"no Name in D under 0x01",
         Check::Default,
         "<</ON[]>>",
         kAdd,
         0,
         {Missing(kConfig, "Name", W)},
         "<</ON[]/Name(Initial View)>>"},
        {"no Name in an entry of Configs under 0x01",
         Check::Alternate,
         "<<>>",
         kAdd,
         0,
         {Missing(kConfig, "Name", W)},
         "<</Name(Alternate View)>>"},
    });
}

TEST_F(OcPdfaTest, ConfigurationGroupArrays) {
    // Numbering and repair can be followed in the OFF row: of [7 0 R 3 0 R 6 0 R] the first
    // element is no dictionary and goes, 3 stays, and 6 fails the group check and is reported as
    // entry 3, not 2. Inside a nested Order array the count starts again, so "(Late)" in [4 0 R
    // (Late)] is entry 2. Groups missing from Order are looked for afterwards: with groups 3 and 4
    // and an empty Order, 0x02 gives two warnings and [3 0 R 4 0 R], while without the bit the
    // check stops at the first with -135.
    Expect({
        {"ON not an array without 0x40",
         Check::Default,
         "<</Name(V)/ON 3 0 R>>",
         0,
         -137,
         {WrongKind(kConfig, "ON", "array", E)}},
        {"ON not an array under 0x40",
         Check::Default,
         "<</Name(V)/ON 3 0 R>>",
         kInvalid,
         0,
         {WrongKind(kConfig, "ON", "array", W), Removing(kConfig, "ON", -137)},
         "<</Name(V)>>"},
        {"an element of ON that is no dictionary, without 0x40",
         Check::Default,
         "<</Name(V)/ON[3 0 R 7 0 R 4 0 R]>>",
         0,
         -137,
         {ElementKind(2, "ON", "Entry must have dictionary type value.", E)}},
        {"elements of OFF removed under 0x40; the cleaned array stays, also when its last "
         "element went",
         Check::Default,
         "<</Name(V)/OFF[7 0 R 3 0 R 6 0 R]>>",
         kInvalid,
         0,
         {ElementKind(1, "OFF", "Entry must have dictionary type value.", W),
          ElementRemoved(1, "OFF"), Corrupted(kGroup, "Type", "Type must be 'OCG'.", W),
          Closing("Type"), ElementRemoved(3, "OFF")},
         "<</Name(V)/OFF[3 0 R]>>"},
        {"Order leaving out a group without 0x02",
         Check::Default,
         "<</Name(V)/Order[3 0 R]>>",
         kInvalid,
         -135,
         {Corrupted(kConfig, "Order", "Is missing some OCGs in the file.", E)}},
        {"Order leaving out groups under 0x02: each appended",
         Check::Default,
         "<</Name(V)/Order[]>>",
         kCorrupted,
         0,
         {Corrupted(kConfig, "Order", "Is missing some OCGs in the file.", W),
          Corrupted(kConfig, "Order", "Is missing some OCGs in the file.", W)},
         "<</Name(V)/Order[3 0 R 4 0 R]>>"},
        {"nested Order arrays with labels are kept",
         Check::Default,
         "<</Name(V)/Order[3 0 R [(Sub) 4 0 R [(Deeper)]]]>>",
         0,
         0,
         {}},
        {"a label that is not first in its array, under 0x40",
         Check::Default,
         "<</Name(V)/Order[3 0 R [4 0 R (Late)]]>>",
         kInvalid,
         0,
         {ElementKind(2, "Order", "Entry must have dictionary type value.", W),
          ElementRemoved(2, "Order")},
         "<</Name(V)/Order[3 0 R [4 0 R]]>>"},
        {"a label at the top of Order, without 0x40",
         Check::Default,
         "<</Name(V)/Order[(Top) 3 0 R 4 0 R]>>",
         0,
         -137,
         {ElementKind(1, "Order", "Entry must have dictionary type value.", E)}},
        {"Order removed as invalid is not searched for groups",
         Check::Default,
         "<</Name(V)/Order 7 0 R>>",
         kInvalid,
         0,
         {WrongKind(kConfig, "Order", "array", W), Removing(kConfig, "Order", -137)},
         "<</Name(V)>>"},
        {"no Order, nothing to search", Check::Default, "<</Name(V)>>", 0, 0, {}},
        {"an element of ON that refers back to the configuration",
         Check::Default,
         "<</Name(V)/ON[20 0 R 3 0 R]>>",
         kInvalid,
         0,
         {kRefersBack, ElementRemoved(1, "ON")},
         "<</Name(V)/ON[3 0 R]>>"},
    });
}

TEST_F(OcPdfaTest, PropertiesDictionaries) {
    // Both document groups appear in OCGs and in Order, and the two configurations have different
    // names. Several rows below break one of these conditions at a time.
    const std::string valid =
        "<</OCGs[3 0 R 4 0 R]/D<</Name(A)/Order[3 0 R 4 0 R]>>/Configs[<</Name(B)>>]>>";
    // Failures inside D or Configs keep the status of the configuration check, such as -136 for a
    // missing Name or -137 for a wrong Creator, after a Closing message for the entry. Failures in
    // OCGs give -135, and a document group missing there is not added under any bits, unlike in
    // Order. Names are compared last and by value: (AB) equals <4142>, since 41 and 42 are the
    // codes of A and B. Names supplied under 0x01 take part as well, so two unnamed entries of
    // Configs both become "Alternate View" and the check fails although each was repaired.
    Expect({
        {"a valid dictionary", Check::Properties, valid, 0, 0, {}},
        {"an empty dictionary",
         Check::Properties,
         "<<>>",
         0x7F,
         -136,
         {Missing(kProps, "OCGs", E)}},
        {"OCGs without D",
         Check::Properties,
         "<</OCGs[3 0 R 4 0 R]>>",
         0x7F,
         -136,
         {Missing(kProps, "D", E)}},
        {"neither OCGs nor D once AS is removed",
         Check::Properties,
         "<</AS[]>>",
         kUndefined,
         -136,
         {Unknown(kProps, "AS", W), Removing(kProps, "AS", -133), Missing(kProps, "OCGs", E),
          Missing(kProps, "D", E)},
         "<<>>"},
        {"AS without 0x20",
         Check::Properties,
         "<</AS[]/OCGs[3 0 R 4 0 R]/D<</Name(A)>>>>",
         0,
         -133,
         {Unknown(kProps, "AS", E)}},
        {"a document group OCGs does not list",
         Check::Properties,
         "<</OCGs[3 0 R]/D<</Name(A)>>>>",
         0x7F,
         -135,
         {Corrupted(kProps, "OCGs", "Is missing some OCGs in the file.", E)}},
        {"no document groups while OCGs lists some: -135 without a finding",
         Check::Properties,
         "<</OCGs[3 0 R]/D<</Name(A)>>>>",
         0,
         -135,
         {},
         "",
         {}},
        {"a direct group in OCGs",
         Check::Properties,
         "<</OCGs[3 0 R <</Type/OCG/Name(X)>>]/D<</Name(A)>>>>",
         kInvalid,
         -135,
         {ElementKind(2, "OCGs", "Entry must have indirect value.", W), Closing("OCGs")}},
        {"a reference in OCGs to no dictionary",
         Check::Properties,
         "<</OCGs[3 0 R 7 0 R]/D<</Name(A)>>>>",
         0,
         -135,
         {ElementKind(2, "OCGs", "Entry must have dictionary type value.", E), Closing("OCGs")}},
        {"a group in OCGs repaired by its own check",
         Check::Properties,
         "<</OCGs[3 0 R 4 0 R 5 0 R]/D<</Name(A)>>>>",
         kUndefined,
         0,
         {Unknown(kGroup, "Intent", W), Removing(kGroup, "Intent", -133)},
         "",
         {3, 4, 5},
         {{5, "<</Type/OCG/Name(Extra)>>"}}},
        {"OCGs not an array",
         Check::Properties,
         "<</OCGs 3 0 R/D<</Name(A)>>>>",
         kInvalid,
         -135,
         {WrongKind(kProps, "OCGs", "array", W), Closing("OCGs")}},
        {"D not a dictionary",
         Check::Properties,
         "<</OCGs[3 0 R 4 0 R]/D[]>>",
         0,
         -135,
         {WrongKind(kProps, "D", "dictionary", E), Closing("D")}},
        {"D that fails gives its own status after the closing error",
         Check::Properties,
         "<</OCGs[3 0 R 4 0 R]/D<</ON[]>>>>",
         0,
         -136,
         {Missing(kConfig, "Name", E), Closing("D")}},
        {"D repaired: the missing group appended to its Order",
         Check::Properties,
         "<</OCGs[3 0 R 4 0 R]/D<</Name(A)/Order[4 0 R]>>>>",
         kCorrupted,
         0,
         {Corrupted(kConfig, "Order", "Is missing some OCGs in the file.", W)},
         "<</OCGs[3 0 R 4 0 R]/D<</Name(A)/Order[4 0 R 3 0 R]>>>>"},
        {"Configs not an array",
         Check::Properties,
         "<</OCGs[3 0 R 4 0 R]/D<</Name(A)>>/Configs<<>>>>",
         0,
         -135,
         {WrongKind(kProps, "Configs", "array", E), Closing("Configs")}},
        {"an element of Configs that is no dictionary is reported as an entry of D",
         Check::Properties,
         "<</OCGs[3 0 R 4 0 R]/D<</Name(A)>>/Configs[7 0 R]>>",
         0,
         -135,
         {ElementKind(1, "D", "Entry must have dictionary type value.", E), Closing("Configs")}},
        {"an entry of Configs that fails",
         Check::Properties,
         "<</OCGs[3 0 R 4 0 R]/D<</Name(A)>>/Configs[<</Name(B)/Creator 1>>]>>",
         0,
         -137,
         {WrongKind(kConfig, "Creator", "string", E), Closing("Configs")}},
        {"names added under 0x01 collide: Initial View once, Alternate View twice",
         Check::Properties,
         "<</OCGs[3 0 R 4 0 R]/D<<>>/Configs[<<>> <<>>]>>",
         kAdd,
         -135,
         {Missing(kConfig, "Name", W), Missing(kConfig, "Name", W), Missing(kConfig, "Name", W),
          Corrupted(kProps, "Configs",
                    "All Optional Content Configuration Dictionary names must be unique.", E)},
         "<</OCGs[3 0 R 4 0 R]/D<</Name(Initial View)>>/Configs[<</Name(Alternate View)>> <</Name("
         "Alternate View)>>]>>"},
        {"one name written as literal and as hex string",
         Check::Properties,
         "<</OCGs[3 0 R 4 0 R]/D<</Name(AB)>>/Configs[<</Name(C)>> <</Name<4142>>>]>>",
         0,
         -135,
         {Corrupted(kProps, "Configs",
                    "All Optional Content Configuration Dictionary names must be unique.", E)}},
        {"names are compared only when Configs holds entries",
         Check::Properties,
         "<</OCGs[3 0 R 4 0 R]/D<</Name(A)>>/Configs[]>>",
         0,
         0,
         {}},
        {"D that is the properties dictionary itself",
         Check::Properties,
         "<</OCGs[3 0 R 4 0 R]/D 20 0 R>>",
         0x7F,
         -135,
         {kRefersBack, Closing("D")}},
    });
}

TEST_F(OcPdfaTest, HostileOrderTreesEnd) {
    PDF_PdfA_Context_S context{PDF_PDFA_2B, 0};
    // Looks everything up anew on each call, because every Reset below replaces the file and its
    // objects.
    auto check = [&] {
        PDF_Object_S* groups[] = {objects.at(3), objects.at(4)};
        return PDF_OCCD__PdfA_Validate_And_Fix(Dictionary(20), file, &context, groups, 2, true);
    };
    // A chain of 40 nested arrays.
    std::string deep = "3 0 R 4 0 R";
    // Each round wraps the text in one more pair of brackets, so the two groups end up inside 40
    // arrays, the outermost being Order itself.
    for (int i = 0; i < 40; ++i) deep = "[" + deep + "]";
    Reset("<</Name(V)/Order" + deep + ">>");
    EXPECT_EQ(-137, check());
    // The message is read by index below, so the count is asserted first. One finding is expected
    // although 40 levels are involved: the outer arrays don't report the failure again.
    ASSERT_EQ(1u, log.messages.size());
    EXPECT_EQ("Entry 1 of Order is corrupted: Order array nested too deeply.",
              log.messages[0].text);

    // An array object that holds itself, directly and one level down.
    Reset("<</Name(V)/Order 30 0 R>>");
    // Registered after Reset, which would otherwise drop it; object 20 already refers to number 30
    // by then, and the reference is resolved only during the check. Group 4 stands behind the
    // second self-reference, so success requires that an array already visited is skipped and the
    // walk goes on with the next element.
    Register(30, "[3 0 R 30 0 R[30 0 R 4 0 R]]");
    EXPECT_STATUS_OK(check());
    EXPECT_TRUE(log.messages.empty());

    // A diamond of array objects 30 levels deep: 2^30 paths over 31 arrays.
    Reset("<</Name(V)/Order[100 0 R 3 0 R]>>");
    // Array n names array n + 1 twice, so following every path would double the work at each
    // level. The check can finish only by visiting each array once.
    for (uint64_t n = 100; n < 130; ++n)
        Register(n, "[" + std::to_string(n + 1) + " 0 R " + std::to_string(n + 1) + " 0 R]");
    // The only place that names group 4. Status 0 thus proves that the walk got to the bottom, and
    // that 32 arrays inside one another, counting Order, are still within the depth limit that the
    // chain of 40 exceeded.
    Register(130, "[4 0 R]");
    EXPECT_STATUS_OK(check());
    EXPECT_TRUE(log.messages.empty());
}

TEST_F(OcPdfaTest, NullArgumentsAndAllocationFailures) {
    // A valid dictionary, so that each -500 below can come only from the null argument and the
    // sweep at the end can reach status 0.
    Reset("<</OCGs[3 0 R 4 0 R]/D<</Name(A)>>/Configs[<</Name(B)>>]>>");
    PDF_PdfA_Context_S context{PDF_PDFA_2B, 0};
    PDF_Object_S* groups[] = {objects.at(3), objects.at(4)};
    // A null dictionary and a null file are both refused with -500, before anything is read or
    // reported.
    EXPECT_EQ(-500, PDF_OCG__PdfA_Validate_And_Fix(nullptr, file, &context));
    EXPECT_EQ(-500, PDF_OCG__PdfA_Validate_And_Fix(Dictionary(3), nullptr, &context));
    EXPECT_EQ(-500, PDF_OCMD__PdfA_Validate_And_Fix(nullptr, file, &context));
    EXPECT_EQ(-500, PDF_OCProperties__PdfA_Validate_And_Fix(nullptr, file, &context, groups, 2));
    EXPECT_EQ(-500, PDF_OCProperties__PdfA_Validate_And_Fix(Dictionary(20), nullptr, &context,
                                                            groups, 2));
    EXPECT_EQ(-500, PDF_OCCD__PdfA_Validate_And_Fix(nullptr, file, &context, groups, 2, true));

    // The pointer sets and the list of names come from the file's allocator,
    // and go back to it before the check returns.
    paperon::test::SweepAllocationFailures([&](paperon::test::CountingAllocator& failing) {
        // The whole allocator record is kept and put back before the status is judged, so that the
        // fixture's later work, such as deleting the file, uses the original users again.
        PDF_Memory_S own = *memory;
        // Both users are exchanged together, so that memory taken from the failing allocator
        // during the check is also returned to it and its count can come out even.
        memory->allocUser = memory->freeUser = &failing;
        // No fix bit is set and the dictionary is valid, so a run changes nothing and the sweep
        // can repeat it on the same objects, with a failure at a different allocation.
        long status =
            PDF_OCProperties__PdfA_Validate_And_Fix(Dictionary(20), file, &context, groups, 2);
        *memory = own;
        // A failed allocation must surface as out of memory. Any other status would mean that it
        // had been taken for a defect of the dictionary.
        EXPECT_TRUE(status == 0 || status == PDF_ERR_OUT_OF_MEMORY) << status;
        return status;
    });
}

}  // namespace
