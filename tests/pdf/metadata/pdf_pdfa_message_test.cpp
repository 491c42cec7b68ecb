// PDF/A findings: the typed checks with their verbatim messages, the message
// builders with the tail rule and severities, and the date test and repair.
#include "metadata/pdf_pdfa_message.h"

#include <functional>
#include <string>
#include <vector>

#include "pdf_test_support.h"
#include "test_support.h"

using pdftest::PdfTest;

// Keeps the values, objects and names its helpers create until TearDown, so tests can pass the
// returned pointers straight into a check and must not delete them.
class PdfPdfaTest : public PdfTest {
  protected:
    PDF_Data_Object_S* Value(const std::string& text) {
        PDF_Data_Object_S* value = nullptr;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The text is streamed so that a failing table row can be recognised.
        EXPECT_GT(Read(text, &value), 0) << text;
        values_.push_back(value);
        return value;
    }
    PDF_Name_S* Key(const char* text) {
        PDF_Name_S* name = nullptr;
        EXPECT_STATUS_OK(PDF_Name__New(&name, file, text));
        keys_.push_back(name);
        return name;
    }
    // A reference to a new object holding `text`.
    PDF_Data_Object_S* ReferenceTo(const std::string& text) {
        // The target is not added to values_, since it belongs to the object built around it. Only
        // the reference value returned at the end is listed there.
        PDF_Data_Object_S* target = nullptr;
        EXPECT_GT(Read(text, &target), 0);
        PDF_Object_S* object = nullptr;
        EXPECT_STATUS_OK(
            PDF_Object__New(&object, file, target, 7, 0, PdfObjectKindOfValue(target)));
        // Listed separately from the values because objects have their own delete call and must
        // outlive the references to them.
        objects_.push_back(object);
        PDF_Reference_S* reference = nullptr;
        EXPECT_STATUS_OK(PDF_Reference__New(&reference, file, object, 0, 0));
        PDF_Data_Object_S* value = nullptr;
        EXPECT_STATUS_OK(PDF_Data_Object__New(&value, file, PDF_DATA_REFERENCE, reference));
        PdfDataObjectSetBackLink(value);
        values_.push_back(value);
        return value;
    }
    // References go first, then the objects they point to, then the names. The base class comes
    // last because each of these calls still needs the file.
    void TearDown() override {
        for (auto* value : values_) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
        for (auto* object : objects_) PDF_Object__Delete(&object, file, PDF_DELETE_KEEP);
        for (auto* key : keys_) PDF_Name__Delete(&key, file);
        PdfTest::TearDown();
    }
    // Gives an empty text when nothing was logged, so a missing message shows up as a failed
    // comparison instead of a call to back() on an empty vector.
    std::string Last() const { return log.messages.empty() ? "" : log.messages.back().text; }

    std::vector<PDF_Data_Object_S*> values_;
    std::vector<PDF_Object_S*> objects_;
    std::vector<PDF_Name_S*> keys_;
};

// Contrasts two ways to treat a reference: the name check looks through it to /Helvetica, while
// the indirect check judges the value as handed over and so accepts the reference and rejects a
// direct name.
TEST_F(PdfPdfaTest, ReferencesAreFollowedExceptByTheIndirectCheck) {
    PDF_Name_S* key = Key("BaseFont");
    PDF_Data_Object_S* reference = ReferenceTo("/Helvetica");
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(1, PDF_Misc_Validation__Check_Dict_Entry_Is_Name(key, reference, sink, false, nullptr,
                                                               &out));
    // Fatal, because the next line dereferences the result. The check must hand out the name
    // behind the reference, not the reference.
    ASSERT_NE(nullptr, out);
    EXPECT_STREQ("Helvetica", PDF_Name__Get(static_cast<PDF_Name_S*>(out)));
    EXPECT_EQ(1, PDF_Misc_Validation__Check_Dict_Entry_Is_Indirect(key, reference, sink, false,
                                                                   nullptr, &out));
    EXPECT_TRUE(log.messages.empty());
    EXPECT_EQ(0, PDF_Misc_Validation__Check_Dict_Entry_Is_Indirect(key, Value("/Helvetica"), sink,
                                                                   false, nullptr, &out));
    // A failed check must leave null in the output, so that a caller cannot pick up a result from
    // an earlier check.
    EXPECT_EQ(nullptr, out);
    // Exactly one message also shows that the two passing checks above sent nothing. Fatal, since
    // messages[0] is read below.
    ASSERT_EQ(1u, log.messages.size());
    EXPECT_EQ("Dictionary entry 'BaseFont' is corrupted: Entry must have indirect value.", Last());
    EXPECT_EQ(-135, log.messages[0].code);
    EXPECT_EQ(91, log.messages[0].severity);
}

// Runs the same good and bad value through the dictionary, array and operand form of each type
// check. The three pointer types differ in how the place is named: a key, an index, or an operator
// with an index.
TEST_F(PdfPdfaTest, DictionaryArrayAndOperandChecksTable) {
    using DictCheck =
        int (*)(const PDF_Name_S*, PDF_Data_Object_S*, PDF_Message_S*, bool, const char*, void**);
    using ArrCheck =
        int (*)(uint64_t, PDF_Data_Object_S*, PDF_Message_S*, bool, const char*, void**);
    using OpCheck =
        int (*)(const char*, uint32_t, PDF_Data_Object_S*, PDF_Message_S*, bool, void**);
    // The bad values are near misses where possible: "3.0" is a number but no integer, "1" is no
    // boolean, and "(D:202313)" is a string whose month is 13. Dictionary and array checks share
    // one detail text; operand checks have their own.
    const struct {
        DictCheck dict;
        ArrCheck arr;
        OpCheck op;
        const char* good;
        const char* bad;
        const char* entryDetail;
        const char* operandDetail;
    } rows[] = {
        {PDF_Misc_Validation__Check_Dict_Entry_Is_Name,
         PDF_Misc_Validation__Check_Arr_Entry_Is_Name,
         PDF_Misc_Validation__Check_Instr_Operand_Is_Name, "/N", "(N)",
         "Entry must have name type value.", "Operand type must be name."},
        {PDF_Misc_Validation__Check_Dict_Entry_Is_String,
         PDF_Misc_Validation__Check_Arr_Entry_Is_String,
         PDF_Misc_Validation__Check_Instr_Operand_Is_String, "<41>", "/S",
         "Entry must have string type value.", "Operand type must be string."},
        {PDF_Misc_Validation__Check_Dict_Entry_Is_Integer,
         PDF_Misc_Validation__Check_Arr_Entry_Is_Integer,
         PDF_Misc_Validation__Check_Instr_Operand_Is_Integer, "3", "3.0",
         "Entry must have valid integer type value.", "Operand type must be valid integer value."},
        {PDF_Misc_Validation__Check_Dict_Entry_Is_Boolean,
         PDF_Misc_Validation__Check_Arr_Entry_Is_Boolean,
         PDF_Misc_Validation__Check_Instr_Operand_Is_Boolean, "true", "1",
         "Entry must have boolean type value.", "Operand type must be boolean."},
        {PDF_Misc_Validation__Check_Dict_Entry_Is_Dictionary,
         PDF_Misc_Validation__Check_Arr_Entry_Is_Dictionary,
         PDF_Misc_Validation__Check_Instr_Operand_Is_Dictionary, "<</A 1>>", "[1]",
         "Entry must have dictionary type value.", "Operand type must be dictionary."},
        {PDF_Misc_Validation__Check_Dict_Entry_Is_Array,
         PDF_Misc_Validation__Check_Arr_Entry_Is_Array,
         PDF_Misc_Validation__Check_Instr_Operand_Is_Array, "[]", "<<>>",
         "Entry must have array type value.", "Operand type must be array."},
        {PDF_Misc_Validation__Check_Dict_Entry_Is_Date,
         PDF_Misc_Validation__Check_Arr_Entry_Is_Date,
         PDF_Misc_Validation__Check_Instr_Operand_Is_Date, "(D:2023)", "(D:202313)",
         "Invalid date value.", "Operand type must be date."},
    };
    for (const auto& row : rows) {
        // Cleared for each row, because the count and the positions below refer to this row alone.
        log.messages.clear();
        // The output pointer is null throughout this table, so the checks must accept callers that
        // want only the answer.
        EXPECT_EQ(1, row.dict(Key("K"), Value(row.good), sink, true, "Font", nullptr)) << row.good;
        EXPECT_EQ(1, row.arr(0, Value(row.good), sink, true, "Widths", nullptr)) << row.good;
        EXPECT_EQ(1, row.op("Tf", 0, Value(row.good), sink, true, nullptr)) << row.good;
        EXPECT_TRUE(log.messages.empty()) << row.good;
        // The flag `true` asks for a warning, which is why the first message is expected with
        // severity 11.
        EXPECT_EQ(0, row.dict(Key("K"), Value(row.bad), sink, true, "Font", nullptr)) << row.bad;
        EXPECT_EQ(std::string("Font entry 'K' is corrupted: ") + row.entryDetail, Last());
        // Indexes count from zero but messages count from one, so 2 is reported as "Entry 3". With
        // no owner name the text falls back to "Array", and the flag `false` makes this one an
        // error.
        EXPECT_EQ(0, row.arr(2, Value(row.bad), sink, false, nullptr, nullptr)) << row.bad;
        EXPECT_EQ(std::string("Entry 3 of Array is corrupted: ") + row.entryDetail, Last());
        EXPECT_EQ(0, row.op("Tf", 1, Value(row.bad), sink, true, nullptr)) << row.bad;
        EXPECT_EQ(std::string(
                      "Operand 2 of content stream instruction with operator 'Tf' is corrupted: ") +
                      row.operandDetail,
                  Last());
        // Without an operator the phrase "with operator" disappears from the message altogether.
        EXPECT_EQ(0, row.op(nullptr, 0, Value(row.bad), sink, true, nullptr)) << row.bad;
        EXPECT_EQ(std::string("Operand 1 of content stream instruction is corrupted: ") +
                      row.operandDetail,
                  Last());
        // Four failing calls, one message each: dictionary, array, operand with operator, operand
        // without. The good values added none, so the positions below are fixed.
        ASSERT_EQ(4u, log.messages.size());
        EXPECT_EQ(11, log.messages[0].severity);
        // The array call passed `false`, so it gives 91 where the dictionary call gave 11. Entry
        // findings carry -135, operand findings -141.
        EXPECT_EQ(91, log.messages[1].severity);
        EXPECT_EQ(-135, log.messages[1].code);
        EXPECT_EQ(-141, log.messages[2].code);
    }
    // Stands outside the table and tests only the refusal: a plain dictionary is not enough for a
    // stream. Index 0 is reported as "Entry 1".
    EXPECT_EQ(0, PDF_Misc_Validation__Check_Arr_Entry_Is_Stream(0, Value("<<>>"), sink, false,
                                                                "Kids", nullptr));
    EXPECT_EQ("Entry 1 of Kids is corrupted: Entry must have stream type value.", Last());
}

// Tests each limit from both sides: 32767 passes the short range and 32768 does not, and likewise
// 2147483647 and 2147483648 for the long range. The range limits size, not form, so 0.5 passes as
// well. With range 3, 99999999999 passes although it exceeds the long limit.
TEST_F(PdfPdfaTest, NumberRangesAndIntegers) {
    const struct {
        const char* number;
        int32_t range;
        int passes;
    } rows[] = {{"32767", PDF_RANGE_SHORT, 1},
                {"-32767", PDF_RANGE_SHORT, 1},
                {"32768", PDF_RANGE_SHORT, 0},
                {"2147483647", PDF_RANGE_LONG, 1},
                {"2147483648", PDF_RANGE_LONG, 0},
                {"1e400x", 3, 0},  // not a number at all
                {"99999999999", 3, 1},
                {"0.5", PDF_RANGE_SHORT, 1}};
    for (const auto& row : rows) {
        PDF_Data_Object_S* value = nullptr;
        // Reads directly instead of through Value, which would report a failure for text that
        // cannot be read. Here an unreadable row is a permitted outcome.
        input.bytes = pdftest::Bytes(row.number);
        if (PDF_Data_Object__New_Read(&value, file, source, 0) <= 0) {
            // A row that cannot be read has nothing to check, so it is right only if the table
            // expects no pass.
            EXPECT_EQ(0, row.passes) << row.number;
            continue;
        }
        // Handed to the fixture for deletion, as Value would have done.
        values_.push_back(value);
        EXPECT_EQ(row.passes, PDF_Misc_Validation__Check_Dict_Entry_Is_Number(
                                  Key("W"), value, sink, row.range, false, nullptr, nullptr))
            << row.number;
    }
    // The last rows pass and send nothing, so this is the message of an earlier rejected row. A
    // number outside its range is reported with the same text as a value that is no number.
    EXPECT_EQ("Dictionary entry 'W' is corrupted: Entry must have valid number type value.",
              Last());
    // The integer check takes no range argument but still holds to 32 bits: 2147483648 is one too
    // large, while -2147483648 is the smallest value accepted.
    EXPECT_EQ(0, PDF_Misc_Validation__Check_Dict_Entry_Is_Integer(Key("I"), Value("2147483648"),
                                                                  sink, false, nullptr, nullptr));
    EXPECT_EQ(1, PDF_Misc_Validation__Check_Dict_Entry_Is_Integer(Key("I"), Value("-2147483648"),
                                                                  sink, false, nullptr, nullptr));
    // 40000 is a proper number and fails only because it exceeds the short limit of 32767.
    EXPECT_EQ(0, PDF_Misc_Validation__Check_Instr_Operand_Is_Number(
                     "w", 0, Value("40000"), sink, PDF_RANGE_SHORT, false, nullptr));
    EXPECT_EQ(
        "Operand 1 of content stream instruction with operator 'w' is corrupted: "
        "Operand type must be valid number.",
        Last());
}

// The number of messages depends on where the fault lies. A wrong type or a wrong element count
// gives only the message about the entry; a bad element is reported first by its own position,
// followed by the message about the entry.
TEST_F(PdfPdfaTest, RectangleChecksSendOneOrTwoMessages) {
    const struct {
        const char* value;
        int passes;
        std::vector<std::string> messages;
    } rows[] = {
        {"[0 0 612 792]", 1, {}},
        {"[0 0 612]",
         0,
         {"Page entry 'MediaBox' is corrupted: Entry value must define a rectangle."}},
        {"[0 0 612 /x]",
         0,
         {"Entry 4 of Rectangle Array is corrupted: Entry must have valid number type value.",
          "Page entry 'MediaBox' is corrupted: Entry value must define a rectangle."}},
        {"[0 0 40000 1]",
         0,
         {"Entry 3 of Rectangle Array is corrupted: Entry must have valid number type value.",
          "Page entry 'MediaBox' is corrupted: Entry value must define a rectangle."}},
        {"(box)", 0, {"Page entry 'MediaBox' is corrupted: Entry value must define a rectangle."}},
    };
    for (const auto& row : rows) {
        log.messages.clear();
        // The range applies to each element: in "[0 0 40000 1]" the element at index 2 exceeds
        // 32767 and is reported as entry 3.
        EXPECT_EQ(row.passes, PDF_Misc_Validation__Check_Dict_Entry_Is_Rectangle(
                                  Key("MediaBox"), Value(row.value), sink, PDF_RANGE_SHORT, false,
                                  "Page", nullptr))
            << row.value;
        // Fatal on purpose: the loop below indexes both lists by the same counter, which is valid
        // only when their sizes agree.
        ASSERT_EQ(row.messages.size(), log.messages.size()) << row.value;
        for (size_t i = 0; i < row.messages.size(); ++i) {
            EXPECT_EQ(row.messages[i], log.messages[i].text);
            EXPECT_EQ(-135, log.messages[i].code);
        }
    }
    // The operand form has its own text. Two elements are too few, so no element is blamed and the
    // last message names the operand.
    EXPECT_EQ(0, PDF_Misc_Validation__Check_Instr_Operand_Is_Rectangle("re", 0, Value("[1 2]"),
                                                                       sink, 3, true, nullptr));
    EXPECT_EQ(
        "Operand 1 of content stream instruction with operator 're' is corrupted: "
        "Operand type must be rectangle.",
        Last());
}

// Covers two checks that look beyond the type: a name must be one of the page boundaries, and a
// text array must hold suitable elements.
TEST_F(PdfPdfaTest, BoundaryNamesAndTextArrays) {
    EXPECT_EQ(1, PDF_Misc_Validation__Check_Dict_Entry_Is_Boundary_Name(
                     Key("PrintArea"), Value("/TrimBox"), sink, false, "ViewerPreferences"));
    // /Page has the right type but names no boundary, so the detail is about the boundary. The
    // integer further down already fails the type test and gets the general name message instead.
    EXPECT_EQ(0, PDF_Misc_Validation__Check_Dict_Entry_Is_Boundary_Name(
                     Key("PrintArea"), Value("/Page"), sink, false, "ViewerPreferences"));
    EXPECT_EQ(
        "ViewerPreferences entry 'PrintArea' is corrupted: Entry must specify page boundary (e.g. "
        "MediaBox).",
        Last());
    EXPECT_EQ(0, PDF_Misc_Validation__Check_Dict_Entry_Is_Boundary_Name(
                     Key("PrintArea"), Value("1"), sink, false, nullptr));
    EXPECT_EQ("Dictionary entry 'PrintArea' is corrupted: Entry must have name type value.",
              Last());
    // A text array may mix strings and numbers but needs at least one string, so "[120]" and "[]"
    // fail alike. An element of another type, such as a name, gets a different detail, and a value
    // that is no array gets the ordinary array message.
    const struct {
        const char* value;
        int passes;
        const char* detail;
    } rows[] = {{"[(a) 120 (b)]", 1, nullptr},
                {"[120]", 0, "missing string in text array."},
                {"[]", 0, "missing string in text array."},
                {"[(a) /x]", 0, "invalid text array element."},
                {"(a)", 0, "Operand type must be array."}};
    for (const auto& row : rows) {
        log.messages.clear();
        EXPECT_EQ(row.passes, PDF_Misc_Validation__Check_Instr_Operand_Is_Text_Array(
                                  "TJ", 0, Value(row.value), sink, false, nullptr));
        // A row without a detail must pass silently; the clearing above makes the empty log
        // meaningful.
        if (row.detail)
            EXPECT_EQ(
                std::string(
                    "Operand 1 of content stream instruction with operator 'TJ' is corrupted: ") +
                    row.detail,
                Last());
        else
            EXPECT_TRUE(log.messages.empty());
    }
}

// Checks the exact text, code and severity of each builder call. The tail rule: a detail follows
// after ": ", and a full stop is added unless the detail already has one, so "Done" and "Done."
// give the same message. A null detail leaves just the full stop.
TEST_F(PdfPdfaTest, BuilderFormatsVerbatim) {
    PDF_Name_S* key = Key("Trapped");
    // Each row holds a call to be made later, so the loop can clear the log first. The lambdas
    // capture by reference, which works because key and sink outlive the table.
    const struct {
        std::function<void()> send;
        long code;
        long severity;
        const char* text;
    } rows[] = {
        {[&] { PDF_Misc_Validation__Set_Error(sink, -5, true, nullptr); }, -5, 11,
         "A warning occured."},
        {[&] { PDF_Misc_Validation__Set_Error(sink, -5, false, nullptr); }, -5, 91,
         "An error occured."},
        {[&] { PDF_Misc_Validation__Set_Error(sink, -6, false, "Done."); }, -6, 91, "Done."},
        {[&] { PDF_Misc_Validation__Set_Error(sink, -6, false, "Done"); }, -6, 91, "Done."},
        {[&] {
             // "Bad." brings its own full stop, so no second one is added.
             PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, sink, false, "Info", "Bad.");
         },
         -135, 91, "Info entry 'Trapped' is corrupted: Bad."},
        {[&] {
             // An empty detail is not the same as null: the colon is still written and the full
             // stop added, giving "corrupted: .". The null owner becomes "Dictionary".
             PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2("Trapped", sink, true, nullptr,
                                                                  "");
         },
         -135, 11, "Dictionary entry 'Trapped' is corrupted: ."},
        {[&] {
             // Has no fixed verdict such as "is corrupted"; the detail directly follows the entry
             // name.
             PDF_Misc_Validation__Set_Error_Unsupported_Font(key, sink, false, "Font",
                                                             "no program");
         },
         -135, 91, "Font entry 'Trapped': no program."},
        {[&] {
             // A null detail drops the colon too, so the sentence ends after "illegal".
             PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry(key, sink, false, "Info", nullptr);
         },
         -134, 91, "Info entry 'Trapped' is illegal."},
        {[&] {
             // This form takes the key as plain text instead of a name object; the wording stays
             // the same.
             PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry2("JS", sink, true, nullptr, "x");
         },
         -134, 11, "Dictionary entry 'JS' is illegal: x."},
        {[&] {
             PDF_Misc_Validation__Set_Error_Missing_Dict_Entry("Type", sink, false, "Page",
                                                               nullptr);
         },
         -136, 91, "Page entry 'Type' is missing."},
        {[&] { PDF_Misc_Validation__Set_Error_Unknown_Dict_Entry(key, sink, false, "Catalog"); },
         -133, 91, "Unsupported entry 'Trapped' found in Catalog."},
        {[&] { PDF_Misc_Validation__Set_Error_Unknown_Dict_Entry(key, sink, true, nullptr); }, -133,
         11, "Unsupported entry 'Trapped' found in Dictionary."},
        {[&] {
             // Puts the owner at the end of the sentence, with the detail after it. The code is
             // -142, while the unknown entry builder above sends -133 with the same opening words.
             PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry(key, sink, false, "Info",
                                                                   "PDF/A-1");
         },
         -142, 91, "Unsupported entry 'Trapped' found in Info: PDF/A-1."},
        {[&] {
             PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry2("AA", sink, false, nullptr,
                                                                    nullptr);
         },
         -142, 91, "Unsupported entry 'AA' found in Dictionary."},
        {[&] { PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry(key, sink, -134, "Info"); },
         -134, 11, "Info entry 'Trapped' will be removed."},
        {[&] { PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry2("AA", sink, -133, nullptr); },
         -133, 11, "Dictionary entry 'AA' will be removed."},
        {[&] {
             // The warning builders have no severity flag: they send 11, and the caller supplies
             // the code.
             PDF_Misc_Validation__Set_Warning_Fixed_Dict_Entry(key, sink, -135, "Info",
                                                               "set to False");
         },
         -135, 11, "Info entry 'Trapped' was fixed: set to False."},
        {[&] {
             PDF_Misc_Validation__Set_Warning_Fixed_Dict_Entry2("F", sink, -135, "Annot", nullptr);
         },
         -135, 11, "Annot entry 'F' was fixed."},
        {[&] {
             // Counts from one in the text: index 4 becomes "Entry 5".
             PDF_Misc_Validation__Set_Error_Corrupted_Arr_Entry(4, sink, false, "Kids", nullptr);
         },
         -135, 91, "Entry 5 of Kids is corrupted."},
        {[&] {
             // Here the position is text and is printed as given, quotes included, with nothing
             // added to it.
             PDF_Misc_Validation__Set_Error_Corrupted_Arr_Entry2("'last'", sink, false, nullptr,
                                                                 "d.");
         },
         -135, 91, "Entry 'last' of Array is corrupted: d."},
        {[&] { PDF_Misc_Validation__Set_Warning_Removing_Arr_Entry(0, sink, -135, "Annots"); },
         -135, 11, "Entry 1 of Annots will be removed."},
        {[&] {
             // The same shift applies to warnings: index 1 becomes "Entry 2".
             PDF_Misc_Validation__Set_Warning_Fixed_Arr_Entry(1, sink, -135, nullptr, "clamped");
         },
         -135, 11, "Entry 2 of Array was fixed: clamped."},
        {[&] { PDF_Misc_Validation__Set_Error_Corrupted_Instruction("BI", sink, false, nullptr); },
         -141, 91, "Content stream instruction with operator 'BI' is corrupted."},
        {[&] { PDF_Misc_Validation__Set_Error_Corrupted_Instruction(nullptr, sink, false, "x"); },
         -141, 91, "Content stream instruction is corrupted: x."},
        {[&] { PDF_Misc_Validation__Set_Error_Illegal_Instruction("PS", sink, true, nullptr); },
         -140, 11, "Content stream instruction with operator 'PS' is illegal."},
        {[&] { PDF_Misc_Validation__Set_Error_Unknown_Instruction("xyz", sink, false, nullptr); },
         -139, 91, "Unknown content stream instruction with operator 'xyz'."},
        {[&] { PDF_Misc_Validation__Set_Error_Unknown_Instruction(nullptr, sink, false, "q"); },
         -139, 91, "Unknown content stream instruction with operator '': q."},
        {[&] { PDF_Misc_Validation__Set_Warning_Removing_Instruction("PS", sink, -140); }, -140, 11,
         "Content stream instruction with operator 'PS' will be removed."},
        {[&] { PDF_Misc_Validation__Set_Warning_Fixed_Instruction("Tf", sink, -141, nullptr); },
         -141, 11, "Content stream instruction with operator 'Tf' was fixed."},
    };
    for (const auto& row : rows) {
        log.messages.clear();
        row.send();
        // Fatal, because the comparisons below read messages[0]; it also catches a builder that
        // sends twice.
        ASSERT_EQ(1u, log.messages.size()) << row.text;
        EXPECT_EQ(row.text, log.messages[0].text);
        EXPECT_EQ(row.code, log.messages[0].code) << row.text;
        EXPECT_EQ(row.severity, log.messages[0].severity) << row.text;
    }
    // Without a sink nothing is sent, and the checks still answer.
    EXPECT_EQ(0, PDF_Misc_Validation__Check_Dict_Entry_Is_Name(key, Value("1"), nullptr, false,
                                                               nullptr, nullptr));
}

// Sets out what counts as a date. "D:" is optional, the year needs four digits, and each later
// part needs two and must lie in its range, so month 13 and hour 25 fail. An offset may follow
// once the hour is present. After Z the text must end, and a numeric offset must close each part
// it has with an apostrophe.
TEST_F(PdfPdfaTest, DateValidityTable) {
    // Hex strings are judged by their decoded bytes, so the same rules apply: "D:20231" fails for
    // its half month. A name fails whatever it spells, since only strings can be dates.
    const struct {
        const char* value;
        bool valid;
    } rows[] = {
        {"(D:2023)", true},
        {"(2023)", true},
        {"(D:20230101120000+01'00')", true},
        {"(D:20230101120000+01')", true},
        {"(D:202301011200Z)", true},
        {"(D:2023010112Z)", true},
        {"(D:20230101Z)", false},  // an offset only after the hour
        {"(D:202313)", false},
        {"(D:2023010125)", false},
        {"(D:20230101120000Z+01'00')", false},
        {"(D:20230101120000+01'00)", false},  // the closing apostrophe is required
        {"(D:20230101120000+01)", false},
        {"(D:20230101120000 )", false},
        {"(D:202)", false},
        {"(D:20230101120000+01'00'xx)", false},  // 25 bytes
        {"<443A32303233>", true},                // hex "D:2023"
        {"<443A3230323331>", false},             // hex "D:20231"
        {"/D:2023", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.valid, PdfMiscValidationIsValidDate(Value(row.value))) << row.value;
    // The test looks through a reference to the string behind it.
    EXPECT_TRUE(PdfMiscValidationIsValidDate(ReferenceTo("(D:2023)")));
}

// The repair keeps the leading parts that are valid and rewrites the string in place. 2023 is no
// leap year, so day 29 of February is dropped together with the time after it, leaving "D:202302".
// In "+0530" the digits are sound and only the apostrophes are supplied.
TEST_F(PdfPdfaTest, DateRepairRewritesOrReports) {
    // The third row is already a valid date in hex form and comes back as a literal. In the
    // fourth, the octal escape takes three digits, \061, which is "1"; the "3" after it is
    // ordinary text, so the day reads 13.
    const struct {
        const char* value;
        int fixed;
        const char* written;
    } rows[] = {
        {"(D:20230229120000)", 1, "D:202302"},
        {"(D:20230101120000+0530)", 1, "D:20230101120000+05'00'"},
        {"<443A323032333035>", 1, "D:202305"},
        {"(D:202301\\0613)", 1, "D:20230113"},  // octal escape of "1"
        {"(yesterday)", 0, nullptr},
    };
    for (const auto& row : rows) {
        log.messages.clear();
        PDF_Data_Object_S* value = Value(row.value);
        EXPECT_EQ(row.fixed, PDF_Misc_Validation__Fix_Date_String(value, file, true)) << row.value;
        // Fetched after the repair, so the comparison sees what the call left in the value.
        auto* string = static_cast<PDF_String_S*>(PDF_Data_Object__Get_Data(value));
        if (row.written) {
            EXPECT_EQ(row.written,
                      std::string(reinterpret_cast<const char*>(string->buffer), string->length));
            // Must hold even for the row that was read as a hex string, so the kind is changed
            // along with the bytes.
            EXPECT_EQ(PDF_STRING_LITERAL, string->kind);
            EXPECT_TRUE(log.messages.empty());
        } else {
            // No year can be found in "yesterday", so the repair gives up. The call takes no sink
            // of its own, yet its one warning must arrive in the fixture's log.
            ASSERT_EQ(1u, log.messages.size());
            EXPECT_EQ("Could not fix corrupted date string.", log.messages[0].text);
            EXPECT_EQ(-61, log.messages[0].code);
            EXPECT_EQ(11, log.messages[0].severity);
        }
    }
    log.messages.clear();
    // An integer is no string to repair, so the answer is 0. With the last argument `false` the
    // failure is not reported.
    EXPECT_EQ(0, PDF_Misc_Validation__Fix_Date_String(Value("12"), file, false));
    EXPECT_TRUE(log.messages.empty());
}
