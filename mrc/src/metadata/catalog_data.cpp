// Outlines, link annotations, form values, the document language, figure
// texts and passwords: the library's functions behind the engine's checks.
// Passwords are passed through, never copied or shown.
#include <cstring>
#include <new>
#include <string>

#include "metadata/metadata_internal.h"

using mrc::metadata::KnownEncoding;
using mrc::metadata::Pdf;

namespace {

// With a conformance the document needs the predefined sRGB output intent.
long RequireSrgbIntent(PDF_Document_S* pdf) {
    int kind = 0;
    uint64_t profile = 0;
    // Three outcomes follow: no intent yet, the sRGB one already there, or a different one.
    if (long status = Pdf(PDF_Document_Get_PdfA_Output_Intent(pdf, &kind, &profile))) return status;
    // Only a document without any intent is changed; sRGB is then set as its intent.
    if (kind == PDF_INTENT_NONE)
        return Pdf(PDF_Document_Set_PdfA_Output_Intent(pdf, PDF_PROFILE_SRGB));
    // An existing intent is never replaced. Anything but a clear yes from the library is reported
    // as a conflict.
    if (PDF_Document_Has_Predefined_PdfA_Output_Intent(pdf, PDF_PROFILE_SRGB) != 1)
        return JPM_ERROR_PDFA_OUTPUT_INTENT;
    return 0;
}

}  // namespace

extern "C" {

long JPM_PDF_Handle_Add_Outlines(PDF_Document_S* pdf, JPM_Callback_Read read, void* param,
                                 int64_t page_offset, long mode) {
    if (pdf == nullptr || read == nullptr) return 0;
    // The library pulls the outline data through this pair, which lives on the stack and ends with
    // the call.
    JPM_PDF_Callback_Data_S source{read, param};
    return Pdf(
        PDF_Document_Add_Outlines(pdf, JPM_PDF_Callback_Data_Read, &source, page_offset, mode));
}

// Translates the engine's outline item into the library's own type, member by member. A member
// added to one of the types needs a line here to take effect.
long JPM_PDF_Handle_Add_Outline(PDF_Document_S* pdf, const JPM_PDF_Outline_Item_S* item,
                                long mode) {
    if (pdf == nullptr || item == nullptr) return 0;
    PDF_Outline_Item_S copy;
    // Zeroed first, so that any library member not assigned below reaches the library as 0 rather
    // than as stack contents.
    std::memset(&copy, 0, sizeof(copy));
    copy.kind = item->kind;
    copy.title = item->title;
    copy.colour = item->colour;
    copy.bold = item->bold;
    copy.italic = item->italic;
    copy.destinationPage = item->destination_page;
    copy.zoom = item->zoom;
    copy.destinationFile = item->destination_file;
    copy.newWindow = item->new_window;
    copy.uri = item->uri;
    return Pdf(PDF_Document_Add_Outline(pdf, &copy, mode));
}

long JPM_PDF_Handle_Fix_Outlines(PDF_Document_S* pdf) {
    if (pdf == nullptr) return 0;
    return Pdf(PDF_Document_Fix_Missing_Outlines_Count(pdf));
}

// Both documents must be given; if either is null, nothing is copied and the result is 0.
long JPM_PDF_Handle_Document_Copy_Outlines(PDF_Document_S* pdf, PDF_Document_S* source,
                                           int64_t page_offset) {
    if (pdf == nullptr || source == nullptr) return 0;
    return Pdf(PDF_Document_Copy_Outlines(pdf, source, page_offset));
}

long JPM_PDF_Handle_Add_Annotations(PDF_Document_S* pdf, JPM_Callback_Read read, void* param,
                                    int64_t page_base, long conformance) {
    if (pdf == nullptr || read == nullptr) return 0;
    if (conformance != 0) {
        // Comes before the annotations are read, so a document with a conflicting intent gets none
        // of them. A document without an intent keeps the new one even if adding the annotations
        // then fails.
        if (long status = RequireSrgbIntent(pdf)) return status;
    }
    JPM_PDF_Callback_Data_S source{read, param};
    return Pdf(PDF_Document_Add_Annotations(pdf, JPM_PDF_Callback_Data_Read, &source, page_base));
}

long JPM_PDF_Handle_Get_AcroForm_Field_Value(PDF_Document_S* pdf, const unsigned char* name,
                                             uint64_t name_length, unsigned char* buffer,
                                             uint64_t* length, long encoding) {
    if (pdf == nullptr) return 0;
    // An unknown encoding falls back to 0 here, unlike in JPM_PDF_Handle_Set_Image_Alt_Text, which
    // refuses it.
    const int used = KnownEncoding(encoding) ? static_cast<int>(encoding) : 0;
    return Pdf(PDF_Document_Get_AcroForm_Field_Value(pdf, name, name_length, buffer, length, used));
}

long JPM_PDF_Handle_Get_Default_Language(PDF_Document_S* pdf, unsigned char* buffer,
                                         uint64_t* length) {
    if (pdf == nullptr) return 0;
    return Pdf(PDF_Document_Get_Default_Language(pdf, buffer, length));
}

long JPM_PDF_Handle_Set_Default_Language(PDF_Document_S* pdf, const char* text, uint64_t length) {
    if (pdf == nullptr || text == nullptr) return 0;
    // The library takes a NUL-terminated text.
    try {
        // The caller's text needs no NUL. The copy ends at the first NUL or at the given length,
        // whichever comes first: "en-US" in a 10-byte buffer padded with NULs gives 5 characters.
        const std::string language(text, strnlen(text, length));
        return Pdf(PDF_Document_Set_Default_Language(pdf, language.c_str(), 0));
    } catch (const std::bad_alloc&) {
        // Building the string may throw, and an exception must not leave a function with C
        // linkage, so it becomes a status.
        return JPM_ERROR_OUT_OF_MEMORY;
    }
}

long JPM_PDF_Handle_Set_Image_Alt_Text(PDF_Document_S* pdf, const unsigned char* text,
                                       uint64_t length, long encoding) {
    if (pdf == nullptr) return 0;
    // Checked here, before the library sees the text, so a bad encoding changes nothing.
    if (!KnownEncoding(encoding)) return JPM_ERROR_TEXT_ENCODING;
    return Pdf(PDF_Document_Set_Image_Alt_Text(pdf, text, length, encoding));
}

long JPM_PDF_Handle_Document_Decrypt(PDF_Document_S* pdf, const unsigned char* password,
                                     uint64_t length) {
    // A null password returns 0 without calling the library. An empty one, a valid pointer with
    // length 0, is passed on.
    if (pdf == nullptr || password == nullptr) return 0;
    return Pdf(PDF_Document_Decrypt(pdf, password, length));
}

// Takes the user password first, while the library call takes the owner password first. Keep the
// swap when changing either argument list. Both must be non-null, or 0 is returned with nothing
// verified.
long JPM_PDF_Handle_Document_Verify_Owner_Password(PDF_Document_S* pdf, const unsigned char* user,
                                                   uint64_t user_length, const unsigned char* owner,
                                                   uint64_t owner_length) {
    if (pdf == nullptr || user == nullptr || owner == nullptr) return 0;
    return Pdf(PDF_Document_Verify_Owner_Password(pdf, owner, owner_length, user, user_length));
}

long JPM_PDF_Handle_Document_Set_User_Password(PDF_Document_S* pdf, const unsigned char* password,
                                               uint64_t length) {
    // As with decryption, null means that nothing is set and 0 is returned.
    if (pdf == nullptr || password == nullptr) return 0;
    return Pdf(PDF_Document_Set_User_Password(pdf, password, length));
}

// Sets the owner password only; the user password has its own call above, and neither function
// calls the other.
long JPM_PDF_Handle_Document_Set_Owner_Password(PDF_Document_S* pdf, const unsigned char* password,
                                                uint64_t length) {
    if (pdf == nullptr || password == nullptr) return 0;
    return Pdf(PDF_Document_Set_Owner_Password(pdf, password, length));
}

}  // extern "C"
