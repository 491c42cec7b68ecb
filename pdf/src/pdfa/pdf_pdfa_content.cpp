// PDF/A check of page content: a whitelist of the operators that images and
// an invisible text layer need. Each instruction collects its findings
// (corrupted, unknown or illegal, operands to drop, quiet removal) and is then
// kept, trimmed or removed as the fix bits allow.
#include "pdfa/pdf_pdfa_content.h"

#include <cmath>
#include <cstring>

#include "content/pdf_content_editing.h"
#include "content/pdf_content_stream.h"
#include "document/pdf_resources.h"
#include "file/pdf_file.h"
#include "metadata/pdf_pdfa_message.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "pdfa/pdf_pdfa_stream.h"
#include "streams/pdf_stream.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_misc.h"

namespace {

// Shared by the check made before parsing and by the parser's own failure, so both report the same
// text.
constexpr const char* kUnparsable = "Cannot parse content stream. Unsupported filter applied.";
constexpr const char* kNoOperands = "Must not have operands.";
constexpr const char* kOneOperand = "Invalid number of operands. 1 operand required.";
constexpr const char* kTwoOperands = "Invalid number of operands. 2 operands required.";
constexpr const char* kThreeOperands = "Invalid number of operands. 3 operands required.";
constexpr const char* kSixOperands = "Invalid number of operands. 6 operands required.";

// One instruction's findings, filled by the Check functions and read by Settle. corrupted and
// unknown each need their own fix bit before the instruction may be removed; without it the walk
// ends with an error. removeOperands keeps the operator and strips what precedes it, and has an
// effect only when no other finding is set. quiet removes the instruction without a message and
// needs no fix bit.
struct Findings {
    bool corrupted = false;
    bool unknown = false;
    bool removeOperands = false;
    bool quiet = false;
};

// One open q: the instruction while it is kept (null once it is gone) and
// whether its matching Q goes too.
struct OpenSave {
    PDF_Content_Stream_Instruction_S* q;
    bool dropMatch;
};

// The open q instructions, in the file's allocator; nesting comes from files
// and has no bound but the content's length.
class SaveStack {
  public:
    explicit SaveStack(PDF_Memory_S* memory) : memory_(memory) {}
    ~SaveStack() {
        // entries_ is null until the first Push and again after a failed one, so there may be
        // nothing to free.
        if (entries_) PDF_Memory_Free(memory_, &entries_);
    }
    // The destructor frees entries_, so a copy would free the same block twice.
    SaveStack(const SaveStack&) = delete;
    SaveStack& operator=(const SaveStack&) = delete;

    long Push(OpenSave entry) {
        if (count_ == capacity_) {
            // The capacity goes 16, 32, 64 and so on, so a deeply nested page costs few
            // reallocations.
            size_t grown = capacity_ ? capacity_ * 2 : 16;
            void* block = PDF_Memory_Realloc(memory_, entries_, capacity_ * sizeof(OpenSave),
                                             grown * sizeof(OpenSave));
            entries_ = static_cast<OpenSave*>(block);
            if (!block) {
                // entries_ is already null here. Clearing both counters keeps them in step with
                // it, so a later Pop returns false instead of reading through a null pointer.
                capacity_ = count_ = 0;
                return PDF_ERR_OUT_OF_MEMORY;
            }
            capacity_ = grown;
        }
        entries_[count_++] = entry;
        return PDF_OK;
    }
    bool Pop(OpenSave* entry) {
        // An empty stack leaves *entry untouched; the caller presets it and relies on that for a Q
        // without a q.
        if (count_ == 0) return false;
        *entry = entries_[--count_];
        return true;
    }

  private:
    PDF_Memory_S* memory_;
    OpenSave* entries_ = nullptr;
    size_t capacity_ = 0;
    size_t count_ = 0;
};

// Text state carried from one instruction to the next. BT and ET switch inTextObject but leave
// font and renderMode alone, so a Tf or Tr placed before BT still counts inside it. The mode
// starts at 0, so text is refused until a Tr sets 3.
struct TextState {
    bool inTextObject = false;
    PDF_Object_S* font = nullptr;
    int64_t renderMode = 0;
};

// Everything the checks share during one pass over a list. The pointers are borrowed: the caller
// owns the list and frees it. The initializer in PdfAContentCleanupInstructions lists the members
// by position, so reordering or inserting one here means changing it too.
struct Walk {
    PDF_File_S* file;
    PDF_PdfA_Context_S* context;
    PDF_Dictionary_S* resources;
    const PDF_Names_S* removed;
    PDF_Content_Stream_Instructions_S* list;
    TextState text;
    int64_t depth = 0;  // kept q minus Q
    // Holds every q still waiting for its Q, including those being removed, while depth counts
    // just the kept ones. For a removed q followed by a kept one, saves holds two entries and
    // depth is 1.
    SaveStack saves;
    bool changed = false;

    bool Bit(uint16_t flag) const { return (context->fixFlags & flag) != 0; }
    // The number range that operand checks apply: the short one at conformance level 1, the long
    // one otherwise.
    int32_t Range() const { return PdfAIsLevel1(context) ? PDF_RANGE_SHORT : PDF_RANGE_LONG; }
    PDF_Message_S* Sink() const { return file->message; }
};

// The three fix bits steer severity and repair. kOperands allows stripping operands from operators
// that take none and appending a missing ET or Q. kCorrupted and kUnknown allow removing an
// instruction with that finding. For T*, BT and ET, kCorrupted also permits the stripping.
constexpr uint16_t kOperands = PDF_PDFA_FIX_CONTENT_OPERANDS;
constexpr uint16_t kUnknown = PDF_PDFA_FIX_UNKNOWN_INSTRUCTIONS;
constexpr uint16_t kCorrupted = PDF_PDFA_FIX_CORRUPTED_INSTRUCTIONS;

bool Is(const char* op, const char* text) { return std::strcmp(op, text) == 0; }

// Walks the linked operands from the front, counting from 0. An index past the end gives null,
// because the loop stops as soon as the chain does.
PDF_Data_Object_S* OperandAt(const PDF_Content_Stream_Instruction_S* instruction, uint64_t index) {
    PDF_Content_Stream_Operand_S* operand = instruction->operands;
    for (uint64_t i = 0; operand && i < index; ++i) operand = operand->next;
    return operand ? operand->value : nullptr;
}

bool NumberOf(PDF_Data_Object_S* value, double* out) {
    auto* number =
        static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_NUMBER));
    // Infinite and NaN values are refused here, so callers can compare and truncate the result
    // without testing for them. On failure *out keeps the caller's value.
    if (!number || !std::isfinite(number->value)) return false;
    *out = number->value;
    return true;
}

// Every operand a number in [0, 1], exactly `count` of them.
bool UnitNumbers(const PDF_Content_Stream_Instruction_S* instruction, uint64_t count) {
    if (PDF_Content_Stream__Operands_Count(instruction->operands) != count) return false;
    for (auto* operand = instruction->operands; operand; operand = operand->next) {
        double value = 0;
        // The bounds themselves pass: 0 and 1 are valid components, 1.01 is not.
        if (!NumberOf(operand->value, &value) || value < 0.0 || value > 1.0) return false;
    }
    return true;
}

// One number whose integer part lies in [low, high].
bool IntegerPartIn(const PDF_Content_Stream_Instruction_S* instruction, double low, double high) {
    // The count test also guards the dereference below, since an instruction without operands has
    // a null operand pointer.
    if (PDF_Content_Stream__Operands_Count(instruction->operands) != 1) return false;
    double value = 0;
    if (!NumberOf(instruction->operands->value, &value)) return false;
    // Truncation goes toward zero, so with bounds 0 and 100 a value of 100.9 has the part 100 and
    // passes, while 101 fails.
    double part = std::trunc(value);
    return part >= low && part <= high;
}

// `count` operands, each accepted by the operand check of its kind
// ('n' number in the range mode, 's' string); a wrong count reports
// `countText`. Every finding is a corrupted one with warning bit 10.
bool OperandsAre(Walk& w, const char* op, const PDF_Content_Stream_Instruction_S* instruction,
                 const char* kinds, const char* countText, uint16_t warnBits = kCorrupted) {
    // The fix bit decides the severity: a finding that may be repaired is reported as a warning,
    // otherwise as an error. The other checks follow the same pattern.
    bool warning = w.Bit(warnBits);
    uint64_t count = std::strlen(kinds);
    // The counts must agree before the loop, which uses the operand's index to read `kinds`. For
    // the double-quote operator `kinds` is "nns": two numbers, then a string.
    if (PDF_Content_Stream__Operands_Count(instruction->operands) != count) {
        PDF_Misc_Validation__Set_Error_Corrupted_Instruction(op, w.Sink(), warning, countText);
        return false;
    }
    uint32_t index = 0;
    for (auto* operand = instruction->operands; operand; operand = operand->next, ++index) {
        int ok = kinds[index] == 's'
                     ? PDF_Misc_Validation__Check_Instr_Operand_Is_String(
                           op, index, operand->value, w.Sink(), warning, nullptr)
                     : PDF_Misc_Validation__Check_Instr_Operand_Is_Number(
                           op, index, operand->value, w.Sink(), w.Range(), warning, nullptr);
        // Stops at the first bad operand, so one instruction yields one operand finding at most.
        if (!ok) return false;
    }
    return true;
}

// RG, rg, G, g and i, wherever they stand. False for other operators.
bool CheckColour(Walk& w, const char* op, const PDF_Content_Stream_Instruction_S* instruction,
                 Findings* f) {
    bool warning = w.Bit(kCorrupted);
    const char* detail = nullptr;
    if (Is(op, "RG") || Is(op, "rg")) {
        // The mark is set before the operands are tested, so an instruction that turns out
        // corrupted still counts as a use of device RGB.
        w.context->fixFlags |= PDF_PDFA_SEEN_DEVICE_RGB;
        if (!UnitNumbers(instruction, 3))
            detail = "Three numeric operands with values in the range of [0.0 .. 1.0] expected.";
    } else if (Is(op, "G") || Is(op, "g")) {
        w.context->fixFlags |= PDF_PDFA_SEEN_DEVICE_GRAY;
        if (!UnitNumbers(instruction, 1))
            detail = "Numeric operand with values in the range of [0.0 .. 1.0] expected.";
    } else if (Is(op, "i")) {
        if (!IntegerPartIn(instruction, 0, 100))
            detail = "Numeric operand with value in the range of [0 ... 100] expected.";
    } else {
        return false;
    }
    // The operator was recognised even when its operands are bad, so the result is true either way
    // and the finding travels through `f`. Returning false would send the operator on to the later
    // checks.
    if (detail) {
        PDF_Misc_Validation__Set_Error_Corrupted_Instruction(op, w.Sink(), warning, detail);
        f->corrupted = true;
    }
    return true;
}

// Text-showing operators, T* with operands and Td, TD, Tm with a wrong
// operand count need the invisible mode and a font.
void CheckShowing(Walk& w, const char* op, Findings* f) {
    // Both tests run, so text shown in a wrong mode and without a font gives two messages. They
    // add to `f` and leave alone what the caller has already set there.
    if (w.text.renderMode != 3) {
        PDF_Misc_Validation__Set_Error(
            w.Sink(), PDF_ERR_PDFA_UNSUPPORTED_RENDER_MODE, w.Bit(kUnknown),
            "Unsupported text rendering mode used. Mode 3 (invisible) supported, only.");
        f->unknown = true;
    }
    if (!w.text.font) {
        PDF_Misc_Validation__Set_Error_Corrupted_Instruction(
            op, w.Sink(), w.Bit(kCorrupted), "Text-showing operator is invalid. Font not yet set.");
        f->unknown = true;
    }
}

// Operators only allowed inside a text object. False when not one of them.
bool CheckTextObject(Walk& w, const char* op, const PDF_Content_Stream_Instruction_S* instruction,
                     Findings* f) {
    if (Is(op, "Td") || Is(op, "TD") || Is(op, "Tm")) {
        bool six = Is(op, "Tm");
        // The count is kept because OperandsAre gives one result for two kinds of failure. A Td
        // with three operands is corrupted and also goes through CheckShowing; a Td with two
        // operands of the wrong type is just corrupted.
        uint64_t count = PDF_Content_Stream__Operands_Count(instruction->operands);
        if (!OperandsAre(w, op, instruction, six ? "nnnnnn" : "nn",
                         six ? kSixOperands : kTwoOperands)) {
            f->corrupted = true;
            if (count != (six ? 6u : 2u)) CheckShowing(w, op, f);
        }
        return true;
    }
    if (Is(op, "T*")) {
        if (instruction->operands) {
            bool fix = w.Bit(kOperands) || w.Bit(kCorrupted);
            PDF_Misc_Validation__Set_Error_Corrupted_Instruction(
                op, w.Sink(), fix, "Invalid number of operands. Must not have any operands.");
            (fix ? f->removeOperands : f->corrupted) = true;
            CheckShowing(w, op, f);
        }
        return true;
    }
    if (Is(op, "Tj") || Is(op, "'")) {
        if (!OperandsAre(w, op, instruction, "s", kOneOperand)) f->corrupted = true;
        // Runs even when the operand is already bad, so the render mode and font findings are
        // reported in the same pass.
        CheckShowing(w, op, f);
        return true;
    }
    if (Is(op, "\"")) {
        if (!OperandsAre(w, op, instruction, "nns", kThreeOperands)) f->corrupted = true;
        CheckShowing(w, op, f);
        return true;
    }
    if (Is(op, "TJ")) {
        // The count comes first because the array check dereferences the first operand.
        if (PDF_Content_Stream__Operands_Count(instruction->operands) != 1) {
            PDF_Misc_Validation__Set_Error_Corrupted_Instruction(op, w.Sink(), w.Bit(kCorrupted),
                                                                 kOneOperand);
            f->corrupted = true;
        } else if (!PDF_Misc_Validation__Check_Instr_Operand_Is_Text_Array(
                       op, 0, instruction->operands->value, w.Sink(), w.Bit(kCorrupted), nullptr)) {
            f->corrupted = true;
        }
        CheckShowing(w, op, f);
        return true;
    }
    return false;
}

// Text-state operators, allowed in and outside text objects. False when not
// one of them.
bool CheckTextState(Walk& w, const char* op, const PDF_Content_Stream_Instruction_S* instruction,
                    Findings* f) {
    bool warning = w.Bit(kCorrupted);
    if (Is(op, "TL") || Is(op, "Tc") || Is(op, "Ts") || Is(op, "Tw") || Is(op, "Tz")) {
        if (!OperandsAre(w, op, instruction, "n", kOneOperand)) f->corrupted = true;
        return true;
    }
    if (Is(op, "Tf")) {
        if (PDF_Content_Stream__Operands_Count(instruction->operands) != 2) {
            PDF_Misc_Validation__Set_Error_Corrupted_Instruction(op, w.Sink(), warning,
                                                                 kTwoOperands);
            f->corrupted = true;
            return true;
        }
        // Filled by the name check, and used for the font lookup once both operands have passed.
        void* name = nullptr;
        if (!PDF_Misc_Validation__Check_Instr_Operand_Is_Name(op, 0, OperandAt(instruction, 0),
                                                              w.Sink(), warning, &name) ||
            !PDF_Misc_Validation__Check_Instr_Operand_Is_Number(
                op, 1, OperandAt(instruction, 1), w.Sink(), w.Range(), warning, nullptr)) {
            f->corrupted = true;
            return true;
        }
        PDF_Object_S* font =
            PDF_Resources__Find_Font_Object(w.resources, static_cast<PDF_Name_S*>(name));
        if (!font) {
            PDF_Misc_Validation__Set_Error_Corrupted_Instr_Operand(
                op, 0, w.Sink(), warning, "Font not found in resource dictionary.");
            f->corrupted = true;
            return true;
        }
        // Reached after the operands and the lookup have passed. A Tf that fails therefore leaves
        // the previous font in force for the text that follows.
        w.text.font = font;
        return true;
    }
    if (Is(op, "Tr")) {
        if (PDF_Content_Stream__Operands_Count(instruction->operands) != 1) {
            PDF_Misc_Validation__Set_Error_Corrupted_Instruction(op, w.Sink(), warning,
                                                                 kOneOperand);
            f->corrupted = true;
            return true;
        }
        // A value NumberOf refuses leaves -1 here. The other tests reject fractions and values
        // outside 0 to 7, so 3.0 is accepted while 3.5 and 8 are not. Any mode in that range is
        // valid for Tr itself; CheckShowing is what insists on 3.
        double mode = -1;
        if (!NumberOf(instruction->operands->value, &mode) || mode != std::trunc(mode) ||
            mode < 0 || mode > 7) {
            PDF_Misc_Validation__Set_Error_Corrupted_Instr_Operand(
                op, 0, w.Sink(), warning,
                "Invalid rendering mode. Must be a number in the range of [0 .. 7].");
            f->corrupted = true;
            return true;
        }
        w.text.renderMode = static_cast<int64_t>(mode);
        return true;
    }
    return false;
}

void CheckDo(Walk& w, const char* op, const PDF_Content_Stream_Instruction_S* instruction,
             Findings* f) {
    bool warning = w.Bit(kCorrupted);
    if (PDF_Content_Stream__Operands_Count(instruction->operands) != 1) {
        PDF_Misc_Validation__Set_Error_Corrupted_Instruction(op, w.Sink(), warning,
                                                             "Must have a name type operand.");
        f->corrupted = true;
        return;
    }
    void* data = nullptr;
    if (!PDF_Misc_Validation__Check_Instr_Operand_Is_Name(op, 0, instruction->operands->value,
                                                          w.Sink(), warning, &data)) {
        f->corrupted = true;
        return;
    }
    auto* name = static_cast<PDF_Name_S*>(data);
    // The resources are searched before the removed names, so a name that still resolves is judged
    // by its object's type even if it is also in the removed list.
    if (PDF_Object_S* xobject = PDF_Resources__Find_XObject(w.resources, name)) {
        int32_t kind = PDF_Object__Type(xobject);
        if (kind == PDF_OBJECT_IMAGE || kind == PDF_OBJECT_FORM) return;
        PDF_Misc_Validation__Set_Error_Illegal_Instruction(
            op, w.Sink(), w.Bit(kUnknown), "XObjects other than image or form are not allowed.");
        f->unknown = true;
        return;
    }
    // The name no longer resolves but is listed as removed, so its Do goes without a message. A
    // name in neither place is a corrupted reference.
    if (PDF_Misc__Names_Search(w.removed, PDF_Name__Get(name))) {
        f->quiet = true;
        return;
    }
    PDF_Misc_Validation__Set_Error_Corrupted_Instruction(
        op, w.Sink(), warning,
        "Missing reference to XObject in resource dictionary or PostScript XObject.");
    f->corrupted = true;
}

// q and Q outside text objects, with the nesting they keep. `drop` is set
// when the instruction goes together with its partner (each announced here).
long CheckSave(Walk& w, const char* op, PDF_Content_Stream_Instruction_S* instruction, Findings* f,
               bool* drop) {
    bool save = Is(op, "q");
    bool fixOperands = w.Bit(kOperands);
    bool fixCorrupted = w.Bit(kCorrupted);
    if (instruction->operands) {
        bool warning = save ? (fixOperands || fixCorrupted) : fixCorrupted;
        PDF_Misc_Validation__Set_Error_Corrupted_Instruction(op, w.Sink(), warning, kNoOperands);
        // Stripping the operands is preferred because it keeps the nesting as it is. Removing the
        // instruction with its partner comes second, and with neither bit the finding ends the
        // walk in Settle.
        if (fixOperands) {
            f->removeOperands = true;
        } else if (fixCorrupted) {
            *drop = true;
        } else {
            f->corrupted = true;
        }
    }
    if (save) {
        if (*drop) {
            PDF_Misc_Validation__Set_Warning_Removing_Instruction(
                op, w.Sink(), PDF_ERR_PDFA_CORRUPTED_INSTRUCTION);
            // The entry stands in for the removed q so that its own Q finds it, not the entry of
            // an outer q. For "q 5 q Q Q" with kCorrupted alone, the first Q pops this entry and
            // goes too, the second closes the outer q, and depth ends at 0.
            return w.saves.Push({nullptr, true});
        }
        ++w.depth;
        // The stored pointer stays valid until the matching Q: Settle may strip this q's operands
        // but does not delete it, and a q left corrupted stops the walk.
        return w.saves.Push({instruction, false});
    }
    // These defaults stand when the stack is empty, so an unmatched Q is not taken for the partner
    // of a removed q.
    OpenSave open{nullptr, false};
    bool matched = w.saves.Pop(&open);
    if (matched && open.dropMatch) {
        // The partner of a q that went: this Q goes too, whatever it holds.
        f->corrupted = false;
        // Clears what the operand test above may have set, since the whole instruction goes and
        // stripping it would be pointless.
        f->removeOperands = false;
        *drop = true;
        PDF_Misc_Validation__Set_Warning_Removing_Instruction(op, w.Sink(),
                                                              PDF_ERR_PDFA_CORRUPTED_INSTRUCTION);
        return PDF_OK;
    }
    // Undoes the count of the kept q. This also holds when the pair is about to be removed: for "q
    // 1 Q" depth goes 0, 1, 0, and both instructions disappear.
    --w.depth;
    if (!*drop) return PDF_OK;
    // A Q with operands goes, and so does the q it closes, keeping the
    // nesting as it was around the pair.
    PDF_Misc_Validation__Set_Warning_Removing_Instruction(op, w.Sink(),
                                                          PDF_ERR_PDFA_CORRUPTED_INSTRUCTION);
    if (matched && open.q) {
        PDF_Misc_Validation__Set_Warning_Removing_Instruction("q", w.Sink(),
                                                              PDF_ERR_PDFA_CORRUPTED_INSTRUCTION);
        // The q lies before the current instruction, so the walk's saved next pointer is not
        // affected. The Q itself is left to Settle, which deletes it because `drop` is set.
        long status = PDF_Content_Stream__Instruction_Delete(w.list, &open.q, w.file);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

// The findings of one instruction with an operator.
long Examine(Walk& w, PDF_Content_Stream_Instruction_S* instruction, Findings* f, bool* drop) {
    const char* op = instruction->op->text;
    // Comes before the split on inTextObject because these operators are accepted both inside and
    // outside a text object.
    if (CheckColour(w, op, instruction, f)) return PDF_OK;
    bool fixOperands = w.Bit(kOperands) || w.Bit(kCorrupted);
    if (w.text.inTextObject) {
        if (Is(op, "ET")) {
            // The text object is closed before the operands are looked at, so an ET that only
            // needs trimming still ends it.
            w.text.inTextObject = false;
            if (instruction->operands) {
                if (fixOperands) {
                    f->removeOperands = true;
                } else {
                    PDF_Misc_Validation__Set_Error_Corrupted_Instruction(op, w.Sink(), false,
                                                                         kNoOperands);
                    f->corrupted = true;
                }
            }
            return PDF_OK;
        }
        if (CheckTextObject(w, op, instruction, f) || CheckTextState(w, op, instruction, f))
            return PDF_OK;
        // Inside a text object everything outside the two groups above is refused, including q, Q,
        // cm, Do and a second BT.
        PDF_Misc_Validation__Set_Error_Unknown_Instruction(op, w.Sink(), w.Bit(kUnknown), nullptr);
        f->unknown = true;
        return PDF_OK;
    }
    if (Is(op, "q") || Is(op, "Q")) return CheckSave(w, op, instruction, f, drop);
    if (Is(op, "cm")) {
        if (!OperandsAre(w, op, instruction, "nnnnnn", "Must have six numeric operands."))
            f->corrupted = true;
        return PDF_OK;
    }
    if (Is(op, "Do")) {
        CheckDo(w, op, instruction, f);
        return PDF_OK;
    }
    if (Is(op, "BT")) {
        if (!instruction->operands) {
            w.text.inTextObject = true;
        } else if (fixOperands) {
            // No message here: Settle issues the warning when it strips the operands. The text
            // object opens all the same, because the BT stays.
            f->removeOperands = true;
            w.text.inTextObject = true;
        } else {
            PDF_Misc_Validation__Set_Error_Corrupted_Instruction(op, w.Sink(), false, kNoOperands);
            f->corrupted = true;
        }
        return PDF_OK;
    }
    // The showing and positioning operators are not tried here, so a Tj outside BT and ET falls
    // through to the unknown instruction at the end.
    if (CheckTextState(w, op, instruction, f)) return PDF_OK;
    if (Is(op, "w") || Is(op, "j") || Is(op, "J")) {
        bool width = Is(op, "w");
        // HUGE_VAL leaves the line width without an upper limit, as NumberOf lets only finite
        // values through. The cap and join styles must lie between 0 and 2.
        if (!IntegerPartIn(instruction, 0, width ? HUGE_VAL : 2)) {
            PDF_Misc_Validation__Set_Error_Corrupted_Instruction(
                op, w.Sink(), w.Bit(kCorrupted),
                width ? "Numeric operand with value greater than 0 expected."
                      : "Numeric operand with value in the range of [0 ... 2] expected.");
            f->corrupted = true;
        }
        return PDF_OK;
    }
    PDF_Misc_Validation__Set_Error_Unknown_Instruction(op, w.Sink(), w.Bit(kUnknown), nullptr);
    f->unknown = true;
    return PDF_OK;
}

// Keeps, trims or removes the instruction; *next is where the walk goes on.
long Settle(Walk& w, PDF_Content_Stream_Instruction_S* instruction, const Findings& f, bool drop,
            const char* op) {
    // Deletes without a further message, because both cases were announced before this point.
    // Operands without an operator and without the fix bit fall through to the corrupted error
    // below.
    if (drop || (!op && w.Bit(kCorrupted))) {
        // A pair announced already, or operands no operator followed.
        w.changed = true;
        return PDF_Content_Stream__Instruction_Delete(w.list, &instruction, w.file);
    }
    if (!f.corrupted && !f.unknown && !f.quiet) {
        if (!f.removeOperands) return PDF_OK;
        w.changed = true;
        PDF_Misc_Validation__Set_Warning_Fixed_Instruction(
            op, w.Sink(), PDF_ERR_PDFA_CORRUPTED_INSTRUCTION, "Removed operands.");
        return PDF_Content_Stream__Operands_Delete(instruction, w.file);
    }
    // The missing bit turns the finding into the result, which ends the walk. Corrupted takes
    // precedence: if both findings are set and a bit is missing, the corrupted code is returned.
    if (f.corrupted && !w.Bit(kCorrupted)) return PDF_ERR_PDFA_CORRUPTED_INSTRUCTION;
    if (f.unknown && !w.Bit(kUnknown))
        return f.corrupted ? PDF_ERR_PDFA_CORRUPTED_INSTRUCTION : PDF_ERR_PDFA_UNKNOWN_INSTRUCTION;
    // A purely quiet removal skips the warning, but quiet does not silence a finding that stands
    // beside it.
    if (!f.quiet || f.corrupted || f.unknown)
        PDF_Misc_Validation__Set_Warning_Removing_Instruction(
            op, w.Sink(),
            f.corrupted ? PDF_ERR_PDFA_CORRUPTED_INSTRUCTION : PDF_ERR_PDFA_UNKNOWN_INSTRUCTION);
    w.changed = true;
    return PDF_Content_Stream__Instruction_Delete(w.list, &instruction, w.file);
}

long AppendOperator(Walk& w, const char* op) {
    PDF_Content_Stream_Instruction_S* added = nullptr;
    long status = PDF_Content_Stream__Instruction_Add(w.list, &added, w.file);
    if (status != PDF_OK) return status;
    status = PDF_Content_Stream__Operator_New(
        &added->op, w.file, reinterpret_cast<const unsigned char*>(op), std::strlen(op));
    if (status != PDF_OK) {
        // Takes the half-built instruction out again, so the list does not keep one without an
        // operator. The first error is the one returned.
        PDF_Content_Stream__Instruction_Delete(w.list, &added, w.file);
        return status;
    }
    w.changed = true;
    return PDF_OK;
}

// Runs after the last instruction and completes what is still open. ET has to be appended before
// any Q, since Q is not allowed inside a text object. Content ending in "q q BT" gets ET, Q, Q.
long CloseOpenObjects(Walk& w) {
    bool fix = w.Bit(kOperands);
    if (w.text.inTextObject) {
        PDF_Misc_Validation__Set_Error_Corrupted_Instruction(nullptr, w.Sink(), fix,
                                                             "Missing ET operator.");
        if (fix) {
            long status = AppendOperator(w, "ET");
            if (status != PDF_OK) return status;
        }
    }
    if (w.depth != 0) {
        PDF_Misc_Validation__Set_Error_Corrupted_Instruction(
            nullptr, w.Sink(), fix, "Unbalanced occurrences of q and Q operators.");
        // One Q is added for each kept q still open, so a depth of 2 appends two.
        for (int64_t i = 0; fix && i < w.depth; ++i) {
            long status = AppendOperator(w, "Q");
            if (status != PDF_OK) return status;
        }
    }
    return PDF_OK;
}

// The stream-dictionary check of every stream of the contents.
long CheckStreams(PDF_Data_Object_S* contents, PDF_File_S* file, PDF_PdfA_Context_S* context) {
    PDF_Data_Object_S* value = PDF_Data_Object__Follow_References(contents);
    if (auto* stream =
            static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_STREAM)))
        return PDF_Stream__PdfA_Validate_And_Fix(stream, file, context, nullptr);
    auto* array =
        static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_ARRAY));
    if (!array) return PDF_ERR_PDFA_CONTENT_KIND;
    for (PDF_Array_Element_S* element = array->first; element; element = element->next) {
        auto* stream = static_cast<PDF_Stream_S*>(
            PDF_Data_Object__Get_Data_Of_Type_Follow(element->value, PDF_DATA_STREAM));
        if (!stream) return PDF_ERR_PDFA_CONTENT_KIND;
        long status = PDF_Stream__PdfA_Validate_And_Fix(stream, file, context, nullptr);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

// The rewritten list goes into one stream: the single one, or the last of
// the array, whose other elements are dropped.
long WriteBack(PDF_Data_Object_S* contents, PDF_File_S* file,
               const PDF_Content_Stream_Instructions_S* list) {
    PDF_Data_Object_S* value = PDF_Data_Object__Follow_References(contents);
    if (auto* stream =
            static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_STREAM)))
        return PDF_Content_Stream__Write_Instructions(stream, list, file);
    auto* array =
        static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_ARRAY));
    if (!array || !array->last) return PDF_ERR_PDFA_CONTENT_KIND;
    auto* stream = static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(array->last->value, PDF_DATA_STREAM));
    if (!stream) return PDF_ERR_PDFA_CONTENT_KIND;
    // The write comes before the deletions, so a failed write leaves the array with all its
    // elements. For an array of a, b and c the whole list goes into c, then a and b are removed
    // from the front.
    long status = PDF_Content_Stream__Write_Instructions(stream, list, file);
    while (status == PDF_OK && array->first != array->last)
        status = PdfArrayDeleteElementRecord(array, file, array->first, PDF_DELETE_RELEASE);
    return status;
}

}  // namespace

long PdfAContentCleanupInstructions(PDF_Content_Stream_Instructions_S* list, PDF_File_S* file,
                                    PDF_PdfA_Context_S* context, PDF_Dictionary_S* resources,
                                    const PDF_Names_S* removed, bool* changed) {
    if (!list || !file || !context || !changed) return PDF_ERR_ARGUMENT;
    *changed = false;
    // SaveStack cannot be copied, so it is constructed in place here. `changed` is not listed and
    // keeps its default of false.
    Walk w{file, context, resources, removed, list, {}, 0, SaveStack(file->memory)};
    long status = PDF_OK;
    PDF_Content_Stream_Instruction_S* next = nullptr;
    for (auto* instruction = list->first; instruction && status == PDF_OK; instruction = next) {
        // Fetched before the instruction is examined, because Settle may delete it.
        next = instruction->next;
        Findings f;
        bool drop = false;
        const char* op = instruction->op ? instruction->op->text : nullptr;
        if (!op) {
            // Operands that no operator followed: never written, but not valid either.
            PDF_Misc_Validation__Set_Error_Corrupted_Instruction(nullptr, w.Sink(),
                                                                 w.Bit(kCorrupted), nullptr);
            f.corrupted = true;
        } else {
            status = Examine(w, instruction, &f, &drop);
            if (status != PDF_OK) break;
        }
        status = Settle(w, instruction, f, drop, op);
    }
    // Skipped after an error: the state of an interrupted walk says nothing about what the full
    // content leaves open.
    if (status == PDF_OK) status = CloseOpenObjects(w);
    *changed = w.changed;
    return status;
}

long PDF_Content_Stream__PdfA_Validate_And_Fix(PDF_Data_Object_S* contents, PDF_File_S* file,
                                               PDF_PdfA_Context_S* context, PDF_Object_S* /*page*/,
                                               PDF_Dictionary_S* resources,
                                               const PDF_Names_S* removed) {
    if (!contents || !file || !context) return PDF_ERR_ARGUMENT;
    auto* array = static_cast<PDF_Array_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(contents, PDF_DATA_ARRAY));
    // An empty array is a page without content, nothing to rewrite.
    if (array && PDF_Array__Is_Empty(array)) return PDF_OK;
    // Taken on the array before any of its streams is checked, and in scope until the function
    // returns, so it spans the parsing and the rewriting too.
    PdfAHold hold(context, array);
    if (!hold.taken()) return PdfARefuseHeld(file->message, "Content Stream Array");
    // Tested before the streams are checked or the instruction list is allocated, so this refusal
    // has nothing to clean up.
    if (PDF_Content_Stream__Changeable(contents) == 0) {
        PDF_Misc_Validation__Set_Error(file->message, PDF_ERR_PDFA_CONTENT_UNPARSABLE, false,
                                       kUnparsable);
        return PDF_ERR_PDFA_CONTENT_UNPARSABLE;
    }
    long status = CheckStreams(contents, file, context);
    if (status != PDF_OK) return status;
    PDF_Content_Stream_Instructions_S* list = nullptr;
    status = PDF_Content_Stream__Instructions_New(&list, file);
    if (status != PDF_OK) return status;
    status = PDF_Content_Stream__Parse_Streams(contents, file, list);
    // The parser's unparsable result gets its message here. Other failures pass through as a
    // status without one.
    if (status == PDF_ERR_PDFA_CONTENT_UNPARSABLE)
        PDF_Misc_Validation__Set_Error(file->message, PDF_ERR_PDFA_CONTENT_UNPARSABLE, false,
                                       kUnparsable);
    bool changed = false;
    if (status == PDF_OK)
        status = PdfAContentCleanupInstructions(list, file, context, resources, removed, &changed);
    // Content the walk left alone is not written back. After an error nothing is written either,
    // so edits made to the list up to then are discarded with it.
    if (status == PDF_OK && changed) status = WriteBack(contents, file, list);
    // From the creation of the list onward there is no early return, so it is freed on success and
    // failure alike. An earlier error outranks a failure to free.
    long freed = PDF_Content_Stream__Instructions_Delete(&list, file);
    return status != PDF_OK ? status : freed;
}
