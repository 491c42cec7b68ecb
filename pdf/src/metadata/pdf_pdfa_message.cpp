// Builders of the PDF/A finding messages. Texts taken from a file (keys,
// operators) only ever travel as "%s" arguments.
#include "metadata/pdf_pdfa_message.h"

#include <cstring>

#include "objects/pdf_values.h"
#include "support/pdf_message.h"

namespace {

long _Severity(bool warning) { return warning ? PDF_SEVERITY_WARNING : PDF_SEVERITY_ERROR; }

// The three parts after a message body: ": ", the detail and ".", or just ".".
struct Tail {
    const char* colon;
    const char* detail;
    const char* point;
};

Tail _Tail(const char* detail) {
    if (!detail) return {"", "", "."};
    size_t length = std::strlen(detail);
    bool ended = length > 0 && detail[length - 1] == '.';
    return {": ", detail, ended ? "" : "."};
}

// The three parts naming an operator before "is": "with operator '", it, "' ".
struct Operator {
    const char* open;
    const char* name;
    const char* close;
};

Operator _Operator(const char* op) {
    if (!op) return {"", "", ""};
    return {"with operator '", op, "' "};
}

const char* _Key(const PDF_Name_S* key) {
    const char* text = PDF_Name__Get(key);
    return text ? text : "";
}

const char* _Dictionary_Label(const char* label) { return label ? label : "Dictionary"; }
const char* _Array_Label(const char* label) { return label ? label : "Array"; }
unsigned long _Ordinal(uint64_t index) { return static_cast<unsigned long>(index + 1); }

}  // namespace

long PDF_Misc_Validation__Set_Error(PDF_Message_S* sink, long code, bool warning,
                                    const char* text) {
    if (!text) text = warning ? "A warning occured" : "An error occured";
    size_t length = std::strlen(text);
    const char* point = length > 0 && text[length - 1] == '.' ? "" : ".";
    PDF_Message_Set(sink, code, _Severity(warning), "%s%s", text, point);
    return PDF_OK;
}

long PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(const char* key, PDF_Message_S* sink,
                                                          bool warning, const char* label,
                                                          const char* detail) {
    Tail t = _Tail(detail);
    PDF_Message_Set(sink, PDF_ERR_PDFA_CORRUPTED_ENTRY, _Severity(warning),
                    "%s entry '%s' is corrupted%s%s%s", _Dictionary_Label(label), key ? key : "",
                    t.colon, t.detail, t.point);
    return PDF_OK;
}

long PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(const PDF_Name_S* key, PDF_Message_S* sink,
                                                         bool warning, const char* label,
                                                         const char* detail) {
    return PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(_Key(key), sink, warning, label,
                                                                detail);
}

long PDF_Misc_Validation__Set_Error_Unsupported_Font(const PDF_Name_S* key, PDF_Message_S* sink,
                                                     bool warning, const char* label,
                                                     const char* detail) {
    Tail t = _Tail(detail);
    PDF_Message_Set(sink, PDF_ERR_PDFA_CORRUPTED_ENTRY, _Severity(warning), "%s entry '%s'%s%s%s",
                    _Dictionary_Label(label), _Key(key), t.colon, t.detail, t.point);
    return PDF_OK;
}

long PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry2(const char* key, PDF_Message_S* sink,
                                                        bool warning, const char* label,
                                                        const char* detail) {
    Tail t = _Tail(detail);
    PDF_Message_Set(sink, PDF_ERR_PDFA_ILLEGAL_ENTRY, _Severity(warning),
                    "%s entry '%s' is illegal%s%s%s", _Dictionary_Label(label), key ? key : "",
                    t.colon, t.detail, t.point);
    return PDF_OK;
}

long PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry(const PDF_Name_S* key, PDF_Message_S* sink,
                                                       bool warning, const char* label,
                                                       const char* detail) {
    return PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry2(_Key(key), sink, warning, label,
                                                              detail);
}

long PDF_Misc_Validation__Set_Error_Missing_Dict_Entry(const char* key, PDF_Message_S* sink,
                                                       bool warning, const char* label,
                                                       const char* detail) {
    Tail t = _Tail(detail);
    PDF_Message_Set(sink, PDF_ERR_PDFA_MISSING_ENTRY, _Severity(warning),
                    "%s entry '%s' is missing%s%s%s", _Dictionary_Label(label), key ? key : "",
                    t.colon, t.detail, t.point);
    return PDF_OK;
}

long PDF_Misc_Validation__Set_Error_Unknown_Dict_Entry(const PDF_Name_S* key, PDF_Message_S* sink,
                                                       bool warning, const char* label) {
    PDF_Message_Set(sink, PDF_ERR_PDFA_UNDEFINED_ENTRY, _Severity(warning),
                    "Unsupported entry '%s' found in %s.", _Key(key), _Dictionary_Label(label));
    return PDF_OK;
}

long PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry2(const char* key, PDF_Message_S* sink,
                                                            bool warning, const char* label,
                                                            const char* detail) {
    Tail t = _Tail(detail);
    PDF_Message_Set(sink, PDF_ERR_PDFA_UNSUPPORTED_ENTRY, _Severity(warning),
                    "Unsupported entry '%s' found in %s%s%s%s", key ? key : "",
                    _Dictionary_Label(label), t.colon, t.detail, t.point);
    return PDF_OK;
}

long PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry(const PDF_Name_S* key,
                                                           PDF_Message_S* sink, bool warning,
                                                           const char* label, const char* detail) {
    return PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry2(_Key(key), sink, warning, label,
                                                                  detail);
}

long PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry2(const char* key, PDF_Message_S* sink,
                                                           long code, const char* label) {
    PDF_Message_Set(sink, code, PDF_SEVERITY_WARNING, "%s entry '%s' will be removed.",
                    _Dictionary_Label(label), key ? key : "");
    return PDF_OK;
}

long PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry(const PDF_Name_S* key,
                                                          PDF_Message_S* sink, long code,
                                                          const char* label) {
    return PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry2(_Key(key), sink, code, label);
}

long PDF_Misc_Validation__Set_Warning_Fixed_Dict_Entry2(const char* key, PDF_Message_S* sink,
                                                        long code, const char* label,
                                                        const char* detail) {
    Tail t = _Tail(detail);
    PDF_Message_Set(sink, code, PDF_SEVERITY_WARNING, "%s entry '%s' was fixed%s%s%s",
                    _Dictionary_Label(label), key ? key : "", t.colon, t.detail, t.point);
    return PDF_OK;
}

long PDF_Misc_Validation__Set_Warning_Fixed_Dict_Entry(const PDF_Name_S* key, PDF_Message_S* sink,
                                                       long code, const char* label,
                                                       const char* detail) {
    return PDF_Misc_Validation__Set_Warning_Fixed_Dict_Entry2(_Key(key), sink, code, label, detail);
}

long PDF_Misc_Validation__Set_Error_Corrupted_Arr_Entry(uint64_t index, PDF_Message_S* sink,
                                                        bool warning, const char* label,
                                                        const char* detail) {
    Tail t = _Tail(detail);
    PDF_Message_Set(sink, PDF_ERR_PDFA_CORRUPTED_ENTRY, _Severity(warning),
                    "Entry %lu of %s is corrupted%s%s%s", _Ordinal(index), _Array_Label(label),
                    t.colon, t.detail, t.point);
    return PDF_OK;
}

long PDF_Misc_Validation__Set_Error_Corrupted_Arr_Entry2(const char* element, PDF_Message_S* sink,
                                                         bool warning, const char* label,
                                                         const char* detail) {
    Tail t = _Tail(detail);
    PDF_Message_Set(sink, PDF_ERR_PDFA_CORRUPTED_ENTRY, _Severity(warning),
                    "Entry %s of %s is corrupted%s%s%s", element ? element : "",
                    _Array_Label(label), t.colon, t.detail, t.point);
    return PDF_OK;
}

long PDF_Misc_Validation__Set_Warning_Removing_Arr_Entry(uint64_t index, PDF_Message_S* sink,
                                                         long code, const char* label) {
    PDF_Message_Set(sink, code, PDF_SEVERITY_WARNING, "Entry %lu of %s will be removed.",
                    _Ordinal(index), _Array_Label(label));
    return PDF_OK;
}

long PDF_Misc_Validation__Set_Warning_Fixed_Arr_Entry(uint64_t index, PDF_Message_S* sink,
                                                      long code, const char* label,
                                                      const char* detail) {
    Tail t = _Tail(detail);
    PDF_Message_Set(sink, code, PDF_SEVERITY_WARNING, "Entry %lu of %s was fixed%s%s%s",
                    _Ordinal(index), _Array_Label(label), t.colon, t.detail, t.point);
    return PDF_OK;
}

long PDF_Misc_Validation__Set_Error_Corrupted_Instr_Operand(const char* op, uint32_t index,
                                                            PDF_Message_S* sink, bool warning,
                                                            const char* detail) {
    Tail t = _Tail(detail);
    Operator o = _Operator(op);
    PDF_Message_Set(sink, PDF_ERR_PDFA_CORRUPTED_INSTRUCTION, _Severity(warning),
                    "Operand %u of content stream instruction %s%s%sis corrupted%s%s%s", index + 1u,
                    o.open, o.name, o.close, t.colon, t.detail, t.point);
    return PDF_OK;
}

long PDF_Misc_Validation__Set_Error_Corrupted_Instruction(const char* op, PDF_Message_S* sink,
                                                          bool warning, const char* detail) {
    Tail t = _Tail(detail);
    Operator o = _Operator(op);
    PDF_Message_Set(sink, PDF_ERR_PDFA_CORRUPTED_INSTRUCTION, _Severity(warning),
                    "Content stream instruction %s%s%sis corrupted%s%s%s", o.open, o.name, o.close,
                    t.colon, t.detail, t.point);
    return PDF_OK;
}

long PDF_Misc_Validation__Set_Error_Illegal_Instruction(const char* op, PDF_Message_S* sink,
                                                        bool warning, const char* detail) {
    Tail t = _Tail(detail);
    Operator o = _Operator(op);
    PDF_Message_Set(sink, PDF_ERR_PDFA_ILLEGAL_INSTRUCTION, _Severity(warning),
                    "Content stream instruction %s%s%sis illegal%s%s%s", o.open, o.name, o.close,
                    t.colon, t.detail, t.point);
    return PDF_OK;
}

long PDF_Misc_Validation__Set_Error_Unknown_Instruction(const char* op, PDF_Message_S* sink,
                                                        bool warning, const char* detail) {
    Tail t = _Tail(detail);
    PDF_Message_Set(sink, PDF_ERR_PDFA_UNKNOWN_INSTRUCTION, _Severity(warning),
                    "Unknown content stream instruction with operator '%s'%s%s%s", op ? op : "",
                    t.colon, t.detail, t.point);
    return PDF_OK;
}

long PDF_Misc_Validation__Set_Warning_Removing_Instruction(const char* op, PDF_Message_S* sink,
                                                           long code) {
    PDF_Message_Set(sink, code, PDF_SEVERITY_WARNING,
                    "Content stream instruction with operator '%s' will be removed.", op ? op : "");
    return PDF_OK;
}

long PDF_Misc_Validation__Set_Warning_Fixed_Instruction(const char* op, PDF_Message_S* sink,
                                                        long code, const char* detail) {
    Tail t = _Tail(detail);
    PDF_Message_Set(sink, code, PDF_SEVERITY_WARNING,
                    "Content stream instruction with operator '%s' was fixed%s%s%s", op ? op : "",
                    t.colon, t.detail, t.point);
    return PDF_OK;
}
