// Analyses of content over its parsed instructions: text shown, pages that
// paint only images, and text whose font the resources lack.
#include <cstring>

#include "content/pdf_content_editing.h"
#include "content/pdf_content_stream.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "pdf/pdf.h"

namespace {

// The length is compared before the bytes, so "T" or "TJx" cannot match "TJ". An instruction
// without an operator matches nothing.
bool IsOperator(const PDF_Content_Stream_Instruction_S* instruction, const char* text) {
    return instruction->op && instruction->op->length == std::strlen(text) &&
           std::memcmp(instruction->op->text, text, instruction->op->length) == 0;
}

// Returns -1 for a character that is no hex digit, which DecodeName uses to tell an escape from a
// plain '#'.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The name with its #xx escapes decoded; false when it has none, decodes to
// a NUL or does not fit.
bool DecodeName(const char* name, char* out, size_t size) {
    // Without a '#' the decoded name would equal the one already looked up, so false spares the
    // caller a second search.
    if (!std::strchr(name, '#')) return false;
    size_t w = 0;
    for (size_t r = 0; name[r]; ++r) {
        // One byte stays reserved for the closing NUL: a 128-byte buffer takes at most 127 decoded
        // characters.
        if (w + 1 >= size) return false;
        // Each digit is read only after the character before it proved not to be the end, so the
        // scan stays inside the string. A '#' without two hex digits after it is copied as it
        // stands.
        int high = name[r] == '#' && name[r + 1] ? HexValue(name[r + 1]) : -1;
        int low = high >= 0 && name[r + 2] ? HexValue(name[r + 2]) : -1;
        if (low >= 0) {
            if (high == 0 && low == 0) return false;
            // For "I#6d2" the digits give 6 * 16 + 13 = 109, the letter m. Skipping two more
            // characters here and one in the loop header leads on to the '2', so the result is
            // "Im2".
            out[w++] = static_cast<char>(high * 16 + low);
            r += 2;
        } else {
            out[w++] = name[r];
        }
    }
    out[w] = 0;
    return true;
}

// Resolves a resource name to its object. The category may itself be a reference, which is
// followed, but the entry must be a reference: a value written directly in the category has no
// object to return and gives null.
PDF_Object_S* EntryObject(PDF_Dictionary_S* resources, const char* category, const char* name) {
    if (!resources || !name) return nullptr;
    auto* dictionary = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(resources, category), PDF_DATA_DICTIONARY));
    PDF_Data_Object_S* entry = dictionary ? PDF_Dictionary__Get_Value(dictionary, name) : nullptr;
    // Content may spell a key with #xx escapes ("/I#6d2" for Im2).
    char decoded[128];
    // The literal spelling has precedence; the decoded one is tried when that finds nothing. The
    // buffer is read only if DecodeName succeeded, since it may be half filled otherwise.
    if (!entry && dictionary && DecodeName(name, decoded, sizeof decoded))
        entry = PDF_Dictionary__Get_Value(dictionary, decoded);
    if (PDF_Data_Object__Type(entry) != PDF_DATA_REFERENCE) return nullptr;
    return PDF_Data_Object__Get_Referenced_Object(entry);
}

// The name a Do or Tf names, or null when its operands are otherwise.
const char* NameOperand(const PDF_Content_Stream_Instruction_S* instruction) {
    // Looks at the first operand alone, which is where both operators carry the name; the size
    // that follows it in a Tf is not examined.
    if (!instruction->operands) return nullptr;
    auto* name = static_cast<PDF_Name_S*>(
        PDF_Data_Object__Get_Data_Of_Type(instruction->operands->value, PDF_DATA_NAME));
    return name ? PDF_Name__Get(name) : nullptr;
}

// Parses the contents into a list the callback walks; the list is freed after.
template <typename Walk>
long WithInstructions(PDF_Data_Object_S* contents, PDF_File_S* file, Walk walk) {
    PDF_Content_Stream_Instructions_S* list = nullptr;
    long status = PDF_Content_Stream__Instructions_New(&list, file);
    if (status != PDF_OK) return status;
    status = PDF_Content_Stream__Parse_Streams(contents, file, list);
    // The walk runs only on a completely parsed list. Its pointers into the list end with the
    // call, as the list is deleted right after.
    if (status == PDF_OK) status = walk(list);
    long freed = PDF_Content_Stream__Instructions_Delete(&list, file);
    // An error from parsing or walking outranks one from freeing the list.
    return status != PDF_OK ? status : freed;
}

}  // namespace

PDF_Object_S* PdfContentFindXObject(PDF_Dictionary_S* resources, const char* name) {
    // The kind of XObject is not checked here, so callers that need an image must test the type
    // themselves.
    return EntryObject(resources, "XObject", name);
}

PDF_Object_S* PdfContentFindFont(PDF_Dictionary_S* resources, const char* name) {
    PDF_Object_S* font = EntryObject(resources, "Font", name);
    // An object of another type counts as no font at all, so text using it is treated like text
    // whose font is missing.
    return PDF_Object__Type(font) == PDF_OBJECT_FONT ? font : nullptr;
}

bool PdfContentShowsText(const PDF_Content_Stream_Instruction_S* instruction) {
    return IsOperator(instruction, "Tj") || IsOperator(instruction, "TJ") ||
           IsOperator(instruction, "'") || IsOperator(instruction, "\"");
}

long PDF_Content_Stream__Has_Text(PDF_Data_Object_S* contents, PDF_File_S* file, bool* flag) {
    if (!contents || !file || !flag) return PDF_ERR_ARGUMENT;
    *flag = false;
    return WithInstructions(contents, file, [&](PDF_Content_Stream_Instructions_S* list) {
        // Stops at the first operator that shows text. Operands are not looked at, so showing an
        // empty string counts as text too.
        for (auto* i = list->first; i && !*flag; i = i->next) *flag = PdfContentShowsText(i);
        return PDF_OK;
    });
}

long PDF_Content_Stream__Consists_Of_Raster_Images(PDF_Data_Object_S* contents, PDF_File_S* file,
                                                   PDF_Dictionary_S* resources, bool* flag) {
    if (!contents || !file || !flag) return PDF_ERR_ARGUMENT;
    *flag = false;
    return WithInstructions(contents, file, [&](PDF_Content_Stream_Instructions_S* list) {
        for (auto* i = list->first; i; i = i->next) {
            // Operators without operands, such as q and Q, are passed over, as is cm, which merely
            // positions the image. In "0 0 10 10 re f" it is therefore the re that rules the page
            // out, not the f.
            if (!i->op || !i->operands || IsOperator(i, "cm")) continue;
            if (!IsOperator(i, "Do")) return PDF_OK;
            PDF_Object_S* xobject = PdfContentFindXObject(resources, NameOperand(i));
            // A name that resolves to nothing does not rule the page out; an object that is no
            // image, such as a form, does.
            if (xobject && PDF_Object__Type(xobject) != PDF_OBJECT_IMAGE) return PDF_OK;
        }
        *flag = true;
        return PDF_OK;
    });
}

long PDF_Content_Stream__Fix_Usage_Of_Missing_Font_Resources(PDF_Data_Object_S* stream,
                                                             PDF_File_S* file,
                                                             PDF_Dictionary_S* resources) {
    if (!stream || !file) return PDF_ERR_ARGUMENT;
    // The changed instructions go back into one stream, so an array of streams is refused before
    // any parsing.
    auto* body = static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(stream, PDF_DATA_STREAM));
    if (!body) return PDF_ERR_CONTENTS_KIND;
    return WithInstructions(stream, file, [&](PDF_Content_Stream_Instructions_S* list) {
        bool deleted = false;
        for (auto* i = list->first; i;) {
            if (!IsOperator(i, "Tf")) {
                i = i->next;
                continue;
            }
            const char* font = NameOperand(i);
            // Leaving here happens before anything is written, so the stream keeps its old bytes
            // even if instructions were already deleted from the list.
            if (!font) return PDF_ERR_CONTENTS_KIND;
            if (PdfContentFindFont(resources, font)) {
                i = i->next;
                continue;
            }
            // The Tf goes, and every text shown under it up to the next Tf or ET.
            auto* next = i->next;
            PDF_Content_Stream__Instruction_Delete(list, &i, file);
            deleted = true;
            // Only showing operators are removed; moves such as Td stay. With F9 missing, "/F9 12
            // Tf (a) Tj 0 -14 Td (b) Tj /F1 10 Tf (c) Tj" becomes "0 -14 Td /F1 10 Tf (c) Tj". The
            // Tf that ends the run is left for the outer loop, which checks its font in turn.
            while (next && !IsOperator(next, "Tf") && !IsOperator(next, "ET")) {
                // The successor is fetched first because the deletion takes the instruction out of
                // the list.
                auto* after = next->next;
                if (PdfContentShowsText(next))
                    PDF_Content_Stream__Instruction_Delete(list, &next, file);
                next = after;
            }
            i = next;
        }
        // A stream in which nothing was deleted is not written again.
        return deleted ? PDF_Content_Stream__Write_Instructions(body, list, file) : PDF_OK;
    });
}
