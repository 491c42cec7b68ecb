// Builders of the PDF/A finding messages. Texts taken from a file (keys,
// operators) only ever travel as "%s" arguments.
#include "metadata/pdf_pdfa_message.h"

#include <cstring>

#include "objects/pdf_values.h"
#include "support/pdf_message.h"

namespace {

// Used by the builders that take a warning flag. The removing and fixed builders pass
// PDF_SEVERITY_WARNING themselves, so their findings can't be raised to errors.
long Severity(bool warning) { return warning ? PDF_SEVERITY_WARNING : PDF_SEVERITY_ERROR; }

// The three parts after a message body: ": ", the detail and ".", or just ".".
struct Tail {
    // Empty only when no detail was given; an empty detail still gets ": ".
    const char* colon;
    // Points at the caller's text or at a literal. Nothing is copied here, so a Tail must not
    // outlive the detail it was built from.
    const char* detail;
    // Empty when the detail brings its own full stop, so that a message never ends in "..".
    const char* point;
};

// Splits the end of a message into three "%s" arguments, so one format string serves with and
// without a detail. Null gives ".", "bad value" and "bad value." both give ": bad value.", and an
// empty detail gives ": .".
Tail TailOf(const char* detail) {
    if (!detail) return {"", "", "."};
    size_t length = std::strlen(detail);
    // The length test must come first: for an empty detail, length - 1 would wrap to the largest
    // size_t and the read would fall outside the text.
    bool ended = length > 0 && detail[length - 1] == '.';
    return {": ", detail, ended ? "" : "."};
}

// The three parts naming an operator before "is": "with operator '", it, "' ".
struct Operator {
    // Like the other two parts, empty when there is no operator, so the whole phrase vanishes from
    // the sentence.
    const char* open;
    const char* name;
    // Carries the space before the verb. The formats using it read "%s%s%sis", so dropping that
    // space would join the quote to "is".
    const char* close;
};

// Null removes the phrase: "Content stream instruction is illegal". "Tj" gives "Content stream
// instruction with operator 'Tj' is illegal". An empty operator is not null and prints as ''.
Operator OperatorOf(const char* op) {
    if (!op) return {"", "", ""};
    return {"with operator '", op, "' "};
}

// Turns a name without text into "", because a null argument for "%s" is undefined in printf-style
// formatting. Such a key shows as '' in the message.
const char* KeyText(const PDF_Name_S* key) {
    const char* text = PDF_Name__Get(key);
    return text ? text : "";
}

// Only null selects the default. An empty label is kept, and the message then begins with the
// space before "entry".
const char* DictionaryLabel(const char* label) { return label ? label : "Dictionary"; }
const char* ArrayLabel(const char* label) { return label ? label : "Array"; }
// Index 0 prints as 1 and index 4 as 5. The cast makes the argument match "%lu", since uint64_t
// need not be unsigned long on every platform.
unsigned long Ordinal(uint64_t index) { return static_cast<unsigned long>(index + 1); }

}  // namespace

// Sends free text under a code of the caller's choice. As in the other builders, the result is
// PDF_OK whatever was sent, so it says nothing about the finding itself.
long PDF_Misc_Validation__Set_Error(PDF_Message_S* sink, long code, bool warning,
                                    const char* text) {
    // Must run before strlen, which needs a non-null text. The default wording follows the same
    // flag as the severity.
    if (!text) text = warning ? "A warning occured" : "An error occured";
    size_t length = std::strlen(text);
    // The same full stop rule as in TailOf, without a colon: "Bad file" and "Bad file." both print
    // "Bad file.", and an empty text prints just ".".
    const char* point = length > 0 && text[length - 1] == '.' ? "" : ".";
    PDF_Message_Set(sink, code, Severity(warning), "%s%s", text, point);
    return PDF_OK;
}

// Does the work for both forms of this finding. Key "Type", a null label and the detail "wrong
// value" give "Dictionary entry 'Type' is corrupted: wrong value."
long PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(const char* key, PDF_Message_S* sink,
                                                          bool warning, const char* label,
                                                          const char* detail) {
    Tail t = TailOf(detail);
    PDF_Message_Set(sink, PDF_ERR_PDFA_CORRUPTED_ENTRY, Severity(warning),
                    "%s entry '%s' is corrupted%s%s%s", DictionaryLabel(label), key ? key : "",
                    t.colon, t.detail, t.point);
    return PDF_OK;
}

// Only extracts the key text and hands over, so both forms keep the same wording, code and
// severity.
long PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(const PDF_Name_S* key, PDF_Message_S* sink,
                                                         bool warning, const char* label,
                                                         const char* detail) {
    return PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(KeyText(key), sink, warning, label,
                                                                detail);
}

// Shares its code with the corrupted entry findings, but the sentence has no verb: the detail has
// to say what is wrong. Without one, only "Dictionary entry 'F1'." remains.
long PDF_Misc_Validation__Set_Error_Unsupported_Font(const PDF_Name_S* key, PDF_Message_S* sink,
                                                     bool warning, const char* label,
                                                     const char* detail) {
    Tail t = TailOf(detail);
    PDF_Message_Set(sink, PDF_ERR_PDFA_CORRUPTED_ENTRY, Severity(warning), "%s entry '%s'%s%s%s",
                    DictionaryLabel(label), KeyText(key), t.colon, t.detail, t.point);
    return PDF_OK;
}

// Same layout as the corrupted entry finding, with its own code and the verb "is illegal". A null
// key prints as ''.
long PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry2(const char* key, PDF_Message_S* sink,
                                                        bool warning, const char* label,
                                                        const char* detail) {
    Tail t = TailOf(detail);
    PDF_Message_Set(sink, PDF_ERR_PDFA_ILLEGAL_ENTRY, Severity(warning),
                    "%s entry '%s' is illegal%s%s%s", DictionaryLabel(label), key ? key : "",
                    t.colon, t.detail, t.point);
    return PDF_OK;
}

long PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry(const PDF_Name_S* key, PDF_Message_S* sink,
                                                       bool warning, const char* label,
                                                       const char* detail) {
    return PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry2(KeyText(key), sink, warning, label,
                                                              detail);
}

// Takes the key as plain text only, so a caller can name an absent entry without holding a name
// object for it.
long PDF_Misc_Validation__Set_Error_Missing_Dict_Entry(const char* key, PDF_Message_S* sink,
                                                       bool warning, const char* label,
                                                       const char* detail) {
    Tail t = TailOf(detail);
    PDF_Message_Set(sink, PDF_ERR_PDFA_MISSING_ENTRY, Severity(warning),
                    "%s entry '%s' is missing%s%s%s", DictionaryLabel(label), key ? key : "",
                    t.colon, t.detail, t.point);
    return PDF_OK;
}

// Takes no detail, so the full stop sits in the format. The text equals that of an unsupported
// entry sent without a detail; only the code tells the two apart.
long PDF_Misc_Validation__Set_Error_Unknown_Dict_Entry(const PDF_Name_S* key, PDF_Message_S* sink,
                                                       bool warning, const char* label) {
    PDF_Message_Set(sink, PDF_ERR_PDFA_UNDEFINED_ENTRY, Severity(warning),
                    "Unsupported entry '%s' found in %s.", KeyText(key), DictionaryLabel(label));
    return PDF_OK;
}

// Here the key comes before the label in the sentence, so the first two text arguments are swapped
// compared with the corrupted, illegal and missing builders. Key "AA" with label "Page" gives
// "Unsupported entry 'AA' found in Page."
long PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry2(const char* key, PDF_Message_S* sink,
                                                            bool warning, const char* label,
                                                            const char* detail) {
    Tail t = TailOf(detail);
    PDF_Message_Set(sink, PDF_ERR_PDFA_UNSUPPORTED_ENTRY, Severity(warning),
                    "Unsupported entry '%s' found in %s%s%s%s", key ? key : "",
                    DictionaryLabel(label), t.colon, t.detail, t.point);
    return PDF_OK;
}

long PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry(const PDF_Name_S* key,
                                                           PDF_Message_S* sink, bool warning,
                                                           const char* label, const char* detail) {
    return PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry2(KeyText(key), sink, warning,
                                                                  label, detail);
}

// Announces the removal and does nothing else; the entry itself is not touched here. The code
// comes from the caller, so it can name the reason for the removal.
long PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry2(const char* key, PDF_Message_S* sink,
                                                           long code, const char* label) {
    PDF_Message_Set(sink, code, PDF_SEVERITY_WARNING, "%s entry '%s' will be removed.",
                    DictionaryLabel(label), key ? key : "");
    return PDF_OK;
}

long PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry(const PDF_Name_S* key,
                                                          PDF_Message_S* sink, long code,
                                                          const char* label) {
    return PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry2(KeyText(key), sink, code, label);
}

// Reports a repair made elsewhere. The detail can tell what was changed: key "Type" and "set to
// Page" give "Dictionary entry 'Type' was fixed: set to Page."
long PDF_Misc_Validation__Set_Warning_Fixed_Dict_Entry2(const char* key, PDF_Message_S* sink,
                                                        long code, const char* label,
                                                        const char* detail) {
    Tail t = TailOf(detail);
    PDF_Message_Set(sink, code, PDF_SEVERITY_WARNING, "%s entry '%s' was fixed%s%s%s",
                    DictionaryLabel(label), key ? key : "", t.colon, t.detail, t.point);
    return PDF_OK;
}

long PDF_Misc_Validation__Set_Warning_Fixed_Dict_Entry(const PDF_Name_S* key, PDF_Message_S* sink,
                                                       long code, const char* label,
                                                       const char* detail) {
    return PDF_Misc_Validation__Set_Warning_Fixed_Dict_Entry2(KeyText(key), sink, code, label,
                                                              detail);
}

// Index 2 with a null label and no detail gives "Entry 3 of Array is corrupted."
long PDF_Misc_Validation__Set_Error_Corrupted_Arr_Entry(uint64_t index, PDF_Message_S* sink,
                                                        bool warning, const char* label,
                                                        const char* detail) {
    Tail t = TailOf(detail);
    PDF_Message_Set(sink, PDF_ERR_PDFA_CORRUPTED_ENTRY, Severity(warning),
                    "Entry %lu of %s is corrupted%s%s%s", Ordinal(index), ArrayLabel(label),
                    t.colon, t.detail, t.point);
    return PDF_OK;
}

// For elements that are better described by text than by position. The text is printed as given,
// without quotes and without adding 1, so a caller passing a number must already count from 1.
long PDF_Misc_Validation__Set_Error_Corrupted_Arr_Entry2(const char* element, PDF_Message_S* sink,
                                                         bool warning, const char* label,
                                                         const char* detail) {
    Tail t = TailOf(detail);
    PDF_Message_Set(sink, PDF_ERR_PDFA_CORRUPTED_ENTRY, Severity(warning),
                    "Entry %s of %s is corrupted%s%s%s", element ? element : "", ArrayLabel(label),
                    t.colon, t.detail, t.point);
    return PDF_OK;
}

// Like its dictionary counterpart, it sends the notice only. The printed position is the one
// before removal, so pass the index the element had then.
long PDF_Misc_Validation__Set_Warning_Removing_Arr_Entry(uint64_t index, PDF_Message_S* sink,
                                                         long code, const char* label) {
    PDF_Message_Set(sink, code, PDF_SEVERITY_WARNING, "Entry %lu of %s will be removed.",
                    Ordinal(index), ArrayLabel(label));
    return PDF_OK;
}

// Uses the same 1-based position as the other indexed array messages: index 0 with no detail gives
// "Entry 1 of Array was fixed."
long PDF_Misc_Validation__Set_Warning_Fixed_Arr_Entry(uint64_t index, PDF_Message_S* sink,
                                                      long code, const char* label,
                                                      const char* detail) {
    Tail t = TailOf(detail);
    PDF_Message_Set(sink, code, PDF_SEVERITY_WARNING, "Entry %lu of %s was fixed%s%s%s",
                    Ordinal(index), ArrayLabel(label), t.colon, t.detail, t.point);
    return PDF_OK;
}

// Operand index 0 of "Tj" without a detail gives "Operand 1 of content stream instruction with
// operator 'Tj' is corrupted." Adding 1u keeps the argument unsigned, as "%u" expects.
long PDF_Misc_Validation__Set_Error_Corrupted_Instr_Operand(const char* op, uint32_t index,
                                                            PDF_Message_S* sink, bool warning,
                                                            const char* detail) {
    Tail t = TailOf(detail);
    Operator o = OperatorOf(op);
    PDF_Message_Set(sink, PDF_ERR_PDFA_CORRUPTED_INSTRUCTION, Severity(warning),
                    "Operand %u of content stream instruction %s%s%sis corrupted%s%s%s", index + 1u,
                    o.open, o.name, o.close, t.colon, t.detail, t.point);
    return PDF_OK;
}

// For a fault of the instruction as a whole. It shares its code with the operand finding above, so
// only the text shows which of them was meant.
long PDF_Misc_Validation__Set_Error_Corrupted_Instruction(const char* op, PDF_Message_S* sink,
                                                          bool warning, const char* detail) {
    Tail t = TailOf(detail);
    Operator o = OperatorOf(op);
    PDF_Message_Set(sink, PDF_ERR_PDFA_CORRUPTED_INSTRUCTION, Severity(warning),
                    "Content stream instruction %s%s%sis corrupted%s%s%s", o.open, o.name, o.close,
                    t.colon, t.detail, t.point);
    return PDF_OK;
}

// Differs from the corrupted instruction finding in code and verb; a null operator drops the
// operator phrase here too.
long PDF_Misc_Validation__Set_Error_Illegal_Instruction(const char* op, PDF_Message_S* sink,
                                                        bool warning, const char* detail) {
    Tail t = TailOf(detail);
    Operator o = OperatorOf(op);
    PDF_Message_Set(sink, PDF_ERR_PDFA_ILLEGAL_INSTRUCTION, Severity(warning),
                    "Content stream instruction %s%s%sis illegal%s%s%s", o.open, o.name, o.close,
                    t.colon, t.detail, t.point);
    return PDF_OK;
}

// Does not use OperatorOf, because the operator is what this message is about: the phrase stays
// even for null and then reads "with operator ''".
long PDF_Misc_Validation__Set_Error_Unknown_Instruction(const char* op, PDF_Message_S* sink,
                                                        bool warning, const char* detail) {
    Tail t = TailOf(detail);
    PDF_Message_Set(sink, PDF_ERR_PDFA_UNKNOWN_INSTRUCTION, Severity(warning),
                    "Unknown content stream instruction with operator '%s'%s%s%s", op ? op : "",
                    t.colon, t.detail, t.point);
    return PDF_OK;
}

// Keeps the operator phrase for null as well, printing ''. The content stream is not changed here.
long PDF_Misc_Validation__Set_Warning_Removing_Instruction(const char* op, PDF_Message_S* sink,
                                                           long code) {
    PDF_Message_Set(sink, code, PDF_SEVERITY_WARNING,
                    "Content stream instruction with operator '%s' will be removed.", op ? op : "");
    return PDF_OK;
}

// A null operator prints as '' here, while a null detail simply ends the sentence after "was
// fixed".
long PDF_Misc_Validation__Set_Warning_Fixed_Instruction(const char* op, PDF_Message_S* sink,
                                                        long code, const char* detail) {
    Tail t = TailOf(detail);
    PDF_Message_Set(sink, code, PDF_SEVERITY_WARNING,
                    "Content stream instruction with operator '%s' was fixed%s%s%s", op ? op : "",
                    t.colon, t.detail, t.point);
    return PDF_OK;
}
