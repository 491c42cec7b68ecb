// Passes over every stream object of the table: decoding and compressing
// before a write, and the highest header version the objects require.
#include "file/pdf_xref_table.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"

namespace {

// Every stream value held by an entry, skipping entry 0 of a subsection starting at 0.
template <typename Visit>
long EachStream(PDF_Xref_S* table, Visit visit) {
    if (!table) return PDF_ERR_ARGUMENT;
    for (PDF_Xref_Subsection_S* s = table->first; s; s = s->next)
        for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next) {
            if ((s->first == 0 && e == s->firstEntry) || !e->object) continue;
            auto* stream = static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type(
                PDF_Object__Get_Data(e->object), PDF_DATA_STREAM));
            if (!stream) continue;
            long status = visit(e->object, stream);
            if (status != PDF_OK) return status;
        }
    return PDF_OK;
}

}  // namespace

long PDF_Xref__Uncompress_Streams(PDF_Xref_S* table) {
    return EachStream(table, [](PDF_Object_S*, PDF_Stream_S* stream) {
        return PDF_Stream__Decompress(stream, false);
    });
}

long PDF_Xref__Compress_Streams(PDF_Xref_S* table) {
    return EachStream(table, [](PDF_Object_S* object, PDF_Stream_S* stream) {
        // XMP packets stay readable to tools that scan files for them.
        return PDF_Object__Type(object) == PDF_OBJECT_METADATA ? PDF_OK
                                                               : PDF_Stream__Compress(stream);
    });
}

int PDF_Xref__Max_PDF_Version(PDF_Xref_S* table, int defaultVersion) {
    int highest = 0;
    for (PDF_Xref_Subsection_S* s = table ? table->first : nullptr; s; s = s->next)
        for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next) {
            if (!e->object) continue;
            int version = PDF_Data_Object__Version(PDF_Object__Get_Data(e->object));
            if (version == 0) version = defaultVersion;
            if (version > highest) highest = version;
        }
    return highest;
}
