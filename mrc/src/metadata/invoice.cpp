// Electronic invoices: embedding, recognising the XMP announcement, and
// extracting the invoice file.
#include <cstring>

#include "metadata/metadata_internal.h"
#include "runtime/memory_helpers.h"

using mrc::metadata::Pdf;

namespace {

constexpr const char* kNamespaces[] = {JPM_PDF_INVOICE_NAMESPACE, JPM_PDF_INVOICE_NAMESPACE_LOWER};
constexpr char kInvoiceType[] = "INVOICE";
constexpr char kInvoiceFile[] = JPM_PDF_INVOICE_FILE;
constexpr uint64_t kPropertyBuffer = 256;

// True when property `name` of `space` is exactly `expected`; a value that
// does not fit the buffer, or any failure to read it, is not.
bool PropertyIs(PDF_Document_S* pdf, const char* space, const char* name, const char* expected) {
    char value[kPropertyBuffer];
    uint64_t length = sizeof(value);
    if (PDF_Document_Get_Metadata_Property(pdf, space, name, value, &length) != 0) return false;
    const size_t wanted = std::strlen(expected);
    return length == wanted && std::memcmp(value, expected, wanted) == 0;
}

// The stream of the invoice file (0 without an announced invoice).
long InvoiceStream(PDF_Document_S* pdf, uint64_t* stream_id) {
    *stream_id = 0;
    if (JPM_PDF_Handle_Check_Zugferd(pdf) != 1) return 0;
    uint64_t filespec = 0;
    const long found =
        PDF_Document_Get_Embedded_File(pdf, reinterpret_cast<const unsigned char*>(kInvoiceFile),
                                       sizeof(kInvoiceFile) - 1, 1, &filespec);
    // Announced but never embedded: there is no invoice to give.
    if (found == PDF_ERR_NO_NAMES) return 0;
    if (found != 0) return Pdf(found);
    if (filespec == 0) return 0;
    return Pdf(PDF_Document_Get_FileStream_ID(pdf, filespec, stream_id));
}

}  // namespace

extern "C" {

long JPM_PDF_Handle_Embed_Zugferd(PDF_Document_S* pdf, JPM_Callback_Read read, void* param,
                                  uint64_t length, uint64_t* filespec_id) {
    if (filespec_id != nullptr) *filespec_id = 0;
    if (pdf == nullptr || read == nullptr) return 0;
    JPM_PDF_Callback_Data_S source{read, param};
    return Pdf(
        PDF_Document_Embed_Zugferd(pdf, JPM_PDF_Callback_Data_Read, &source, length, filespec_id));
}

long JPM_PDF_Handle_Check_Zugferd(PDF_Document_S* pdf) {
    if (pdf == nullptr) return 0;
    for (const char* space : kNamespaces) {
        if (!PropertyIs(pdf, space, "DocumentType", kInvoiceType)) continue;
        return PropertyIs(pdf, space, "DocumentFileName", kInvoiceFile) ? 1 : 0;
    }
    return 0;
}

long JPM_PDF_Handle_Extract_Zugferd(PDF_Document_S* pdf, JPM_Memory_S* memory, unsigned char** data,
                                    uint64_t* length) {
    if (data != nullptr) *data = nullptr;
    if (length != nullptr) *length = 0;
    if (pdf == nullptr || memory == nullptr || data == nullptr || length == nullptr) return 0;
    uint64_t stream = 0;
    if (long status = InvoiceStream(pdf, &stream)) return status;
    return JPM_PDF_Handle_Object_Get_Data(pdf, memory, stream, data, length);
}

long JPM_PDF_Handle_Extract_Zugferd_Length(PDF_Document_S* pdf, JPM_Memory_S* memory,
                                           uint64_t* length) {
    if (length != nullptr) *length = 0;
    if (pdf == nullptr || memory == nullptr || length == nullptr) return 0;
    uint64_t stream = 0;
    if (long status = InvoiceStream(pdf, &stream)) return status;
    if (stream == 0) return 0;
    PDF_Stream_Properties_S properties{};
    if (long status = Pdf(PDF_Document_Get_Stream_Properties(pdf, stream, &properties)))
        return status;
    if (properties.filterCount == 0) {
        *length = properties.dataLength;
        return 0;
    }
    // A compressed invoice: its stored length is not what extraction delivers.
    unsigned char* data = nullptr;
    const long status = JPM_PDF_Handle_Object_Get_Data(pdf, memory, stream, &data, length);
    const long freed = mrc::FreeAndClear(memory, &data);
    return status != 0 ? status : freed;
}

}  // extern "C"
