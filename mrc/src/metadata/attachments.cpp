// Embedded files: embedding with a MIME type and relationship, the PDF/A
// claim of a file to embed, and reading, counting and replacing attachments.
#include <cstring>

#include "metadata/metadata_internal.h"
#include "pdfdoc/engine_message.h"
#include "runtime/memory_helpers.h"

using mrc::metadata::KnownEncoding;
using mrc::metadata::Pdf;

namespace {

// Embeds files in a PDF document and reads, counts and replaces those already there, by checking
// arguments and then calling the PDF library. Reading and replacing both go through
// JPM_PDF_Handle_Get_Attachment_Info, which keeps the ids and details of one attachment in a cache
// the caller first gets from JPM_PDF_Handle_New_Attachment_Cache. A stream id of 0 in that cache
// means a file specification without data. The claim check is separate: it opens the candidate as
// a document of its own.
constexpr uint64_t kMimeLongest = 253;
// Relationships run from 0 to this value; with 0 the file is embedded but not linked with the
// document.
constexpr long kRelationshipHighest = 5;
constexpr char kMimePdf[] = JPM_PDF_MIME_PDF;

// A character a MIME type may hold: printable ASCII without the
// colon-to-at-sign range and without the MIME delimiters.
bool MimeCharacter(unsigned char c) {
    // Drops control characters, the space and every byte above 0x7E. NUL goes here too, which
    // matters because strchr below would find it as the end of its text.
    if (c < 0x21 || c > 0x7E) return false;
    if (c >= 0x3A && c <= 0x40) return false;
    return std::strchr("\"(),[]\\", c) == nullptr;
}

// Characters a MIME type may hold that a PDF name may not hold as they are:
// written as #XX, or the name would end or change meaning there.
bool EscapedInName(unsigned char c) { return std::strchr("#%{}", c) != nullptr; }

// Writes three bytes and moves the position on by three: '/' is 0x2F and becomes "#2F".
void PutEscape(char* name, uint64_t* out, unsigned char c) {
    constexpr char kHex[] = "0123456789ABCDEF";
    name[(*out)++] = '#';
    name[(*out)++] = kHex[c >> 4];
    name[(*out)++] = kHex[c & 15];
}

// The cached entry for `index`, looked up unless the cache holds it.
long CachedIds(PDF_Document_S* pdf, JPM_PDF_Attachment_Cache_S* cache, uint64_t index) {
    // An entry without a stream is not treated as cached and is looked up again on each call.
    if (cache->stream_id != 0 && cache->index == index) return 0;
    uint64_t filespec = 0;
    uint64_t stream = 0;
    if (long status = Pdf(PDF_Document_Get_Embedded_FileIDs(pdf, index, &filespec, &stream)))
        return status;
    // The cache changes only after a successful lookup, so ids and index stay a matching set.
    cache->filespec_id = filespec;
    cache->stream_id = stream;
    cache->index = index;
    return 0;
}

}  // namespace

extern "C" {

// Checks and converts in one pass: "application/pdf" with 15 bytes becomes "application#2Fpdf"
// with 17. The caller must provide three bytes per character and one for the NUL. On an error the
// name may be partly written, while the length is not set.
long JPM_PDF_Handle_Mime_To_Name(const char* mime, uint64_t mime_length, char* name,
                                 uint64_t* name_length) {
    if (mime == nullptr || name == nullptr || name_length == nullptr) return 0;
    if (mime_length == 0 || mime_length > kMimeLongest) return JPM_ERROR_MIME_SUBTYPE;
    uint64_t slashes = 0;
    uint64_t out = 0;
    for (uint64_t i = 0; i < mime_length; ++i) {
        const auto c = static_cast<unsigned char>(mime[i]);
        if (c == '/' && ++slashes > 1) return JPM_ERROR_MIME_SUBTYPE;
        if (c != '/' && !MimeCharacter(c)) return JPM_ERROR_MIME_SUBTYPE;
        if (c == '/' || EscapedInName(c))
            PutEscape(name, &out, c);
        else
            name[out++] = static_cast<char>(c);
    }
    // A second slash was refused in the loop, so this catches a text without one.
    if (slashes != 1) return JPM_ERROR_MIME_SUBTYPE;
    name[out] = '\0';
    *name_length = out;
    return 0;
}

long JPM_PDF_Handle_Embed_File(PDF_Document_S* pdf, JPM_Callback_Read read, void* param,
                               uint64_t length, const unsigned char* name, uint64_t name_length,
                               long encoding, const char* mime, uint64_t mime_length,
                               long relationship, long reserved, uint64_t* filespec_id) {
    // Cleared before any check, so that the caller sees 0 whenever no file was embedded and
    // linked.
    if (filespec_id != nullptr) *filespec_id = 0;
    if (pdf == nullptr) return 0;
    if (!KnownEncoding(encoding)) return JPM_ERROR_TEXT_ENCODING;
    if (relationship < 0 || relationship > kRelationshipHighest) return JPM_ERROR_RELATIONSHIP;
    // Each character may become three bytes; one more for the NUL.
    char subtype[3 * kMimeLongest + 1];
    uint64_t subtype_length = 0;
    // The type is optional. Without one the library gets a null subtype with length 0.
    if (mime != nullptr) {
        if (long status = JPM_PDF_Handle_Mime_To_Name(mime, mime_length, subtype, &subtype_length))
            return status;
    }
    if (reserved != 0) return JPM_ERROR_METADATA_UNSUPPORTED;
    // Bundles callback and parameter for the library's reader. It is a local and valid only until
    // this function returns.
    JPM_PDF_Callback_Data_S source{read, param};
    uint64_t filespec = 0;
    if (long status = Pdf(PDF_Document_Embed_File(
            pdf, JPM_PDF_Callback_Data_Read, &source, length, name, name_length,
            static_cast<int>(encoding), mime != nullptr ? subtype : nullptr, subtype_length,
            static_cast<int>(relationship), 1, &filespec)))
        return status;
    // The id is handed out only after this link has succeeded.
    if (relationship != 0) {
        if (long status = Pdf(PDF_Document_Link_Embedded_File_With_Document(pdf, filespec)))
            return status;
    }
    if (filespec_id != nullptr) *filespec_id = filespec;
    return 0;
}

// Opens the file as a separate document and asks it for its PDF/A claim. A file that cannot be
// opened or checked gives the claim -1, not an error status.
long JPM_PDF_Handle_Embedded_File_Claim(JPM_Memory_S* memory, JPM_Callback_Read read, void* param,
                                        long* claim) {
    if (claim != nullptr) *claim = 0;
    if (memory == nullptr || read == nullptr || claim == nullptr) return 0;
    JPM_Read_Data_S* source = nullptr;
    if (long status = JPM_Read_Data_New(&source, memory, read, param)) return status;
    PDF_Document_S* file = nullptr;
    long status = JPM_PDF_Handle_Create(&file, memory, source, JPM_PDF_OPEN_TYPE_STANDARD);
    if (status == 0 && file != nullptr)
        status = JPM_PDF_Handle_Document_Check_PDFA_Notification(file, claim);
    // Lack of memory says nothing about the file, so the claim goes back to 0 and the status is
    // returned instead.
    if (status == JPM_ERROR_OUT_OF_MEMORY) *claim = 0;
    if (status != 0 && status != JPM_ERROR_OUT_OF_MEMORY) *claim = -1;
    long released = 0;
    // The document goes before the read data it was opened on. Both releases are tried even if the
    // first fails.
    if (file != nullptr && PDF_Document_End(&file) != 0) released = JPM_ERROR_FREE_NULL;
    if (JPM_Read_Data_Delete(&source, memory) != 0 && released == 0) released = JPM_ERROR_FREE_NULL;
    // Lack of memory takes precedence over a failed release.
    if (status == JPM_ERROR_OUT_OF_MEMORY) return status;
    return released;
}

long JPM_PDF_Handle_New_Attachment_Cache(PDF_Document_S* pdf, JPM_Memory_S* memory,
                                         JPM_PDF_Attachment_Cache_S** cache) {
    if (pdf == nullptr || memory == nullptr || cache == nullptr) return 0;
    auto* made = mrc::AllocRecord<JPM_PDF_Attachment_Cache_S>(memory);
    if (made == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    // The count is taken once, when the cache is made. On failure the record is freed and the
    // caller's pointer stays untouched.
    const long status = Pdf(PDF_Document_Get_Embedded_FileCount(pdf, &made->count));
    if (status != 0) {
        mrc::FreeAndClear(memory, &made);
        return status;
    }
    *cache = made;
    return 0;
}

// Fills the cache for one index. Only the id lookup can be skipped; name, date and type are read
// anew on each call.
long JPM_PDF_Handle_Get_Attachment_Info(PDF_Document_S* pdf, JPM_PDF_Attachment_Cache_S* cache,
                                        uint64_t index) {
    if (pdf == nullptr || cache == nullptr) return 0;
    if (long status = CachedIds(pdf, cache, index)) return status;
    // Cleared first, so that a failure further down cannot leave details of the attachment asked
    // for before.
    cache->is_pdf = 0;
    cache->name = nullptr;
    cache->name_length = 0;
    cache->modified = 0;
    // A file specification without an embedded stream still has a name.
    if (cache->stream_id != 0) {
        const char* mime = nullptr;
        uint64_t mime_length = 0;
        int64_t modified = 0;
        if (long status = Pdf(PDF_Document_Get_FileStream_Parameter(pdf, cache->stream_id, &mime,
                                                                    &mime_length, &modified)))
            return status;
        cache->modified = modified;
        // Length and bytes must both match exactly, so a different case or added parameters give
        // 0. The sizeof counts the NUL, hence the minus one.
        cache->is_pdf = mime != nullptr && mime_length == sizeof(kMimePdf) - 1 &&
                        std::memcmp(mime, kMimePdf, sizeof(kMimePdf) - 1) == 0;
    }
    const unsigned char* name = nullptr;
    uint64_t name_length = 0;
    if (long status = Pdf(
            PDF_Document_Get_Name_Of_Embedded_File(pdf, cache->filespec_id, &name, &name_length)))
        return status;
    // Only the pointer is stored; the text is not copied here.
    cache->name = name;
    cache->name_length = name_length;
    return 0;
}

long JPM_PDF_Handle_Get_Attachment(PDF_Document_S* pdf, JPM_PDF_Attachment_Cache_S* cache,
                                   uint64_t index, const unsigned char** data, uint64_t* length) {
    if (data != nullptr) *data = nullptr;
    if (length != nullptr) *length = 0;
    if (pdf == nullptr || cache == nullptr || data == nullptr || length == nullptr) return 0;
    if (long status = JPM_PDF_Handle_Get_Attachment_Info(pdf, cache, index)) return status;
    // Success with null data and length 0; the name is in the cache all the same.
    if (cache->stream_id == 0) return 0;
    return Pdf(PDF_Document_Get_FileStream_Data(pdf, cache->stream_id, data, length));
}

long JPM_PDF_Handle_Replace_Attachment(PDF_Document_S* pdf, JPM_PDF_Attachment_Cache_S* cache,
                                       uint64_t index, uint64_t length, JPM_Callback_Read read,
                                       void* param) {
    if (pdf == nullptr || cache == nullptr || read == nullptr) return 0;
    if (long status = JPM_PDF_Handle_Get_Attachment_Info(pdf, cache, index)) return status;
    // Reading accepts an attachment without a stream, but replacing needs one to write to.
    if (cache->stream_id == 0)
        return mrc::pdfdoc::TellError(pdf, JPM_ERROR_ATTACHMENT_ACCESS,
                                      "the attachment to replace has a file specification but no "
                                      "embedded file stream");
    JPM_PDF_Callback_Data_S source{read, param};
    // Name and date in the cache were read before the replacement.
    return Pdf(PDF_Document_Replace_Stream(pdf, cache->stream_id, length,
                                           JPM_PDF_Callback_Data_Read, &source));
}

long JPM_PDF_Handle_Make_Collection(PDF_Document_S* pdf) {
    if (pdf == nullptr) return 0;
    return Pdf(PDF_Document_Create_Collection(pdf));
}

}  // extern "C"
