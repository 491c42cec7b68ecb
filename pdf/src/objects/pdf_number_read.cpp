// Reading number values: an integer with its exact value (and beyond 64 bits
// its digits), and from repair level 2 the tokens that start as numbers but
// are none, each told as a repair and costing itself at most.
#include <algorithm>
#include <cstring>

#include "objects/pdf_values.h"
#include "support/pdf_context.h"
#include "support/pdf_message.h"
#include "support/pdf_misc.h"
#include "support/pdf_read_data.h"

namespace {

// Longer tokens are no number that a repair could make out: a double holds
// at most 309 digits before its point, and no writer pads one further.
constexpr size_t kTokenText = 400;
// What a message shows of a token.
constexpr int kShown = 40;

bool IsDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

bool StartsNumber(unsigned char byte) {
    return IsDigit(byte) || byte == '+' || byte == '-' || byte == '.';
}

long Make(PDF_Number_S** out, PDF_Context_S* context, const PDF_Number_Read_S& read) {
    long status = PDF_Number__New(out, context, read.fractionDigits, read.value);
    if (status != PDF_OK) return status;
    (*out)->readAsReal = read.point;
    if (read.exact) {
        (*out)->exact = true;
        (*out)->integer = read.integer;
    } else if (!read.point && read.digitCount > 0) {
        status = PdfNumberSetDigits(*out, context, read.negative, read.digits, read.digitCount);
        if (status != PDF_OK) PDF_Number__Delete(out, context);
    }
    return status;
}

// One token's bytes, up to a token end; `kept` of them in `text`.
struct Token {
    char text[kTokenText];
    size_t length = 0;
    size_t kept = 0;
    uint64_t start = 0;  // offset of its first byte
    long consumed = 0;   // whitespace before it and its bytes
    // Of the number grammar, however long: a sign first, digits, one point,
    // a digit on at least one side of it.
    bool grammatical = true;
    size_t digits = 0;
    size_t points = 0;

    void Add(unsigned char byte) {
        if (kept < sizeof text) text[kept++] = static_cast<char>(byte);
        if (IsDigit(byte))
            ++digits;
        else if (byte == '.')
            grammatical = grammatical && ++points == 1;
        else if (length > 0 || (byte != '+' && byte != '-'))
            grammatical = false;
        ++length;
    }
    bool Grammatical() const { return grammatical && digits > 0; }
};

bool ReadToken(PDF_Read_Data_S* source, uint64_t offset, Token* token) {
    unsigned char byte = 0;
    long skipped = PDF_Read_Skip_Comment_And_Whitespace(source, offset, &byte);
    if (skipped <= 0 || !StartsNumber(byte)) return false;
    token->start = offset + static_cast<uint64_t>(skipped - 1);
    for (;;) {
        token->Add(byte);
        if (PDF_Read_Data_Array(source, &byte, token->start + token->length, 1) != 1 ||
            PDF_Is_Whitespace(byte) || PDF_Is_Delimiter(byte))
            break;
    }
    token->consumed = skipped - 1 + static_cast<long>(token->length);
    return true;
}

// The token as other readers take it: a run of minus signs before the digits
// as one, minus signs after the point passed over. Empty when the token is
// longer than the text room.
size_t Mend(const Token& token, char* mended) {
    if (token.kept < token.length) return 0;
    size_t i = 0, n = 0;
    while (i + 1 < token.kept && token.text[i] == '-' && token.text[i + 1] == '-') ++i;
    bool afterPoint = false;
    for (; i < token.kept; ++i) {
        char c = token.text[i];
        if (afterPoint && c == '-') continue;
        if (c == '.') afterPoint = true;
        mended[n++] = c;
    }
    return n;
}

struct TextSource {
    const char* bytes;
    size_t length;
};

size_t ReadText(void* buffer, size_t, uint64_t offset, size_t count, unsigned long, void* user) {
    const auto* text = static_cast<const TextSource*>(user);
    if (offset >= text->length) return 0;
    size_t n = text->length - static_cast<size_t>(offset);
    if (n > count) n = count;
    std::memcpy(buffer, text->bytes + offset, n);
    return n;
}

// Reads the whole of `text` as a number; false when it is none.
bool ReadWhole(const char* text, size_t length, PDF_Number_Read_S* read) {
    TextSource from{text, length};
    PDF_Read_Data_S source{ReadText, &from, 1, 0};
    return PDF_Read_Data_Number_Exact(&source, 0, read) == static_cast<long>(length);
}

// How much of the token a message shows, and what follows it there.
int Shown(const Token& token) { return static_cast<int>(std::min<size_t>(token.kept, kShown)); }
const char* Ellipsis(const Token& token) { return token.length > kShown ? "..." : ""; }

}  // namespace

long PDF_Number__New_Read(PDF_Number_S** out, PDF_Context_S* context, PDF_Read_Data_S* source,
                          uint64_t offset) {
    if (!out || !context) return 0;
    PDF_Number_Read_S read;
    long count = PDF_Read_Data_Number_Exact(source, offset, &read);
    if (count <= 0) return 0;
    return Make(out, context, read) == PDF_OK ? count : 0;
}

long PdfNumberReadRepairing(PDF_Number_S** out, PDF_Context_S* context, PDF_Read_Data_S* source,
                            uint64_t offset) {
    if (!out || !context || !source) return 0;
    *out = nullptr;
    PDF_Number_Read_S read;
    long count = PDF_Read_Data_Number_Exact(source, offset, &read);
    // A number the allocator refused is no damage to repair.
    if (count > 0) return Make(out, context, read) == PDF_OK ? count : 0;
    if (context->repairLevel < PDF_REPAIR_SKIP_DAMAGE) return 0;
    Token token;
    if (!ReadToken(source, offset, &token) || token.Grammatical()) return 0;
    char mended[kTokenText];
    size_t length = Mend(token, mended);
    if (length == 0 || !ReadWhole(mended, length, &read)) return 0;
    if (Make(out, context, read) != PDF_OK) return 0;
    char text[kPdfNumberTextSize] = "?";
    PDF_Number__Write_To_Buffer(*out, text, sizeof text, false);
    PDF_Message_Set(context->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                    "The number '%.*s%s' at offset %llu is malformed; it is read as %s.",
                    Shown(token), token.text, Ellipsis(token),
                    static_cast<unsigned long long>(token.start), text);
    return token.consumed;
}

long PdfNumberSkipMalformed(PDF_Context_S* context, PDF_Read_Data_S* source, uint64_t offset) {
    if (!context || !source || context->repairLevel < PDF_REPAIR_SKIP_DAMAGE) return 0;
    // A number, or one the repair makes out, failed for another cause (the
    // allocator): no damage.
    PDF_Number_Read_S read;
    if (PDF_Read_Data_Number_Exact(source, offset, &read) > 0) return 0;
    Token token;
    if (!ReadToken(source, offset, &token)) return 0;
    char mended[kTokenText];
    size_t length = token.Grammatical() ? 0 : Mend(token, mended);
    if (length > 0 && ReadWhole(mended, length, &read)) return 0;
    // A number that the strict reader refused only for its size.
    if (token.Grammatical())
        PDF_Message_Set(context->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                        "The number '%.*s%s' at offset %llu is beyond the range of a double; it "
                        "is read as null.",
                        Shown(token), token.text, Ellipsis(token),
                        static_cast<unsigned long long>(token.start));
    else
        PDF_Message_Set(context->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                        "The token '%.*s%s' at offset %llu starts as a number but is none; it is "
                        "read as null.",
                        Shown(token), token.text, Ellipsis(token),
                        static_cast<unsigned long long>(token.start));
    return token.consumed;
}
