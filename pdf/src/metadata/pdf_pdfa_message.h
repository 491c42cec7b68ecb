// PDF/A findings: the type checks of dictionary entries, array elements and
// content-stream operands, and the builders of every other finding message.
// A warning flag sends a finding with severity 11, otherwise with 91. Nothing
// is sent without a sink; the checks still answer.
#pragma once

#include "support/pdf_types.h"

// Finding codes.
#define PDF_ERR_PDFA_UNDEFINED_ENTRY (-133L)
// An entry that is present but not permitted, as opposed to one whose value is damaged.
#define PDF_ERR_PDFA_ILLEGAL_ENTRY (-134L)
// Shared by the corrupted dictionary entry, corrupted array entry and unsupported font builders,
// so code that reacts to this value can't tell those cases apart.
#define PDF_ERR_PDFA_CORRUPTED_ENTRY (-135L)
// The only builder with this code takes its key as text.
#define PDF_ERR_PDFA_MISSING_ENTRY (-136L)
// The builder for this code prints the operator phrase even when the operator is null.
#define PDF_ERR_PDFA_UNKNOWN_INSTRUCTION (-139L)
#define PDF_ERR_PDFA_ILLEGAL_INSTRUCTION (-140L)
// Covers both a single operand and a whole instruction; the text of the finding tells which.
#define PDF_ERR_PDFA_CORRUPTED_INSTRUCTION (-141L)
// Without a detail, this finding reads exactly like one with code -133, so tell the two apart by
// code and not by text.
#define PDF_ERR_PDFA_UNSUPPORTED_ENTRY (-142L)
#define PDF_ERR_PDFA_DATE (-61L)

// PDF_Number_Range
enum : int32_t {
    // Numbering starts at 1, so a zero-initialized range argument names neither range.
    PDF_RANGE_SHORT = 1,  // -32767..32767
    // The enum has no name and the checks take a plain int32_t, so the compiler will not reject a
    // range argument outside these two values.
    PDF_RANGE_LONG = 2,   // -2147483648..2147483647
};

// Builders. A detail of null gives the tail "."; a given detail gives ": ",
// the detail and "." unless it already ends in ".". Labels default to
// "Dictionary" and "Array". Indexes are 0-based and printed 1-based.
long PDF_Misc_Validation__Set_Error(PDF_Message_S* sink, long code, bool warning, const char* text);
// For callers holding a name object. The form ending in 2 takes the key as text; the two produce
// the same finding.
long PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(const PDF_Name_S* key, PDF_Message_S* sink,
                                                         bool warning, const char* label,
                                                         const char* detail);
// Accepts a null key, which prints as ''. It always sends the corrupted entry code, so a caller
// needing another code must pick another builder.
long PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(const char* key, PDF_Message_S* sink,
                                                          bool warning, const char* label,
                                                          const char* detail);
// Give a detail here: the message has no verb of its own and otherwise names only the label and
// the key.
long PDF_Misc_Validation__Set_Error_Unsupported_Font(const PDF_Name_S* key, PDF_Message_S* sink,
                                                     bool warning, const char* label,
                                                     const char* detail);
// The flag affects the severity alone; code and wording stay the same for warnings and errors.
long PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry(const PDF_Name_S* key, PDF_Message_S* sink,
                                                       bool warning, const char* label,
                                                       const char* detail);
// Text-key form, for keys written as literals in the calling code.
long PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry2(const char* key, PDF_Message_S* sink,
                                                        bool warning, const char* label,
                                                        const char* detail);
// Has no form for a name object; pass the key text.
long PDF_Misc_Validation__Set_Error_Missing_Dict_Entry(const char* key, PDF_Message_S* sink,
                                                       bool warning, const char* label,
                                                       const char* detail);
// Takes no detail. Use the unsupported entry builder when there is something to explain.
long PDF_Misc_Validation__Set_Error_Unknown_Dict_Entry(const PDF_Name_S* key, PDF_Message_S* sink,
                                                       bool warning, const char* label);
// Unlike the unknown entry builder, this one accepts a detail and sends code -142.
long PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry(const PDF_Name_S* key,
                                                           PDF_Message_S* sink, bool warning,
                                                           const char* label, const char* detail);
long PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry2(const char* key, PDF_Message_S* sink,
                                                            bool warning, const char* label,
                                                            const char* detail);
// From here the removing and fixed builders take a code in place of the warning flag, as they
// always send a warning. Mind the argument order: the code follows the sink.
long PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry(const PDF_Name_S* key,
                                                          PDF_Message_S* sink, long code,
                                                          const char* label);
long PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry2(const char* key, PDF_Message_S* sink,
                                                           long code, const char* label);
// Call it for a repair that has been made, since the message speaks in the past tense, while the
// removing builders speak of what will happen.
long PDF_Misc_Validation__Set_Warning_Fixed_Dict_Entry(const PDF_Name_S* key, PDF_Message_S* sink,
                                                       long code, const char* label,
                                                       const char* detail);
long PDF_Misc_Validation__Set_Warning_Fixed_Dict_Entry2(const char* key, PDF_Message_S* sink,
                                                        long code, const char* label,
                                                        const char* detail);
// The index is the 0-based array position; a caller that adds 1 itself would report the next
// element.
long PDF_Misc_Validation__Set_Error_Corrupted_Arr_Entry(uint64_t index, PDF_Message_S* sink,
                                                        bool warning, const char* label,
                                                        const char* detail);
// The first argument is printed unchanged, so the conversion to 1-based numbers does not apply to
// it.
long PDF_Misc_Validation__Set_Error_Corrupted_Arr_Entry2(const char* element, PDF_Message_S* sink,
                                                         bool warning, const char* label,
                                                         const char* detail);
// Pass the index the element has before anything is taken out, as later elements move down
// afterwards.
long PDF_Misc_Validation__Set_Warning_Removing_Arr_Entry(uint64_t index, PDF_Message_S* sink,
                                                         long code, const char* label);
long PDF_Misc_Validation__Set_Warning_Fixed_Arr_Entry(uint64_t index, PDF_Message_S* sink,
                                                      long code, const char* label,
                                                      const char* detail);
// The operator comes first and the index second, and there is no label: the message names the
// content stream instruction instead.
long PDF_Misc_Validation__Set_Error_Corrupted_Instr_Operand(const char* op, uint32_t index,
                                                            PDF_Message_S* sink, bool warning,
                                                            const char* detail);
// A null operator leaves out the phrase naming it, which suits a finding made before the operator
// is known.
long PDF_Misc_Validation__Set_Error_Corrupted_Instruction(const char* op, PDF_Message_S* sink,
                                                          bool warning, const char* detail);
long PDF_Misc_Validation__Set_Error_Illegal_Instruction(const char* op, PDF_Message_S* sink,
                                                        bool warning, const char* detail);
// Null is accepted but printed as an empty operator, so the message is of use only with the
// operator text.
long PDF_Misc_Validation__Set_Error_Unknown_Instruction(const char* op, PDF_Message_S* sink,
                                                        bool warning, const char* detail);
long PDF_Misc_Validation__Set_Warning_Removing_Instruction(const char* op, PDF_Message_S* sink,
                                                           long code);
// Needs a code from the caller, and the detail may be null.
long PDF_Misc_Validation__Set_Warning_Fixed_Instruction(const char* op, PDF_Message_S* sink,
                                                        long code, const char* detail);

// Checks: 1 when the value is acceptable, else one finding is sent and 0
// returned. `out`, when given, is cleared first and receives the typed object
// found (references followed except for Indirect, where it receives the
// reference itself). The range argument is a PDF_Number_Range.
#define PDF_VALIDATION_CHECK_FAMILY(Type)                                                        \
    int PDF_Misc_Validation__Check_Dict_Entry_Is_##Type(                                         \
        const PDF_Name_S* key, PDF_Data_Object_S* value, PDF_Message_S* sink, bool warning,      \
        const char* label, void** out);                                                          \
    int PDF_Misc_Validation__Check_Arr_Entry_Is_##Type(uint64_t index, PDF_Data_Object_S* value, \
                                                       PDF_Message_S* sink, bool warning,        \
                                                       const char* label, void** out);
// Separate from the family above because an operand is identified by operator and index and has no
// label. Both macros end their declarations with a semicolon, so the uses below carry none.
#define PDF_VALIDATION_OPERAND_CHECK(Type)                                             \
    int PDF_Misc_Validation__Check_Instr_Operand_Is_##Type(                            \
        const char* op, uint32_t index, PDF_Data_Object_S* value, PDF_Message_S* sink, \
        bool warning, void** out);
// Token pasting makes two declarations per line, here Check_Dict_Entry_Is_Name and
// Check_Arr_Entry_Is_Name, so a text search for a full function name will not find it in this
// header. Stream and Indirect have no operand check. A type added here also needs its definitions.
// The macros are undefined after use so they don't reach the including files.
PDF_VALIDATION_CHECK_FAMILY(Name)
PDF_VALIDATION_CHECK_FAMILY(String)
PDF_VALIDATION_CHECK_FAMILY(Integer)
PDF_VALIDATION_CHECK_FAMILY(Boolean)
PDF_VALIDATION_CHECK_FAMILY(Dictionary)
PDF_VALIDATION_CHECK_FAMILY(Array)
PDF_VALIDATION_CHECK_FAMILY(Stream)
PDF_VALIDATION_CHECK_FAMILY(Indirect)
PDF_VALIDATION_CHECK_FAMILY(Date)
PDF_VALIDATION_OPERAND_CHECK(Name)
PDF_VALIDATION_OPERAND_CHECK(String)
PDF_VALIDATION_OPERAND_CHECK(Integer)
PDF_VALIDATION_OPERAND_CHECK(Boolean)
PDF_VALIDATION_OPERAND_CHECK(Dictionary)
PDF_VALIDATION_OPERAND_CHECK(Array)
PDF_VALIDATION_OPERAND_CHECK(Date)
#undef PDF_VALIDATION_CHECK_FAMILY
#undef PDF_VALIDATION_OPERAND_CHECK

int PDF_Misc_Validation__Check_Dict_Entry_Is_Number(const PDF_Name_S* key, PDF_Data_Object_S* value,
                                                    PDF_Message_S* sink, int32_t range,
                                                    bool warning, const char* label, void** out);
// The number checks are written out because the macros have no place for the range, which sits
// between the sink and the warning flag.
int PDF_Misc_Validation__Check_Arr_Entry_Is_Number(uint64_t index, PDF_Data_Object_S* value,
                                                   PDF_Message_S* sink, int32_t range, bool warning,
                                                   const char* label, void** out);
int PDF_Misc_Validation__Check_Instr_Operand_Is_Number(const char* op, uint32_t index,
                                                       PDF_Data_Object_S* value,
                                                       PDF_Message_S* sink, int32_t range,
                                                       bool warning, void** out);
// Takes the same range argument as the number checks, so both kinds can be called with the same
// PDF_Number_Range value.
int PDF_Misc_Validation__Check_Dict_Entry_Is_Rectangle(const PDF_Name_S* key,
                                                       PDF_Data_Object_S* value,
                                                       PDF_Message_S* sink, int32_t range,
                                                       bool warning, const char* label, void** out);
int PDF_Misc_Validation__Check_Arr_Entry_Is_Rectangle(uint64_t index, PDF_Data_Object_S* value,
                                                      PDF_Message_S* sink, int32_t range,
                                                      bool warning, const char* label, void** out);
int PDF_Misc_Validation__Check_Instr_Operand_Is_Rectangle(const char* op, uint32_t index,
                                                          PDF_Data_Object_S* value,
                                                          PDF_Message_S* sink, int32_t range,
                                                          bool warning, void** out);
// Has no out argument, so a caller that needs the name must fetch it from the value itself.
int PDF_Misc_Validation__Check_Dict_Entry_Is_Boundary_Name(const PDF_Name_S* key,
                                                           PDF_Data_Object_S* value,
                                                           PDF_Message_S* sink, bool warning,
                                                           const char* label);
// Declared for operands only; there is no dictionary or array form, and no range argument.
int PDF_Misc_Validation__Check_Instr_Operand_Is_Text_Array(const char* op, uint32_t index,
                                                           PDF_Data_Object_S* value,
                                                           PDF_Message_S* sink, bool warning,
                                                           void** out);

// True when the value (references followed) is a string holding a valid date.
bool PdfMiscValidationIsValidDate(PDF_Data_Object_S* value);
// Rewrites a damaged date string in the PDF date form: 1 when rewritten, 0 for
// a value that is no string (no message) or a date that cannot be fixed (-61).
int PDF_Misc_Validation__Fix_Date_String(PDF_Data_Object_S* value, PDF_File_S* file, bool warning);
