// PDF/A check of the Info dictionary: findings with their exact messages,
// repairs and removals as the fix bits allow, failures where they do not.
#include <string>
#include <vector>

#include "metadata/pdf_info_test_support.h"

using pdftest::Message;
using pdftest::PdfInfoTest;

namespace {

// Bits of the context's fix mask, which a row may combine: kDates | kInvalid is 0x42. As the rows
// show, kDates allows repairing a date, kUndefined removing an unsupported key, and kInvalid
// removing an entry with a bad value.
constexpr uint16_t kDates = 0x02, kUndefined = 0x20, kInvalid = 0x40;

// These three builders must match the logged texts character for character, as the test compares
// whole strings. `detail` brings its own full stop.
std::string Corrupted(const std::string& key, const std::string& detail) {
    return "Document Information Dictionary entry '" + key + "' is corrupted: " + detail;
}
std::string Removed(const std::string& key) {
    return "Document Information Dictionary entry '" + key + "' will be removed.";
}
std::string Fixed(const std::string& key, const std::string& detail) {
    return "Document Information Dictionary entry '" + key + "' was fixed: " + detail;
}

}  // namespace

class PdfInfoPdfaTest : public PdfInfoTest {
  protected:
    // Replaces the Info object by one around the dictionary `written`.
    void UseInfo(const std::string& written) {
        // The old Info goes first because `info` is then reused for the new object. `dictionary`
        // pointed into the old value, so it has to be set again below. The cast there does not
        // check the type: after UseInfo("[1]") `dictionary` must not be used.
        ASSERT_STATUS_OK(PDF_Object__Delete(&info, file, PDF_DELETE_RELEASE));
        PDF_Data_Object_S* value = nullptr;
        ASSERT_GT(Read(written, &value), 0) << written;
        ASSERT_STATUS_OK(PDF_Info__New(&info, file, value));
        dictionary = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data(value));
    }
};

// Each finding is logged first, then what was done about it. Severity is 91 when the fix bit for
// that finding is missing and 11 when it is set. The status depends on the outcome, not on the
// severity: garbage in ModDate with only kDates logs 11 throughout but still returns -137, while
// D:202313 with only kInvalid logs 91 and returns 0 because the entry was removed. The date repair
// keeps the valid front part: month 13 is dropped, which leaves D:2023.
TEST_F(PdfInfoPdfaTest, FindingsRepairsAndRemovals) {
    const struct {
        std::string info;
        uint16_t fix;
        long status;
        std::vector<Message> messages;
        std::string after;
    } rows[] = {
        {"<</Title(t)/Author(a)/Trapped/Unknown/CreationDate(D:20230517123000+01'00')/"
         "BrixScanModel 7>>",
         0,
         0,
         {},
         "<</Title(t)/Author(a)/Trapped/Unknown/CreationDate(D:20230517123000+01'00')/"
         "BrixScanModel 7>>"},
        {"<</Foo 1/Title(t)>>",
         0,
         -133,
         {{"Unsupported entry 'Foo' found in Document Information Dictionary.", -133, 91}},
         "<</Foo 1/Title(t)>>"},
        {"<</Foo 1/Title(t)/Bar 2>>",
         kUndefined,
         0,
         {{"Unsupported entry 'Foo' found in Document Information Dictionary.", -133, 11},
          {Removed("Foo"), -133, 11},
          {"Unsupported entry 'Bar' found in Document Information Dictionary.", -133, 11},
          {Removed("Bar"), -133, 11}},
         "<</Title(t)>>"},
        {"<</Title 42>>",
         0,
         -137,
         {{Corrupted("Title", "Entry must have string type value."), -135, 91}},
         "<</Title 42>>"},
        {"<</Title 42/Producer(p)>>",
         kInvalid,
         0,
         {{Corrupted("Title", "Entry must have string type value."), -135, 11},
          {Removed("Title"), -137, 11}},
         "<</Producer(p)>>"},
        {"<</Trapped/Maybe>>",
         0,
         -137,
         {{Corrupted("Trapped", "Only values /True, /False and /Unknown are allowed."), -135, 91}},
         "<</Trapped/Maybe>>"},
        {"<</Trapped(True)>>",
         kInvalid,
         0,
         {{Corrupted("Trapped", "Entry must have name type value."), -135, 11},
          {Removed("Trapped"), -137, 11}},
         "<<>>"},
        {"<</CreationDate(D:202313)>>",
         0,
         -137,
         {{Corrupted("CreationDate", "Invalid date value."), -135, 91}},
         "<</CreationDate(D:202313)>>"},
        {"<</CreationDate(D:202313)>>",
         kDates,
         0,
         {{Corrupted("CreationDate", "Invalid date value."), -135, 11},
          {Fixed("CreationDate", "Value 'D:202313' was replaced by 'D:2023'."), -137, 11}},
         "<</CreationDate(D:2023)>>"},
        {"<</ModDate()/Title(t)>>",
         kDates,
         0,
         {{Corrupted("ModDate", "Invalid date value."), -135, 11},
          {Fixed("ModDate", "removed empty date string."), -137, 11}},
         "<</Title(t)>>"},
        {"<</ModDate(garbage)>>",
         kDates,
         -137,
         {{Corrupted("ModDate", "Invalid date value."), -135, 11},
          {"Could not fix corrupted date string.", -61, 11}},
         "<</ModDate(garbage)>>"},
        {"<</ModDate(garbage)>>",
         kDates | kInvalid,
         0,
         {{Corrupted("ModDate", "Invalid date value."), -135, 11},
          {"Could not fix corrupted date string.", -61, 11},
          {Removed("ModDate"), -137, 11}},
         "<<>>"},
        {"<</ModDate(D:202313)>>",
         kInvalid,
         0,
         {{Corrupted("ModDate", "Invalid date value."), -135, 91}, {Removed("ModDate"), -137, 11}},
         "<<>>"},
    };
    for (const auto& row : rows) {
        UseInfo(row.info);
        // All rows share one log. Clearing it after UseInfo also drops anything logged while the
        // row's dictionary was read, so only messages of the check are counted.
        log.messages.clear();
        PDF_PdfA_Context_S context{PDF_PDFA_2B, row.fix};
        EXPECT_STATUS(row.status, PDF_Info__PdfA_Validate_And_Fix(info, file, &context))
            << row.info;
        // Has to stop the test on a mismatch, since the loop below indexes both lists by the
        // expected size.
        ASSERT_EQ(row.messages.size(), log.messages.size()) << row.info;
        for (size_t i = 0; i < row.messages.size(); ++i) {
            EXPECT_EQ(row.messages[i].text, log.messages[i].text) << row.info;
            EXPECT_EQ(row.messages[i].code, log.messages[i].code) << row.messages[i].text;
            EXPECT_EQ(row.messages[i].severity, log.messages[i].severity) << row.messages[i].text;
        }
        // Compares the whole serialised dictionary, so a row also proves that the entries it does
        // not mention keep their value and order.
        EXPECT_EQ(row.after, Write(info->value)) << row.info;
    }
}

// The Title is held by a separate object 5 0 and the dictionary has only a reference to it. A
// check that looked at the reference itself would report a value that is not a string; with no fix
// bits set, that would show up both as a status and as a message.
TEST_F(PdfInfoPdfaTest, ReferencedValuesAreFollowed) {
    PDF_Data_Object_S* title = nullptr;
    ASSERT_GT(Read("(t)", &title), 0);
    PDF_Object_S* target = nullptr;
    ASSERT_STATUS_OK(PDF_Object__New(&target, file, title, 5, 0, PDF_DATA_STRING));
    ASSERT_STATUS_OK(PDF_Dictionary__Add_Reference(dictionary, file, "Title", target));
    PDF_PdfA_Context_S context{PDF_PDFA_1B, 0};
    EXPECT_STATUS_OK(PDF_Info__PdfA_Validate_And_Fix(info, file, &context));
    EXPECT_TRUE(log.messages.empty());
    std::string text;
    ASSERT_STATUS_OK(Get(0, PDF_INFO_UTF8, &text));
    EXPECT_EQ("t", text);
    // The reference leaves the dictionary before its target is deleted, so that the entry does not
    // outlive the object it names.
    ASSERT_STATUS_OK(PDF_Dictionary__Delete_Entry(dictionary, file, "Title", PDF_DELETE_RELEASE));
    EXPECT_STATUS_OK(PDF_Object__Delete(&target, file, PDF_DELETE_RELEASE));
}

TEST_F(PdfInfoPdfaTest, RefusesMissingArguments) {
    PDF_PdfA_Context_S context{PDF_PDFA_1B, 0};
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Info__PdfA_Validate_And_Fix(nullptr, file, &context));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Info__PdfA_Validate_And_Fix(info, file, nullptr));
    // Both pointers are valid from here on, so the error can only come from the value of the Info
    // object, an array.
    UseInfo("[1]");
    EXPECT_STATUS(PDF_ERR_NOT_DICTIONARY, PDF_Info__PdfA_Validate_And_Fix(info, file, &context));
}
