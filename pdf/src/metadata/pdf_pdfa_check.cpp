// Typed checks of dictionary entries, array elements and content-stream
// operands, each reporting a uniform "corrupted" finding when it fails.
#include <initializer_list>

#include "metadata/pdf_pdfa_message.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"

namespace {

// The numeric value of each enumerator is its row in kRules, and its name is pasted into public
// function names by the macros below. Adding, moving or renaming one affects both.
enum class Kind {
    Name,
    String,
    Number,
    Integer,
    Boolean,
    Dictionary,
    Array,
    Stream,
    Indirect,
    Date,
    Rectangle
};

struct Rule {
    Kind kind;
    const char* entryDetail;    // dictionary and array findings
    // Null for Stream and Indirect, for which no operand check is defined.
    const char* operandDetail;  // operand findings
};

// Rows must stand in the order of Kind, because RuleOf indexes by position and does not compare
// the kind field. Integer has the value 3, for example, and so takes the fourth row; a swapped row
// would produce the wrong message without any error.
constexpr Rule kRules[] = {
    {Kind::Name, "Entry must have name type value.", "Operand type must be name."},
    {Kind::String, "Entry must have string type value.", "Operand type must be string."},
    {Kind::Number, "Entry must have valid number type value.",
     "Operand type must be valid number."},
    {Kind::Integer, "Entry must have valid integer type value.",
     "Operand type must be valid integer value."},
    {Kind::Boolean, "Entry must have boolean type value.", "Operand type must be boolean."},
    {Kind::Dictionary, "Entry must have dictionary type value.",
     "Operand type must be dictionary."},
    {Kind::Array, "Entry must have array type value.", "Operand type must be array."},
    {Kind::Stream, "Entry must have stream type value.", nullptr},
    {Kind::Indirect, "Entry must have indirect value.", nullptr},
    {Kind::Date, "Invalid date value.", "Operand type must be date."},
    {Kind::Rectangle, "Entry value must define a rectangle.", "Operand type must be rectangle."},
};

// There is no bounds check, so every Kind needs its row in the table.
const Rule& RuleOf(Kind kind) { return kRules[static_cast<int>(kind)]; }

// Where a finding points: a dictionary key, an array element or an operand.
struct Place {
    // Tells which of the fields below are meaningful; Report reads no others. The three builder
    // functions further down fill the unused ones with null or 0.
    enum { Dict, Arr, Operand } where;
    // Used for dictionary entries only.
    const PDF_Name_S* key;
    // The element's position in an array, or the operand's position in its instruction. It is 64
    // bits wide for arrays; operand positions start as 32-bit values, so narrowing them again in
    // Report loses nothing.
    uint64_t index;
    // Names the containing object in dictionary and array findings; operand findings have none.
    const char* label;
    // The operator whose operand is checked.
    const char* op;
};

// Picks the reporting function by the kind of place. Dictionary and array findings share
// entryDetail, while operands have a wording of their own. The warning flag is passed through
// unchanged.
void Report(const Place& place, PDF_Message_S* sink, bool warning, const Rule& rule) {
    switch (place.where) {
        case Place::Dict:
            PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(place.key, sink, warning,
                                                                place.label, rule.entryDetail);
            break;
        case Place::Arr:
            PDF_Misc_Validation__Set_Error_Corrupted_Arr_Entry(place.index, sink, warning,
                                                               place.label, rule.entryDetail);
            break;
        case Place::Operand:
            PDF_Misc_Validation__Set_Error_Corrupted_Instr_Operand(
                place.op, static_cast<uint32_t>(place.index), sink, warning, rule.operandDetail);
            break;
    }
}

// Both limits are inclusive. The short range is symmetric, so -32767 passes and -32768 does not.
// Any range other than the two named ones accepts every value. The comparison is made on the
// double, so 2147483647.5 is outside the long range.
bool InRange(double value, int32_t range) {
    if (range == PDF_RANGE_SHORT) return value >= -32767.0 && value <= 32767.0;
    if (range == PDF_RANGE_LONG) return value >= -2147483648.0 && value <= 2147483647.0;
    return true;
}

// Does not resolve references itself, so callers must pass a value that has already been followed.
// A value of another type gives a null number and thus false.
bool IsNumberIn(PDF_Data_Object_S* value, int32_t range) {
    auto* number =
        static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_NUMBER));
    return number && InRange(number->value, range);
}

// Needs an array of exactly four numbers, each within range. The order of the corners is not
// examined, so [100 100 0 0] passes as well as [0 0 100 100].
bool IsRectangle(PDF_Data_Object_S* value, int32_t range, PDF_Message_S* sink, bool warning) {
    auto* array =
        static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_ARRAY));
    if (!array || PDF_Array__Number_Of_Elements(array) != 4) return false;
    for (uint64_t i = 0; i < 4; ++i) {
        // Elements may be indirect, so each is followed before the test; following the array
        // itself does not resolve what it contains.
        if (IsNumberIn(PDF_Data_Object__Follow_References(PDF_Array__Get_Data(array, i)), range))
            continue;
        // This finding names the bad element and comes in addition to the one Check then reports
        // for the rectangle as a whole. A wrong element count gives only the latter. The search
        // ends at the first bad element.
        PDF_Misc_Validation__Set_Error_Corrupted_Arr_Entry(
            i, sink, warning, "Rectangle Array", "Entry must have valid number type value.");
        return false;
    }
    return true;
}

// Expects the value as Check prepares it: references followed, except for Indirect. The range
// matters for Number and Rectangle, while sink and warning serve only the element finding of a
// rectangle.
bool Accepts(Kind kind, PDF_Data_Object_S* value, int32_t range, PDF_Message_S* sink,
             bool warning) {
    switch (kind) {
        case Kind::Name:
            return PDF_Data_Object__Type(value) == PDF_DATA_NAME;
        case Kind::String:
            return PDF_Data_Object__Type(value) == PDF_DATA_STRING;
        case Kind::Number:
            return IsNumberIn(value, range);
        case Kind::Integer: {
            auto* number = static_cast<PDF_Number_S*>(
                PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_NUMBER));
            // Decided by the recorded count of fraction digits and not by the value, so a number
            // with one fraction digit is refused even if that digit is 0. The range is always the
            // long one, whatever the caller passed.
            return number && number->fractionDigits == 0 && InRange(number->value, PDF_RANGE_LONG);
        }
        case Kind::Boolean:
            return PDF_Data_Object__Type(value) == PDF_DATA_BOOLEAN;
        case Kind::Dictionary:
            return PDF_Data_Object__Type(value) == PDF_DATA_DICTIONARY;
        case Kind::Array:
            return PDF_Data_Object__Type(value) == PDF_DATA_ARRAY;
        case Kind::Stream:
            return PDF_Data_Object__Type(value) == PDF_DATA_STREAM;
        case Kind::Indirect:
            return PDF_Data_Object__Type(value) == PDF_DATA_REFERENCE;
        case Kind::Date:
            // Goes beyond the type: the string's text must also have the form of a PDF date.
            return PdfMiscValidationIsValidDate(value);
        case Kind::Rectangle:
            return IsRectangle(value, range, sink, warning);
    }
    // Every enumerator returns inside the switch, so this is reached only by a value outside the
    // enumeration.
    return false;
}

// The common path of the typed checks: resolve the value, test it, then either report and return 0
// or hand out the data and return 1. out may be null when the caller wants just the verdict.
int Check(Kind kind, const Place& place, PDF_Data_Object_S* value, PDF_Message_S* sink,
          int32_t range, bool warning, void** out) {
    // Cleared first, so that after a failed check the caller finds null and not a leftover
    // pointer.
    if (out) *out = nullptr;
    // Indirect asks whether the value itself is a reference, and following it would remove the
    // very thing being tested. The other kinds look at the object the reference leads to.
    PDF_Data_Object_S* target =
        kind == Kind::Indirect ? value : PDF_Data_Object__Follow_References(value);
    if (!Accepts(kind, target, range, sink, warning)) {
        Report(place, sink, warning, RuleOf(kind));
        return 0;
    }
    // Hands out the data of the resolved object, so the caller need not follow the reference
    // again. For Indirect it is the data of the reference itself. The caller must read it as the
    // type that was checked.
    if (out) *out = PDF_Data_Object__Get_Data(target);
    return 1;
}

Place DictPlace(const PDF_Name_S* key, const char* label) {
    return {Place::Dict, key, 0, label, nullptr};
}
Place ArrayPlace(uint64_t index, const char* label) {
    return {Place::Arr, nullptr, index, label, nullptr};
}
Place OperandPlace(const char* op, uint32_t index) {
    return {Place::Operand, nullptr, index, nullptr, op};
}

}  // namespace

// Type is pasted into the function names and into Kind::Type, so it has to be spelled exactly like
// an enumerator. The range argument is a plain 0, because the kinds defined this way never read
// it; Number and Rectangle need a real range and are written out below.
#define PDF_VALIDATION_DEFINE_FAMILY(Type)                                                       \
    int PDF_Misc_Validation__Check_Dict_Entry_Is_##Type(                                         \
        const PDF_Name_S* key, PDF_Data_Object_S* value, PDF_Message_S* sink, bool warning,      \
        const char* label, void** out) {                                                         \
        return Check(Kind::Type, DictPlace(key, label), value, sink, 0, warning, out);           \
    }                                                                                            \
    int PDF_Misc_Validation__Check_Arr_Entry_Is_##Type(uint64_t index, PDF_Data_Object_S* value, \
                                                       PDF_Message_S* sink, bool warning,        \
                                                       const char* label, void** out) {          \
        return Check(Kind::Type, ArrayPlace(index, label), value, sink, 0, warning, out);        \
    }
// Kept apart from the family macro because Stream and Indirect have no operand form. Using it for
// either would put a null detail into the finding.
#define PDF_VALIDATION_DEFINE_OPERAND(Type)                                              \
    int PDF_Misc_Validation__Check_Instr_Operand_Is_##Type(                              \
        const char* op, uint32_t index, PDF_Data_Object_S* value, PDF_Message_S* sink,   \
        bool warning, void** out) {                                                      \
        return Check(Kind::Type, OperandPlace(op, index), value, sink, 0, warning, out); \
    }

PDF_VALIDATION_DEFINE_FAMILY(Name)
PDF_VALIDATION_DEFINE_FAMILY(String)
PDF_VALIDATION_DEFINE_FAMILY(Integer)
PDF_VALIDATION_DEFINE_FAMILY(Boolean)
PDF_VALIDATION_DEFINE_FAMILY(Dictionary)
PDF_VALIDATION_DEFINE_FAMILY(Array)
PDF_VALIDATION_DEFINE_FAMILY(Stream)
PDF_VALIDATION_DEFINE_FAMILY(Indirect)
PDF_VALIDATION_DEFINE_FAMILY(Date)
PDF_VALIDATION_DEFINE_OPERAND(Name)
PDF_VALIDATION_DEFINE_OPERAND(String)
PDF_VALIDATION_DEFINE_OPERAND(Integer)
PDF_VALIDATION_DEFINE_OPERAND(Boolean)
PDF_VALIDATION_DEFINE_OPERAND(Dictionary)
PDF_VALIDATION_DEFINE_OPERAND(Array)
PDF_VALIDATION_DEFINE_OPERAND(Date)

int PDF_Misc_Validation__Check_Dict_Entry_Is_Number(const PDF_Name_S* key, PDF_Data_Object_S* value,
                                                    PDF_Message_S* sink, int32_t range,
                                                    bool warning, const char* label, void** out) {
    // The range travels through Check and Accepts to InRange, where it bounds the number's value.
    return Check(Kind::Number, DictPlace(key, label), value, sink, range, warning, out);
}

int PDF_Misc_Validation__Check_Arr_Entry_Is_Number(uint64_t index, PDF_Data_Object_S* value,
                                                   PDF_Message_S* sink, int32_t range, bool warning,
                                                   const char* label, void** out) {
    return Check(Kind::Number, ArrayPlace(index, label), value, sink, range, warning, out);
}

int PDF_Misc_Validation__Check_Instr_Operand_Is_Number(const char* op, uint32_t index,
                                                       PDF_Data_Object_S* value,
                                                       PDF_Message_S* sink, int32_t range,
                                                       bool warning, void** out) {
    return Check(Kind::Number, OperandPlace(op, index), value, sink, range, warning, out);
}

int PDF_Misc_Validation__Check_Dict_Entry_Is_Rectangle(const PDF_Name_S* key,
                                                       PDF_Data_Object_S* value,
                                                       PDF_Message_S* sink, int32_t range,
                                                       bool warning, const char* label,
                                                       void** out) {
    // The range applies to each of the four numbers separately, not to the width or height they
    // span.
    return Check(Kind::Rectangle, DictPlace(key, label), value, sink, range, warning, out);
}

int PDF_Misc_Validation__Check_Arr_Entry_Is_Rectangle(uint64_t index, PDF_Data_Object_S* value,
                                                      PDF_Message_S* sink, int32_t range,
                                                      bool warning, const char* label, void** out) {
    return Check(Kind::Rectangle, ArrayPlace(index, label), value, sink, range, warning, out);
}

int PDF_Misc_Validation__Check_Instr_Operand_Is_Rectangle(const char* op, uint32_t index,
                                                          PDF_Data_Object_S* value,
                                                          PDF_Message_S* sink, int32_t range,
                                                          bool warning, void** out) {
    // If an element is at fault, the sink gets an array finding for the element and then an
    // operand finding for op and index.
    return Check(Kind::Rectangle, OperandPlace(op, index), value, sink, range, warning, out);
}

// Stricter than the plain name check: after the type, the name must be one of five page boxes.
// Each of the two failures has its own detail text, and no data is handed out on success.
int PDF_Misc_Validation__Check_Dict_Entry_Is_Boundary_Name(const PDF_Name_S* key,
                                                           PDF_Data_Object_S* value,
                                                           PDF_Message_S* sink, bool warning,
                                                           const char* label) {
    auto* name = static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Data_Object__Follow_References(value), PDF_DATA_NAME));
    if (!name) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, sink, warning, label,
                                                            "Entry must have name type value.");
        return 0;
    }
    // A comparison result of 0 means equal, and the first match ends the search.
    for (const char* boundary : {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"})
        if (PDF_Name__Compare(name, boundary) == 0) return 1;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
        key, sink, warning, label, "Entry must specify page boundary (e.g. MediaBox).");
    return 0;
}

// Accepts an array of strings and numbers with at least one string, so [(A) -120 (B)] passes. It
// does not go through Check, because its details depend on which element rule failed.
int PDF_Misc_Validation__Check_Instr_Operand_Is_Text_Array(const char* op, uint32_t index,
                                                           PDF_Data_Object_S* value,
                                                           PDF_Message_S* sink, bool warning,
                                                           void** out) {
    if (out) *out = nullptr;
    auto* array = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Data_Object__Follow_References(value), PDF_DATA_ARRAY));
    const char* detail = nullptr;
    if (!array) detail = "Operand type must be array.";
    bool hasString = false;
    uint64_t count = array ? PDF_Array__Number_Of_Elements(array) : 0;
    // A detail that is already set ends the loop, so the first problem found is the one reported.
    // A missing array has count 0 and skips it.
    for (uint64_t i = 0; !detail && i < count; ++i) {
        // Elements are taken as they stand, without following references, so a reference to a
        // string counts as an invalid element.
        int32_t kind = PDF_Data_Object__Type(PDF_Array__Get_Data(array, i));
        if (kind == PDF_DATA_STRING)
            hasString = true;
        else if (kind != PDF_DATA_NUMBER)
            detail = "invalid text array element.";
    }
    // Catches an empty array as well as one with numbers only, such as [-120].
    if (!detail && !hasString) detail = "missing string in text array.";
    if (detail) {
        PDF_Misc_Validation__Set_Error_Corrupted_Instr_Operand(op, index, sink, warning, detail);
        return 0;
    }
    // Set only after all elements have passed; on failure out keeps the null from the start.
    if (out) *out = array;
    return 1;
}
