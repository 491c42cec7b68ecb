// The table-reading walker of PDF/A dictionary checks.
#include "pdfa/pdf_pdfa_key_table.h"

#include "file/pdf_file.h"
#include "metadata/pdf_info.h"
#include "metadata/pdf_pdfa_message.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_values.h"

// Runs a table of key rules over one dictionary and reports, keeps or removes the entries it
// meets. PdfAWalkKeys fetches an entry, finds its row with RuleFor, lets CheckEntry run the type
// check, name check and hook, and hands the resulting verdict to Settle, which alone turns it into
// a removal or a final status. The walk object is shared by all steps: its position can be moved
// by hooks, and its context's fix bits decide both severity and repair. PdfACheckRequiredKeys is
// separate and looks the keys up afresh, so it sees the dictionary as the walk left it.
PDF_Message_S* PdfAKeyWalk::sink() const { return file->message; }

namespace {

// For a restricted row the two sides must agree: a Level1 row fits when the context is level 1, a
// Level2Up row when it is not.
bool LevelFits(PdfALevels levels, const PDF_PdfA_Context_S* context) {
    if (levels == PdfALevels::All) return true;
    return PdfAIsLevel1(context) == (levels == PdfALevels::Level1);
}

// The first row whose key and level both fit wins, so one key may have separate rows for level 1
// and for the later levels. A key whose rows are all for the other level yields null and is
// treated like a key the table does not name.
const PdfAKeyRule* RuleFor(const PdfAKeyWalk& walk, const PDF_Name_S* key) {
    for (size_t i = 0; i < walk.table.ruleCount; ++i) {
        const PdfAKeyRule& rule = walk.table.rules[i];
        if (PDF_Name__Compare(key, rule.key) == 0 && LevelFits(rule.levels, walk.context))
            return &rule;
    }
    return nullptr;
}

bool AmongNames(const PDF_Name_S* name, const char* const* names) {
    for (; *names; ++names)
        if (PDF_Name__Compare(name, *names) == 0) return true;
    return false;
}

// The row's type and name checks; false when one failed (its report sent).
bool CheckRow(PdfAEntry& entry, const PdfAKeyRule& rule) {
    // The type check comes first because it fills entry.found, which the name check below reads.
    if (rule.value != PdfAValue::Any && !PdfACheckValue(entry, rule.value, entry.warning))
        return false;
    // The cast holds only for rows of kind Name. Any and BoundaryName leave entry.found null, so a
    // row that lists names has to use PdfAValue::Name.
    if (!rule.names || AmongNames(static_cast<PDF_Name_S*>(entry.found), rule.names)) return true;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(entry.key, entry.walk.sink(), entry.warning,
                                                        entry.walk.table.label, rule.detail);
    return false;
}

// Fills entry.verdict and leaves the dictionary alone, apart from what a hook does. A status other
// than 0 ends the walk without passing through Settle.
long CheckEntry(PdfAEntry& entry) {
    const PdfAKeyRule* rule = entry.rule;
    if (!rule) {
        // keepUndefined is asked before the `other` hook, so a table that sets both never reaches
        // its hook.
        if (entry.walk.table.keepUndefined) return PDF_OK;
        if (entry.walk.table.other) return entry.walk.table.other(entry);
        return PdfAUndefinedEntry(entry);
    }
    // This sets only the severity of the reports. Whether the entry may be removed is decided
    // later in Settle from removeBits, which can be other bits; a row without warnBits reports
    // errors.
    entry.warning = rule->warnBits && entry.walk.may(rule->warnBits);
    // Zero keeps the table's invalidBits, which PdfAWalkKeys put into the entry beforehand.
    if (rule->removeBits) entry.removeBits = rule->removeBits;
    if (!CheckRow(entry, *rule)) {
        // A failCode ends the walk even if the fix bits would have allowed the entry to be
        // removed.
        if (rule->failCode) return rule->failCode;
        entry.verdict = PdfAVerdict::Invalid;
        return PDF_OK;
    }
    return rule->then ? rule->then(entry) : PDF_OK;
}

long RemoveEntry(const PdfAEntry& entry) {
    return PDF_Dictionary__Delete_Entry(entry.walk.dictionary, entry.walk.file,
                                        PDF_Name__Get(entry.key), PDF_DELETE_RELEASE);
}

// The removal rule: with its bits the entry goes with a removal report
// carrying the code, else the code ends the walk.
long Settle(const PdfAEntry& entry) {
    const PdfAKeyTable& table = entry.walk.table;
    // The defaults are those of an undefined entry, so that case below only has to break; Invalid
    // replaces both with the entry's own values, which a hook may have changed.
    uint16_t bits = table.undefinedBits;
    long code = table.undefinedCode;
    switch (entry.verdict) {
        case PdfAVerdict::Keep:
        case PdfAVerdict::Gone:
            return PDF_OK;
        case PdfAVerdict::Quiet:
            return RemoveEntry(entry);
        case PdfAVerdict::Invalid:
            bits = entry.removeBits;
            code = entry.removeCode;
            break;
        case PdfAVerdict::Undefined:
            break;
    }
    if (!entry.walk.may(bits)) return code;
    // Sent before the deletion, since the report needs the key of the entry that is about to go.
    PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry(entry.key, entry.walk.sink(), code,
                                                         table.label);
    return RemoveEntry(entry);
}

}  // namespace

bool PdfACheckValue(PdfAEntry& entry, PdfAValue kind, bool warning) {
    const PDF_Name_S* key = entry.key;
    PDF_Data_Object_S* value = entry.value;
    PDF_Message_S* sink = entry.walk.sink();
    const char* label = entry.walk.table.label;
    void** out = &entry.found;
    // Only Number and Rectangle use the range; level 1 has the narrower one.
    int32_t range = PdfAIsLevel1(entry.walk.context) ? PDF_RANGE_SHORT : PDF_RANGE_LONG;
    switch (kind) {
        case PdfAValue::Any:
            return true;
        case PdfAValue::Name:
            return PDF_Misc_Validation__Check_Dict_Entry_Is_Name(key, value, sink, warning, label,
                                                                 out);
        case PdfAValue::String:
            return PDF_Misc_Validation__Check_Dict_Entry_Is_String(key, value, sink, warning, label,
                                                                   out);
        case PdfAValue::Integer:
            return PDF_Misc_Validation__Check_Dict_Entry_Is_Integer(key, value, sink, warning,
                                                                    label, out);
        case PdfAValue::Boolean:
            return PDF_Misc_Validation__Check_Dict_Entry_Is_Boolean(key, value, sink, warning,
                                                                    label, out);
        case PdfAValue::Number:
            return PDF_Misc_Validation__Check_Dict_Entry_Is_Number(key, value, sink, range, warning,
                                                                   label, out);
        case PdfAValue::Rectangle:
            return PDF_Misc_Validation__Check_Dict_Entry_Is_Rectangle(key, value, sink, range,
                                                                      warning, label, out);
        case PdfAValue::Dictionary:
            return PDF_Misc_Validation__Check_Dict_Entry_Is_Dictionary(key, value, sink, warning,
                                                                       label, out);
        case PdfAValue::Array:
            return PDF_Misc_Validation__Check_Dict_Entry_Is_Array(key, value, sink, warning, label,
                                                                  out);
        case PdfAValue::Stream:
            return PDF_Misc_Validation__Check_Dict_Entry_Is_Stream(key, value, sink, warning, label,
                                                                   out);
        // The reference test gets no output pointer, as entry.found is to hold the dictionary
        // behind the reference. A direct value stops at the first test and so gives one report,
        // not two.
        case PdfAValue::IndirectDictionary:
            return PDF_Misc_Validation__Check_Dict_Entry_Is_Indirect(key, value, sink, warning,
                                                                     label, nullptr) &&
                   PDF_Misc_Validation__Check_Dict_Entry_Is_Dictionary(key, value, sink, warning,
                                                                       label, out);
        case PdfAValue::IndirectStream:
            return PDF_Misc_Validation__Check_Dict_Entry_Is_Indirect(key, value, sink, warning,
                                                                     label, nullptr) &&
                   PDF_Misc_Validation__Check_Dict_Entry_Is_Stream(key, value, sink, warning, label,
                                                                   out);
        case PdfAValue::BoundaryName:
            return PDF_Misc_Validation__Check_Dict_Entry_Is_Boundary_Name(key, value, sink, warning,
                                                                          label);
    }
    return false;
}

// Only reports and marks the entry; the removal or the failing status follows in Settle. The
// report is a warning under the same bits that allow the removal.
long PdfAUndefinedEntry(PdfAEntry& entry) {
    const PdfAKeyTable& table = entry.walk.table;
    PDF_Misc_Validation__Set_Error_Unknown_Dict_Entry(
        entry.key, entry.walk.sink(), entry.walk.may(table.undefinedBits), table.label);
    entry.verdict = PdfAVerdict::Undefined;
    return PDF_OK;
}

long PdfAWalkKeys(PdfAKeyWalk& walk) {
    PDF_Dictionary_S* dictionary = walk.dictionary;
    uint64_t remaining = PDF_Dictionary__Number_Of_Entries(dictionary);
    // A reference to walk.index, so that a hook which steps the position back changes this loop
    // too.
    uint64_t& index = walk.index;
    // With countFirst the number of looks is fixed at the start: of three entries, if the first is
    // moved to the end with verdict Gone, the walk makes two more looks and stops before the moved
    // one. Otherwise the current size is the limit, which shrinks with removals.
    auto more = [&] {
        return walk.table.countFirst ? remaining > 0
                                     : index < PDF_Dictionary__Number_Of_Entries(dictionary);
    };
    // The subtraction stops at zero because a table without countFirst can make more rounds than
    // there were entries at the start, and the unsigned counter would wrap.
    for (index = 0; more(); remaining -= remaining > 0) {
        PDF_Name_S* key = nullptr;
        PDF_Data_Object_S* value = nullptr;
        long status = PDF_Dictionary__Get_Entry(dictionary, index, &key, &value);
        if (status != PDF_OK) return status;
        PdfAEntry entry{walk,
                        RuleFor(walk, key),
                        key,
                        value,
                        nullptr,
                        false,
                        PdfAVerdict::Keep,
                        walk.table.invalidBits,
                        walk.table.invalidCode};
        status = CheckEntry(entry);
        if (status == PDF_OK) status = Settle(entry);
        if (status != PDF_OK) return status;
        // After a removal or a move the next entry has slid into this position, so stepping on
        // would skip it.
        if (entry.verdict == PdfAVerdict::Keep) ++index;
    }
    return PDF_OK;
}

// Goes on to the next key after a repair and stops at the first key that is missing and cannot be
// repaired.
long PdfACheckRequiredKeys(PdfAKeyWalk& walk, const PdfARequiredKey* keys, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const PdfARequiredKey& required = keys[i];
        if (PDF_Dictionary__Get_Value(walk.dictionary, required.key)) continue;
        // A key with neither addName nor add ends at the return below, so the null hook is not
        // called.
        bool repairable = required.addName || required.add;
        bool add = repairable && walk.may(PDF_PDFA_FIX_ADD_MISSING);
        PDF_Misc_Validation__Set_Error_Missing_Dict_Entry(
            required.key, walk.sink(), add, required.label ? required.label : walk.table.label,
            required.detail);
        if (!add) return required.failCode ? required.failCode : PDF_ERR_PDFA_MISSING_ENTRY;
        // The hook gets no rule, key or value, as there is no entry yet; it has to work from
        // entry.walk. Its verdict is not looked at, only its status.
        PdfAEntry entry{walk, nullptr, nullptr, nullptr, nullptr, true, PdfAVerdict::Keep, 0, 0};
        long status = required.addName ? PDF_Dictionary__Add_Name(walk.dictionary, walk.file,
                                                                  required.key, required.addName)
                                       : required.add(entry);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}
