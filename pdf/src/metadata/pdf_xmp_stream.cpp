// XMP records and metadata streams: a record from a stream's decoded packet,
// and the serialised packet written back as the stream's unfiltered data.
#include <string>

#include "metadata/pdf_xmp.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_context.h"
#include "support/pdf_message.h"

namespace {

// A packet that cannot be read is told with the object that holds it. At the
// tolerant level it is a warning: most callers go on without the packet, and
// those that cannot return the status for their caller to word.
void TellUnreadable(PDF_Stream_S* stream, const std::string& reason) {
    PDF_Context_S* context = stream->file;
    if (!context) return;
    char subject[48];
    PdfStreamSubject(stream, subject, sizeof subject);
    long severity =
        context->repairLevel < PDF_REPAIR_TOLERANT ? PDF_SEVERITY_ERROR : PDF_SEVERITY_WARNING;
    PDF_Message_Set(context->message, PDF_ERR_XMP_PARSE, severity,
                    "%s: its XMP metadata cannot be read: %s", subject, reason.c_str());
}

}  // namespace

long PDF_XMP__New_From_Stream(PDF_XMP_S** out, PDF_Memory_S* memory, PDF_Stream_S* stream) {
    if (!out || !memory) return PDF_ERR_ARGUMENT;
    const unsigned char* data = stream ? PDF_Stream__Get_Buffer(stream) : nullptr;
    uint64_t length = data ? PDF_Stream__Stream_Length(stream) : 0;
    // No stream, or data that cannot be decoded, gives an empty packet.
    if (!data || length == 0) return PDF_XMP__New(out, memory, nullptr, 0);
    std::string reason;
    long status = PdfXmpNew(out, memory, reinterpret_cast<const char*>(data),
                            static_cast<size_t>(length), &reason);
    if (status == PDF_ERR_XMP_PARSE) TellUnreadable(stream, reason);
    return status;
}

long PDF_XMP__Serialize_To_Stream(PDF_XMP_S* record, PDF_Stream_S* stream, bool version) {
    if (!record || !stream) return PDF_ERR_ARGUMENT;
    std::string packet;
    long status = PDF_XMP__Serialize(record, version, &packet);
    if (status != PDF_OK) return status;
    return PDF_Stream__Set_Stream(stream, reinterpret_cast<const unsigned char*>(packet.data()),
                                  packet.size());
}
